#!/usr/bin/python3
"""Volume resize beside scipy.ndimage.zoom on the same 256^3 volumes, and
against the memory bandwidth measured in the same run.

Float volumes on one thread (pinned to one core, RESIZE_BENCH_CPU, by
default the last), on 8 threads and on all threads; 16-bit and 8-bit volumes
(which the library resizes on the calling thread) on one.  Both sides take the best of the same number of warm runs
(RESIZE_BENCH_REPEAT, default 5) on the same input.

Runs under Debian's /usr/bin/python3 with python3-scipy; loads libozmr.so
(and its core library) from the build folder given as the first argument.
zoom's conventions are matched: grid_mode=True (sample i covers i..i+1),
mode='nearest' (taps clamped at the edges), order 0, 1 and 3, and
prefilter=False so that order 3 is the plain cubic B-spline (code 5).  The
other cubic codes have no zoom counterpart and are shown beside order 3.

The bandwidth is that of a large copy with the C library's memcpy (bytes read
plus bytes written per second) on the same cores, one thread pinned or all threads; a resize cannot
take less than (source bytes + destination bytes) / bandwidth, the floor.
"""
import concurrent.futures
import ctypes
import os
import sys
import time

import numpy as np
from scipy import ndimage

from ozmr_ctypes import Cuboid, VolumeSize, load

build = sys.argv[1] if len(sys.argv) > 1 else "build"
repeat = int(os.environ.get("RESIZE_BENCH_REPEAT", "5"))
core, lib = load(build)


i32, f64 = ctypes.c_int32, ctypes.c_double
lib.ozmrResizeGetBufSize.argtypes = [Cuboid, Cuboid, i32, i32, ctypes.POINTER(i32)]
lib.ozmrResizeGetBufSize.restype = i32
ARGS = [ctypes.c_void_p, VolumeSize, i32, i32, Cuboid, ctypes.c_void_p, i32, i32, Cuboid,
        f64, f64, f64, f64, f64, f64, i32, ctypes.c_void_p]
FUNCS = {np.float32: lib.ozmrResize_32f_C1V, np.uint16: lib.ozmrResize_16u_C1V,
         np.uint8: lib.ozmrResize_8u_C1V}
for fn in FUNCS.values():
    fn.argtypes = ARGS
    fn.restype = i32
libc = ctypes.CDLL(None)
libc.memcpy.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]
libc.memcpy.restype = ctypes.c_void_p
core.ozmcoreTestSetNumThreads.argtypes = [i32]
core.ozmcoreTestResetNumThreads.argtypes = []
core.ownGetNumThreads.restype = i32

ALL_CPUS = os.sched_getaffinity(0)
PIN = int(os.environ.get("RESIZE_BENCH_CPU", max(ALL_CPUS)))  # the core of the one-thread runs
ALL_THREADS = core.ownGetNumThreads()

N = 256
rng = np.random.default_rng(1)
SOURCES = {
    np.float32: rng.random((N, N, N), dtype=np.float32),  # z, y, x
    np.uint16: rng.integers(0, 65536, (N, N, N), dtype=np.uint16),
    np.uint8: rng.integers(0, 256, (N, N, N), dtype=np.uint8),
}


def pinned(on):
    os.sched_setaffinity(0, {PIN} if on else ALL_CPUS)


def best_of(run):
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - t0)
    return best


