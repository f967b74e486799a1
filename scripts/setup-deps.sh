#!/bin/sh
# Installs the Debian packages Flexon builds and tests with; only the missing ones are fetched.
set -eu

PACKAGES="build-essential cmake pkg-config \
libgsl-dev libpugixml-dev libglm-dev \
libsdl2-dev libsdl2-image-dev libglew-dev libgl1-mesa-dri \
libgtest-dev libbenchmark-dev \
fonts-dejavu-core python3 python3-pil \
xvfb xauth xdotool \
clang libclang-rt-dev llvm valgrind clang-format \
libcli11-dev nlohmann-json3-dev gnuplot-nox parallel slurm-wlm ffmpeg \
python3-ase python3-mdanalysis lammps openmpi-bin \
libcgal-dev python3-matplotlib \
libsuitesparse-dev libopenblas0-serial \
pybind11-dev python3-dev python3-numpy python3-gsd python3-pytest"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -n "$missing" ]; then
  if [ "$(id -u)" -eq 0 ]; then
    SUDO=""
  else
    SUDO="sudo"
  fi
  echo "Installing:$missing"
  $SUDO apt-get update -qq
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi
