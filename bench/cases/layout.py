"""Copies that change the layout: transposed and permuted copies, operations
on transposed operands, and rows read by index."""
import itertools

ROWS, COLS = 4000, 2500


def _pair(tesmo, np, shape, dtype, seed=0):
    """One random array and a tesmo tensor with the same values."""
    a = np.random.default_rng(seed).uniform(-1.0, 1.0, shape).astype(dtype)
    return tesmo.tensor(a.tolist(), dtype=getattr(tesmo, dtype)), a


def _transposed(dtype):
    def setup(tesmo, np):
        t, a = _pair(tesmo, np, (ROWS, COLS), dtype)
        t, a = t.t(), a.T
        return t.contiguous, (lambda: np.ascontiguousarray(a))
    return setup


def _add_transposed(tesmo, np):
    x, a = _pair(tesmo, np, (ROWS, COLS), "float32")
    y, b = _pair(tesmo, np, (COLS, ROWS), "float32", seed=1)
    xt, at = x.t(), a.T
    return (lambda: xt + y), (lambda: at + b)


def _permuted_3d(tesmo, np):
    t, a = _pair(tesmo, np, (200, 300, 160), "float32")
    t, a = t.permute(2, 0, 1), a.transpose(2, 0, 1)
    return t.contiguous, (lambda: np.ascontiguousarray(a))


def _row_by_row(tesmo, np):
    t, a = _pair(tesmo, np, (1000, 1000), "float32")
    t_rows, a_rows = itertools.cycle(range(1000)), itertools.cycle(range(1000))
    return (lambda: t[next(t_rows)]), (lambda: a[next(a_rows)].copy())


def _row_part(tesmo, np):
    t, a = _pair(tesmo, np, (1000, 1000), "float32")
    return (lambda: t[500, 100:900]), (lambda: a[500, 100:900].copy())


CASES = [
    ("t().contiguous() 4000x2500 f32", _transposed("float32")),
    ("t().contiguous() 4000x2500 f64", _transposed("float64")),
    ("t() + y 4000x2500 f32 vs a.T + b", _add_transposed),
    ("permute(2, 0, 1) 200x300x160 f32 contiguous", _permuted_3d),
    ("t[i] per row of 1000x1000 f32", _row_by_row),
    ("t[i, j:k] of 1000x1000 f32", _row_part),
]
