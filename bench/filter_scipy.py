"""The 16-bit signed 3D filter beside scipy.ndimage.correlate on the same data.

The filter applies its kernel mirrored, so with an anchor at the kernel's
centre it equals ndimage.correlate with the kernel reversed on every axis
(ndimage.convolve with the kernel as given).  The filter reads a
caller-padded footprint while ndimage handles borders itself: the filter
gets the 256^3 volume padded by half a kernel with its edge samples, which
is what mode='nearest' reads, and the identity is checked on small volumes
with random integer kernels before anything is timed.

Timing, like for like: the same int16 volume and kernel of ones (divided by
the tap count) on both sides, one warm-up call each, then the minimum of
several calls each.  One thread: the process is pinned to one core (what
`taskset -c CPU` does) for ndimage, which is single-threaded, and for the
filter asked to use one thread.  All threads: the filter on every core,
against the same single-threaded ndimage figure, since ndimage has no
threads.  Beside each filter time: its GB/s (the 16-bit source read once
and the destination written once) against the copy bandwidth measured in
the same run with the same number of threads.  Both sides of the one-thread
rows run wholly on the calling thread and are timed by its processor time,
so that other work on a shared machine does not count; the all-threads rows
are timed by the wall clock.

Usage: /usr/bin/python3 bench/filter_scipy.py BUILD_DIR
Environment: FILTER_BENCH_REPEAT (calls per minimum, default 5),
FILTER_BENCH_CPU (the core of the one-thread runs, default the last one),
FILTER_BENCH_TAPS (kernel sides, default 3,5,7).
"""

import concurrent.futures
import ctypes
import os
import sys
import time

import numpy as np
from scipy import ndimage

from ozmr_ctypes import VolumePoint, VolumeSize
from ozmr_ctypes import load as load_library

SIDE = 256
REPEAT = int(os.environ.get("FILTER_BENCH_REPEAT", "5"))
TAPS = [int(t) for t in os.environ.get("FILTER_BENCH_TAPS", "3,5,7").split(",")]


def load(build):
    core, lib = load_library(build)
    lib.ozmrFilterGetBufSize.argtypes = [VolumeSize, VolumeSize, ctypes.c_int32,
                                         ctypes.POINTER(ctypes.c_int32)]
    lib.ozmrFilterGetBufSize.restype = ctypes.c_int32
    lib.ozmrFilter_16s_C1PV.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p,
                                        ctypes.c_int32, VolumeSize, ctypes.c_void_p, VolumeSize,
                                        VolumePoint, ctypes.c_int32, ctypes.c_void_p]
    lib.ozmrFilter_16s_C1PV.restype = ctypes.c_int32
    core.ozmcoreTestSetNumThreads.argtypes = [ctypes.c_int32]
    core.ozmcoreTestResetNumThreads.argtypes = []
    return lib, core


class Call:
    """One prepared filter call: padded source, destination, kernel; the work
    buffer is sized for the thread count set when it is prepared."""

    def __init__(self, lib, volume, weights, divisor):
        self.lib = lib
        taps = weights.shape[0]
        pad = taps // 2
        self.padded = np.ascontiguousarray(np.pad(volume, pad, mode="edge"))
        depth, height, width = volume.shape
        self.dst = np.zeros_like(volume)
        step = self.padded.strides[1]
        base = self.padded.ctypes.data
        self.src_ptrs = (ctypes.c_void_p * self.padded.shape[0])(
            *[base + z * self.padded.strides[0] + pad * step + pad * 2
              for z in range(self.padded.shape[0])])
        self.dst_ptrs = (ctypes.c_void_p * depth)(
            *[self.dst.ctypes.data + z * self.dst.strides[0] for z in range(depth)])
        self.kernel = np.ascontiguousarray(weights.astype(np.int32))
        self.size = VolumeSize(width, height, depth)
        self.ksize = VolumeSize(taps, taps, taps)
        self.anchor = VolumePoint(pad, pad, pad)
        self.divisor = divisor
        self.step = step
        self.first = ctypes.addressof(self.src_ptrs) + pad * ctypes.sizeof(ctypes.c_void_p)
        self.prepare()

    def prepare(self):
        total = ctypes.c_int32(0)
        assert self.lib.ozmrFilterGetBufSize(self.size, self.ksize, 1, ctypes.byref(total)) == 0
        self.buffer = ctypes.create_string_buffer(total.value)

    def run(self):
        status = self.lib.ozmrFilter_16s_C1PV(
            self.first, self.step, ctypes.addressof(self.dst_ptrs), self.dst.strides[1], self.size,
            self.kernel.ctypes.data, self.ksize, self.anchor, self.divisor, self.buffer)
        assert status == 0, status
        return self.dst


