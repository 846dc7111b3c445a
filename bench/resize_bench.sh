#!/bin/sh
# Builds the benchmarks, runs the resize benchmark (float, 16-bit, 8-bit) and the copy bandwidth,
# the one-thread cases pinned to one core, then the comparison with scipy.ndimage.zoom (Debian's
# python3-scipy, under /usr/bin/python3), which measures the bandwidth in its own run as well.
set -eu
cd "$(dirname "$0")/.."
if ! /usr/bin/python3 -c "import scipy" 2>/dev/null; then
  apt-get install -y python3-scipy
fi
cmake -S . -B build-bench -G Ninja -DOZMR_BUILD_BENCH=ON -DOZMR_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench
build-bench/bench/volume_resize --benchmark_filter='threads:[08]$' --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true
taskset -c 0 build-bench/bench/volume_resize --benchmark_filter='threads:1$' \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
/usr/bin/python3 bench/resize_scipy.py build-bench
