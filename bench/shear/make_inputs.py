#!/usr/bin/env python3
"""Writes one diluted periodic triangular lattice as a Flexon shear scheme and as the equivalent LAMMPS run.

The lattice: SIDE x SIDE sites (SIDE even), bond length 1, odd rows shifted by half a bond, in the box
SIDE x SIDE sqrt(3)/2 with its origin at (0, 0, 0), periodic along x and y; every nearest-neighbour bond (across
the boundary too) kept with probability P (one draw per bond, in the sorted link order, from Python's random with
SEED), a linear spring of stiffness 1 and rest length 1 on each, no extra nodes, nothing fixed or gripped.

Mapping, as bench/minimize/make_inputs.py maps it: Flexon's spring F = k (L - L0) is LAMMPS's bond_style harmonic
with K = k / 2; with --torsion s > 0 every joint Flexon stiffens (at each node, each link arriving from a smaller
id paired with each link leaving to a larger id, the rest angle as built, by the minimum image) is an
angle_style harmonic angle with K = s / 4. Flexon's simple shear step (xy tilt += DGAMMA Ly, x += DGAMMA y) is
LAMMPS's change_box all xy delta DGAMMA*Ly remap, which maps the atoms affinely in the box's fractional
coordinates, the same map since ylo = 0. Each step relaxes to a largest per-node net force of REST_FORCE times
the force scale (largest k times L0, here 1), raised as Flexon raises it with torsion springs (1e-7 s over the
shortest arm); LAMMPS is given that bound as ftol with min_modify norm max, the largest 2-norm of a per-atom
force, which is Flexon's test, and each step's reached value is printed (compute reduce max of |f|) to verify.
Stress: LAMMPS's compute pressure NULL virial divides the virial by the area in 2D, as Flexon divides by the area
of the periodic plane, and is a pressure (compression positive): Flexon's sxy is -pxy, sxx -pxx, syy -pyy.
Energy: thermo_modify norm no, so pe is the total.
min_style cg uses the forcezero line search (the default quadratic one stops on "linesearch alpha is zero" at
bounds this tight); min_style fire uses timestep 0.05, the fastest found by bench/minimize on the same springs.
"""
import argparse
import math
import os
import random
import re

p = argparse.ArgumentParser()
p.add_argument("--scheme", help="a periodic 2D scheme to convert (flexon-net's); without it a lattice is made")
p.add_argument("--side", type=int, default=100)
p.add_argument("--p", type=float, default=0.9, help="probability of keeping each bond")
p.add_argument("--seed", type=int, default=1)
p.add_argument("--torsion", type=float, default=0.0, help="torsion stiffness of a made lattice")
p.add_argument("--dgamma", type=float, default=0.01)
p.add_argument("--gamma-max", type=float, default=0.5)
p.add_argument("--rest-force", type=float, default=1e-10)
p.add_argument("--timestep", type=float, default=0.05, help="LAMMPS timestep, used by min_style fire")
p.add_argument("--out", default=".")
a = p.parse_args()


def setting(text, name, default):
    m = re.search(r"<%s>\s*([^<\s]+)\s*</%s>" % (name, name), text)
    return float(m.group(1)) if m else default


if a.scheme:
    text = open(a.scheme).read()
    box = re.search(r'<box\s+size="([^"]+)"([^>]*)/>', text)
    if not box or not re.search(r'periodic="[^"]*x[^"]*y', box.group(2)) or re.search(r'tilt="(?!0 0 0")', box.group(2)):
        raise SystemExit("%s: needs a <box> periodic along x and y, without tilt" % a.scheme)
    LX, LY = (float(v) for v in box.group(1).split()[:2])
    nodes = re.search(r"<nodes[^>]*>(.*?)</nodes>", text, re.S).group(1)
    pos = [tuple(float(v) for v in m.group(1).split()[:2]) for m in re.finditer(r"<node>([^<]*)</node>", nodes)]
    block = re.search(r"<links>(.*?)</links>", text, re.S).group(1)
    links = [tuple(int(v) for v in m.group(1).split()[:2]) for m in re.finditer(r"<link>([^<]*)</link>", block)]
    if not re.search(r"<use-extra-nodes>\s*no\s*</use-extra-nodes>", text):
        raise SystemExit("%s: the conversion needs <use-extra-nodes>no</use-extra-nodes>" % a.scheme)
    stiffness = setting(text, "spring-stiffness", None)
    if stiffness is None:
        raise SystemExit("%s: the conversion needs <spring-stiffness> given" % a.scheme)
    a.torsion = setting(text, "torsion-stiffness", 1.0)
    description = "%s" % os.path.basename(a.scheme)
    write_scheme = False
else:
    N = a.side
    if N % 2 or N < 4:
        raise SystemExit("--side must be even and at least 4: the rows must close over the periodic y")
    LX, LY = float(N), N * math.sqrt(3) / 2

    def idx(i, j):
        return (j % N) * N + (i % N)

    pos = [(i + 0.5 * (j % 2), j * math.sqrt(3) / 2) for j in range(N) for i in range(N)]
    bonds = set()
    for j in range(N):
        for i in range(N):
            up = [(i, j + 1), (i + 1, j + 1)] if j % 2 else [(i - 1, j + 1), (i, j + 1)]
            for u, v in [(i + 1, j)] + up:
                x, y = idx(i, j), idx(u, v)
                bonds.add((min(x, y), max(x, y)))
    rng = random.Random(a.seed)
    links = [b for b in sorted(bonds) if rng.random() < a.p]
    stiffness = 1.0
    description = "periodic triangular lattice %d x %d, p = %r, seed %d" % (N, N, a.p, a.seed)
    write_scheme = True
steps = int(round(a.gamma_max / a.dgamma))


