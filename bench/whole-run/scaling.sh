#!/bin/sh
# Wall time and peak memory of whole animation runs of the zig-zag chain for growing node and step counts:
# time should grow linearly with both, memory with the nodes only. Usage: scaling.sh [steps]
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
STEPS=${1:-100}
MODEL="${FLEXON_MODEL:-$ROOT/build/flexon-model/flexon-model}"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

printf "%8s %6s %10s %12s %14s\n" nodes steps wall_s peak_MB ns_per_node_step
for NODES in 1000 10000 100000; do
  for S in "$STEPS" $((STEPS * 2)); do
    python3 "$ROOT/bench/whole-run/make_inputs.py" --nodes "$NODES" --steps "$S" --out "$WORK"
    cd "$WORK"
    # shellcheck disable=SC2046
    /usr/bin/time -f "%e %M" -o time.txt "$MODEL" $(cat flexon.args) > /dev/null
    rm -f chain.xml_*.sol
    read -r wall rss < time.txt
    printf "%8s %6s %10s %12.1f %14.1f\n" "$NODES" "$S" "$wall" "$(echo "$rss / 1024" | bc -l)" \
      "$(echo "$wall * 1000000000 / ($NODES * $S)" | bc -l)"
    cd - > /dev/null
  done
done
