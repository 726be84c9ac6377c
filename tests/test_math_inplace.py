"""In-place arithmetic and fills: the whole result first, then written through
the tensor's own strides in its own element type."""

import math

import numpy as np
import pytest
import tesmo as T

from elementwise_reference import TYPES, assert_same, from_numpy, promote, random_array, store


def tensor(data, dtype):
    return T.tensor(data, dtype=getattr(T, dtype))


def one_to_six():
    return tensor([[1, 2, 3], [4, 5, 6]], "float32")


def test_transposed_view_writes_into_source():
    x = one_to_six()
    view = x.t()
    assert view.add_(1.0) is view
    assert x.tolist() == [[2, 3, 4], [5, 6, 7]]
    x = one_to_six()
    x.t().mul_(x.t())
    assert x.tolist() == [[1, 4, 9], [16, 25, 36]]


@pytest.mark.parametrize("x, xdt, op, y, ydt, expected", [
    ([1, 2], "int32", "add_", [0.5, 0.5], "float32", [1, 2]),
    ([1], "float32", "add_", [0.1], "float64", [np.float32(1.1)]),
    ([False, True], "bool", "add_", [2, 0], "int32", [1, 1]),
    ([5], "int64", "add_", [0.5], "float32", [5]),
    ([7], "int64", "div_", [2], "float32", [3]),
    ([7, -7], "int32", "div_", [2, 2], "int32", [3, -3]),
    ([5.0], "float64", "sub_", [2.0], "float64", [3.0]),
    ([True, True], "bool", "mul_", [True, False], "bool", [1, 0]),
])
def test_tensor_forms_convert_to_own_type(x, xdt, op, y, ydt, expected):
    target = tensor(x, xdt)
    assert getattr(target, op)(tensor(y, ydt)) is target
    assert_same(target, expected, xdt)


@pytest.mark.parametrize("x, dtype, op, value, expected", [
    ([49], "int32", "div_", 49.0, [1]),
    ([1, -1], "int32", "add_", 0.5, [1, 0]),
    ([True, False], "bool", "sub_", 1.0, [0, 1]),
    ([3], "float32", "div_", 3.0, [1]),
    ([2.5], "float64", "mul_", -2.0, [-5.0]),
])
def test_scalar_forms(x, dtype, op, value, expected):
    target = tensor(x, dtype)
    assert getattr(target, op)(value) is target
    assert_same(target, expected, dtype)


def test_operand_sharing_storage_is_read_with_old_values():
    x = tensor([[1, 2], [3, 4]], "float64")
    x.add_(x)
    assert x.tolist() == [[2, 4], [6, 8]]
    x = tensor([[1, 2], [3, 4]], "float64")
    x.add_(x.t())
    assert x.tolist() == [[2, 5], [5, 8]]


@pytest.mark.parametrize("op", ["add_", "sub_", "mul_", "div_"])
def test_failure_leaves_target_unchanged(op):
    x = one_to_six()
    with pytest.raises(RuntimeError, match="^Shape mismatch$"):
        getattr(x, op)(T.ones([3, 2]))
    assert x.tolist() == [[1, 2, 3], [4, 5, 6]]


@pytest.mark.parametrize("dtype, value, expected", [
    ("int32", 2.7, 2), ("int32", -2.7, -2), ("bool", 0.5, 1), ("bool", 0.0, 0),
    ("float32", 0.1, float(np.float32(0.1))), ("float64", -0.5, -0.5), ("int64", 1e15, 1e15),
])
def test_fill_stores_by_element_type(dtype, value, expected):
    x = T.ones([2, 3], dtype=getattr(T, dtype))
    assert x.fill_(value) is x
    assert_same(x, [expected] * 6, dtype)
    assert x.zero_() is x
    assert_same(x, [0] * 6, dtype)


def test_fill_through_views_and_edge_shapes():
    x = one_to_six()
    x.t().fill_(7.0)
    assert x.tolist() == [[7, 7, 7], [7, 7, 7]]
    empty = T.ones([0, 4])
    assert empty.fill_(3.0).shape == (0, 4)
    scalar = T.ones([])
    scalar.fill_(4.5)
    assert scalar.tolist() == 4.5
    x = one_to_six()
    x.t().t().zero_().add_(2)
    assert x.tolist() == [[2, 2, 2], [2, 2, 2]]


def test_fill_accepts_nan_and_infinity():
    x = T.ones([2], dtype=T.float64)
    x.fill_(math.inf)
    assert x.tolist() == [math.inf, math.inf]
    T.ones([2], dtype=T.int32).fill_(math.nan)
    T.ones([2], dtype=T.int64).fill_(-math.inf)


@pytest.mark.parametrize("op, fn", [
    ("add_", np.add), ("sub_", np.subtract), ("mul_", np.multiply), ("div_", np.divide)])
@pytest.mark.parametrize("other", TYPES)
@pytest.mark.parametrize("target", TYPES)
def test_large_strided_target_matches_numpy(target, other, op, fn):
    side = 317  # 317 * 317 elements cross the parallel split
    a = random_array(target, side * side, seed=7).reshape(side, side)
    b = random_array(other, side * side, seed=8, nonzero=True).reshape(side, side)
    x = from_numpy(a, target)
    # Through the transposed view: x.T op= b, i.e. x op= b.T in x's layout.
    getattr(x.t(), op)(from_numpy(b, other))
    expected = store(store(fn(a.T, b), promote(target, other)), target).T
    assert_same(x, expected, target, [side, side])
