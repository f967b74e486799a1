#!/bin/sh
# Runs flexon-model under valgrind memcheck on a copy of a scheme in a private directory.
#   run.sh VALGRIND FLEXON_MODEL SCHEME EXPECTED_EXIT [ARGS...]
# Fails on any memcheck error, on a definite or indirect leak, or on an unexpected exit code.
set -u
VALGRIND=$1
MODEL=$2
SCHEME=$3
EXPECTED=$4
shift 4

DIR=$(mktemp -d "${TMPDIR:-/tmp}/flexon-memcheck-XXXXXX")
trap 'rm -rf "$DIR"' EXIT INT TERM
cp "$SCHEME" "$DIR/scheme.xml"
cd "$DIR" || exit 1

# 99 marks a memcheck finding, apart from every exit code of the solver.
"$VALGRIND" --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
  --show-leak-kinds=definite,indirect "$MODEL" "$@" scheme.xml > run.log
code=$?
if [ "$code" -ne "$EXPECTED" ]; then
  tail -n 5 run.log
  echo "flexon-model under memcheck exited with $code, expected $EXPECTED (99: a memcheck error or leak)"
  exit 1
fi
echo "memcheck clean, exit code $code"
