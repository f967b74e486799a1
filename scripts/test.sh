#!/bin/sh
# Builds Flexon and runs the whole test suite; exits non-zero on any failure.
# Viewer tests need an X server: a private Xvfb is started on a free display and stopped afterwards.
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="${FLEXON_BUILD_DIR:-$ROOT/build}"
JOBS=$(nproc 2>/dev/null || echo 2)

"$ROOT/scripts/setup-deps.sh"

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD" -j "$JOBS"

XVFB_PID=""
cleanup() {
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
  fi
}
trap cleanup EXIT INT TERM

# Pick a display number nobody else uses, starting well above the usual ones.
n=97
while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do
  n=$((n + 1))
done
Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
i=0
while [ ! -e "/tmp/.X11-unix/X$n" ] && [ $i -lt 100 ]; do
  sleep 0.1
  i=$((i + 1))
done
if [ ! -e "/tmp/.X11-unix/X$n" ]; then
  echo "Xvfb did not start on :$n" >&2
  exit 1
fi
export DISPLAY=":$n"
export LIBGL_ALWAYS_SOFTWARE=1

cd "$BUILD"
ctest --output-on-failure -j "$JOBS" --timeout 300
