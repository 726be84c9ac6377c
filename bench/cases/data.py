"""Joining, selection, indexing and random tensors."""


def _cat(tesmo, np):
    ts = [tesmo.full(10**6, float(i)) for i in range(10)]
    arrays = [np.full(10**6, float(i), dtype=np.float32) for i in range(10)]
    return (lambda: tesmo.cat(ts)), (lambda: np.concatenate(arrays))


def _cat_columns(tesmo, np):
    ts = [tesmo.ones(1000, 1000) for _ in range(10)]
    arrays = [np.ones((1000, 1000), dtype=np.float32) for _ in range(10)]
    return (lambda: tesmo.cat(ts, 1)), (lambda: np.concatenate(arrays, 1))


def _where(tesmo, np):
    n = 10**7
    tesmo.manual_seed(0)
    cond = tesmo.randint(0, 2, (n,), dtype=tesmo.bool)
    a, b = tesmo.full(n, 1.0), tesmo.full(n, 2.0)
    c = np.random.default_rng(0).integers(0, 2, n).astype(bool)
    x, y = np.full(n, 1.0, dtype=np.float32), np.full(n, 2.0, dtype=np.float32)
    return (lambda: tesmo.where(cond, a, b)), (lambda: np.where(c, x, y))


def _row(tesmo, np):
    t = tesmo.ones(1000, 1000)
    a = np.ones((1000, 1000), dtype=np.float32)
    return (lambda: t[500]), (lambda: a[500].copy())


def _column(tesmo, np):
    t = tesmo.ones(1000, 1000)
    a = np.ones((1000, 1000), dtype=np.float32)
    return (lambda: t[:, 500]), (lambda: a[:, 500].copy())


def _split(tesmo, np):
    t = tesmo.ones(1000, 1000)
    a = np.ones((1000, 1000), dtype=np.float32)
    return (lambda: tesmo.split(t, 100)), (lambda: [p.copy() for p in np.split(a, 10)])


def _rand(tesmo, np):
    return (lambda: tesmo.rand(10**7, dtype=tesmo.float64)), (lambda: np.random.rand(10**7))


def _rand_f32(tesmo, np):
    rng = np.random.default_rng(0)
    return (lambda: tesmo.rand(10**7)), (lambda: rng.random(10**7, dtype=np.float32))


def _randn(tesmo, np):
    return (lambda: tesmo.randn(10**7, dtype=tesmo.float64)), (lambda: np.random.randn(10**7))


def _randint(tesmo, np):
    return (lambda: tesmo.randint(0, 1000, (10**7,))), (lambda: np.random.randint(0, 1000, 10**7))


CASES = [
    ("cat 10 x 1e6 f32", _cat),
    ("cat 10 x (1000x1000) along dim 1 f32", _cat_columns),
    ("where 1e7 f32", _where),
    ("t[i] of 1000x1000 vs a[i].copy()", _row),
    ("t[:, i] of 1000x1000 vs a[:, i].copy()", _column),
    ("split 1000x1000 into 10 copies", _split),
    ("rand 1e7 f64 vs np.random.rand", _rand),
    ("rand 1e7 f32 vs Generator.random f32", _rand_f32),
    ("randn 1e7 f64 vs np.random.randn", _randn),
    ("randint 1e7 int64 vs np.random.randint", _randint),
]
