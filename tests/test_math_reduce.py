"""Reductions over the whole tensor and along one dimension."""
import math

import numpy as np
import pytest

import tesmo
from support import DTYPES as TYPES
from support_math import FLOATING, NP_TYPES, outputs_under_threads, to_numpy, to_tesmo


def sum_type(dtype):
    return tesmo.int64 if dtype == tesmo.bool else dtype


def store(value, dtype):
    """The store rule of one double into an element type, back as a Python value."""
    if dtype == tesmo.bool:
        return value != 0
    if dtype in (tesmo.int32, tesmo.int64):
        return math.trunc(value)
    return float(NP_TYPES[dtype](value))


def random_values(rng, shape, dtype):
    if dtype == tesmo.bool:
        return rng.random(shape) < 0.5
    if dtype in (tesmo.int32, tesmo.int64):
        return rng.integers(-1000, 1000, shape).astype(NP_TYPES[dtype])
    return (rng.standard_normal(shape) * 100).astype(NP_TYPES[dtype])


def sign(x):
    return math.copysign(1.0, x)


# Values, types and shapes of the small examples.
EXAMPLES = [
    # float64 [1, 2, 3, 4]
    (tesmo.float64, [1, 2, 3, 4], "sum", (), 10.0, tesmo.float64),
    (tesmo.float64, [1, 2, 3, 4], "mean", (), 2.5, tesmo.float64),
    (tesmo.float64, [1, 2, 3, 4], "prod", (), 24.0, tesmo.float64),
    (tesmo.float64, [1, 2, 3, 4], "max", (), 4.0, tesmo.float64),
    (tesmo.float64, [1, 2, 3, 4], "min", (), 1.0, tesmo.float64),
    (tesmo.float64, [1, 2, 3, 4], "var", (True,), 1.6666666666666667, tesmo.float64),
    (tesmo.float64, [1, 2, 3, 4], "var", (False,), 1.25, tesmo.float64),
    (tesmo.float64, [1, 2, 3, 4], "std", (True,), 1.2909944487358056, tesmo.float64),
    # int32: truncated mean, integer deviations, squares and quotient
    (tesmo.int32, [1, 2, 3, 4], "mean", (), 2, tesmo.int32),
    (tesmo.int32, [1, 2, 3, 4], "var", (True,), 2, tesmo.int32),
    (tesmo.int32, [1, 2, 3, 4], "var", (False,), 1, tesmo.int32),
    (tesmo.int32, [1, 2, 3, 4], "std", (True,), 1, tesmo.int32),
    (tesmo.int32, [-1, -2], "mean", (), -1, tesmo.int32),
    (tesmo.int32, [10, 2, 0], "std", (False,), 4, tesmo.int32),
    # bool
    (tesmo.bool, [True, True, False], "sum", (), 2, tesmo.int64),
    (tesmo.bool, [True, True, False], "mean", (), 0, tesmo.int64),
    (tesmo.bool, [True, True, False], "var", (False,), 0, tesmo.int64),
    (tesmo.bool, [True, True, False], "prod", (), False, tesmo.bool),
    (tesmo.bool, [True, True, False], "all", (), False, tesmo.bool),
    (tesmo.bool, [True, True, False], "any", (), True, tesmo.bool),
    (tesmo.bool, [True, True, False], "max", (), True, tesmo.bool),
    (tesmo.bool, [True, True, False], "min", (), False, tesmo.bool),
    (tesmo.bool, [True, True, True], "all", (), True, tesmo.bool),
    (tesmo.bool, [False, False], "any", (), False, tesmo.bool),
    # all and any compare with zero in the element type: -0.0 is zero
    (tesmo.float32, [1.0, -0.0], "all", (), False, tesmo.bool),
    (tesmo.float32, [-0.0, 0.0], "any", (), False, tesmo.bool),
    (tesmo.float64, [0.0, 1e-300], "any", (), True, tesmo.bool),
    (tesmo.int64, [3, -2, 5], "prod", (), -30, tesmo.int64),
    # one element: no deviation
    (tesmo.float32, [7.5], "var", (True,), 0.0, tesmo.float32),
    (tesmo.float32, [7.5], "var", (False,), 0.0, tesmo.float32),
    (tesmo.float32, [7.5], "std", (True,), 0.0, tesmo.float32),
]


