#!/bin/sh
# Rays per second of the intersection queries, single rays and packets,
# beside Embree 3: installs Debian's Embree, builds the benchmarks and runs
# this one twice, at one thread pinned to a core and at every processor
# (extra arguments go to both runs, e.g. --benchmark_filter=scene:0).
set -eu
cd "$(dirname "$0")/.."
apt-get install -y libembree-dev libbenchmark-dev >/dev/null
cmake -S . -B build-bench -G Ninja -DOZMR_BUILD_BENCH=ON >/dev/null
cmake --build build-bench --target raytrace_rays >/dev/null
core=${OZMR_BENCH_CORE:-2}
taskset -c "$core" ./build-bench/bench/raytrace_rays --benchmark_filter='threads:1' "$@"
./build-bench/bench/raytrace_rays --benchmark_filter='threads:0' "$@"
