#!/bin/sh
# Times a whole animation run of flexon-model against the equivalent LAMMPS run, alternately, on the same
# zig-zag chain (every step written out by both): LAMMPS in one process and under MPI with RANKS ranks, Flexon
# with its default thread count and with each count in FLEXON_THREADS. Ratios are of the fastest round of
# each within this one run (on a shared machine the slow rounds are other jobs'), and of the summed times.
# Usage: compare.sh [nodes] [steps] [rounds] [ranks]
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
NODES=${1:-20000}
STEPS=${2:-1000}
ROUNDS=${3:-2}
RANKS=${4:-$(nproc)}
THREADS=${FLEXON_THREADS-1 2 4 8}
MODEL="${FLEXON_MODEL:-$ROOT/build/flexon-model/flexon-model}"

. "$ROOT/bench/common.sh"
ensure_lammps

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
python3 "$ROOT/bench/whole-run/make_inputs.py" --nodes "$NODES" --steps "$STEPS" --out "$WORK"
cd "$WORK"


# shellcheck disable=SC2046
ARGS=$(cat flexon.args)
i=0
while [ $i -lt "$ROUNDS" ]; do
  printf "round %d: " $((i + 1))
  # shellcheck disable=SC2086
  timed flexon "$MODEL" $ARGS
  rm -f chain.xml_*.sol
  for n in $THREADS; do
    # shellcheck disable=SC2086
    timed "flexon-t$n" "$MODEL" "--threads=$n" $ARGS
    rm -f chain.xml_*.sol
  done
  timed lammps lmp -in chain.lmp -log none -screen none
  rm -f chain.dump
  timed "lammps-np$RANKS" mpirun --allow-run-as-root --oversubscribe -np "$RANKS" lmp -in chain.lmp -log none \
    -screen none
  rm -f chain.dump
  echo
  i=$((i + 1))
done

printf "nodes %s steps %s, fastest rounds: flexon-model %.3fs, LAMMPS %.3fs, LAMMPS MPI %s ranks %.3fs\n" \
  "$NODES" "$STEPS" "$(best flexon)" "$(best lammps)" "$RANKS" "$(best "lammps-np$RANKS")"
printf "flexon-model (default threads) / lammps wall time, fastest rounds (summed rounds):\n"
printf "  against LAMMPS MPI %s ranks: %.3f (%.3f)\n" "$RANKS" "$(bestratio flexon "lammps-np$RANKS")" \
  "$(sumratio flexon "lammps-np$RANKS")"
printf "  against LAMMPS one process:  %.3f (%.3f)\n" "$(bestratio flexon lammps)" "$(sumratio flexon lammps)"
for n in $THREADS; do
  printf "  flexon-model --threads=%s: %.3f of LAMMPS MPI, %.3f of LAMMPS one process\n" "$n" \
    "$(bestratio "flexon-t$n" "lammps-np$RANKS")" "$(bestratio "flexon-t$n" lammps)"
done
