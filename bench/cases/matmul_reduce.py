"""Matrix products and reductions: tesmo against NumPy on the same data."""


def _pair(tesmo, np, shape, dtype, seed):
    rng = np.random.default_rng(seed)
    if dtype in ("int32", "int64"):
        a = rng.integers(-100, 100, shape).astype(dtype)
    else:
        a = rng.standard_normal(shape).astype(dtype)
    return tesmo.tensor(a.tolist(), dtype=getattr(tesmo, dtype)), a


def _matmul(n, dtype):
    def setup(tesmo, np):
        ta, a = _pair(tesmo, np, (n, n), dtype, 0)
        tb, b = _pair(tesmo, np, (n, n), dtype, 1)
        return (lambda: ta @ tb), (lambda: a @ b)

    # Both sides run threaded products: let each side's threads go idle
    # before the other side's block.
    setup.settle = 0.3
    return setup


def _reduce(method, numpy_fn, dtype="float32", n=10**7):
    def setup(tesmo, np):
        t, a = _pair(tesmo, np, n, dtype, 2)
        return (lambda: getattr(t, method)()), (lambda: numpy_fn(np, a))

    return setup


def _sum_dim(dim, n=4096, dtype="float32"):
    def setup(tesmo, np):
        t, a = _pair(tesmo, np, (n, n), dtype, 3)
        return (lambda: t.sum(dim)), (lambda: a.sum(axis=dim))

    return setup


CASES = [
    *[(f"matmul_{dtype}_{n}", _matmul(n, dtype)) for dtype in ("float32", "float64") for n in (256, 512, 1024)],
    ("matmul_int32_256", _matmul(256, "int32")),
    ("sum_float32_1e5", _reduce("sum", lambda np, a: a.sum(), n=10**5)),
    ("sum_float32_1e7", _reduce("sum", lambda np, a: a.sum())),
    ("mean_float32_1e7", _reduce("mean", lambda np, a: a.mean())),
    ("var_float32_1e7", _reduce("var", lambda np, a: a.var(ddof=1))),
    ("max_float32_1e7", _reduce("max", lambda np, a: a.max())),
    ("sum_float64_1e7", _reduce("sum", lambda np, a: a.sum(), "float64")),
    ("var_float64_1e7", _reduce("var", lambda np, a: a.var(ddof=1), "float64")),
    ("max_float64_1e7", _reduce("max", lambda np, a: a.max(), "float64")),
    ("sum_int64_1e7", _reduce("sum", lambda np, a: a.sum(), "int64")),
    ("max_float32_1e5", _reduce("max", lambda np, a: a.max(), n=10**5)),
    ("sum_dim0_float32_4096x4096", _sum_dim(0)),
    ("sum_dim1_float32_4096x4096", _sum_dim(1)),
]
