# Shell functions the comparison scripts share; sourced, with ROOT set.

# Installs Debian's LAMMPS and Open MPI when either is missing (sudo only when not root).
ensure_lammps() {
  if ! command -v lmp > /dev/null 2>&1 || ! command -v mpirun > /dev/null 2>&1; then
    if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
    $SUDO apt-get install -y -qq --no-install-recommends lammps openmpi-bin > /dev/null
  fi
}

# Runs the command in the current directory, stopped after $1 seconds (0: never); sets T to the wall time in
# seconds, RSS to the peak memory in MB and OK to 1 if it ended with exit code 0 in time.
run() {
  limit=$1
  shift
  start=$(date +%s.%N)
  if [ "$limit" = 0 ]; then
    /usr/bin/time -f "%M" -o rss.txt "$@" > out.txt 2> err.txt && OK=1 || OK=0
  else
    /usr/bin/time -f "%M" -o rss.txt timeout "$limit" "$@" > out.txt 2> err.txt && OK=1 || OK=0
  fi
  end=$(date +%s.%N)
  T=$(echo "$end - $start" | bc -l)
  RSS=$(tail -n 1 rss.txt | awk '{ printf "%.1f", $1 / 1024 }')
}

# Runs the command, adds its wall time in seconds to the total named by the first argument, prints the time.
timed() {
  name=$1
  shift
  start=$(date +%s.%N)
  "$@" > /dev/null 2>&1
  end=$(date +%s.%N)
  t=$(echo "$end - $start" | bc -l)
  echo "$t" >> "total.$name"
  printf "%s %.3fs  " "$name" "$t"
}
total() { awk '{ s += $1 } END { printf "%.6f", s }' "total.$1"; }
best() { awk 'NR == 1 || $1 < m { m = $1 } END { printf "%.6f", m }' "total.$1"; }
# The ratio of the fastest rounds of two totals, and of their sums.
bestratio() { echo "$(best "$1") / $(best "$2")" | bc -l; }
sumratio() { echo "$(total "$1") / $(total "$2")" | bc -l; }
