"""Calls on tiny tensors: the cost of a call itself (binding, checks,
allocation) rather than of the arithmetic."""


def _f32(np, seed, n):
    return np.random.default_rng(seed).uniform(0.5, 2.0, n).astype(np.float32)


def _add_100(tesmo, np):
    a, b = _f32(np, 0, 100), _f32(np, 1, 100)
    ta, tb = tesmo.tensor(a.tolist()), tesmo.tensor(b.tolist())
    return (lambda: ta + tb), (lambda: a + b)


def _scalar_add_one(tesmo, np):
    t = tesmo.tensor([1.5])
    a = np.array([1.5], dtype=np.float32)
    return (lambda: t + 1.0), (lambda: a + 1.0)


def _mul_one(tesmo, np):
    t, u = tesmo.tensor([1.5]), tesmo.tensor([2.5])
    a, b = np.array([1.5], dtype=np.float32), np.array([2.5], dtype=np.float32)
    return (lambda: t * u), (lambda: a * b)


def _sum_100(tesmo, np):
    a = _f32(np, 0, 100)
    return tesmo.tensor(a.tolist()).sum, a.sum


def _zeros_3(tesmo, np):
    return (lambda: tesmo.zeros(3)), (lambda: np.zeros(3, dtype=np.float32))


def _view(tesmo, np):
    a = _f32(np, 0, 100).reshape(10, 10)
    t = tesmo.tensor(a.tolist())
    return (lambda: t.view(-1)), (lambda: a.reshape(-1))


def _shape(tesmo, np):
    a = _f32(np, 0, 100).reshape(10, 10)
    t = tesmo.tensor(a.tolist())
    return (lambda: t.shape), (lambda: a.shape)


CASES = [
    ("small add of 100 f32", _add_100),
    ("small scalar add on 1 element f32", _scalar_add_one),
    ("small mul of two 1-element f32", _mul_one),
    ("small sum() of 100 f32", _sum_100),
    ("small zeros(3) f32", _zeros_3),
    ("small view(-1) of 10x10 vs reshape(-1)", _view),
    ("small .shape of 10x10", _shape),
]
