#!/bin/sh
# Rays per second of the intersection queries, single rays and packets,
# beside Embree 3: installs Debian's Embree, builds the benchmarks and runs
# this one (extra arguments go to it, e.g. --benchmark_filter=scene:0).
set -eu
cd "$(dirname "$0")/.."
apt-get install -y libembree-dev libbenchmark-dev >/dev/null
cmake -S . -B build-bench -G Ninja -DOZMR_BUILD_BENCH=ON >/dev/null
cmake --build build-bench --target raytrace_rays >/dev/null
./build-bench/bench/raytrace_rays "$@"
