"""Element-wise operations: tesmo against NumPy on the same data."""

SIZES = (10**3, 10**5, 10**7)
TYPES = ("float32", "float64")


def _data(np, n, dtype, low=0.5, high=2.0, seed=0):
    return np.random.default_rng(seed).uniform(low, high, n).astype(dtype)


def _pair(tesmo, np, n, dtype):
    a, b = _data(np, n, dtype), _data(np, n, dtype, seed=1)
    kind = getattr(tesmo, dtype)
    return a, b, tesmo.tensor(a.tolist(), dtype=kind), tesmo.tensor(b.tolist(), dtype=kind)


def _case(op):
    def setup(tesmo, np, n, dtype):
        a, b, ta, tb = _pair(tesmo, np, n, dtype)
        return (lambda: op(ta, tb, "tesmo")), (lambda: op(a, b, "numpy"))

    return setup


def _unary(tesmo_op, numpy_op):
    return _case(lambda x, y, lib: (tesmo_op if lib == "tesmo" else numpy_op)(x))


def _mixed(tesmo, np, n, dtype):
    a = np.random.default_rng(2).integers(-1000, 1000, n).astype(np.int32)
    b = _data(np, n, dtype)
    ta = tesmo.tensor(a.tolist(), dtype=tesmo.int32)
    tb = tesmo.tensor(b.tolist(), dtype=getattr(tesmo, dtype))
    return (lambda: ta + tb), (lambda: a + b)


OPERATIONS = {
    "add": _case(lambda x, y, lib: x + y),
    "mul_scalar": _case(lambda x, y, lib: x * 1.5),
    "add_scalar": _case(lambda x, y, lib: x + 1.5),
    "lt_scalar": _case(lambda x, y, lib: x < 1.0),
    "eq_tensor": _case(lambda x, y, lib: x == y),
    "gt_tensor": _case(lambda x, y, lib: x > y),
    "sqrt": _unary(lambda t: t.sqrt(), lambda a: __import__("numpy").sqrt(a)),
    "exp": _unary(lambda t: t.exp(), lambda a: __import__("numpy").exp(a)),
    "clamp": _unary(lambda t: t.clamp(0.8, 1.5), lambda a: __import__("numpy").clip(a, 0.8, 1.5)),
    "pow_scalar": _case(lambda x, y, lib: x**1.7),
    "pow_tensor": _case(lambda x, y, lib: x**y),
    "mixed_int32_add": _mixed,
}


def _bind(setup, n, dtype):
    return lambda tesmo, np: setup(tesmo, np, n, dtype)


CASES = [
    (f"elementwise {name} {dtype} n={n:.0e}", _bind(setup, n, dtype))
    for name, setup in OPERATIONS.items()
    for dtype in TYPES
    for n in SIZES
]