@pytest.mark.parametrize("dtype,values,method,args,expected,result_type", EXAMPLES)
def test_examples(dtype, values, method, args, expected, result_type):
    t = tesmo.tensor(values, dtype=dtype)
    r = getattr(t, method)(*args)
    assert r.shape == () and r.dtype == result_type
    assert r.item() == expected and type(r.item()) is type(expected)
    assert t.tolist() == [float(v) for v in values]


@pytest.mark.parametrize("dtype", TYPES)
def test_empty_tensor(dtype):
    t = tesmo.zeros(0, 3, dtype=dtype)
    assert t.sum().item() == 0 and t.sum().dtype == sum_type(dtype)
    assert t.prod().item() == 1 and t.prod().dtype == dtype
    assert t.all().item() is True and t.any().item() is False
    assert t.var(True).item() == 0 and t.var(False).item() == 0
    assert t.std().item() == 0
    if dtype in FLOATING:
        assert math.isnan(t.mean().item())
    with pytest.raises(RuntimeError, match="^cannot perform max on empty tensor$"):
        t.max()
    with pytest.raises(RuntimeError, match="^cannot perform min on empty tensor$"):
        t.min()


@pytest.mark.parametrize("dtype", TYPES)
def test_zero_dimensional_tensor(dtype):
    t = tesmo.full((), 1, dtype=dtype)
    for r in (t.sum(), t.max(), t.min(), t.prod(), t.mean()):
        assert r.shape == () and r.item() == 1
    assert t.var().item() == 0
    for method in ("sum", "mean"):
        for dim in (0, -1):
            with pytest.raises(IndexError, match="^dim out of range$"):
                getattr(t, method)(dim)


def test_int64_sum_totals_in_double_but_sum_dim_adds_integers():
    t = tesmo.tensor([2**53, 1], dtype=tesmo.int64)
    assert repr(t.sum()) == "tensor(9007199254740992)"
    assert repr(t.sum(0)) == "tensor(9007199254740993)"


def in_order_double_sum(values):
    total = 0.0
    for v in values:
        total += float(v)
    return total


