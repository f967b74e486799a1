#!/bin/sh
# Builds Flexon and runs the whole test suite; exits non-zero on any failure.
#   1. a release build and its suite, memcheck runs of the solver included;
#   2. a second build under AddressSanitizer and UndefinedBehaviorSanitizer and the same suite, failing on any
#      report of any process it starts;
#   3. a ThreadSanitizer build of the solver and its thread-count tests alone, failing on any report;
#   4. each fuzz target for a short, bounded time on the committed corpus.
# Each viewer test process starts an X server of its own; a shared Xvfb on a free display is still started
# (and stopped afterwards) for any other program the suite runs that opens a window.
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="${FLEXON_BUILD_DIR:-$ROOT/build}"
SANITIZE_BUILD="${FLEXON_SANITIZE_BUILD_DIR:-$ROOT/build-sanitize}"
TSAN_BUILD="${FLEXON_TSAN_BUILD_DIR:-$ROOT/build-tsan}"
FUZZ_BUILD="${FLEXON_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
FUZZ_SECONDS="${FLEXON_FUZZ_SECONDS:-30}"
JOBS=$(nproc 2>/dev/null || echo 2)

START=$(date +%s)
phase() {
  echo "== [$(($(date +%s) - START)) s] $*"
}

phase "dependencies"
"$ROOT/scripts/setup-deps.sh"

phase "format check"
# Every C++ file of ours as the repository's .clang-format writes it.
(cd "$ROOT" && git ls-files '*.cpp' '*.h' | grep -v '^fuzz/corpus/' | xargs clang-format --dry-run --Werror)

phase "release build"
# The build run.sh uses too: configured once as RelWithDebInfo and never switched, so neither script makes
# the other rebuild everything; an up-to-date build is only checked.
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD" -j "$JOBS"

phase "sanitizer build"
cmake -S "$ROOT" -B "$SANITIZE_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFLEXON_SANITIZE=ON \
  -DFLEXON_BUILD_BENCH=OFF >/dev/null
cmake --build "$SANITIZE_BUILD" -j "$JOBS"

phase "thread sanitizer build"
# Only what the byte-identity tests need: the solver and their test program.
cmake -S "$ROOT" -B "$TSAN_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFLEXON_TSAN=ON \
  -DFLEXON_BUILD_BENCH=OFF -DFLEXON_BUILD_VIEWER=OFF >/dev/null
cmake --build "$TSAN_BUILD" -j "$JOBS" --target flexon_threads_tests

phase "fuzz build"
cmake -S "$ROOT" -B "$FUZZ_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DFLEXON_FUZZ=ON \
  -DFLEXON_BUILD_TESTS=OFF -DFLEXON_BUILD_BENCH=OFF -DFLEXON_BUILD_VIEWER=OFF >/dev/null
cmake --build "$FUZZ_BUILD" -j "$JOBS"

XVFB_PID=""
FUZZ_PIDS=""
cleanup() {
  for pid in $FUZZ_PIDS; do
    kill "$pid" 2>/dev/null || true
  done
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
  fi
}
trap cleanup EXIT INT TERM

# The server picks a free display number itself and writes it to fd 3 once it accepts connections, so two
# suites started at once never share or race for a number.
DISPLAY_FILE=$(mktemp)
# -noreset: without it the server resets whenever its last client leaves and refuses connections meanwhile.
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$DISPLAY_FILE" >/dev/null 2>&1 &
XVFB_PID=$!
i=0
while ! grep -q . "$DISPLAY_FILE" && [ $i -lt 300 ]; do
  sleep 0.1
  i=$((i + 1))
done
n=$(head -n 1 "$DISPLAY_FILE")
rm -f "$DISPLAY_FILE"
if [ -z "$n" ]; then
  echo "Xvfb gave no display number" >&2
  exit 1
fi
export DISPLAY=":$n"
export LIBGL_ALWAYS_SOFTWARE=1

