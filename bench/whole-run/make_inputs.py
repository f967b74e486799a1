#!/usr/bin/env python3
"""Writes one zig-zag bead-spring chain as a Flexon scheme and as the equivalent LAMMPS input.

The chain has N beads of unit mass, each link of length 1 at +-30 degrees to the x axis, a linear spring on
every link, a torsion (angle) spring at every inner bead, viscous drag on every bead, bead 0 held in place and
a constant pull on the last bead. Flexon's spring F = k (L - L0) is LAMMPS's bond_style harmonic with
K = k / 2; Flexon's torsion spring of stiffness s is angle_style harmonic with K = s / 4.
"""
import argparse
import math
import os

p = argparse.ArgumentParser()
p.add_argument("--nodes", type=int, default=20000)
p.add_argument("--steps", type=int, default=1000)
p.add_argument("--step", type=float, default=0.015)
p.add_argument("--stiffness", type=float, default=10.0)
p.add_argument("--torsion", type=float, default=1.0)
p.add_argument("--drag", type=float, default=1.0)
p.add_argument("--pull", type=float, default=1.0)
p.add_argument("--out", default=".")
a = p.parse_args()

angle = math.radians(30.0)
points = []
for i in range(a.nodes):
    x = i * math.cos(angle)
    y = 0.0 if i % 2 == 0 else math.sin(angle)
    points.append((x, y))
rest_angle = 180.0 - 2 * 30.0  # the angle at every inner bead, in degrees
end_time = a.steps * a.step - a.step / 2  # exactly `steps` additions of the step stay below it

os.makedirs(a.out, exist_ok=True)
with open(os.path.join(a.out, "chain.xml"), "w") as f:
    f.write("<data>\n<nodes default-mass=\"1\">\n")
    for x, y in points:
        f.write("<node>%.17g %.17g 0</node>\n" % (x, y))
    f.write("</nodes>\n<links>\n")
    for i in range(a.nodes - 1):
        f.write("<link>%d %d</link>\n" % (i, i + 1))
    f.write("</links>\n<settings><use-extra-nodes>no</use-extra-nodes>"
            "<spring-stiffness>%g</spring-stiffness><torsion-stiffness>%g</torsion-stiffness>"
            "<resistance>%g</resistance></settings>\n" % (a.stiffness, a.torsion, a.drag))
    f.write("<force value=\"%g 0 0\"><node>%d</node></force>\n" % (a.pull, a.nodes - 1))
    f.write("<fixed><node>0</node></fixed>\n</data>\n")

with open(os.path.join(a.out, "chain.data"), "w") as f:
    n = a.nodes
    f.write("zig-zag chain\n\n%d atoms\n%d bonds\n%d angles\n1 atom types\n1 bond types\n1 angle types\n\n"
            % (n, n - 1, n - 2))
    xs = [x for x, _ in points]
    f.write("%g %g xlo xhi\n-10 10 ylo yhi\n-10 10 zlo zhi\n\nMasses\n\n1 1\n\nAtoms\n\n"
            % (min(xs) - 10, max(xs) + 10))
    for i, (x, y) in enumerate(points):
        f.write("%d 1 1 %.17g %.17g 0\n" % (i + 1, x, y))
    f.write("\nBonds\n\n")
    for i in range(n - 1):
        f.write("%d 1 %d %d\n" % (i + 1, i + 1, i + 2))
    f.write("\nAngles\n\n")
    for i in range(n - 2):
        f.write("%d 1 %d %d %d\n" % (i + 1, i + 1, i + 2, i + 3))

with open(os.path.join(a.out, "chain.lmp"), "w") as f:
    f.write("""units lj
dimension 3
boundary f f f
atom_style molecular
read_data chain.data
bond_style harmonic
bond_coeff 1 {kb} 1.0
angle_style harmonic
angle_coeff 1 {ka} {theta}
special_bonds lj/coul 0.0 0.0 0.0
pair_style zero 1.0
pair_coeff * *
neighbor 0.3 bin
group held id 1
group free subtract all held
group pulled id {last}
fix move free nve
fix drag free viscous {drag}
fix pull pulled addforce {pull} 0.0 0.0
timestep {step}
thermo 1000
dump out all custom 1 chain.dump id x y z vx vy vz
dump_modify out sort id
run {steps}
""".format(kb=a.stiffness / 2, ka=a.torsion / 4, theta=rest_angle, last=a.nodes, drag=a.drag, pull=a.pull,
           step=a.step, steps=a.steps))

with open(os.path.join(a.out, "flexon.args"), "w") as f:
    f.write("-e=%.17g -d=%g chain.xml\n" % (end_time, a.step))
