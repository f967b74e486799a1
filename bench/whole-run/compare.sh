#!/bin/sh
# Times a whole animation run of flexon-model against the equivalent LAMMPS run, alternately, on the same
# zig-zag chain (every step written out by both). Usage: compare.sh [nodes] [steps] [rounds]
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
NODES=${1:-20000}
STEPS=${2:-1000}
ROUNDS=${3:-2}
MODEL="${FLEXON_MODEL:-$ROOT/build/flexon-model/flexon-model}"

if ! command -v lmp >/dev/null 2>&1; then
  if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
  $SUDO apt-get install -y -qq --no-install-recommends lammps >/dev/null
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
python3 "$ROOT/bench/whole-run/make_inputs.py" --nodes "$NODES" --steps "$STEPS" --out "$WORK"
cd "$WORK"

elapsed() {  # runs the command, prints its wall time in seconds
  start=$(date +%s.%N)
  "$@" > /dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

total_f=0
total_l=0
i=0
while [ $i -lt "$ROUNDS" ]; do
  # shellcheck disable=SC2046
  tf=$(elapsed "$MODEL" $(cat flexon.args))
  rm -f chain.xml_*.sol
  tl=$(elapsed lmp -in chain.lmp -log none -screen none)
  rm -f chain.dump
  echo "round $((i + 1)): flexon-model ${tf}s  lammps ${tl}s"
  total_f=$(echo "$total_f + $tf" | bc -l)
  total_l=$(echo "$total_l + $tl" | bc -l)
  i=$((i + 1))
done
printf "nodes %s steps %s: flexon-model / lammps wall time = %.3f\n" "$NODES" "$STEPS" "$(echo "$total_f / $total_l" | bc -l)"