phase "release tests"
(cd "$BUILD" && ctest --output-on-failure -j "$JOBS" --timeout 300)

phase "sanitizer tests"
# Every process the suite starts (tests, solver and viewer runs) writes its reports here; any file fails the run,
# even from a process whose exit code a test does not look at.
REPORTS="$SANITIZE_BUILD/sanitizer-reports"
rm -rf "$REPORTS"
mkdir -p "$REPORTS"
# Mesa unloads its software driver before the leak check runs, which leaves the driver's own caches as leaks
# with no module to name; loaded from the start, the driver stays and its memory stays reachable.
DRI_DRIVER=$(ls /usr/lib/*/dri/swrast_dri.so 2>/dev/null | head -n 1 || true)
(
  cd "$SANITIZE_BUILD"
  if [ -n "$DRI_DRIVER" ]; then
    export LD_PRELOAD="$DRI_DRIVER"
  fi
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:verify_asan_link_order=0:log_path=$REPORTS/asan"
  export LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$REPORTS/ubsan"
  ctest --output-on-failure -j "$JOBS" --timeout 300
) || SANITIZE_FAILED=1
if [ -n "$(ls -A "$REPORTS")" ]; then
  for report in "$REPORTS"/*; do
    echo "---- $report"
    cat "$report"
  done
  echo "Sanitizer reports above." >&2
  exit 1
fi
if [ -n "${SANITIZE_FAILED:-}" ]; then
  echo "The suite failed under the sanitizers." >&2
  exit 1
fi

phase "thread sanitizer tests"
TSAN_REPORTS="$TSAN_BUILD/sanitizer-reports"
rm -rf "$TSAN_REPORTS"
mkdir -p "$TSAN_REPORTS"
(
  cd "$TSAN_BUILD"
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:log_path=$TSAN_REPORTS/tsan"
  ctest --output-on-failure -j "$JOBS" --timeout 300 -L byte-identity
) || TSAN_FAILED=1
if [ -n "$(ls -A "$TSAN_REPORTS")" ]; then
  for report in "$TSAN_REPORTS"/*; do
    echo "---- $report"
    cat "$report"
  done
  echo "ThreadSanitizer reports above." >&2
  exit 1
fi
if [ -n "${TSAN_FAILED:-}" ]; then
  echo "The thread-count tests failed under ThreadSanitizer." >&2
  exit 1
fi

phase "fuzzing, ${FUZZ_SECONDS} s per target"
# Fresh working corpora: every run starts from what is committed.
rm -rf "$FUZZ_BUILD/corpus" "$FUZZ_BUILD/artifacts"
for target in scheme sol fnt export fit; do
  if [ -x "$FUZZ_BUILD/fuzz/${target}_fuzzer" ]; then
    FLEXON_FUZZ_BUILD_DIR="$FUZZ_BUILD" FLEXON_FUZZ_SKIP_BUILD=1 \
      timeout $((FUZZ_SECONDS + 120)) "$ROOT/fuzz/run.sh" "$target" "$FUZZ_SECONDS" \
      > "$FUZZ_BUILD/$target.log" 2>&1 &
    FUZZ_PIDS="$FUZZ_PIDS $!"
    eval "PID_$target=$!"
  fi
done
FUZZ_FAILED=""
for target in scheme sol fnt export fit; do
  pid=$(eval "echo \${PID_$target:-}")
  [ -n "$pid" ] || continue
  if wait "$pid"; then
    echo "$target: $(grep -E '^Done [0-9]+ runs' "$FUZZ_BUILD/$target.log" || echo 'done')"
  else
    tail -n 40 "$FUZZ_BUILD/$target.log"
    echo "Fuzz target $target failed; the input is in $FUZZ_BUILD/artifacts/$target/" >&2
    FUZZ_FAILED=1
  fi
done
FUZZ_PIDS=""
if [ -n "$FUZZ_FAILED" ]; then
  exit 1
fi

phase "all tests passed"
