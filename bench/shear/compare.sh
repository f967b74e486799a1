#!/bin/sh
# Times one quasi-static shear curve of a diluted periodic triangular lattice, SIDE x SIDE sites (default 100),
# bond length 1, linear springs of stiffness 1, each bond kept with probability P (default 0.9, seed SEED,
# default 1: diluted, the lattice relaxes non-affinely under shear), sheared in steps of DGAMMA (default 0.01)
# up to GAMMA_MAX (default 0.5), every step at rest to a largest net force of REST_FORCE (default 1e-10) times
# the force scale: by flexon-model shear (default threads and --threads=1) and by LAMMPS (change_box xy delta
# with remap, then minimize, min_style cg and fire, serially and under MPI at each rank count in RANKS), all in
# this one run, and checks that both give the same stress curve and energies. The lattice is flexon-net's; the
# LAMMPS inputs are make_inputs.py's conversion of it (read it for the mapping). TORSION (default 0) lists the
# torsion stiffnesses to run the whole comparison at: with s > 0 every joint is a LAMMPS harmonic angle, whose
# force LAMMPS clamps near straight joints, so those curves agree only to about 1e-2 (see the checks).
# A LAMMPS run is stopped after LAMMPS_CAP (default 5) times Flexon's time, at least 60 s.
# REPEAT (default 1) runs every configuration that many times in a row and reports the median wall time, for a
# machine whose speed changes from minute to minute. BASELINE names another flexon-model (an older build, say)
# to time the same way beside this one, at default threads.
# Usage: compare.sh [SIDE]
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
HERE="$ROOT/bench/shear"
MODEL="${FLEXON_MODEL:-$ROOT/build/flexon-model/flexon-model}"
NET="${FLEXON_NET:-$(dirname "$MODEL")/../flexon-net/flexon-net}"
SIDE=${1:-100}
P=${P:-0.9}
SEED=${SEED:-1}
DGAMMA=${DGAMMA:-0.01}
GAMMA_MAX=${GAMMA_MAX:-0.5}
REST_FORCE=${REST_FORCE:-1e-10}
RANKS=${RANKS-4 $(nproc)}
TORSION=${TORSION:-0}
LAMMPS_CAP=${LAMMPS_CAP:-5}
REPEAT=${REPEAT:-1}
BASELINE=${BASELINE:-}

. "$ROOT/bench/common.sh"
ensure_lammps

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
TABLE="$WORK/table"
CHECKS="$WORK/checks"
: > "$TABLE"
: > "$CHECKS"

