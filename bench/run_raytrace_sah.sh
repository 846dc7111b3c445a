#!/bin/sh
# Builds and runs the surface-area-heuristic build benchmark beside Embree 3
# (Debian's libembree-dev brings the header and the runtime library the
# benchmark opens).  Extra arguments go to the benchmark; by default only
# the comparison with Embree runs, e.g. --benchmark_filter=BM_SahBuild for
# the build over scene sizes.
set -eu
cd "$(dirname "$0")/.."
apt-get install -y libembree-dev libbenchmark-dev >/dev/null
cmake -S . -B build-bench -G Ninja -DOZMR_BUILD_BENCH=ON >/dev/null
cmake --build build-bench --target raytrace_sah >/dev/null
if [ $# -eq 0 ]; then set -- --benchmark_filter=BM_BuildVsEmbree; fi
exec ./build-bench/bench/raytrace_sah "$@"
