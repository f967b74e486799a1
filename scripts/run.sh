#!/bin/sh
# Builds Flexon, solves the bundled example scheme and, when a display is available,
# opens the viewer on the solution that was just written.
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="${FLEXON_BUILD_DIR:-$ROOT/build}"
SCHEME="${1:-$ROOT/examples/chain.xml}"
JOBS=$(nproc 2>/dev/null || echo 2)

"$ROOT/scripts/setup-deps.sh"

# The build test.sh uses too: configured once as RelWithDebInfo and never switched, so neither script makes
# the other rebuild everything; an up-to-date build is only checked.
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$BUILD" -j "$JOBS"
# Absolute, as the viewer is started from the repository root below.
BUILD=$(cd "$BUILD" && pwd)

if [ ! -x "$BUILD/flexon-model/flexon-model" ]; then
  echo "flexon-model is not built yet; nothing to run."
  exit 0
fi

# The scheme's own path, so that the viewer, started from the repository root, finds the solution whatever the
# working directory was.
case "$SCHEME" in
  /*) ;;
  *) SCHEME="$(pwd)/$SCHEME" ;;
esac
if [ ! -f "$SCHEME" ]; then
  echo "No scheme file at $SCHEME" >&2
  exit 1
fi

LOG="$BUILD/last-run.log"
# The solutions of this scheme before the run: the one it writes is the name that is new afterwards.
EARLIER="$BUILD/last-run.earlier"
ls -d "$SCHEME"_*.sol > "$EARLIER" 2>/dev/null || true
echo "Solving $SCHEME (the solver's messages go to $LOG; its warnings and progress show here)"
STATUS=0
"$BUILD/flexon-model/flexon-model" "$SCHEME" > "$LOG" || STATUS=$?
if [ "$STATUS" -ne 0 ]; then
  # The solver says why it failed in its last lines; a whole log of node coordinates would bury it.
  echo "flexon-model failed with exit code $STATUS; its last messages:" >&2
  tail -n 5 "$LOG" >&2
  rm -f "$EARLIER"
  exit "$STATUS"
fi

# A run of the same scheme started in the same second takes a _2, _3 ... suffix, and how such names sort depends
# on the locale and on the suffix's digits; the name that was not there before is this run's.
SOLUTION=$(ls -d "$SCHEME"_*.sol 2>/dev/null | grep -vxF -f "$EARLIER" | tail -n 1 || true)
rm -f "$EARLIER"
if [ -z "$SOLUTION" ]; then
  echo "flexon-model wrote no solution file next to $SCHEME" >&2
  exit 1
fi
echo "Solution written to $SOLUTION ($(grep -c '^frame ' "$SOLUTION") frames)"

if [ -n "${DISPLAY:-}" ] && [ -x "$BUILD/flexon-view/flexon-view" ]; then
  # The viewer finds its font relative to the working directory.
  cd "$ROOT"
  exec "$BUILD/flexon-view/flexon-view" "$SOLUTION"
else
  echo "No display (or no viewer build): open it later with"
  echo "  cd $ROOT && $BUILD/flexon-view/flexon-view $SOLUTION"
fi
