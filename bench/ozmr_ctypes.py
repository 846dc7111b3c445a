"""The library's records and loader for the Python benchmark scripts.

Each script runs the library through ctypes beside a peer; the records here
mirror the ones of include/ozmr.h that those scripts pass by value.
"""
import ctypes
import os


class VolumeSize(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int32), ("height", ctypes.c_int32), ("depth", ctypes.c_int32)]


class VolumePoint(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int32), ("y", ctypes.c_int32), ("z", ctypes.c_int32)]


class Cuboid(ctypes.Structure):
    _fields_ = [(n, ctypes.c_int32) for n in ("x", "y", "z", "width", "height", "depth")]


class WarpCoeffs3D(ctypes.Structure):
    _fields_ = [("m", (ctypes.c_double * 4) * 3)]


def load(build):
    """The core library (loaded first, globally, as libozmr needs it) and libozmr from a build folder."""
    core = ctypes.CDLL(os.path.join(build, "libozmcore.so"), mode=ctypes.RTLD_GLOBAL)
    lib = ctypes.CDLL(os.path.join(build, "libozmr.so"))
    return core, lib
