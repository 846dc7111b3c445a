"""The 16-bit signed 3D filter beside scipy.ndimage.convolve on the same data.

Both apply the kernel mirrored (a convolution), so ndimage.convolve with its
default origin matches an anchor at the kernel's centre.  The filter reads a
caller-padded footprint while ndimage handles borders itself: the filter gets
a source padded by half a kernel, ndimage the 256^3 volume alone, and the
results are compared on a small volume's interior first.

Usage: /usr/bin/python3 bench/filter_scipy.py BUILD_DIR
"""

import ctypes
import os
import sys
import time

import numpy as np
from scipy import ndimage

SIDE = 256


class VolumeSize(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int32), ("height", ctypes.c_int32), ("depth", ctypes.c_int32)]


class VolumePoint(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int32), ("y", ctypes.c_int32), ("z", ctypes.c_int32)]


def load(build):
    core = ctypes.CDLL(os.path.join(build, "libozmcore.so"), mode=ctypes.RTLD_GLOBAL)
    lib = ctypes.CDLL(os.path.join(build, "libozmr.so"))
    lib.ozmrFilterGetBufSize.argtypes = [VolumeSize, VolumeSize, ctypes.c_int32,
                                         ctypes.POINTER(ctypes.c_int32)]
    lib.ozmrFilterGetBufSize.restype = ctypes.c_int32
    lib.ozmrFilter_16s_C1PV.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p,
                                        ctypes.c_int32, VolumeSize, ctypes.c_void_p, VolumeSize,
                                        VolumePoint, ctypes.c_int32, ctypes.c_void_p]
    lib.ozmrFilter_16s_C1PV.restype = ctypes.c_int32
    core.ozmcoreTestSetNumThreads.argtypes = [ctypes.c_int32]
    return lib, core


class Call:
    """One prepared filter call: padded source, destination, kernel, buffer."""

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
        self.pad = pad

    def run(self):
        total = ctypes.c_int32(0)
        assert self.lib.ozmrFilterGetBufSize(self.size, self.ksize, 1, ctypes.byref(total)) == 0
        buffer = ctypes.create_string_buffer(total.value)
        first = ctypes.addressof(self.src_ptrs) + self.pad * ctypes.sizeof(ctypes.c_void_p)
        status = self.lib.ozmrFilter_16s_C1PV(
            first, self.step, ctypes.addressof(self.dst_ptrs), self.dst.strides[1], self.size,
            self.kernel.ctypes.data, self.ksize, self.anchor, self.divisor, buffer)
        assert status == 0, status
        return self.dst


def best_of(fn, runs):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def check_orientation(lib):
    rng = np.random.default_rng(2)
    for taps in (3, 5, 7):
        volume = rng.integers(-100, 100, size=(20, 21, 23), dtype=np.int16)
        weights = rng.integers(-5, 6, size=(taps, taps, taps))
        ours = Call(lib, volume, weights, 1).run().astype(np.int64)
        theirs = ndimage.convolve(volume.astype(np.int64), weights, mode="nearest")
        if not np.array_equal(ours, theirs):
            sys.exit(f"results differ from ndimage.convolve for {taps}^3")
    print("ndimage.convolve and the filter agree on 3^3, 5^3 and 7^3 kernels")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    lib, core = load(build)
    check_orientation(lib)
    rng = np.random.default_rng(1)
    volume = rng.integers(-1000, 1000, size=(SIDE, SIDE, SIDE), dtype=np.int16)
    samples = SIDE ** 3
    all_threads = os.cpu_count() or 1
    print(f"{SIDE}^3 int16, kernel of ones divided by its tap count; best of 3 (scipy: 1 run)")
    print(f"{'kernel':>6} {'threads':>7} {'ozmr ms':>9} {'Msamples/s':>11} "
          f"{'scipy ms':>9} {'scipy/ozmr':>10}")
    for taps in (3, 5, 7):
        weights = np.ones((taps, taps, taps), dtype=np.int32)
        call = Call(lib, volume, weights, taps ** 3)
        float_weights = weights / float(taps ** 3)
        peer = best_of(lambda: ndimage.convolve(volume, float_weights, mode="nearest"), 1)
        for threads in (1, all_threads):
            core.ozmcoreTestSetNumThreads(threads)
            ours = best_of(call.run, 3)
            print(f"{taps:>4}^3 {threads:>7} {ours * 1e3:>9.1f} {samples / ours / 1e6:>11.1f} "
                  f"{peer * 1e3:>9.1f} {peer / ours:>10.2f}")
        core.ozmcoreTestResetNumThreads()


if __name__ == "__main__":
    main()
