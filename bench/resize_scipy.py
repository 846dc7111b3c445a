#!/usr/bin/python3
"""Volume resize beside scipy.ndimage.zoom on the same 256^3 volumes.

Float volumes on one thread and on all threads; 16-bit and 8-bit volumes
(which the library resizes on the calling thread) on one.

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
ARGS = [ctypes.c_void_p, VolumeSize, i32, i32, Cuboid, ctypes.c_void_p, i32, i32, Cuboid,
        f64, f64, f64, f64, f64, f64, i32, ctypes.c_void_p]
FUNCS = {np.float32: lib.ozmrResize_32f_C1V, np.uint16: lib.ozmrResize_16u_C1V,
         np.uint8: lib.ozmrResize_8u_C1V}
for fn in FUNCS.values():
    fn.argtypes = ARGS
    fn.restype = i32
core.ozmcoreTestSetNumThreads.argtypes = [i32]
core.ozmcoreTestResetNumThreads.argtypes = []

N = 256
rng = np.random.default_rng(1)
SOURCES = {
    np.float32: rng.random((N, N, N), dtype=np.float32),  # z, y, x
    np.uint16: rng.integers(0, 65536, (N, N, N), dtype=np.uint16),
    np.uint8: rng.integers(0, 256, (N, N, N), dtype=np.uint8),
}


def ours(src, code, f):
    m = int(N * f)
    b = src.itemsize
    voi = Cuboid(0, 0, 0, N, N, N)
    dc = Cuboid(0, 0, 0, m, m, m)
    size = i32(0)
    assert lib.ozmrResizeGetBufSize(voi, dc, 1, code, ctypes.byref(size)) == 0
    buf = ctypes.create_string_buffer(size.value)
    dst = np.empty((m, m, m), dtype=src.dtype)
    fn = FUNCS[src.dtype.type]
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        st = fn(src.ctypes.data, VolumeSize(N, N, N), N * b, N * N * b, voi, dst.ctypes.data,
                m * b, m * m * b, dc, f, f, f, 0.0, 0.0, 0.0, code, buf)
        best = min(best, time.perf_counter() - t0)
        assert st == 0, st
    return best, dst


def peer(src, order, f):
    best = float("inf")
    out = None
    for _ in range(repeat):
        t0 = time.perf_counter()
        out = ndimage.zoom(src, f, order=order, mode="nearest", grid_mode=True, prefilter=False)
        best = min(best, time.perf_counter() - t0)
    return best, out


ORDER = {1: 0, 2: 1, 4: 3, 5: 3, 6: 3, 7: 3}
NAME = {1: "nearest", 2: "linear", 4: "Lagrange", 5: "B-spline", 6: "Catmull-Rom", 7: "BC"}
TYPE = {np.float32: "32f", np.uint16: "16u", np.uint8: "8u"}
types = [t for t in (np.float32, np.uint16, np.uint8)
         if TYPE[t] in os.environ.get("RESIZE_BENCH_TYPES", "32f,16u,8u").split(",")]
print(f"{'type':>4} {'code':>12} {'factor':>6} {'threads':>7} {'ozmr ms':>9} {'zoom ms':>9} "
      f"{'ratio':>7}  max |diff|")
for t in types:
    src = SOURCES[t]
    for f in (1.25, 0.5):
        peers = {order: peer(src, order, f) for order in (0, 1, 3)}
        for code in (1, 2, 4, 5, 6, 7):
            pt, pout = peers[ORDER[code]]
            for threads in ((1, 0) if t is np.float32 else (1,)):
                if threads:
                    core.ozmcoreTestSetNumThreads(threads)
                else:
                    core.ozmcoreTestResetNumThreads()
                tm, out = ours(src, code, f)
                core.ozmcoreTestResetNumThreads()
                same = code in (1, 2, 5) and out.shape == pout.shape
                diff = (f"{float(np.max(np.abs(out.astype(np.float64) - pout))):.2e}"
                        if same else "-")
                print(f"{TYPE[t]:>4} {NAME[code]:>12} {f:>6} {threads or 'all':>7} {tm * 1e3:9.1f} "
                      f"{pt * 1e3:9.1f} {pt / tm:7.2f}  {diff}")
print("ratio = zoom time / ozmr time (above 1: ozmr is faster); cubic codes other than "
      "B-spline are timed beside zoom's order 3.  Nearest differs where a centre falls exactly "
      "between two samples: ozmr takes the lower one, zoom the upper.  Integer results differ "
      "from zoom's by the store rules (truncation inside, rounding on the border) and, for "
      "8-bit linear, the 14-bit weights.")
