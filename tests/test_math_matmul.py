"""Matrix product: values to the bit, element types, shapes, errors, threads."""

import numpy as np
import pytest

import tesmo
from support import DTYPES as TYPES
from support_math import NP_TYPES, outputs_under_threads, to_numpy, to_tesmo

PROMOTION_ORDER = [tesmo.float64, tesmo.float32, tesmo.int64, tesmo.int32, tesmo.bool]


def promoted(a, b):
    return next(d for d in PROMOTION_ORDER if d in (a, b))


def store(values, dtype):
    """The store rule: float32 rounds, integers truncate, bool is != 0."""
    if dtype == tesmo.bool:
        return values != 0
    if dtype in (tesmo.int32, tesmo.int64):
        return np.trunc(values).astype(NP_TYPES[dtype])
    return values.astype(NP_TYPES[dtype])


def typed_reference(a, b):
    """The i-k-j loop of one floating type: C = B[k] * a + C, rounded per step."""
    c = np.zeros((a.shape[0], b.shape[1]), dtype=a.dtype)
    for k in range(a.shape[1]):
        c = b[k][None, :] * a[:, k][:, None] + c
    return c


def mixed_reference(a, b, dtype):
    """Every partial sum computed in double and stored by the result type."""
    a, b = a.astype(np.float64), b.astype(np.float64)
    c = store(np.zeros((a.shape[0], b.shape[1])), dtype)
    for k in range(a.shape[1]):
        c = store(b[k][None, :] * a[:, k][:, None] + c.astype(np.float64), dtype)
    return c


def random_operand(rng, shape, dtype):
    if dtype == tesmo.bool:
        return rng.random(shape) < 0.3
    if dtype in (tesmo.int32, tesmo.int64):
        return rng.integers(-50, 50, shape).astype(NP_TYPES[dtype])
    return rng.standard_normal(shape).astype(NP_TYPES[dtype])


def bits(array):
    return np.ascontiguousarray(array).view(np.uint8).tobytes()


def test_small_float32_product():
    a = tesmo.tensor([[1, 2, 3], [4, 5, 6]])
    b = tesmo.tensor([[7, 8], [9, 10], [11, 12]])
    c = a.matmul(b)
    assert c.dtype == tesmo.float32 and c.shape == (2, 2)
    assert c.tolist() == [[58.0, 64.0], [139.0, 154.0]]


@pytest.mark.parametrize(
    "m,k,n",
    [(1, 1, 1), (2, 3, 2), (7, 13, 17), (5, 300, 9), (37, 260, 45), (130, 5, 260), (100, 300, 200),
     (6, 517, 33), (250, 64, 3)],
)
@pytest.mark.parametrize("dtype", [tesmo.float32, tesmo.float64])
def test_floating_product_has_the_bits_of_the_ikj_loop(m, k, n, dtype):
    rng = np.random.default_rng(m * 1000 + k * 10 + n)
    a = random_operand(rng, (m, k), dtype)
    b = random_operand(rng, (k, n), dtype)
    c = to_tesmo(a, dtype).matmul(to_tesmo(b, dtype))
    assert c.dtype == dtype and c.shape == (m, n)
    assert bits(to_numpy(c)) == bits(typed_reference(a, b))


def test_float32_product_is_neither_fused_nor_reordered():
    # Long sums of products with many cancellations: a fused multiply-add or
    # another order of k changes the float32 result.
    rng = np.random.default_rng(7)
    m, k, n = 24, 700, 40
    a = (rng.standard_normal((m, k)) * 1e3).astype(np.float32)
    b = (rng.standard_normal((k, n)) * 1e-3 + 1).astype(np.float32)
    expected = typed_reference(a, b)

    fused = np.zeros((m, n), dtype=np.float32)
    for p in range(k):
        exact = b[p][None, :].astype(np.float64) * a[:, p][:, None].astype(np.float64)
        fused = (exact + fused.astype(np.float64)).astype(np.float32)
    reversed_order = typed_reference(a[:, ::-1], b[::-1])
    assert (fused != expected).sum() > m * n // 4
    assert (reversed_order != expected).sum() > m * n // 4

    got = to_numpy(to_tesmo(a, tesmo.float32) @ to_tesmo(b, tesmo.float32))
    assert bits(got) == bits(expected)


