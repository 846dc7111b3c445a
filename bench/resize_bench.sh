#!/bin/sh
# Builds the benchmarks, runs the resize benchmark (float, 16-bit, 8-bit) and the comparison
# with scipy.ndimage.zoom (Debian's python3-scipy, under /usr/bin/python3).
set -eu
cd "$(dirname "$0")/.."
if ! /usr/bin/python3 -c "import scipy" 2>/dev/null; then
  apt-get install -y python3-scipy
fi
cmake -S . -B build-bench -G Ninja -DOZMR_BUILD_BENCH=ON -DOZMR_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench
build-bench/bench/volume_resize --benchmark_min_time=0.1
/usr/bin/python3 bench/resize_scipy.py build-bench
