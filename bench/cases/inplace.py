"""In-place arithmetic: tesmo's add_, mul_ and += against NumPy's ufuncs
writing into their first operand (out=)."""


def _array(np, shape, dtype, seed):
    return np.random.default_rng(seed).uniform(0.5, 2.0, shape).astype(dtype)


def _tensors(tesmo, np, shape, self_type, other_type):
    a, b = _array(np, shape, self_type, 0), _array(np, shape, other_type, 1)
    ta = tesmo.tensor(a.tolist(), dtype=getattr(tesmo, self_type))
    tb = tesmo.tensor(b.tolist(), dtype=getattr(tesmo, other_type))
    return a, b, ta, tb


def _add_tensor(n, self_type, other_type=None):
    def setup(tesmo, np):
        a, b, ta, tb = _tensors(tesmo, np, n, self_type, other_type or self_type)
        return (lambda: ta.add_(tb)), (lambda: np.add(a, b, out=a))

    return setup


def _mul_one(n, dtype):
    # Multiplying by 1.0 keeps the values, so every repetition does the same work.
    def setup(tesmo, np):
        a, _, ta, _ = _tensors(tesmo, np, n, dtype, dtype)
        return (lambda: ta.mul_(1.0)), (lambda: np.multiply(a, 1.0, out=a))

    return setup


def _augmented_add(n, dtype):
    def setup(tesmo, np):
        a, b, ta, tb = _tensors(tesmo, np, n, dtype, dtype)

        def tesmo_fn():
            t = ta
            t += tb

        def numpy_fn():
            x = a
            x += b

        return tesmo_fn, numpy_fn

    return setup


def _transposed_scalar(side, dtype):
    def setup(tesmo, np):
        a, _, ta, _ = _tensors(tesmo, np, (side, side), dtype, dtype)
        view, a_view = ta.t(), a.T
        return (lambda: view.mul_(1.0)), (lambda: np.multiply(a_view, 1.0, out=a_view))

    return setup


def _transposed_tensor(side, dtype):
    # A transposed self with a row-major operand: one of the two is read
    # across its rows.
    def setup(tesmo, np):
        a, b, ta, tb = _tensors(tesmo, np, (side, side), dtype, dtype)
        view, a_view = ta.t(), a.T
        return (lambda: view.add_(tb)), (lambda: np.add(a_view, b, out=a_view))

    return setup


CASES = [
    ("inplace add_ float32 n=1e+05", _add_tensor(10**5, "float32")),
    ("inplace add_ float32 n=1e+07", _add_tensor(10**7, "float32")),
    ("inplace add_ float32+float64 n=1e+07", _add_tensor(10**7, "float32", "float64")),
    ("inplace mul_(1.0) float64 n=1e+05", _mul_one(10**5, "float64")),
    ("inplace mul_(1.0) float64 n=1e+07", _mul_one(10**7, "float64")),
    ("inplace mul_(1.0) float32 n=1e+07", _mul_one(10**7, "float32")),
    ("inplace += float32 n=1e+07", _augmented_add(10**7, "float32")),
    ("inplace t().mul_(1.0) float32 3162x3162", _transposed_scalar(3162, "float32")),
    ("inplace t().add_(y) float32 3162x3162", _transposed_tensor(3162, "float32")),
]
