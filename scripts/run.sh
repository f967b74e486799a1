#!/bin/sh
# Builds Flexon, solves the bundled example scheme and, when a display is available,
# opens the viewer on the solution that was just written.
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="${FLEXON_BUILD_DIR:-$ROOT/build}"
SCHEME="${1:-$ROOT/examples/chain.xml}"
JOBS=$(nproc 2>/dev/null || echo 2)

"$ROOT/scripts/setup-deps.sh"

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD" -j "$JOBS"

if [ ! -x "$BUILD/flexon-model/flexon-model" ]; then
  echo "flexon-model is not built yet; nothing to run."
  exit 0
fi

echo "Solving $SCHEME (the solver's messages go to $BUILD/last-run.log)"
"$BUILD/flexon-model/flexon-model" "$SCHEME" > "$BUILD/last-run.log"

# The newest solution of this scheme: the time stamp in the name sorts by run time.
SOLUTION=$(ls "$SCHEME"_*.sol 2>/dev/null | sort | tail -n 1)
echo "Solution written to $SOLUTION ($(grep -c '^frame ' "$SOLUTION") frames)"

if [ -n "${DISPLAY:-}" ] && [ -x "$BUILD/flexon-view/flexon-view" ]; then
  # The viewer finds its font relative to the working directory.
  cd "$ROOT"
  exec "$BUILD/flexon-view/flexon-view" "$SOLUTION"
else
  echo "No display (or no viewer build): open it later with"
  echo "  cd $ROOT && $BUILD/flexon-view/flexon-view $SOLUTION"
fi