def warm_min(fn, runs=REPEAT, clock=time.perf_counter):
    """One warm-up call, then the shortest of `runs` timed calls."""
    fn()
    best = float("inf")
    for _ in range(runs):
        start = clock()
        fn()
        best = min(best, clock() - start)
    return best


def copy_bandwidth(threads):
    """Bytes read plus bytes written per second by numpy copies of 256 MiB,
    split into one slab per thread (numpy releases the interpreter lock)."""
    n = 1 << 27
    src = np.ones(n, dtype=np.int16)
    dst = np.empty_like(src)
    bounds = [n * t // threads for t in range(threads + 1)]
    parts = [(dst[a:b], src[a:b]) for a, b in zip(bounds, bounds[1:])]
    if threads == 1:
        seconds = warm_min(lambda: np.copyto(dst, src))
    else:
        with concurrent.futures.ThreadPoolExecutor(threads) as pool:
            def copy_all():
                list(pool.map(lambda p: np.copyto(p[0], p[1]), parts))
            seconds = warm_min(copy_all)
    return 2 * src.nbytes / seconds


def check_identity(lib):
    rng = np.random.default_rng(2)
    for taps in TAPS:
        volume = rng.integers(-100, 100, size=(20, 21, 23), dtype=np.int16)
        weights = rng.integers(-5, 6, size=(taps, taps, taps))
        ours = Call(lib, volume, weights, 1).run().astype(np.int64)
        theirs = ndimage.correlate(volume.astype(np.int64), weights[::-1, ::-1, ::-1],
                                   mode="nearest")
        if not np.array_equal(ours, theirs):
            sys.exit(f"results differ from ndimage.correlate for {taps}^3")
    sides = ", ".join(f"{t}^3" for t in TAPS)
    print(f"ndimage.correlate with the reversed kernel and the filter agree on {sides} kernels")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    lib, core = load(build)
    everything = sorted(os.sched_getaffinity(0))
    pinned = int(os.environ.get("FILTER_BENCH_CPU", str(everything[-1])))
    all_threads = len(everything)
    check_identity(lib)
    rng = np.random.default_rng(1)
    volume = rng.integers(-1000, 1000, size=(SIDE, SIDE, SIDE), dtype=np.int16)
    moved = 2 * volume.nbytes  # the source read once, the destination written once
    calls = {}
    for taps in TAPS:
        weights = np.ones((taps, taps, taps), dtype=np.int32)
        calls[taps] = Call(lib, volume, weights, taps ** 3)

    # Every core first, so that the runtime's threads are started unpinned.
    ours = {}
    core.ozmcoreTestSetNumThreads(all_threads)
    bandwidth = {all_threads: copy_bandwidth(all_threads)}
    for taps, call in calls.items():
        call.prepare()
        ours[taps, all_threads] = warm_min(call.run)
    # Then one thread, the process pinned to one core.
    os.sched_setaffinity(0, {pinned})
    core.ozmcoreTestSetNumThreads(1)
    bandwidth[1] = copy_bandwidth(1)
    peer = {}
    for taps, call in calls.items():
        call.prepare()
        ours[taps, 1] = warm_min(call.run, clock=time.thread_time)
        reversed_ones = np.ones((taps, taps, taps)) / taps ** 3
        peer[taps] = warm_min(lambda: ndimage.correlate(volume, reversed_ones, mode="nearest",
                                                        output=np.int16), clock=time.thread_time)
    os.sched_setaffinity(0, everything)
    core.ozmcoreTestResetNumThreads()

    print(f"{SIDE}^3 int16, kernel of ones divided by its tap count; minimum of {REPEAT} warm "
          f"calls on both sides; one thread pinned to core {pinned}")
    print(f"copy bandwidth (read + write): 1 thread {bandwidth[1] / 1e9:.1f} GB/s, "
          f"{all_threads} threads {bandwidth[all_threads] / 1e9:.1f} GB/s")
    print(f"{'kernel':>6} {'threads':>7} {'ozmr ms':>9} {'GB/s':>6} {'of copy':>8} "
          f"{'correlate ms':>12} {'ratio':>7}")
    for taps in TAPS:
        for threads in (1, all_threads):
            t = ours[taps, threads]
            rate = moved / t
            print(f"{taps:>4}^3 {threads:>7} {t * 1e3:>9.2f} {rate / 1e9:>6.2f} "
                  f"{rate / bandwidth[threads]:>7.0%} {peer[taps] * 1e3:>12.1f} "
                  f"{peer[taps] / t:>6.1f}x")
    print("ratio = correlate time (one thread) / ozmr time; GB/s counts the source read and "
          "the destination written once each; 'of copy' is that against the copy bandwidth "
          "with the same thread count")


if __name__ == "__main__":
    main()
