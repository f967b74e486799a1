#!/usr/bin/env python3
"""Writes one triangular lattice as a Flexon scheme and as the equivalent LAMMPS minimisation.

The lattice has ROWS rows of COLS nodes of unit mass, bond length 1 (odd rows shifted by half a bond), a linear
spring of stiffness 1 on every bond, no extra nodes, the left node of every row fixed and the right node of
every row gripped, the grip pulled along x up to PULL in LEVELS equal steps after the rest at zero force.

Mapping, as bench/whole-run/make_inputs.py maps it: Flexon's spring F = k (L - L0) is LAMMPS's
bond_style harmonic with K = k / 2. With --torsion s > 0 every joint Flexon stiffens (one per pair of a link
arriving at a node from a smaller id and a link leaving it to a larger id, rest angle as built) becomes an
angle_style harmonic angle with K = s / 4. The grip's nodes move as one in Flexon: in LAMMPS each gets
PULL / ROWS through fix addforce (whose energy enters the minimisation) and fix aveforce 0 0 0 gives all of
them the average force of the group, so the minimiser moves them as one body; the fixed nodes get fix setforce
0 0 0. Each level minimises to the same largest-force bound as Flexon's rest test, --rest-force times the
level's pull (times the force step at level 0). LAMMPS tests it with min_modify norm inf, the largest force
component of any atom, where Flexon tests each free node's force vector and the grip's summed force: LAMMPS gets
the looser side, by up to sqrt(2) on a free atom and by the number of grip nodes on the grip (each of its atoms
carries the grip's summed force divided among them).
min_style cg uses the forcezero line search: the default quadratic one stops on "linesearch alpha is zero" above
so tight a bound on small lattices. min_style fire uses timestep 0.05 (FIRE's largest step is ten times it):
0.035 to 0.05 took the fewest evaluations at 40 x 40, 0.07 and more were many times slower.
"""
import argparse
import math
import os

p = argparse.ArgumentParser()
p.add_argument("--rows", type=int, required=True)
p.add_argument("--cols", type=int, required=True)
p.add_argument("--torsion", type=float, default=0.0)
p.add_argument("--pull", type=float, default=None, help="largest total pull; default rows / 10")
p.add_argument("--levels", type=int, default=10, help="force levels above zero")
p.add_argument("--rest-force", type=float, default=1e-9)
p.add_argument("--timestep", type=float, default=0.05, help="LAMMPS timestep, used by min_style fire")
p.add_argument("--out", default=".")
a = p.parse_args()

R, C = a.rows, a.cols
pull = a.pull if a.pull is not None else R / 10.0
df = pull / a.levels

def idx(r, c):
    return r * C + c

pos = [(c + 0.5 * (r % 2), r * math.sqrt(3) / 2) for r in range(R) for c in range(C)]
links = []
for r in range(R):
    for c in range(C):
        if c + 1 < C:
            links.append((idx(r, c), idx(r, c + 1)))
        if r + 1 < R:
            links.append((idx(r, c), idx(r + 1, c)))
            if r % 2 == 1 and c + 1 < C:
                links.append((idx(r, c), idx(r + 1, c + 1)))
            if r % 2 == 0 and c > 0:
                links.append((idx(r, c), idx(r + 1, c - 1)))
links = sorted((min(x, y), max(x, y)) for x, y in links)
fixed = [idx(r, 0) for r in range(R)]
grip = [idx(r, C - 1) for r in range(R)]

# Flexon's joints: at every node, each link arriving from a smaller id paired with each link leaving to a larger
# id, the node as the vertex.
angles = []
if a.torsion > 0:
    prev = [[] for _ in pos]
    nxt = [[] for _ in pos]
    for x, y in links:
        nxt[x].append(y)
        prev[y].append(x)
    for c in range(len(pos)):
        for left in sorted(prev[c]):
            for right in sorted(nxt[c]):
                px, py = pos[left][0] - pos[c][0], pos[left][1] - pos[c][1]
                qx, qy = pos[right][0] - pos[c][0], pos[right][1] - pos[c][1]
                cos = ((px * qx + py * qy) / math.hypot(px, py)) / math.hypot(qx, qy)
                angles.append((left, c, right, math.degrees(math.acos(max(-1.0, min(1.0, cos))))))

