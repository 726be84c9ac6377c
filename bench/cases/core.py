"""Making tensors, copies and conversions."""


def _from_list(tesmo, np):
    data = [float(i) * 0.5 for i in range(10**6)]
    return (lambda: tesmo.tensor(data)), (lambda: np.array(data, dtype=np.float32))


def _tolist(tesmo, np):
    t = tesmo.arange(10**6)
    a = np.arange(10**6, dtype=np.float32)
    return t.tolist, a.tolist


def _contiguous_transposed(tesmo, np):
    t = tesmo.ones(4000, 2500).T
    a = np.ones((4000, 2500), dtype=np.float32).T
    return t.contiguous, (lambda: np.ascontiguousarray(a))


def _zeros(tesmo, np):
    return (lambda: tesmo.zeros(10**7)), (lambda: np.zeros(10**7, dtype=np.float32))


def _full(tesmo, np):
    return (lambda: tesmo.full(10**7, 1.5)), (lambda: np.full(10**7, 1.5, dtype=np.float32))


CASES = [
    ("tensor(list of 1e6 floats)", _from_list),
    ("tolist() of 1e6", _tolist),
    ("contiguous() of transposed 4000x2500 f32", _contiguous_transposed),
    ("zeros(1e7) f32", _zeros),
    ("full(1e7) f32", _full),
]
