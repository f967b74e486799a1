#!/bin/sh
# Installs the suite into a temporary prefix and runs the installed programs from a folder outside the
# repository and the build: the solver in both modes, fit, export, and the viewer's recording, whose frames
# must show the read-out drawn with the installed font.
#   install-test.sh CMAKE BUILD_DIR VERSION PYTHON
set -eu
CMAKE=$1
BUILD=$2
VERSION=$3
PYTHON=$4

WORK=$(mktemp -d "${TMPDIR:-/tmp}/flexon-install.XXXXXX")
XVFB_PID=""
cleanup() {
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT INT TERM
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

"$CMAKE" --install "$BUILD" --prefix "$WORK/prefix" >"$WORK/install.log" 2>&1 || {
  cat "$WORK/install.log" >&2
  fail "cmake --install"
}
BIN="$WORK/prefix/bin"
DOC="$WORK/prefix/share/doc/flexon"
[ -f "$WORK/prefix/share/flexon/fonts/consolas14.fnt" ] || fail "the font is not installed"
[ -f "$WORK/prefix/share/flexon/fonts/consolas14.png" ] || fail "the font's glyph image is not installed"
for doc in README.md LICENSE architecture.md performance.md examples/chain.xml; do
  [ -f "$DOC/$doc" ] || fail "$doc is not installed"
done

# Every program prints the one version of the project.
for program in flexon-model flexon-view flexon-fit flexon-plot flexon-export flexon-sweep; do
  [ -x "$BIN/$program" ] || fail "$program is not installed"
  said=$("$BIN/$program" --version 2>&1) || fail "$program --version exits non-zero"
  [ "$said" = "$program $VERSION" ] || fail "$program --version says \"$said\", not \"$program $VERSION\""
done

# A folder of the user's own, far from the repository; the schemes come from the installed examples.
RUN="$WORK/elsewhere/runs"
mkdir -p "$RUN"
cd "$RUN"
cp "$DOC/examples/chain.xml" "$DOC/examples/worm-like-chain.xml" .

"$BIN/flexon-model" -e=1.5 chain.xml >model.log 2>&1 || fail "flexon-model animation run (see model.log)"
set -- chain.xml_*.sol
[ -f "$1" ] || fail "the animation run wrote no .sol"
SOL=$1

"$BIN/flexon-model" diagram -df=0.1 -eps=1e-8 worm-like-chain.xml >diagram.log 2>&1 || fail "flexon-model diagram run"
set -- worm-like-chain.xml_*.grm
[ -s "$1" ] || fail "the diagram run wrote no .grm"
"$BIN/flexon-fit" --json "$1" >fit.json 2>fit.log || fail "flexon-fit: $(cat fit.log)"
grep -q '"Lp"' fit.json || fail "flexon-fit printed no fit: $(cat fit.json)"

"$BIN/flexon-export" --format=csv -o chain.csv "$SOL" 2>export.log || fail "flexon-export: $(cat export.log)"
[ "$(head -n 1 chain.csv)" = "frame,time,id,x,y,z,vx,vy,vz" ] || fail "the export has no CSV header"
[ "$(wc -l <chain.csv)" -gt 1 ] || fail "the export has no rows"

# A private X server on a free display of its own choosing, as the viewer tests use.
DISPLAY_FILE="$WORK/display"
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$DISPLAY_FILE" >/dev/null 2>&1 &
XVFB_PID=$!
i=0
while ! grep -q . "$DISPLAY_FILE" && [ $i -lt 300 ]; do
  sleep 0.1
  i=$((i + 1))
done
n=$(head -n 1 "$DISPLAY_FILE")
[ -n "$n" ] || fail "Xvfb gave no display number"
DISPLAY=":$n" SDL_VIDEODRIVER=x11 LIBGL_ALWAYS_SOFTWARE=1 timeout 120 \
  "$BIN/flexon-view" --fit --record=frames/ --record-every=25 "$SOL" >view.log 2>&1 ||
  fail "flexon-view --record: $(cat view.log)"
[ -f frames/frame_000000.png ] || fail "the recording wrote no frames: $(cat view.log)"
"$PYTHON" - frames/frame_000000.png <<'PY' || fail "the recorded frame shows no read-out"
# The read-out's text lies 20 pixels from the left, its baseline 33 above the bottom; without the font the
# strip is the bare background, which is the colour of the top-left corner.
import sys
from PIL import Image
image = Image.open(sys.argv[1]).convert("RGB")
width, height = image.size
background = image.getpixel((1, 1))
strip = [image.getpixel((x, y)) for x in range(20, 120) for y in range(height - 46, height - 34)]
sys.exit(0 if any(p != background for p in strip) else 1)
PY
echo "installed programs ran from $RUN"
