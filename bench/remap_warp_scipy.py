#!/usr/bin/python3
"""Volume remap and affine warp beside scipy.ndimage on the same 256^3 data.

The remap is timed beside map_coordinates, the warp beside affine_transform,
orders 0, 1 and 3 with prefilter=False (order 3 is then the plain cubic
B-spline, code 5; the other cubic codes are shown beside it), on float,
16-bit and 8-bit volumes.  The transform is a rotation by 0.2 rad about the
z axis through the centre; the remap's maps hold the same source points as
float32.  Each line gives the best of several warm runs on one thread pinned
to one core (scipy is single-threaded) and on all threads, the ratio
scipy / ozmr, and the GB/s of the bytes read and written against the memory
bandwidth measured in the same run (a copy, one thread and all threads).

Runs under Debian's /usr/bin/python3 with python3-scipy; loads libozmr.so
(and its core library) from the build folder given as the first argument.
Environment: BENCH_REPEAT (default 3), BENCH_TYPES (32f,16u,8u),
BENCH_WORK (remap,warp), BENCH_CODES (1,2,4,5,6,7), BENCH_SIDE (256),
BENCH_CPU (the core for the one-thread runs, default the last one allowed),
BENCH_PEER (1; 0 skips scipy, for profiling).
"""
import ctypes
import os
import sys
import threading
import time

import numpy as np
from scipy import ndimage

from ozmr_ctypes import Cuboid, VolumeSize, WarpCoeffs3D, load

build = sys.argv[1] if len(sys.argv) > 1 else "build"
env = os.environ.get
repeat = int(env("BENCH_REPEAT", "3"))
N = int(env("BENCH_SIDE", "256"))
types_wanted = env("BENCH_TYPES", "32f,16u,8u").split(",")
work_wanted = env("BENCH_WORK", "remap,warp").split(",")
codes_wanted = [int(c) for c in env("BENCH_CODES", "1,2,4,5,6,7").split(",")]
with_peer = env("BENCH_PEER", "1") != "0"
all_cpus = sorted(os.sched_getaffinity(0))
one_cpu = int(env("BENCH_CPU", str(all_cpus[-1])))

core, lib = load(build)

i32, vp = ctypes.c_int32, ctypes.c_void_p
TYPE = {np.float32: "32f", np.uint16: "16u", np.uint8: "8u"}
REMAP = {t: getattr(lib, f"ozmrRemap_{TYPE[t]}_C1PV") for t in TYPE}
WARP = {t: getattr(lib, f"ozmrWarpAffine_{TYPE[t]}_C1PV") for t in TYPE}
for fn in REMAP.values():
    fn.argtypes = [vp, VolumeSize, i32, Cuboid, vp, vp, vp, i32, vp, i32, VolumeSize, i32]
    fn.restype = i32
for fn in WARP.values():
    fn.argtypes = [vp, VolumeSize, i32, Cuboid, vp, i32, Cuboid, ctypes.POINTER(WarpCoeffs3D), i32]
    fn.restype = i32
core.ozmcoreTestSetNumThreads.argtypes = [i32]
core.ozmcoreTestResetNumThreads.argtypes = []


def slices(a):
    """The slice-pointer array of a (z, y, x) C-ordered volume."""
    arr = (ctypes.c_void_p * a.shape[0])()
    base, step = a.ctypes.data, a.strides[0]
    for z in range(a.shape[0]):
        arr[z] = base + z * step
    return arr


# ---- the transform: forward (source to destination) for ozmr, inverse for scipy
ANGLE = 0.2
c, s, h = np.cos(ANGLE), np.sin(ANGLE), (N - 1) / 2.0
fwd = np.array([[c, -s, 0.0], [s, c, 0.0], [0.0, 0.0, 1.0]])  # x, y, z
centre = np.array([h, h, h])
fwd_t = centre - fwd @ centre
inv = np.linalg.inv(fwd)
inv_t = -inv @ fwd_t
coeffs = WarpCoeffs3D()
for r in range(3):
    for k in range(3):
        coeffs.m[r][k] = fwd[r, k]
    coeffs.m[r][3] = fwd_t[r]
# scipy indexes (z, y, x): reverse both axes of the inverse
sp_matrix = inv[::-1, ::-1].copy()
sp_offset = inv_t[::-1].copy()

# the remap's maps: the source point of every destination sample, as float32
zz, yy, xx = np.meshgrid(np.arange(N, dtype=np.float64), np.arange(N, dtype=np.float64),
                         np.arange(N, dtype=np.float64), indexing="ij")
points = [inv[a, 0] * xx + inv[a, 1] * yy + inv[a, 2] * zz + inv_t[a] for a in range(3)]
xmap, ymap, zmap = (np.ascontiguousarray(p, dtype=np.float32) for p in points)
coords = np.stack([zmap, ymap, xmap])  # scipy's (z, y, x) order, the same float32 points
del zz, yy, xx, points
maps = [slices(m) for m in (xmap, ymap, zmap)]

