"""Calls on tiny tensors: the cost of a call itself (binding, checks,
allocation) rather than of the arithmetic."""


def _add_100(tesmo, np):
    a = np.random.default_rng(0).uniform(0.5, 2.0, 100).astype(np.float32)
    b = np.random.default_rng(1).uniform(0.5, 2.0, 100).astype(np.float32)
    ta, tb = tesmo.tensor(a.tolist()), tesmo.tensor(b.tolist())
    return (lambda: ta + tb), (lambda: a + b)


def _scalar_add_one(tesmo, np):
    t = tesmo.tensor([1.5])
    a = np.array([1.5], dtype=np.float32)
    return (lambda: t + 1.0), (lambda: a + 1.0)


CASES = [
    ("small add of 100 f32", _add_100),
    ("small scalar add on 1 element f32", _scalar_add_one),
]
