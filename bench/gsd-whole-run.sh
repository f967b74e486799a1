#!/bin/sh
# Times a whole animation run of flexon-model writing GSD (--output-format=gsd) against the same run writing its
# text .sol, and against LAMMPS under MPI writing its fastest dump, binary `dump custom` to a .bin file, on the
# zig-zag chain of bench/whole-run/make_inputs.py (every step written out by all three), alternately. Ratios are
# of the fastest round of each within this one run (on a shared machine the slow rounds are other jobs'), and of
# the summed times. Usage: gsd-whole-run.sh [nodes] [steps] [rounds] [ranks]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
NODES=${1:-100000}
STEPS=${2:-100}
ROUNDS=${3:-3}
RANKS=${4:-$(nproc)}
MODEL="${FLEXON_MODEL:-$ROOT/build/flexon-model/flexon-model}"

. "$ROOT/bench/common.sh"
ensure_lammps

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
python3 "$ROOT/bench/whole-run/make_inputs.py" --nodes "$NODES" --steps "$STEPS" --out "$WORK"
cd "$WORK"
# The same LAMMPS run, its dump binary: a .bin name makes `dump custom` write the values as they are held.
sed 's/chain\.dump/chain.bin/' chain.lmp > chain-bin.lmp


ARGS=$(cat flexon.args)
i=0
while [ $i -lt "$ROUNDS" ]; do
  printf "round %d: " $((i + 1))
  # shellcheck disable=SC2086
  timed gsd "$MODEL" --no-progress --output-format=gsd --output=run $ARGS
  size_gsd=$(stat -c %s run.gsd)
  rm -f run.gsd
  # shellcheck disable=SC2086
  timed text "$MODEL" --no-progress --output=run $ARGS
  size_text=$(stat -c %s run.sol)
  rm -f run.sol
  timed "lammps-bin" mpirun --allow-run-as-root --oversubscribe -np "$RANKS" lmp -in chain-bin.lmp -log none \
    -screen none
  size_bin=$(stat -c %s chain.bin)
  rm -f chain.bin
  echo
  i=$((i + 1))
done

printf "nodes %s steps %s, fastest rounds: GSD %.3fs, text %.3fs, LAMMPS MPI %s ranks binary dump %.3fs\n" \
  "$NODES" "$STEPS" "$(best gsd)" "$(best text)" "$RANKS" "$(best lammps-bin)"
printf "files: GSD %s bytes, text %s bytes, LAMMPS binary dump %s bytes\n" "$size_gsd" "$size_text" "$size_bin"
printf "GSD run / text run: %.3f (summed rounds %.3f)\n" "$(bestratio gsd text)" "$(sumratio gsd text)"
printf "GSD run / LAMMPS MPI binary dump: %.3f (summed rounds %.3f)\n" "$(bestratio gsd lammps-bin)" \
  "$(sumratio gsd lammps-bin)"