# As run, REPEAT times; T is the median of the wall times, OK whether every run succeeded.
runs() {
  times=""
  all=1
  i=0
  while [ "$i" -lt "$REPEAT" ]; do
    run "$@"
    [ "$OK" = 1 ] || all=0
    times="$times $T"
    i=$((i + 1))
  done
  OK=$all
  T=$(echo "$times" | tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
}
row() { printf "| %s | %s | %s | %s | %s |\n" "$1" "$2" "$3" "$4" "$5" | tee -a "$TABLE" >&2; }
ratio() { echo "$1 / $2" | bc -l | awk '{ printf "%.3g", $1 }'; }
# The iterations and force evaluations of all minimisations of a LAMMPS log.
lammps_counts() {
  awk '/Iterations, force evaluations/ { it += $(NF - 1); ev += $NF }
    /Stopping criterion/ { if ($0 ~ /force tolerance/) met++; else miss++ }
    END { printf "%d iterations, %d force evaluations, %d minimisations stopped on the force bound, %d otherwise",
      it, ev, met, miss + 0 }' lammps.log 2> /dev/null || true
}

for S in $TORSION; do
  CASE="${SIDE}x$SIDE, p = $P, torsion $S"
  DIR="$WORK/t$S"
  mkdir -p "$DIR"
  "$NET" triangular --size="$SIDE,$SIDE" --periodic=x,y --p="$P" --seed="$SEED" --set spring-stiffness=1 \
    --set torsion-stiffness="$S" -o "$DIR/lattice.xml" 2> /dev/null
  python3 "$HERE/make_inputs.py" --scheme "$DIR/lattice.xml" --dgamma "$DGAMMA" --gamma-max "$GAMMA_MAX" \
    --rest-force "$REST_FORCE" --out "$DIR"
  BOUND=$(cat "$DIR/bound")
  if [ "$S" = 0 ]; then TOL=1e-6; else TOL=1e-2; fi
  echo "== $CASE (largest force bound $BOUND)" >&2

  for threads in default 1 ${BASELINE:+baseline}; do
    mkdir -p "$DIR/flexon-$threads"
    cd "$DIR/flexon-$threads"
    opt=""
    binary="$MODEL"
    what="flexon-model shear, $threads threads"
    [ "$threads" = default ] || opt="--threads=$threads"
    if [ "$threads" = baseline ]; then
      opt=""
      binary="$BASELINE"
      what="baseline flexon-model shear ($BASELINE), default threads"
    fi
    # shellcheck disable=SC2046,SC2086
    runs 0 sh -c 'rm -f shear.*; exec "$@"' sh "$binary" $(cat ../flexon.args) $opt --no-progress \
      --output=shear ../lattice.xml
    if [ "$OK" = 1 ]; then
      versus=""
      [ "$threads" = baseline ] && versus=$(ratio "$TMIN" "$T")
      row "$CASE" "$what" "$(printf "%.2f s" "$T")" "$versus" "peak $RSS MB"
      [ "$threads" = default ] && TMIN=$T && cp shear.shear ../flexon.shear
    else
      row "$CASE" "$what" "failed" "" "$(tail -n 1 out.txt)"
      [ "$threads" = default ] && TMIN=$T
    fi
    cd - > /dev/null
  done

  LIMIT=$(echo "$TMIN * $LAMMPS_CAP" | bc -l | awk '{ printf "%d", ($1 < 60 ? 60 : $1 + 1) }')
  for style in cg fire; do
    for np in serial $RANKS; do
      mkdir -p "$DIR/$style-$np"
      cd "$DIR/$style-$np"
      ln -sf ../lattice.data lattice.data
      if [ "$np" = serial ]; then
        runs "$LIMIT" lmp -in "../lattice-$style.lmp" -log lammps.log -screen none
        how="serial"
      else
        runs "$LIMIT" env HWLOC_COMPONENTS=-gl mpirun --allow-run-as-root --oversubscribe -np "$np" lmp \
          -in "../lattice-$style.lmp" -log lammps.log -screen none
        how="$np ranks"
      fi
      if [ "$OK" = 1 ]; then
        row "$CASE" "LAMMPS minimize, min_style $style, $how" "$(printf "%.2f s" "$T")" "$(ratio "$TMIN" "$T")" \
          "$(lammps_counts)"
        if [ -f ../flexon.shear ]; then
          printf "%s, LAMMPS %s %s: " "$CASE" "$style" "$how" | tee -a "$CHECKS" >&2
          python3 "$HERE/check.py" ../flexon.shear shear.txt "$BOUND" "$TOL" | tee -a "$CHECKS" >&2 || true
        fi
      else
        row "$CASE" "LAMMPS minimize, min_style $style, $how" "> $LIMIT s (stopped)" "< $(ratio "$TMIN" "$LIMIT")" \
          "$(lammps_counts) when stopped"
      fi
      cd - > /dev/null
    done
  done
done

echo
echo "Wall time of each shear curve and Flexon's (default threads) over it, in this one run ($(nproc) cores," \
  "load average $(cut -d ' ' -f 1-3 /proc/loadavg), $(date -u +%F)):"
echo
echo "| Case | Method | Wall time | Flexon / this | Notes |"
echo "|---|---|---|---|---|"
cat "$TABLE"
echo
echo "Checks (sxx, syy, sxy and energy of every step within the tolerance, every step at the force bound):"
cat "$CHECKS"
