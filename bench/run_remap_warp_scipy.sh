#!/bin/sh
# The volume remap and affine warp beside scipy.ndimage.map_coordinates and
# affine_transform (Debian's python3-scipy under /usr/bin/python3): builds the
# benchmarks in Release and runs the comparison on 256^3 volumes.  Not part
# of CI; the environment knobs are listed in bench/remap_warp_scipy.py.
set -eu
cd "$(dirname "$0")/.."
if ! /usr/bin/python3 -c "import scipy" 2>/dev/null; then
  apt-get install -y python3-scipy
fi
cmake -S . -B build-bench -G Ninja -DOZMR_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench >/dev/null
/usr/bin/python3 bench/remap_warp_scipy.py build-bench