def image(d, length):
    return d - length * round(d / length)


def arm(c, o):
    # the minimum image of node o seen from node c (the box has no tilt as built)
    return image(pos[o][0] - pos[c][0], LX), image(pos[o][1] - pos[c][1], LY)


# Flexon's joints: at every node, each link arriving at it (as the scheme directs them) paired with each leaving.
angles = []
shortest = math.inf
if a.torsion > 0:
    prev = [[] for _ in pos]
    nxt = [[] for _ in pos]
    for x, y in links:
        nxt[x].append(y)
        prev[y].append(x)
    for c in range(len(pos)):
        for left in prev[c]:
            for right in nxt[c]:
                px, py = arm(c, left)
                qx, qy = arm(c, right)
                shortest = min(shortest, math.hypot(px, py), math.hypot(qx, qy))
                cos = ((px * qx + py * qy) / math.hypot(px, py)) / math.hypot(qx, qy)
                angles.append((left, c, right, math.degrees(math.acos(max(-1.0, min(1.0, cos))))))
# Flexon's bound: the force scale (largest k L0) times REST_FORCE, or the torsion springs' resolution if larger.
scale = max(stiffness * math.hypot(*arm(x, y)) for x, y in links)
bound = max(a.rest_force * scale, 1e-7 * a.torsion / shortest if angles else 0.0)

os.makedirs(a.out, exist_ok=True)
if write_scheme:
    with open(os.path.join(a.out, "lattice.xml"), "w") as f:
        f.write('<?xml version="1.0"?>\n<data>\n<box size="%r %r 0" periodic="x y"/>\n<nodes default-mass="1">\n'
                % (LX, LY))
        f.writelines("<node>%r %r 0</node>\n" % q for q in pos)
        f.write("</nodes>\n<links>\n")
        f.writelines("<link>%d %d</link>\n" % l for l in links)
        f.write("</links>\n<settings><spring-stiffness>1</spring-stiffness><torsion-stiffness>%r</torsion-stiffness>"
                "<use-extra-nodes>no</use-extra-nodes></settings>\n</data>\n" % a.torsion)

types = sorted(set(round(t, 9) for _, _, _, t in angles))
with open(os.path.join(a.out, "lattice.data"), "w") as f:
    f.write("%s\n\n%d atoms\n%d bonds\n%d angles\n1 atom types\n1 bond types\n%d angle types\n\n"
            % (description, len(pos), len(links), len(angles), len(types)))
    f.write("0 %r xlo xhi\n0 %r ylo yhi\n-0.5 0.5 zlo zhi\n0 0 0 xy xz yz\n\nMasses\n\n1 1\n\nAtoms # %s\n\n"
            % (LX, LY, "angle" if angles else "bond"))
    for i, (x, y) in enumerate(pos):
        f.write("%d 1 1 %r %r 0\n" % (i + 1, x, y))
    f.write("\nBonds\n\n")
    for i, (x, y) in enumerate(links):
        f.write("%d 1 %d %d\n" % (i + 1, x + 1, y + 1))
    if angles:
        f.write("\nAngles\n\n")
        for i, (l, c, r, t) in enumerate(angles):
            f.write("%d %d %d %d %d\n" % (i + 1, types.index(round(t, 9)) + 1, l + 1, c + 1, r + 1))

for style in ("cg", "fire"):
    with open(os.path.join(a.out, "lattice-%s.lmp" % style), "w") as f:
        f.write("""units lj
dimension 2
boundary p p p
atom_style {atom}
read_data lattice.data
bond_style harmonic
bond_coeff 1 {K!r} 1.0
""".format(atom="angle" if angles else "bond", K=stiffness / 2))
        if angles:
            f.write("angle_style harmonic\n")
            for i, t in enumerate(types):
                f.write("angle_coeff %d %r %r\n" % (i + 1, a.torsion / 4, t))
        f.write("""special_bonds lj/coul 0.0 0.0 0.0
pair_style zero 1.0
pair_coeff * *
# stretched bonds reach past the pair cutoff: ghost atoms out to 3 bond lengths
comm_modify cutoff 3.0
neighbor 0.3 bin
fix 2d all enforce2d
timestep {dt}
min_style {style}
min_modify norm max{line}
compute p all pressure NULL virial
compute fa all property/atom fx fy fz
variable fn atom sqrt(c_fa[1]^2+c_fa[2]^2+c_fa[3]^2)
compute fn all reduce max v_fn
thermo_style custom step pe c_p[1] c_p[2] c_p[4] c_fn fnorm
thermo_modify norm no format float %.12g
thermo 100000
variable g equal {dg}*v_k
print "# gamma sxx syy sxy energy largest_force iterations" file shear.txt screen no
variable k loop 0 {steps}
label next
if "$k > 0" then "change_box all xy delta {dtilt} remap units box"
minimize 0.0 {bound} 10000000 100000000
variable it equal $(step)
print "$(v_g:%.10g) $(-c_p[1]:%.12g) $(-c_p[2]:%.12g) $(-c_p[4]:%.12g) $(pe:%.12g) $(c_fn:%.4g) ${{it}}" append shear.txt screen no
reset_timestep 0
next k
jump SELF next
""".format(dt=a.timestep, style=style, line=" line forcezero" if style == "cg" else "", dg=repr(a.dgamma),
           steps=steps, dtilt=repr(a.dgamma * LY), bound=repr(bound)))

with open(os.path.join(a.out, "flexon.args"), "w") as f:
    f.write("shear -dgamma=%r -gamma-max=%r --rest-force=%r\n" % (a.dgamma, a.gamma_max, a.rest_force))
with open(os.path.join(a.out, "bound"), "w") as f:
    f.write("%r\n" % bound)
