#!/usr/bin/python3
"""Rigidity percolation of the bond-diluted triangular lattice, found with flexon-net's pebble game.

With one seed, flexon-net keeps a superset of bonds at a larger --p, so each seed's lattice has one
threshold p*: below it no rigid cluster joins the fixed and the gripped side, above it one does. This script
finds p* by bisection for --samples seeds at each lattice size L (flexon-net triangular --size=L,L, then
flexon-net rigidity --json), writes STEM.csv (one row per seed), prints the mean p*(L) and its extrapolation
to L -> infinity with p*(L) = p_c + c L^(-1/nu), nu = 1.21, and plots the fraction of lattices that span
against p as STEM.png.

  scripts/rigidity-threshold.py --net build/flexon-net/flexon-net --out docs/networks-threshold
"""
import argparse
import concurrent.futures
import csv
import json
import math
import os
import subprocess
import tempfile

NU = 1.21  # correlation-length exponent of 2D rigidity percolation (Jacobs & Thorpe 1995)
PUBLISHED = 0.6602


def spans(net, size, p, seed, workdir):
    scheme = os.path.join(workdir, f"t{size}_{seed}.xml")
    subprocess.run([net, "triangular", f"--size={size},{size}", f"--p={p!r}", f"--seed={seed}", "-o", scheme],
                   check=True, stderr=subprocess.DEVNULL)
    out = subprocess.run([net, "rigidity", scheme, "--json"], check=True, capture_output=True, text=True).stdout
    os.remove(scheme)
    return json.loads(out)["spanning"]


def threshold(net, size, seed, workdir, steps):
    # A bracket around the threshold, widened when a lattice falls outside it (the pebble game is slowest on
    # nearly full lattices, so the bracket starts narrow).
    lo, hi = 0.62, 0.74
    while lo > 0 and spans(net, size, lo, seed, workdir):
        lo -= 0.04
    while hi < 1 and not spans(net, size, hi, seed, workdir):
        hi = min(1.0, hi + 0.04)
    for _ in range(steps):
        mid = (lo + hi) / 2
        if spans(net, size, mid, seed, workdir):
            hi = mid
        else:
            lo = mid
    return {"size": size, "seed": seed, "threshold": (lo + hi) / 2}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--net", help="the flexon-net program")
    ap.add_argument("--out", required=True, help="output stem: STEM.csv and STEM.png")
    ap.add_argument("--sizes", default="32:400,64:200,128:100,256:48,512:12", help="L:samples,...")
    ap.add_argument("--steps", type=int, default=11, help="bisection steps per seed")
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--replot", action="store_true", help="read STEM.csv of an earlier run instead of playing")
    args = ap.parse_args()
    plan = [tuple(int(v) for v in item.split(":")) for item in args.sizes.split(",")]

    if args.replot:
        with open(args.out + ".csv") as f:
            rows = [{"size": int(r["size"]), "seed": int(r["seed"]), "threshold": float(r["threshold"])}
                    for r in csv.DictReader(f)]
        plan = sorted({(r["size"], sum(1 for q in rows if q["size"] == r["size"])) for r in rows})
    else:
        with tempfile.TemporaryDirectory() as workdir, concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            jobs = [pool.submit(threshold, args.net, L, s, workdir, args.steps) for L, n in plan
                    for s in range(1, n + 1)]
            rows = [j.result() for j in jobs]
        with open(args.out + ".csv", "w", newline="") as f:
            w = csv.DictWriter(f, fieldnames=["size", "seed", "threshold"])
            w.writeheader()
            w.writerows(rows)

    sizes, means, errors = [], [], []
    for L, n in plan:
        t = [r["threshold"] for r in rows if r["size"] == L]
        mean = sum(t) / n
        sd = math.sqrt(sum((x - mean) ** 2 for x in t) / (n - 1))
        sizes.append(L)
        means.append(mean)
        errors.append(sd / math.sqrt(n))
        print(f"L = {L:4d}: mean p* = {mean:.4f} +- {sd / math.sqrt(n):.4f} ({n} lattices, spread {sd:.4f})")
    # Weighted least squares of p*(L) against x = L^(-1/nu): the intercept is p_c.
    xs = [L ** (-1 / NU) for L in sizes]
    ws = [1 / e ** 2 for e in errors]
    sw = sum(ws)
    mx = sum(w * x for w, x in zip(ws, xs)) / sw
    my = sum(w * y for w, y in zip(ws, means)) / sw
    sxx = sum(w * (x - mx) ** 2 for w, x in zip(ws, xs))
    slope = sum(w * (x - mx) * (y - my) for w, x, y in zip(ws, xs, means)) / sxx
    intercept = my - slope * mx
    intercept_error = math.sqrt(1 / sw + mx ** 2 / sxx)
    print(f"extrapolated p_c = {intercept:.4f} +- {intercept_error:.4f} (published {PUBLISHED} +- 0.0003)")

    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, ax = plt.subplots(figsize=(6.4, 4.2))
    for L, n in plan:
        t = sorted(r["threshold"] for r in rows if r["size"] == L)
        ax.step(t, [(k + 1) / n for k in range(n)], where="post", label=f"L = {L} ({n} lattices)")
    ax.axvline(PUBLISHED, color="k", ls="--", lw=1, label="p_c = 0.6602 (Jacobs & Thorpe 1995)")
    ax.axvline(2 / 3, color="grey", ls=":", lw=1, label="Maxwell count, p = 2/3")
    ax.set_xlim(0.60, 0.72)
    ax.set_xlabel("bond probability p")
    ax.set_ylabel("fraction of L x L lattices that span rigidly")
    ax.set_title("Bond-diluted triangular lattice: rigidity percolation")
    ax.legend(fontsize=8, loc="upper left")
    fig.tight_layout()
    fig.savefig(args.out + ".png", dpi=110)


if __name__ == "__main__":
    main()