def test_float64_product_is_not_fused():
    # (1 + e)(1 - e) = 1 - e^2 exactly; rounded separately the product is 1
    # and the sum is 0, a fused one keeps -e^2.
    e = 2.0**-30
    a = tesmo.tensor([[1 + e, -1.0]], dtype=tesmo.float64)
    b = tesmo.tensor([[1 - e], [1.0]], dtype=tesmo.float64)
    assert (a @ b).tolist() == [[0.0]]


def test_result_starts_from_zero():
    # 0 + (-0.0) is +0.0: a sum that starts from the first product keeps -0.0.
    a = tesmo.tensor([[-1.0]])
    b = tesmo.tensor([[0.0]])
    assert str(np.float32((a @ b).tolist()[0][0])) == "0.0"
    assert np.copysign(1.0, (a @ b).tolist()[0][0]) == 1.0


@pytest.mark.parametrize("left", TYPES)
@pytest.mark.parametrize("right", TYPES)
def test_every_pair_of_types(left, right):
    rng = np.random.default_rng(TYPES.index(left) * 5 + TYPES.index(right))
    a = random_operand(rng, (9, 21), left)
    b = random_operand(rng, (21, 14), right)
    c = to_tesmo(a, left) @ to_tesmo(b, right)
    result_type = promoted(left, right)
    assert c.dtype == result_type and c.shape == (9, 14)
    if left == right and left in (tesmo.float32, tesmo.float64):
        expected = typed_reference(a, b)
    else:
        expected = mixed_reference(a, b, result_type)
    assert bits(to_numpy(c)) == bits(expected)


def test_mixed_float32_result_rounds_every_partial_sum():
    # float32 x int32: each partial sum is formed in double and rounded once to
    # float32, which differs from the float32 loop over converted operands.
    a = np.array([[3484.15673828125, 166975.6875]], dtype=np.float32)
    b = np.array([[308], [41]], dtype=np.int32)
    c = to_tesmo(a, tesmo.float32) @ to_tesmo(b, tesmo.int32)
    assert c.dtype == tesmo.float32
    assert c.tolist() == [[7919123.5]]
    assert typed_reference(a, b.astype(np.float32)).tolist() == [[7919123.0]]


def test_integer_and_bool_products():
    a = tesmo.tensor([[1, 2], [3, 4]], dtype=tesmo.int32)
    assert (a @ a).dtype == tesmo.int32 and (a @ a).tolist() == [[7, 10], [15, 22]]
    f = tesmo.tensor([[0.5], [0.25]], dtype=tesmo.float64)
    assert (a @ f).dtype == tesmo.float64 and (a @ f).tolist() == [[1.0], [2.5]]
    x = tesmo.tensor([[1.5, 2.5]]) @ tesmo.tensor([[2], [2]], dtype=tesmo.int64)
    assert x.dtype == tesmo.float32 and x.tolist() == [[8.0]]
    p = tesmo.tensor([[True, False], [False, False]], dtype=tesmo.bool)
    q = tesmo.tensor([[True, True], [True, False]], dtype=tesmo.bool)
    assert (p @ q).dtype == tesmo.bool and (p @ q).tolist() == [[1.0, 1.0], [0.0, 0.0]]


@pytest.mark.parametrize("dtype", TYPES)
def test_strided_operands_read_in_logical_order(dtype):
    rng = np.random.default_rng(3)
    a = random_operand(rng, (40, 30), dtype)
    b = random_operand(rng, (20, 40), dtype)
    ta, tb = to_tesmo(a, dtype), to_tesmo(b, dtype)
    assert not ta.t().is_contiguous
    strided = ta.t() @ tb.t()
    copied = ta.t().contiguous() @ tb.t().contiguous()
    assert strided.shape == (30, 20)
    assert bits(to_numpy(strided)) == bits(to_numpy(copied))