os.makedirs(a.out, exist_ok=True)
with open(os.path.join(a.out, "lattice.xml"), "w") as f:
    f.write('<?xml version="1.0"?>\n<data>\n<nodes default-mass="1">\n')
    f.writelines("<node>%r %r 0</node>\n" % q for q in pos)
    f.write("</nodes>\n<links>\n")
    f.writelines("<link>%d %d</link>\n" % l for l in links)
    f.write("</links>\n<settings><spring-stiffness>1</spring-stiffness><torsion-stiffness>%r</torsion-stiffness>"
            "<use-extra-nodes>no</use-extra-nodes><resistance>1</resistance></settings>\n" % a.torsion)
    f.write('<force value="%r 0 0">\n' % pull)
    f.writelines("<node>%d</node>\n" % n for n in grip)
    f.write("</force>\n<fixed>\n")
    f.writelines("<node>%d</node>\n" % n for n in fixed)
    f.write("</fixed>\n</data>\n")

# The angle types: one per distinct rest angle (60, 120 and 180 degrees here).
types = sorted(set(round(t, 9) for _, _, _, t in angles))
with open(os.path.join(a.out, "lattice.data"), "w") as f:
    f.write("triangular lattice %d x %d\n\n%d atoms\n%d bonds\n%d angles\n1 atom types\n1 bond types\n%d angle types\n\n"
            % (R, C, len(pos), len(links), len(angles), len(types)))
    f.write("%r %r xlo xhi\n%r %r ylo yhi\n-0.5 0.5 zlo zhi\n\nMasses\n\n1 1\n\nAtoms # bond\n\n"
            % (-2.0, C + 0.5 * C + 2.0, -2.0, R * math.sqrt(3) / 2 + 2.0))
    for i, (x, y) in enumerate(pos):
        f.write("%d 1 1 %r %r 0\n" % (i + 1, x, y))
    f.write("\nBonds\n\n")
    for i, (x, y) in enumerate(links):
        f.write("%d 1 %d %d\n" % (i + 1, x + 1, y + 1))
    if angles:
        f.write("\nAngles\n\n")
        for i, (l, c, r, t) in enumerate(angles):
            f.write("%d %d %d %d %d\n" % (i + 1, types.index(round(t, 9)) + 1, l + 1, c + 1, r + 1))

with open(os.path.join(a.out, "lattice.links"), "w") as f:
    f.writelines("%d %d\n" % l for l in links)

for style in ("cg", "fire"):
    with open(os.path.join(a.out, "lattice-%s.lmp" % style), "w") as f:
        f.write("""units lj
dimension 2
boundary f f p
atom_style {atom}
read_data lattice.data
bond_style harmonic
bond_coeff 1 0.5 1.0
""".format(atom="angle" if angles else "bond"))
        if angles:
            f.write("angle_style harmonic\n")
            for i, t in enumerate(types):
                f.write("angle_coeff %d %r %r\n" % (i + 1, a.torsion / 4, t))
        f.write("""special_bonds lj/coul 0.0 0.0 0.0
pair_style zero 1.0
pair_coeff * *
neighbor 0.3 bin
group held id {held}
group grip id {grip}
fix hold held setforce 0.0 0.0 0.0
fix 2d all enforce2d
timestep {dt}
min_style {style}
min_modify norm inf{line}
thermo 1000
variable level loop 0 {levels}
label next
variable per equal {df}*v_level/{rows}
variable bound equal {rf}*{df}*(v_level+(v_level==0))
fix pull grip addforce ${{per}} 0.0 0.0
fix_modify pull energy yes
fix same grip aveforce 0.0 0.0 0.0
minimize 0.0 ${{bound}} 1000000 10000000
write_dump all custom level${{level}}.dump id x y modify sort id format float %.17g
unfix same
unfix pull
next level
jump SELF next
""".format(held=" ".join(str(n + 1) for n in fixed), grip=" ".join(str(n + 1) for n in grip), dt=a.timestep,
           style=style, line=" line forcezero" if style == "cg" else "", levels=a.levels, df=repr(df), rows=R,
           rf=repr(a.rest_force)))

with open(os.path.join(a.out, "flexon.args"), "w") as f:
    f.write("-df=%r -eps=1e-10 --rest-force=%r\n" % (df, a.rest_force))
