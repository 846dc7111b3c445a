#!/bin/sh
# Nanoseconds per direction of the spherical-harmonics basis and transforms
# beside the store bound, on one thread pinned to core CORE (default 2): builds
# the benchmarks and runs this one (extra arguments go to it, e.g.
# --benchmark_filter=L:15).
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DOZMR_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench --target sh_bench >/dev/null
taskset -c "${CORE:-2}" ./build-bench/bench/sh_bench "$@"
