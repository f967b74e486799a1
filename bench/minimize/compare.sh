#!/bin/sh
# Times one force-extension curve of a triangular spring lattice (11 levels, -df = pull / 10, every level at
# rest to a largest net force of REST_FORCE x its pull) by flexon-model diagram --rest=minimize, by drag
# relaxation (--rest=equilibrium) and by LAMMPS minimize (min_style cg and fire, under MPI at each rank count
# in RANKS), all in this one run, and checks that the curves agree. Lattices are SIDE x SIDE nodes for each
# size given (default 20 40 100 300). The inputs are those of make_inputs.py (read it for the mapping).
#
# Drag relaxation runs at the sizes in DRAG (default 20 40), with step DRAG_STEP (default 0.5, the longest
# step found stable; the whole curve takes about 2 minutes at 20 x 20 and half an hour at 40 x 40); at the
# sizes in DRAG_SHORT (default none) it runs only the first LEVELS_SHORT levels above zero (default 2), and the
# minimiser runs that same short curve for its ratio. A LAMMPS run is stopped after LAMMPS_CAP times the
# minimiser's time on the same curve (default 3, at least 30 s), which already decides a ratio against it. At
# size 100 the peak memory of the minimiser is measured for 11 and for 41 levels of the same pull.
# Usage: compare.sh [sizes...]
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
HERE="$ROOT/bench/minimize"
MODEL="${FLEXON_MODEL:-$ROOT/build/flexon-model/flexon-model}"
RANKS=${RANKS-1 4 $(nproc)}
DRAG=${DRAG-20 40}
DRAG_SHORT=${DRAG_SHORT-}
LEVELS_SHORT=${LEVELS_SHORT:-2}
DRAG_STEP=${DRAG_STEP:-0.5}
REST_FORCE=${REST_FORCE:-1e-9}
LAMMPS_CAP=${LAMMPS_CAP:-3}
[ $# -gt 0 ] || set -- 20 40 100 300

. "$ROOT/bench/common.sh"
ensure_lammps

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
TABLE="$WORK/table"
CHECKS="$WORK/checks"
: > "$TABLE"
: > "$CHECKS"

# flexon NAME DIR ARGS...: one diagram run of DIR/lattice.xml in DIR/NAME; its strains go to DIR/NAME.strains.
flexon() {
  name=$1
  dir=$2
  shift 2
  mkdir -p "$dir/$name"
  cd "$dir/$name"
  ln -sf ../lattice.xml lattice.xml
  run 0 "$MODEL" diagram "$@" --no-progress lattice.xml
  if [ "$OK" = 1 ]; then
    python3 "$HERE/strains.py" grm lattice.xml_*.grm > "../$name.strains"
  else
    echo "flexon-model $* failed:" >&2
    tail -n 5 out.txt err.txt >&2
  fi
  cd - > /dev/null
}

# lammps STYLE NP DIR LIMIT: LAMMPS minimize of DIR/lattice-STYLE.lmp on NP ranks in DIR/STYLE-npNP; sets
# LEVELS_MET to the levels that stopped at the force bound (or started below it) and writes the strains of
# its level dumps to DIR/STYLE-npNP.strains.
lammps() {
  style=$1
  np=$2
  dir=$3
  mkdir -p "$dir/$style-np$np"
  cd "$dir/$style-np$np"
  ln -sf ../lattice.data lattice.data
  ln -sf ../lattice.links lattice.links
  run "$4" env HWLOC_COMPONENTS=-gl mpirun --allow-run-as-root --oversubscribe -np "$np" lmp \
    -in "../lattice-$style.lmp" -log lammps.log -screen none
  # A level met the bound if LAMMPS stopped on its force tolerance, or if it started at rest (level 0).
  LEVELS_MET=$(awk '/Stopping criterion/ { crit = $0 }
    /Force max component initial/ { if (crit ~ /force tolerance/ || $(NF - 1) + 0 < 1e-12) met++ }
    END { printf "%d", met + 0 }' lammps.log 2> /dev/null || echo 0)
  if [ "$OK" = 1 ]; then python3 "$HERE/strains.py" lammps . > "../$style-np$np.strains"; fi
  cd - > /dev/null
}

# A row of the table, also shown on standard error as it is measured.
row() { printf "| %s | %s | %s | %s | %s |\n" "$1" "$2" "$3" "$4" "$5" | tee -a "$TABLE" >&2; }
ratio() { echo "$1 / $2" | bc -l | awk '{ printf "%.3g", $1 }'; }

for SIDE in "$@"; do
  DIR="$WORK/$SIDE"
  python3 "$HERE/make_inputs.py" --rows "$SIDE" --cols "$SIDE" --rest-force "$REST_FORCE" --out "$DIR"
  ARGS=$(cat "$DIR/flexon.args")
  echo "== ${SIDE}x$SIDE" >&2

  # shellcheck disable=SC2086
  flexon minimize "$DIR" $ARGS --rest=minimize
  TMIN=$T
  row "${SIDE}x$SIDE" "flexon-model --rest=minimize" "$(printf "%.2f s" "$T")" 1 "peak $RSS MB"

  short=no
  for s in $DRAG_SHORT; do [ "$s" = "$SIDE" ] && short=yes; done
  for s in $DRAG; do
    [ "$s" = "$SIDE" ] || continue
    if [ "$short" = yes ]; then
      # The same force step, LEVELS_SHORT levels above zero.
      SDIR="$DIR/short"
      python3 "$HERE/make_inputs.py" --rows "$SIDE" --cols "$SIDE" --rest-force "$REST_FORCE" --out "$SDIR" \
        --levels "$LEVELS_SHORT" --pull "$(echo "$SIDE / 100 * $LEVELS_SHORT" | bc -l)"
      SARGS=$(cat "$SDIR/flexon.args")
      # shellcheck disable=SC2086
      flexon minimize "$SDIR" $SARGS --rest=minimize
      TS=$T
      # shellcheck disable=SC2086
      flexon drag "$SDIR" $SARGS --rest=equilibrium --rest-speed="$REST_FORCE" -d="$DRAG_STEP"
      row "${SIDE}x$SIDE, first $((LEVELS_SHORT + 1)) levels" "drag relaxation --rest=equilibrium -d=$DRAG_STEP" \
        "$(printf "%.1f s" "$T")" "$(ratio "$T" "$TS")" "minimiser $(printf "%.2f s" "$TS") on these levels"
      printf "%s minimiser against drag relaxation, first %d levels: " "${SIDE}x$SIDE" "$((LEVELS_SHORT + 1))" \
        | tee -a "$CHECKS" >&2
      python3 "$HERE/strains.py" compare "$SDIR/minimize.strains" "$SDIR/drag.strains" 1e-6 1e-9 | tee -a "$CHECKS" >&2 || true
    else
      # shellcheck disable=SC2086
      flexon drag "$DIR" $ARGS --rest=equilibrium --rest-speed="$REST_FORCE" -d="$DRAG_STEP"
      row "${SIDE}x$SIDE" "drag relaxation --rest=equilibrium -d=$DRAG_STEP" "$(printf "%.1f s" "$T")" \
        "$(ratio "$T" "$TMIN")" "peak $RSS MB"
      printf "%s minimiser against drag relaxation: " "${SIDE}x$SIDE" | tee -a "$CHECKS" >&2
      python3 "$HERE/strains.py" compare "$DIR/minimize.strains" "$DIR/drag.strains" 1e-6 1e-9 | tee -a "$CHECKS" >&2 || true
    fi
  done

  LIMIT=$(echo "$TMIN * $LAMMPS_CAP" | bc -l | awk '{ printf "%d", ($1 < 30 ? 30 : $1 + 1) }')
  for style in cg fire; do
    for np in $RANKS; do
      lammps "$style" "$np" "$DIR" "$LIMIT"
      if [ "$OK" = 1 ]; then
        row "${SIDE}x$SIDE" "LAMMPS minimize, min_style $style, $np ranks" "$(printf "%.2f s" "$T")" \
          "$(ratio "$T" "$TMIN")" "$LEVELS_MET of 11 levels at the bound"
        printf "%s minimiser against LAMMPS %s %d ranks: " "${SIDE}x$SIDE" "$style" "$np" | tee -a "$CHECKS" >&2
        python3 "$HERE/strains.py" compare "$DIR/minimize.strains" "$DIR/$style-np$np.strains" 1e-6 1e-9 \
          | tee -a "$CHECKS" >&2 || true
      else
        row "${SIDE}x$SIDE" "LAMMPS minimize, min_style $style, $np ranks" "> $LIMIT s (stopped)" \
          "> $(ratio "$LIMIT" "$TMIN")" "$LEVELS_MET levels done when stopped"
      fi
    done
  done

  if [ "$SIDE" = 100 ]; then
    MDIR="$DIR/levels41"
    python3 "$HERE/make_inputs.py" --rows "$SIDE" --cols "$SIDE" --rest-force "$REST_FORCE" --out "$MDIR" --levels 40
    # shellcheck disable=SC2046
    flexon minimize "$MDIR" $(cat "$MDIR/flexon.args") --rest=minimize
    row "${SIDE}x$SIDE, 41 levels (-df = pull / 40)" "flexon-model --rest=minimize" "$(printf "%.2f s" "$T")" \
      "$(ratio "$T" "$TMIN")" "peak $RSS MB"
  fi
done

echo
echo "Time of each curve and its ratio to the minimiser's on the same curve, in this one run ($(nproc) cores," \
  "$(date -u +%F)):"
echo
echo "| Lattice | Method | Wall time | Ratio to the minimiser | Notes |"
echo "|---|---|---|---|---|"
cat "$TABLE"
echo
echo "Strain checks (every level within 1e-6 relative or 1e-9 absolute; Flexon's .grm holds 6 significant digits):"
cat "$CHECKS"
