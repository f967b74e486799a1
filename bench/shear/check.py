#!/usr/bin/env python3
"""Compares a Flexon shear table with a LAMMPS one of the same run, as written by make_inputs.py's inputs.

  check.py FLEXON.shear LAMMPS_shear.txt BOUND REL

Every step's gamma must match; sxx, syy, sxy and the energy must agree within REL relative (of the larger
magnitude, or absolutely of REL times the curve's largest magnitude of that column, which covers values that
cross zero; the differences printed are relative to the larger magnitude, or to a thousandth of the column's
largest where the values are smaller); the LAMMPS largest per-atom force of every step must be at most BOUND (Flexon's own table holds its
largest force, checked too). Prints one line: the largest differences, the steps over the bound, and the
iterations per step of both (mean and largest), then one line for each step that differs; exits 1 when a check
fails.
"""
import sys


def table(path):
    rows = []
    for line in open(path):
        s = line.split()
        if s and not line.startswith("#"):
            rows.append([float(v) for v in s])
    return rows


flexon = table(sys.argv[1])
lammps = table(sys.argv[2])
bound = float(sys.argv[3])
rel = float(sys.argv[4])
# columns: Flexon gamma sxx syy szz sxy sxz syz energy iterations largest_force;
# LAMMPS gamma sxx syy sxy energy largest_force iterations
pairs = {"sxx": (1, 1), "syy": (2, 2), "sxy": (4, 3), "energy": (7, 4)}
ok = len(flexon) == len(lammps) and len(flexon) > 0
worst = {}
differing = set()
for name, (f, l) in pairs.items():
    scale = max([abs(r[f]) for r in flexon] + [0.0])
    d = 0.0
    for a, b in zip(flexon, lammps):
        diff = abs(a[f] - b[l])
        d = max(d, diff / max(abs(a[f]), abs(b[l]), 1e-3 * scale, 1e-300))
        if diff > rel * max(abs(a[f]), abs(b[l])) and diff > rel * scale:
            ok = False
            differing.add(a[0])
    worst[name] = d
gammas = all(abs(a[0] - b[0]) <= 1e-9 * max(1.0, abs(a[0])) for a, b in zip(flexon, lammps))
over_l = sum(1 for r in lammps if r[5] > bound)
over_f = sum(1 for r in flexon if r[9] > bound)
ok = ok and gammas and over_l == 0 and over_f == 0
it_f = [r[8] for r in flexon[1:]]
it_l = [r[6] for r in lammps[1:]]


def summary(its):
    return "%.1f mean, %d most" % (sum(its) / len(its), max(its)) if its else "none"


print("%s: %d steps; largest relative differences sxx %.2g, syy %.2g, sxy %.2g, energy %.2g; steps above the "
      "bound %.3g: Flexon %d, LAMMPS %d; iterations per step: Flexon %s, LAMMPS %s"
      % ("agree" if ok else "DIFFER", len(flexon), worst["sxx"], worst["syy"], worst["sxy"], worst["energy"], bound,
         over_f, over_l, summary(it_f), summary(it_l)))
# The largest relative difference of the steps that agree.
rest = 0.0
for name, (f, l) in pairs.items():
    scale = max([abs(r[f]) for r in flexon] + [0.0])
    for a, b in zip(flexon, lammps):
        if a[0] not in differing:
            rest = max(rest, abs(a[f] - b[l]) / max(abs(a[f]), abs(b[l]), 1e-3 * scale, 1e-300))
if differing:
    print("  the other %d steps within %.2g relative (all four columns)" % (len(flexon) - len(differing), rest))
# A step where the two differ is most often a different state: a diluted network has several rests at some
# strains, and the lower energy is the better one.
for a, b in zip(flexon, lammps):
    if a[0] in differing:
        print("  gamma %.10g: energy Flexon %.12g, LAMMPS %.12g (%s lower); sxy Flexon %.10g, LAMMPS %.10g"
              % (a[0], a[7], b[4], "Flexon's" if a[7] < b[4] else "LAMMPS's", a[4], b[3]))
sys.exit(0 if ok else 1)