def copy_bandwidth(threads):
    """Bytes read plus bytes written per second of a 512 MiB copy split over threads."""
    n = 1 << 27  # floats
    a = np.ones(n, dtype=np.float32)
    b = np.empty_like(a)
    b[:] = 0.0  # touch the pages before timing
    bounds = [n * t // threads for t in range(threads + 1)]
    parts = [(a[bounds[t]:bounds[t + 1]], b[bounds[t]:bounds[t + 1]]) for t in range(threads)]
    with concurrent.futures.ThreadPoolExecutor(threads) as pool:
        def copy(p):  # the C library's copy, called without the GIL
            libc.memcpy(p[1].ctypes.data, p[0].ctypes.data, p[0].nbytes)

        def run():
            list(pool.map(copy, parts))
        run()
        t = best_of(run)
    return 2 * a.nbytes / t


class Ours:
    """One destination and work buffer per case, made and touched once."""

    def __init__(self, src, code, f):
        self.src, self.code, self.f = src, code, f
        self.m = int(N * f)
        b = src.itemsize
        self.voi = Cuboid(0, 0, 0, N, N, N)
        self.dc = Cuboid(0, 0, 0, self.m, self.m, self.m)
        core.ozmcoreTestResetNumThreads()  # size the buffer for every thread
        size = i32(0)
        assert lib.ozmrResizeGetBufSize(self.voi, self.dc, 1, code, ctypes.byref(size)) == 0
        self.buf = ctypes.create_string_buffer(size.value)
        self.dst = np.zeros((self.m, self.m, self.m), dtype=src.dtype)
        self.fn = FUNCS[src.dtype.type]
        self.steps = (N * b, N * N * b, self.m * b, self.m * self.m * b)

    def __call__(self):
        s, sp, d, dp = self.steps
        st = self.fn(self.src.ctypes.data, VolumeSize(N, N, N), s, sp, self.voi, self.dst.ctypes.data,
                     d, dp, self.dc, self.f, self.f, self.f, 0.0, 0.0, 0.0, self.code, self.buf)
        assert st == 0, st

    def time(self, threads):
        core.ozmcoreTestSetNumThreads(threads)
        self()  # warm: pages, caches, thread pool
        t = best_of(self)
        core.ozmcoreTestResetNumThreads()
        return t


def peer(src, order, f):
    out = []

    def run():
        out[:] = [ndimage.zoom(src, f, order=order, mode="nearest", grid_mode=True,
                               prefilter=False)]
    return best_of(run), out[0]


ORDER = {1: 0, 2: 1, 4: 3, 5: 3, 6: 3, 7: 3}
NAME = {1: "nearest", 2: "linear", 4: "Lagrange", 5: "B-spline", 6: "Catmull-Rom", 7: "BC"}
TYPE = {np.float32: "32f", np.uint16: "16u", np.uint8: "8u"}
types = [t for t in (np.float32, np.uint16, np.uint8)
         if TYPE[t] in os.environ.get("RESIZE_BENCH_TYPES", "32f,16u,8u").split(",")]
factors = [float(x) for x in os.environ.get("RESIZE_BENCH_FACTORS", "1.25,0.5").split(",")]

# the thread pool is made before any pinning, so that it keeps every core
Ours(SOURCES[np.float32], 2, 0.5).time(ALL_THREADS)
bw = {ALL_THREADS: copy_bandwidth(ALL_THREADS), 8: copy_bandwidth(8)}
pinned(True)
bw[1] = copy_bandwidth(1)
pinned(False)
print(f"copy bandwidth (read + write): 1 thread pinned {bw[1] / 1e9:.1f} GB/s, 8 threads "
      f"{bw[8] / 1e9:.1f} GB/s, {ALL_THREADS} threads {bw[ALL_THREADS] / 1e9:.1f} GB/s; "
      f"best of {repeat} on both sides")
print(f"{'type':>4} {'code':>12} {'factor':>6} {'threads':>7} {'ozmr ms':>9} {'zoom ms':>9} "
      f"{'ratio':>7} {'GB/s':>6} {'floor ms':>8} {'x floor':>7}  max |diff|")
for t in types:
    src = SOURCES[t]
    for f in factors:
        pinned(True)
        peers = {order: peer(src, order, f) for order in (0, 1, 3)}
        pinned(False)
        for code in (1, 2, 4, 5, 6, 7):
            pt, pout = peers[ORDER[code]]
            ours = Ours(src, code, f)
            for threads in ((1, 8, ALL_THREADS) if t is np.float32 else (1,)):
                pinned(threads == 1)
                tm = ours.time(threads)
                pinned(False)
                moved = src.nbytes + ours.dst.nbytes
                floor = moved / bw[threads]
                same = code in (1, 2, 5) and ours.dst.shape == pout.shape
                diff = (f"{float(np.max(np.abs(ours.dst.astype(np.float64) - pout))):.2e}"
                        if same else "-")
                print(f"{TYPE[t]:>4} {NAME[code]:>12} {f:>6} {threads:>7} {tm * 1e3:9.1f} "
                      f"{pt * 1e3:9.1f} {pt / tm:7.1f} {moved / tm / 1e9:6.1f} {floor * 1e3:8.2f} "
                      f"{tm / floor:7.2f}  {diff}", flush=True)
print("ratio = zoom time (one thread, pinned) / ozmr time; x floor = ozmr time / the time the "
      "copy bandwidth of the same threads allows for the bytes read and written.  Cubic codes "
      "other than B-spline are timed beside zoom's order 3.  Nearest differs where a centre "
      "falls exactly between two samples: ozmr takes the lower one, zoom the upper.  Integer "
      "results differ from zoom's by the store rules (truncation inside, rounding on the "
      "border) and, for 8-bit linear, the 14-bit weights.")
