#!/bin/sh
# scripts/run.sh from another working directory, on a relative scheme path, with an earlier solution of the
# same scheme whose name sorts last, on a broken scheme and on a missing one. The set-up and the build are
# left out (a no-op set-up script, and a cmake on PATH that does nothing): the solver is the real one.
# Usage: run-script-test.sh SOURCE_DIR FLEXON_MODEL
set -u
SOURCE=$1
MODEL=$2
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
FAILED=0
fail() {
  echo "FAIL: $*"
  FAILED=1
}

ROOT="$WORK/root"
mkdir -p "$ROOT/scripts" "$ROOT/examples" "$WORK/build/flexon-model" "$WORK/bin" "$WORK/elsewhere"
cp "$SOURCE/scripts/run.sh" "$ROOT/scripts/run.sh"
printf '#!/bin/sh\nexit 0\n' > "$ROOT/scripts/setup-deps.sh"
printf '#!/bin/sh\nexit 0\n' > "$WORK/bin/cmake"
chmod +x "$ROOT/scripts/setup-deps.sh" "$WORK/bin/cmake"
ln -s "$MODEL" "$WORK/build/flexon-model/flexon-model"
cp "$SOURCE/examples/chain.xml" "$ROOT/examples/chain.xml"
printf '<data>\n  <nodes>\n</data>\n' > "$ROOT/examples/broken.xml"
# An earlier run's solution whose name sorts after any of today's.
touch "$ROOT/examples/chain.xml_2999.12.31_23-59-59_9.sol"

runScript() {
  (cd "$WORK/elsewhere" && env -u DISPLAY PATH="$WORK/bin:$PATH" FLEXON_BUILD_DIR="$WORK/build" \
    sh "$ROOT/scripts/run.sh" "$@" > "$WORK/out" 2> "$WORK/err")
}

runScript ../root/examples/chain.xml
code=$?
[ "$code" -eq 0 ] || fail "chain.xml: exit code $code: $(cat "$WORK/err")"
NEW=$(ls "$ROOT"/examples/chain.xml_*.sol | grep -v '_2999\.' )
[ "$(echo "$NEW" | wc -l)" -eq 1 ] || fail "expected one new solution, found: $NEW"
NAMED=$(sed -n 's/^Solution written to \(.*\) (1000 frames)$/\1/p' "$WORK/out")
[ -n "$NAMED" ] && [ "$NAMED" -ef "$NEW" ] || fail "the new solution is not named: $(cat "$WORK/out")"
# The command it prints opens that solution from the root, where the viewer finds its font.
OPENS=$(sed -n "s|^  cd $ROOT \&\& $WORK/build/flexon-view/flexon-view \(.*\)$|\1|p" "$WORK/out")
[ -n "$OPENS" ] && (cd "$ROOT" && [ "$OPENS" -ef "$NEW" ]) ||
  fail "the viewer command does not open the new solution: $(cat "$WORK/out")"

runScript ../root/examples/broken.xml
code=$?
[ "$code" -eq 3 ] || fail "broken.xml: exit code $code, expected the solver's 3"
grep -q "parse error" "$WORK/err" || fail "broken.xml: the solver's message is not shown: $(cat "$WORK/err")"

runScript ../root/examples/missing.xml
code=$?
[ "$code" -eq 1 ] || fail "missing.xml: exit code $code"
grep -qF "No scheme file at $WORK/elsewhere/../root/examples/missing.xml" "$WORK/err" ||
  fail "missing.xml: $(cat "$WORK/err")"

[ "$FAILED" -eq 0 ] && echo "run.sh: all cases passed"
exit "$FAILED"