def spread(magnitude, n, seed):
    rng = np.random.default_rng(seed)
    return [int(v) for v in rng.integers(magnitude // 2, magnitude, n) * rng.choice([-1, 1], n)]


# int64 totals add in double in flat order; where no partial sum can round
# they are found with integer additions, so the cases sit on both sides of
# that bound.
@pytest.mark.parametrize("values", [
    [2**53, 1, 1],
    [1, 1, 2**53],
    [2**52, 2**52, -1],
    [-(2**53), -1, -1],
    [2**62, -(2**62), 1],
    [-(2**63), 2**62, 3],
    [2**52] * 2 + [1] * 3,
    [2**40] * 4096,
    [2**40] * 4096 + [1],
    [2**41 - 1] * 4097,
    [2**41] * 4097 + [-(2**41)] * 4097,
    spread(2**40, 8191, 1),
    spread(2**50, 16000, 2),
    spread(2**52, 16000, 3),
    [-1] * 16000,
])
def test_int64_sum_is_the_in_order_double_sum(values):
    t = tesmo.tensor(values, dtype=tesmo.int64)
    assert t.sum().item() == store(in_order_double_sum(values), tesmo.int64)


@pytest.mark.parametrize("dtype", TYPES)
@pytest.mark.parametrize("n", [1, 2, 31, 100, 1000, 100_003])
def test_whole_tensor_reductions_against_numpy(dtype, n):
    rng = np.random.default_rng(n)
    a = random_values(rng, n, dtype)
    t = to_tesmo(a, dtype)
    assert t.max().item() == store(float(a.max()), dtype)
    assert t.min().item() == store(float(a.min()), dtype)
    assert t.all().item() == bool(a.all()) and t.any().item() == bool(a.any())
    if dtype in FLOATING:
        assert t.sum().item() == pytest.approx(float(a.astype(np.float64).sum()), rel=1e-6, abs=1e-6)
    else:
        assert t.sum().item() == int(a.astype(np.int64).sum())
        assert t.mean().item() == store(int(a.astype(np.int64).sum()) / n, sum_type(dtype))


@pytest.mark.parametrize("dtype", [tesmo.float32, tesmo.float64, tesmo.int32, tesmo.int64])
def test_prod_against_numpy(dtype):
    values = [1.5, -2, 3, 0.5, 4, -1, 2, 2, 3, 1.25, 7, 1] * 4 if dtype in FLOATING else [1, -2, 3, 1, 4, -1, 2] * 5
    a = np.array(values, dtype=NP_TYPES[dtype])
    assert to_tesmo(a, dtype).prod().item() == store(float(np.prod(a.astype(np.float64))), dtype)


@pytest.mark.parametrize("method,keep", [("max", lambda v, x: v > x), ("min", lambda v, x: v < x)])
@pytest.mark.parametrize("zeros", [[0.0, -0.0], [-0.0, 0.0], [0.0] * 500 + [-0.0] + [0.0] * 10,
                                   [-0.0] * 300 + [0.0] + [-0.0] * 299,
                                   [0.0] * 70000 + [-0.0] + [0.0] * 5, [-0.0] * 40000 + [0.0] + [-0.0] * 40000])
@pytest.mark.parametrize("dtype", FLOATING)
def test_signed_zeros_in_max_and_min_follow_the_scan(method, keep, zeros, dtype):
    # The scan keeps v only while v > x (v < x for min), so among equal
    # elements the last one wins.
    values = zeros if method == "max" else [-z for z in zeros]
    values = [-5.0] + values if method == "max" else [5.0] + values
    v = values[0]
    for x in values[1:]:
        v = v if keep(v, x) else x
    got = getattr(tesmo.tensor(values, dtype=dtype), method)().item()
    assert got == v and sign(got) == sign(v)


def float32_var_reference(a, unbiased):
    """mean(), sub(m), mul, sum() and div, each rounded as those steps store."""
    n = a.size
    m = float(np.float32(math.fsum(a.astype(np.float64)) / n))
    d = (a.astype(np.float64) - m).astype(np.float32).astype(np.float64)
    sq = (d * d).astype(np.float32).astype(np.float64)
    s = float(np.float32(math.fsum(sq)))
    divisor = max(n - 1 if unbiased else n, 1)
    return float(np.float32(s / divisor))


@pytest.mark.parametrize("unbiased", [True, False])
def test_float32_var_and_std_round_each_step(unbiased):
    rng = np.random.default_rng(5)
    a = (1e4 + rng.standard_normal(4097) * 1e-2).astype(np.float32)
    expected = float32_var_reference(a, unbiased)
    unrounded = float(np.float32(np.var(a.astype(np.float64), ddof=1 if unbiased else 0)))
    assert expected != unrounded
    t = to_tesmo(a, tesmo.float32)
    assert t.var(unbiased).item() == expected
    assert t.std(unbiased).item() == float(np.float32(math.sqrt(expected)))
    assert t.var(unbiased).dtype == tesmo.float32


@pytest.mark.parametrize("dtype", [tesmo.int32, tesmo.int64])
def test_integer_var_is_integer_valued_at_every_step(dtype):
    a = np.array([3, 8, -4, 10, 7, 1, 0], dtype=NP_TYPES[dtype])
    m = math.trunc(a.sum() / a.size)
    s = sum((int(x) - m) ** 2 for x in a)
    t = to_tesmo(a, dtype)
    assert t.var(True).item() == math.trunc(s / (a.size - 1))
    assert t.var(False).item() == math.trunc(s / a.size)
    assert t.std(False).item() == math.trunc(math.sqrt(math.trunc(s / a.size)))


@pytest.mark.parametrize("dtype", [tesmo.float64, tesmo.int32])
def test_var_matches_numpy(dtype):
    rng = np.random.default_rng(9)
    a = rng.integers(-100, 100, 10_001).astype(NP_TYPES[dtype])
    t = to_tesmo(a, dtype)
    if dtype == tesmo.float64:
        assert t.var().item() == pytest.approx(np.var(a, ddof=1), rel=1e-12)
        assert t.std(False).item() == pytest.approx(np.std(a), rel=1e-12)
    else:
        m = math.trunc(int(a.sum()) / a.size)
        assert t.var(False).item() == math.trunc(int(((a.astype(np.int64) - m) ** 2).sum()) / a.size)


def ordered_sum(a, dim, result):
    """Elements added in increasing index along dim, from zero, in the result type."""
    acc = np.zeros(np.delete(a.shape, dim), dtype=result)
    for r in range(a.shape[dim]):
        acc = acc + np.take(a, r, axis=dim).astype(result)
    return acc


@pytest.mark.parametrize(
    "shape",
    [(7,), (3, 5), (33, 17), (4, 9, 6), (2, 3, 4, 5), (1, 300, 1), (300, 2), (3, 40000), (40000, 3), (5, 120, 333)],
)
@pytest.mark.parametrize("dtype", TYPES)
def test_sum_along_each_dimension(shape, dtype):
    rng = np.random.default_rng(len(shape) * 100 + shape[0])
    a = random_values(rng, shape, dtype)
    t = to_tesmo(a, dtype)
    result = NP_TYPES[sum_type(dtype)]
    for dim in range(len(shape)):
        expected = ordered_sum(a, dim, result)
        for d in (dim, dim - len(shape)):
            s = t.sum(d)
            assert s.dtype == sum_type(dtype) and s.shape == expected.shape
            assert to_numpy(s).tobytes() == expected.tobytes()
        kept = t.sum(dim, True)
        assert kept.shape == tuple(1 if i == dim else n for i, n in enumerate(shape))
        assert to_numpy(kept).tobytes() == expected.tobytes()
        if dtype in FLOATING:
            means = to_numpy(t.mean(dim))
            assert means.tobytes() == (expected.astype(np.float64) / shape[dim]).astype(result).tobytes()


def test_sum_and_mean_along_a_dimension_examples():
    t = tesmo.tensor([[1, 2, 3], [4, 5, 6]])
    assert t.sum(0).tolist() == [5, 7, 9] and t.sum(0).shape == (3,)
    assert t.sum(1).tolist() == [6, 15] and t.sum(-1).tolist() == [6, 15]
    assert t.sum(1, True).shape == (2, 1) and t.sum(1, True).tolist() == [[6], [15]]
    for dim in (2, -3, 100, -(2**62)):
        for method in ("sum", "mean"):
            with pytest.raises(IndexError, match="^dim out of range$"):
                getattr(t, method)(dim)
    assert tesmo.tensor([1, 2, 3]).sum(0).shape == ()
    assert tesmo.tensor([1, 2, 3]).sum(0, True).shape == (1,)
    i = tesmo.tensor([[1, 2], [3, 5]], dtype=tesmo.int32)
    assert i.mean(1).tolist() == [1, 4] and i.mean(1).dtype == tesmo.int32
    b = tesmo.tensor([[True, False], [True, True]], dtype=tesmo.bool)
    assert b.sum(0).dtype == tesmo.int64 and b.sum(0).tolist() == [2, 1]
    assert b.mean(0).dtype == tesmo.int64 and b.mean(0).tolist() == [1, 0]
    # The sum starts from +0.0, so a lone -0.0 sums to +0.0.
    assert sign(tesmo.tensor([[-0.0]]).sum(0).tolist()[0]) == 1.0


@pytest.mark.parametrize("dtype", TYPES)
def test_sum_along_a_dimension_of_empty_tensors(dtype):
    assert tesmo.zeros(0, 3, dtype=dtype).sum(0).tolist() == [0, 0, 0]
    assert tesmo.zeros(2, 0, dtype=dtype).sum(0).shape == (0,)
    assert tesmo.zeros(2, 0, dtype=dtype).sum(1).tolist() == [0, 0]
    assert tesmo.zeros(2, 0, 4, dtype=dtype).sum(1, True).shape == (2, 1, 4)
    if dtype in FLOATING:
        assert all(math.isnan(x) for x in tesmo.zeros(2, 0, dtype=dtype).mean(1).tolist())


@pytest.mark.parametrize("dtype", TYPES)
def test_strided_input_reads_in_logical_order(dtype):
    rng = np.random.default_rng(1)
    t = to_tesmo(random_values(rng, (6, 50, 7), dtype), dtype).permute(2, 0, 1)
    c = t.contiguous()
    assert not t.is_contiguous
    for method in ("max", "min", "prod", "all", "any", "sum"):
        assert getattr(t, method)().item() == getattr(c, method)().item()
    for dim in range(3):
        assert t.sum(dim).tolist() == c.sum(dim).tolist()
        assert t.mean(dim, True).tolist() == c.mean(dim, True).tolist()
    assert t.var().item() == pytest.approx(c.var().item())


def test_python_argument_forms():
    t = tesmo.tensor([[1.0, 2.0], [3.0, 5.0]])
    assert t.sum(0).tolist() == t.sum(dim=0).tolist() == t.sum(0, False).tolist() == [4.0, 7.0]
    assert t.sum(0, True).shape == t.sum(dim=0, keepdim=True).shape == (1, 2)
    assert t.mean(dim=1, keepdim=True).tolist() == [[1.5], [4.0]]
    assert t.var().item() == t.var(True).item() == t.var(unbiased=True).item()
    biased = t.var(False).item()
    assert biased != t.var().item()
    assert t.var(0).item() == t.var(None).item() == t.var(unbiased=False).item() == biased
    assert t.std(0).item() == t.std(None).item() == t.std(unbiased=False).item()


@pytest.mark.parametrize(
    "call",
    [
        lambda t: t.sum(keepdim=True),
        lambda t: t.sum(0.0),
        lambda t: t.sum("0"),
        lambda t: t.sum(None),
        lambda t: t.sum(2**70),
        lambda t: t.sum(0, True, 1),
        lambda t: t.sum(axis=0),
        lambda t: t.mean(keepdim=True),
        lambda t: t.mean(1.5),
        lambda t: t.max(0),
        lambda t: t.min(dim=0),
        lambda t: t.prod(0),
        lambda t: t.all(0),
        lambda t: t.any(True),
        lambda t: t.var(unbiased=True, dim=0),
        lambda t: t.std(1, 2),
    ],
)
def test_bad_arguments_raise_type_error(call):
    t = tesmo.ones(2, 3)
    with pytest.raises(TypeError):
        call(t)
    assert t.tolist() == [[1.0] * 3] * 2


THREAD_SCRIPT = r"""
import numpy as np, tesmo
rng = np.random.default_rng(2)
out = []
for dtype, npt in ((tesmo.float32, np.float32), (tesmo.float64, np.float64), (tesmo.int32, np.int32),
                   (tesmo.int64, np.int64)):
    t = tesmo.tensor((rng.standard_normal((700, 300)) * 1000).astype(npt).tolist(), dtype=dtype)
    for r in (t.max(), t.min(), t.prod(), t.all(), t.any()):
        out.append(repr(r.item()))
    for dim in (0, 1):
        out.append(np.array(t.sum(dim).tolist()).tobytes().hex())
        out.append(np.array(t.mean(dim, True).tolist()).tobytes().hex())
    out += [repr(t.sum().item()), repr(t.mean().item()), repr(t.var().item()), repr(t.std().item())]
# lengths around the points where sums split into blocks
for n in (8193, 32769, 100003, (1 << 21) + 5):
    for dtype in (tesmo.float32, tesmo.float64):
        t = tesmo.tensor(rng.standard_normal(n).tolist(), dtype=dtype)
        out += [repr(t.sum().item()), repr(t.var().item())]
# an int64 total beyond 2^53 rounds at every addition of its double
for n in (8193, 40000, 300001):
    x = tesmo.ones(n, dtype=tesmo.int64)
    x[0] = 2**60
    out.append(repr(x.sum().item()))
# which element wins beside a NaN is the implementation's, but fixed
for npt, dtype in ((np.float32, tesmo.float32), (np.float64, tesmo.float64)):
    a = rng.standard_normal(300000).astype(npt)
    for nans in ([0], [5, 17], [299999], [123456], list(range(0, 300000, 9999))):
        b = a.copy()
        b[nans] = np.nan
        t = tesmo.tensor(b.tolist(), dtype=dtype)
        out += [repr(t.max().item()), repr(t.min().item())]
print("\n".join(out))
"""


# Floating sums, int64 sums beyond 2^53 and max/min beside NaNs all fold in
# blocks fixed by the element count, never by the team.
def test_same_results_for_any_number_of_threads(monkeypatch):
    outputs = outputs_under_threads(monkeypatch, THREAD_SCRIPT)
    assert outputs[0] == outputs[1] == outputs[2]


def test_sum_along_a_dimension_too_large_raises_memory_error():
    t = tesmo.zeros(2**40, 0, 2**40)
    with pytest.raises(MemoryError):
        t.sum(1)
    assert t.sum(0).shape == (0, 2**40)
    assert t.sum().item() == 0 and t.mean(0).shape == (0, 2**40)
    with pytest.raises(RuntimeError, match="^cannot perform max on empty tensor$"):
        t.max()
