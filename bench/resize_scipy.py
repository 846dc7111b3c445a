#!/usr/bin/python3
"""Float volume resize beside scipy.ndimage.zoom on the same 256^3 volume.

Runs under Debian's /usr/bin/python3 with python3-scipy; loads libozmr.so
(and its core library) from the build folder given as the first argument.
zoom's conventions are matched: grid_mode=True (sample i covers i..i+1),
mode='nearest' (taps clamped at the edges), order 0, 1 and 3, and
prefilter=False so that order 3 is the plain cubic B-spline (code 5).  The
other cubic codes have no zoom counterpart and are shown beside order 3.
"""
import ctypes
import os
import sys
import time

import numpy as np
from scipy import ndimage

build = sys.argv[1] if len(sys.argv) > 1 else "build"
repeat = int(os.environ.get("RESIZE_BENCH_REPEAT", "2"))  # best of, past first-touch faults
core = ctypes.CDLL(os.path.join(build, "libozmcore.so"), mode=ctypes.RTLD_GLOBAL)
lib = ctypes.CDLL(os.path.join(build, "libozmr.so"))


class VolumeSize(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int32), ("height", ctypes.c_int32), ("depth", ctypes.c_int32)]


class Cuboid(ctypes.Structure):
    _fields_ = [(n, ctypes.c_int32) for n in ("x", "y", "z", "width", "height", "depth")]


i32, f64 = ctypes.c_int32, ctypes.c_double
fptr = ctypes.POINTER(ctypes.c_float)
lib.ozmrResizeGetBufSize.argtypes = [Cuboid, Cuboid, i32, i32, ctypes.POINTER(i32)]
lib.ozmrResizeGetBufSize.restype = i32
lib.ozmrResize_32f_C1V.argtypes = [fptr, VolumeSize, i32, i32, Cuboid, fptr, i32, i32, Cuboid,
                                   f64, f64, f64, f64, f64, f64, i32, ctypes.c_void_p]
lib.ozmrResize_32f_C1V.restype = i32
core.ozmcoreTestSetNumThreads.argtypes = [i32]
core.ozmcoreTestResetNumThreads.argtypes = []

N = 256
rng = np.random.default_rng(1)
src = rng.random((N, N, N), dtype=np.float32)  # z, y, x


def ours(code, f):
    m = int(N * f)
    voi = Cuboid(0, 0, 0, N, N, N)
    dc = Cuboid(0, 0, 0, m, m, m)
    size = i32(0)
    assert lib.ozmrResizeGetBufSize(voi, dc, 1, code, ctypes.byref(size)) == 0
    buf = ctypes.create_string_buffer(size.value)
    dst = np.empty((m, m, m), dtype=np.float32)
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        st = lib.ozmrResize_32f_C1V(src.ctypes.data_as(fptr), VolumeSize(N, N, N), N * 4, N * N * 4,
                                    voi, dst.ctypes.data_as(fptr), m * 4, m * m * 4, dc,
                                    f, f, f, 0.0, 0.0, 0.0, code, buf)
        best = min(best, time.perf_counter() - t0)
        assert st == 0, st
    return best, dst


def peer(order, f):
    best = float("inf")
    out = None
    for _ in range(repeat):
        t0 = time.perf_counter()
        out = ndimage.zoom(src, f, order=order, mode="nearest", grid_mode=True, prefilter=False)
        best = min(best, time.perf_counter() - t0)
    return best, out


ORDER = {1: 0, 2: 1, 4: 3, 5: 3, 6: 3, 7: 3}
NAME = {1: "nearest", 2: "linear", 4: "Lagrange", 5: "B-spline", 6: "Catmull-Rom", 7: "BC"}
print(f"{'code':>12} {'factor':>6} {'threads':>7} {'ozmr ms':>9} {'zoom ms':>9} {'ratio':>7}  max |diff|")
for f in (1.25, 0.5):
    peers = {}
    for order in (0, 1, 3):
        peers[order] = peer(order, f)
    for code in (1, 2, 4, 5, 6, 7):
        pt, pout = peers[ORDER[code]]
        for threads in (1, 0):
            if threads:
                core.ozmcoreTestSetNumThreads(threads)
            else:
                core.ozmcoreTestResetNumThreads()
            t, out = ours(code, f)
            core.ozmcoreTestResetNumThreads()
            same = code in (1, 2, 5)
            diff = f"{float(np.max(np.abs(out - pout))):.2e}" if same and out.shape == pout.shape else "-"
            print(f"{NAME[code]:>12} {f:>6} {threads or 'all':>7} {t * 1e3:9.1f} {pt * 1e3:9.1f} "
                  f"{pt / t:7.2f}  {diff}")
print("ratio = zoom time / ozmr time (above 1: ozmr is faster); cubic codes other than "
      "B-spline are timed beside zoom's order 3.  Nearest differs where a centre falls exactly "
      "between two samples: ozmr takes the lower one, zoom the upper.")
