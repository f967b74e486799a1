#!/usr/bin/env python3
"""Strains of a diagram, as Flexon measures them: the extent along x (the sum over the links of |dx|) relative to
the extent as built.

  strains.py lammps DIR      the strain of every LAMMPS level dump DIR/level<i>.dump, in level order
  strains.py grm FILE        the strains of a Flexon diagram file, in level order
  strains.py compare A B REL ABS
                             compares two lists of strains (files of one strain a line, as printed above): every
                             pair within REL relative or ABS absolute; prints the largest differences, exits 1 if
                             one is outside, or if the lists differ in length
"""
import math
import os
import re
import sys


def extent(x, links):
    return sum(abs(x[a] - x[b]) for a, b in links)


def lammps(d):
    links = [tuple(int(v) for v in line.split()) for line in open(os.path.join(d, "lattice.links"))]
    built = {}
    atoms = False
    for line in open(os.path.join(d, "lattice.data")):
        s = line.split()
        if line.startswith("Atoms"):
            atoms = True
        elif atoms and s and s[0] == "Bonds":
            break
        elif atoms and len(s) == 6:
            built[int(s[0]) - 1] = float(s[3])
    e0 = extent(built, links)
    dumps = sorted((int(m.group(1)), f) for f in os.listdir(d) for m in [re.match(r"level(\d+)\.dump$", f)] if m)
    for _, f in dumps:
        x = {}
        with open(os.path.join(d, f)) as h:
            rows = False
            for line in h:
                if line.startswith("ITEM: ATOMS"):
                    rows = True
                elif rows:
                    s = line.split()
                    x[int(s[0]) - 1] = float(s[1])
        print("%.17g" % ((extent(x, links) - e0) / e0))


def rounding(text):
    """Half a unit of the last digit written: what the printing of the number may have moved it by."""
    mantissa, _, exponent = text.lower().partition("e")
    digits = mantissa.lstrip("+-").replace(".", "").lstrip("0")
    if not digits:
        return 0.0
    value = abs(float(text))
    lead = math.floor(math.log10(value))
    return 0.5 * 10.0 ** (lead - len(digits) + 1)


def compare(a, b, rel, ab):
    p = [line.split()[-1] for line in open(a) if line.strip()]
    q = [line.split()[-1] for line in open(b) if line.strip()]
    if len(p) != len(q):
        print("%d strains against %d" % (len(p), len(q)))
        return 1
    worstRel, worstAbs, bad = 0.0, 0.0, []
    for i, (s, t) in enumerate(zip(p, q)):
        u, v = float(s), float(t)
        d = abs(u - v)
        worstAbs = max(worstAbs, d)
        if max(abs(u), abs(v)) > ab:
            worstRel = max(worstRel, d / max(abs(u), abs(v)))
        # Within the tolerance once the rounding of the printed values is allowed for.
        if d > max(rel * max(abs(u), abs(v)), ab) + rounding(s) + rounding(t):
            bad.append(i)
    print("%d levels, largest relative difference %.3g, largest absolute %.3g: %s"
          % (len(p), worstRel, worstAbs, "agree within the tolerance and the printed digits" if not bad
             else "outside at levels " + " ".join(map(str, bad))))
    return 1 if bad else 0


if sys.argv[1] == "lammps":
    lammps(sys.argv[2])
elif sys.argv[1] == "grm":
    for line in open(sys.argv[2]):
        print(line.split()[1])
else:
    sys.exit(compare(sys.argv[2], sys.argv[3], float(sys.argv[4]), float(sys.argv[5])))