@pytest.mark.parametrize(
    "a_shape,b_shape,c_shape",
    [((2, 0), (0, 3), (2, 3)), ((2, 3), (3, 0), (2, 0)), ((0, 3), (3, 2), (0, 2)), ((0, 0), (0, 0), (0, 0))],
)
@pytest.mark.parametrize("dtype", [tesmo.float32, tesmo.int32])
def test_empty_operands(a_shape, b_shape, c_shape, dtype):
    c = tesmo.zeros(*a_shape, dtype=dtype) @ tesmo.ones(*b_shape, dtype=dtype)
    assert c.shape == c_shape and c.dtype == dtype
    assert to_numpy(c).tolist() == np.zeros(c_shape).tolist()


@pytest.mark.parametrize(
    "a_shape,b_shape,message",
    [
        ((3,), (3, 2), "matmul expects 2D tensors"),
        ((2, 3), (3,), "matmul expects 2D tensors"),
        ((2, 2, 2), (2, 2), "matmul expects 2D tensors"),
        ((), (1, 1), "matmul expects 2D tensors"),
        ((2, 3), (2, 3), "Matrix inner dimensions must match"),
        ((2, 0), (1, 0), "Matrix inner dimensions must match"),
        # The number of dimensions is checked before the inner sizes.
        ((4,), (2, 3), "matmul expects 2D tensors"),
    ],
)
def test_shape_errors(a_shape, b_shape, message):
    a, b = tesmo.ones(*a_shape), tesmo.ones(*b_shape)
    with pytest.raises(RuntimeError, match=f"^{message}$"):
        a.matmul(b)
    with pytest.raises(RuntimeError, match=f"^{message}$"):
        a @ b


def test_python_forms():
    t = tesmo.tensor([[1.0, 2.0], [3.0, 4.0]])
    u = tesmo.tensor([[0.5], [2.0]])
    expected = [[4.5], [9.5]]
    assert (t @ u).tolist() == expected
    assert t.matmul(u).tolist() == expected
    assert t.matmul(other=u).tolist() == expected
    assert t.__matmul__(other=u).tolist() == expected
    a = t
    t @= u
    assert t is not a and t.tolist() == expected
    assert a.tolist() == [[1.0, 2.0], [3.0, 4.0]]


@pytest.mark.parametrize(
    "call",
    [
        lambda t: [[1.0]] @ t,
        lambda t: t @ [[1.0]],
        lambda t: t @ 2,
        lambda t: t.matmul(None),
        lambda t: t.matmul(),
        lambda t: t.matmul(t, t),
        lambda t: t.matmul(x=t),
        lambda t: t.__matmul__(),
        lambda t: t @ np.ones((2, 2)),
    ],
)
def test_bad_arguments_raise_type_error(call):
    with pytest.raises(TypeError):
        call(tesmo.ones(2, 2))


THREAD_SCRIPT = r"""
import numpy as np, tesmo
rng = np.random.default_rng(11)
out = []
for dtype, npt in ((tesmo.float32, np.float32), (tesmo.float64, np.float64), (tesmo.int32, np.int32)):
    for m, k, n in ((300, 270, 130), (37, 1000, 61)):
        a = tesmo.tensor((rng.standard_normal((m, k)) * 10).astype(npt).tolist(), dtype=dtype)
        b = tesmo.tensor((rng.standard_normal((k, n)) * 10).astype(npt).tolist(), dtype=dtype)
        out.append(np.array((a @ b).tolist()).tobytes().hex())
a = tesmo.tensor(rng.standard_normal((200, 90)).tolist(), dtype=tesmo.float32)
b = tesmo.tensor(rng.integers(-9, 9, (90, 300)).tolist(), dtype=tesmo.int64)
out.append(np.array((a @ b).tolist()).tobytes().hex())
print("\n".join(out))
"""


def test_same_bits_for_any_number_of_threads(monkeypatch):
    outputs = outputs_under_threads(monkeypatch, THREAD_SCRIPT)
    assert outputs[0] == outputs[1] == outputs[2]


@pytest.mark.parametrize("a_shape,b_shape", [((2**40, 0), (0, 2**40)), ((2**21, 0), (0, 2**21))])
def test_result_too_large_raises_memory_error(a_shape, b_shape):
    a, b = tesmo.zeros(*a_shape), tesmo.zeros(*b_shape)
    with pytest.raises(MemoryError):
        a @ b
    assert (b @ a).shape == (0, 0)