rng = np.random.default_rng(1)
SOURCES = {
    np.float32: rng.random((N, N, N), dtype=np.float32),
    np.uint16: rng.integers(0, 65536, (N, N, N), dtype=np.uint16),
    np.uint8: rng.integers(0, 256, (N, N, N), dtype=np.uint8),
}


def best_of(fn):
    fn()  # warm: pages touched, caches filled
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def pin(one):
    os.sched_setaffinity(0, {one_cpu} if one else set(all_cpus))


def bandwidth(threads):
    """Copy bandwidth (bytes read + written per second), on `threads` threads."""
    n = 64 << 20  # 64 MB per thread: far past the caches
    srcs = [np.ones(n // 8) for _ in range(threads)]
    dsts = [np.empty_like(a) for a in srcs]

    def run():
        ts = [threading.Thread(target=np.copyto, args=(d, a)) for d, a in zip(dsts, srcs)]
        for t in ts:
            t.start()
        for t in ts:
            t.join()

    return 2 * n * threads / best_of(run)


def ours(work, t, src, dst, code):
    size = VolumeSize(N, N, N)
    voi = Cuboid(0, 0, 0, N, N, N)
    ps, pd = slices(src), slices(dst)
    b = src.itemsize
    if work == "remap":
        call = lambda: REMAP[t](ps, size, N * b, voi, maps[0], maps[1], maps[2], N * 4, pd, N * b,
                                size, code)
    else:
        call = lambda: WARP[t](ps, size, N * b, voi, pd, N * b, voi, ctypes.byref(coeffs), code)

    def run():
        st = call()
        assert st == 0, st

    return run


def peer_remap(src, order, out):
    return lambda: ndimage.map_coordinates(src, coords, output=out, order=order, prefilter=False)


def peer_warp(src, order, out):
    return lambda: ndimage.affine_transform(src, sp_matrix, offset=sp_offset, output=out,
                                            order=order, prefilter=False)


ORDER = {1: 0, 2: 1, 4: 3, 5: 3, 6: 3, 7: 3}
NAME = {1: "nearest", 2: "linear", 4: "Lagrange", 5: "B-spline", 6: "Catmull-Rom", 7: "BC"}
threads_all = len(all_cpus)

pin(True)
bw1 = bandwidth(1)
pin(False)
bwn = bandwidth(threads_all)
print(f"{N}^3, rotation {ANGLE} rad about z; copy bandwidth: {bw1 / 1e9:.1f} GB/s on one thread, "
      f"{bwn / 1e9:.1f} GB/s on {threads_all} threads")
print(f"{'work':>5} {'type':>4} {'code':>12} {'1 thr ms':>9} {'scipy ms':>9} {'ratio':>7} "
      f"{'GB/s':>6} {'all ms':>8} {'GB/s':>6} {'x floor':>7}")
for work in ("remap", "warp"):
    if work not in work_wanted:
        continue
    for t in (np.float32, np.uint16, np.uint8):
        if TYPE[t] not in types_wanted:
            continue
        src = SOURCES[t]
        dst = np.zeros_like(src)
        out = np.zeros_like(src)
        # bytes that must move: the source and the destination once, the three maps
        moved = 2 * src.nbytes + (3 * xmap.nbytes if work == "remap" else 0)
        peers = {}
        for code in codes_wanted:
            run = ours(work, t, src, dst, code)
            pin(True)
            core.ozmcoreTestSetNumThreads(1)
            t1 = best_of(run)
            order = ORDER[code]
            if with_peer and order not in peers:
                peer = peer_remap if work == "remap" else peer_warp
                peers[order] = best_of(peer(src, order, out))
            pin(False)
            core.ozmcoreTestSetNumThreads(threads_all)
            tn = best_of(run)
            core.ozmcoreTestResetNumThreads()
            pt = peers.get(order)
            ratio = f"{pt / t1:7.1f}" if pt else f"{'-':>7}"
            pms = f"{pt * 1e3:9.1f}" if pt else f"{'-':>9}"
            floor = moved / bwn
            print(f"{work:>5} {TYPE[t]:>4} {NAME[code]:>12} {t1 * 1e3:9.1f} {pms} {ratio} "
                  f"{moved / t1 / 1e9:6.2f} {tn * 1e3:8.1f} {moved / tn / 1e9:6.2f} "
                  f"{tn / floor:7.2f}")
print("ratio = scipy time / ozmr time on one pinned thread; 'x floor' = the all-thread time "
      "over the bytes moved (source and destination once, the maps for the remap) divided by the "
      "all-thread copy bandwidth.  Cubic codes other than the B-spline are timed beside order 3.")
