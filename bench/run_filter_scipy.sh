#!/bin/sh
# The filter beside scipy.ndimage.convolve: installs Debian's SciPy, builds
# the library and runs the comparison under the system Python.
set -eu
cd "$(dirname "$0")/.."
apt-get install -y python3-scipy >/dev/null
cmake -S . -B build -G Ninja >/dev/null && cmake --build build >/dev/null
/usr/bin/python3 bench/filter_scipy.py build
