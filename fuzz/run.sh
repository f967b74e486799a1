#!/bin/sh
# Builds the fuzz targets (clang, libFuzzer, ASan, UBSan) and runs one of them for a bounded time.
#   fuzz/run.sh TARGET SECONDS [libFuzzer options...]     TARGET: scheme, sol, gsd, fnt, export or fit
# It starts from the committed corpus fuzz/corpus/TARGET and grows a private copy in the build directory, so
# the committed corpus changes only by hand. A finding is written to <build>/artifacts/TARGET/ and fails the run.
set -eu

if [ $# -lt 2 ]; then
  echo "usage: $0 TARGET SECONDS [libFuzzer options...]   (TARGET: scheme, sol, gsd, fnt, export or fit)" >&2
  exit 2
fi
TARGET=$1
SECONDS_TO_RUN=$2
shift 2

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="${FLEXON_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
JOBS=$(nproc 2>/dev/null || echo 2)

# FLEXON_FUZZ_SKIP_BUILD=1: the caller has built every target already (runs started side by side do that).
if [ "${FLEXON_FUZZ_SKIP_BUILD:-0}" != 1 ]; then
  if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DFLEXON_FUZZ=ON \
      -DFLEXON_BUILD_TESTS=OFF -DFLEXON_BUILD_BENCH=OFF -DFLEXON_BUILD_VIEWER=OFF >/dev/null
  fi
  cmake --build "$BUILD" -j "$JOBS" --target "${TARGET}_fuzzer" >/dev/null
fi

WORK="$BUILD/corpus/$TARGET"
ARTIFACTS="$BUILD/artifacts/$TARGET"
mkdir -p "$WORK" "$ARTIFACTS"
DICT=""
if [ -f "$ROOT/fuzz/$TARGET.dict" ]; then
  DICT="-dict=$ROOT/fuzz/$TARGET.dict"
fi

# Leak checks stay on; a slow input (10 s) or one that needs over 2 GB counts as a finding too.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
# shellcheck disable=SC2086
exec "$BUILD/fuzz/${TARGET}_fuzzer" -max_total_time="$SECONDS_TO_RUN" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -print_final_stats=1 -artifact_prefix="$ARTIFACTS/" $DICT "$@" \
  "$WORK" "$ROOT/fuzz/corpus/$TARGET"
