"""NumPy references for the element-wise operations.

Every operation reads its operands as doubles, computes in double and stores
by the result type: float32 rounds to nearest, int32 and int64 truncate
toward zero, bool is value != 0. exp, log and pow call the C math library
once per element, so the reference calls the same functions through ctypes.
"""

import ctypes
import ctypes.util

import numpy as np
import tesmo

TYPES = ("float32", "float64", "int32", "int64", "bool")
RANK = {"bool": 0, "int32": 1, "int64": 2, "float32": 3, "float64": 4}

# Crosses the parallel grain of 32768 elements, so several threads share it.
LARGE = 100003

_libm = ctypes.CDLL(ctypes.util.find_library("m"))
for _name, _args in (("exp", 1), ("log", 1), ("pow", 2)):
    getattr(_libm, _name).restype = ctypes.c_double
    getattr(_libm, _name).argtypes = [ctypes.c_double] * _args

LIBM = {
    "exp": np.frompyfunc(_libm.exp, 1, 1),
    "log": np.frompyfunc(_libm.log, 1, 1),
    "pow": np.frompyfunc(_libm.pow, 2, 1),
}


def promote(a, b):
    return a if RANK[a] >= RANK[b] else b


def store(values, dtype):
    """Doubles stored by the rule of dtype, returned as doubles."""
    values = np.asarray(values, dtype=np.float64)
    with np.errstate(invalid="ignore"):
        if dtype == "bool":
            return (values != 0).astype(np.float64)
        if dtype in ("int32", "int64"):
            return np.trunc(values)
        return values.astype(dtype).astype(np.float64)


def from_numpy(array, dtype):
    return tesmo.tensor(array.astype(np.float64).tolist(), dtype=getattr(tesmo, dtype))


def values(t):
    """A tensor's elements as a NumPy array of doubles, in row-major order."""
    return np.asarray(t.tolist(), dtype=np.float64).ravel()


def random_array(dtype, n, seed, low=-50, high=50, nonzero=False):
    """Random elements of dtype as doubles, exactly representable in dtype."""
    rng = np.random.default_rng(seed)
    if dtype == "bool":
        data = rng.integers(0, 2, n).astype(np.float64)
        return np.ones(n) if nonzero else data
    if dtype in ("int32", "int64"):
        data = rng.integers(low, high, n).astype(np.float64)
    else:
        data = rng.uniform(low, high, n).astype(dtype).astype(np.float64)
        # Whole numbers and repeats make equal pairs for the comparisons.
        data[::7] = np.round(data[::7])
    if nonzero:
        data[data == 0] = 1
    return data


def assert_same(t, expected, dtype, shape=None):
    assert t.dtype == getattr(tesmo, dtype)
    if shape is not None:
        assert t.shape == tuple(shape)
    np.testing.assert_array_equal(values(t), np.ravel(np.asarray(expected, dtype=np.float64)))
