#!/bin/sh
# The filter beside scipy.ndimage.correlate: installs Debian's SciPy if it is
# missing, builds the library and runs the comparison under the system
# Python (which pins its one-thread runs to a core itself).
set -eu
cd "$(dirname "$0")/.."
if ! /usr/bin/python3 -c "import scipy" 2>/dev/null; then
  apt-get install -y python3-scipy >/dev/null
fi
cmake -S . -B build -G Ninja >/dev/null && cmake --build build >/dev/null
/usr/bin/python3 bench/filter_scipy.py build
