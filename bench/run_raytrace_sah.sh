#!/bin/sh
# Builds and runs the surface-area-heuristic build benchmark beside Embree 3
# (Debian's libembree-dev, which brings the runtime library the benchmark
# loads).  Extra arguments go to the benchmark, e.g. --benchmark_filter=Embree.
set -e
cd "$(dirname "$0")/.."
apt-get install -y libembree-dev libbenchmark-dev >/dev/null
cmake -S . -B build-bench -G Ninja -DOZMR_BUILD_BENCH=ON >/dev/null
cmake --build build-bench --target raytrace_sah
exec ./build-bench/bench/raytrace_sah "$@"
