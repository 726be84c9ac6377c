"""Comparisons of a tensor with a scalar and of two tensors: 1 and 0 stored in
the operand's (or promoted) type, decided between doubles."""

import numpy as np
import pytest
import tesmo as T

from elementwise_reference import (
    LARGE, TYPES, assert_same, from_numpy, promote, random_array, values)

RELATIONS = {
    "eq": np.equal, "ne": np.not_equal, "lt": np.less,
    "le": np.less_equal, "gt": np.greater, "ge": np.greater_equal,
}
F32_TENTH = float(np.float32(0.1))


def tensor(data, dtype):
    return T.tensor(data, dtype=getattr(T, dtype))


@pytest.mark.parametrize("data, dtype, op, value, expected", [
    ([1.0, 2.0, 3.0], "float32", "lt", 2.5, [1, 1, 0]),
    ([1, 2, 3], "int32", "eq", 2.5, [0, 0, 0]),
    ([1, 2, 3], "int32", "eq", 2.0, [0, 1, 0]),
    ([1, 2, 3], "int32", "le", 2.0, [1, 1, 0]),
    ([1, 2, 3], "int32", "lt", 2.5, [1, 1, 0]),
    ([True, False], "bool", "eq", 1.0, [1, 0]),
    ([True, False], "bool", "gt", 0.5, [1, 0]),
    ([True, False], "bool", "ge", 0.0, [1, 1]),
    ([0.1], "float32", "eq", 0.1, [0]),
    ([0.1], "float32", "gt", 0.1, [1]),
    ([2**53 + 1], "int64", "eq", 2.0**53, [1]),
    ([-0.0], "float64", "eq", 0.0, [1]),
    ([float("inf")], "float32", "gt", 1e300, [1]),
    ([3.4e38], "float32", "lt", 1e300, [1]),
    ([2**31 - 1], "int32", "lt", 2147483647.5, [1]),
    ([5, 6], "int64", "ne", 5.0, [0, 1]),
])
def test_scalar_comparisons(data, dtype, op, value, expected):
    assert_same(getattr(tensor(data, dtype), op)(value), expected, dtype, [len(data)])


@pytest.mark.parametrize("a, adt, b, bdt, op, expected, rdt", [
    ([0.1], "float32", [0.1], "float64", "eq", [0], "float64"),
    ([0.1], "float32", [0.1], "float64", "gt", [1], "float64"),
    ([2**53 + 1], "int64", [2**53], "int64", "eq", [1], "int64"),
    ([2**53 + 1], "int64", [2**53], "int64", "ne", [0], "int64"),
    ([2**53 + 1], "int64", [2**53], "int64", "lt", [0], "int64"),
    ([1, 2, 3], "int32", [1.0, 2.5, 3.0], "float32", "eq", [1, 0, 1], "float32"),
    ([True, False], "bool", [1, 1], "int32", "lt", [0, 1], "int32"),
    ([2**24 + 1, 2**24], "int64", [2**24, 2**24], "float32", "eq", [0, 1], "float32"),
    ([True, False, True], "bool", [True, True, False], "bool", "gt", [0, 0, 1], "bool"),
    ([-5, 7], "int32", [-6, 7], "int32", "ge", [1, 1], "int32"),
    ([1.5, -1.5], "float32", [1.5, 1.5], "float32", "le", [1, 1], "float32"),
])
def test_tensor_comparisons(a, adt, b, bdt, op, expected, rdt):
    assert_same(getattr(tensor(a, adt), op)(tensor(b, bdt)), expected, rdt)


@pytest.mark.parametrize("op", list(RELATIONS))
def test_shape_mismatch(op):
    for a, b in (((3,), (1, 3)), ((), (1,)), ((2, 0), (0, 2))):
        with pytest.raises(RuntimeError, match="^Shape mismatch$"):
            getattr(T.ones(list(a)), op)(T.ones(list(b)))


@pytest.mark.parametrize("op", list(RELATIONS))
@pytest.mark.parametrize("dtype", TYPES)
def test_empty_and_zero_dimensional(op, dtype):
    kind = getattr(T, dtype)
    empty = getattr(T.ones([2, 0], dtype=kind), op)(T.ones([2, 0], dtype=kind))
    assert empty.shape == (2, 0) and empty.dtype == kind and empty.numel() == 0
    scalar = getattr(T.ones([], dtype=kind), op)(1.0)
    assert scalar.shape == () and scalar.numel() == 1


def test_transposed_operand_compared_in_logical_order():
    x = tensor([[1, 2, 3], [4, 5, 6]], "float32")
    r = x.t().gt(2.5)
    assert r.shape == (3, 2) and r.is_contiguous
    assert_same(r, [0, 1, 0, 1, 1, 1], "float32")
    assert x.tolist() == [[1, 2, 3], [4, 5, 6]]


def test_nan_compares_without_trap():
    r = tensor([float("nan")], "float64").eq(tensor([float("nan")], "float64"))
    assert r.tolist()[0] in (0.0, 1.0)


_CACHE = {}


def _random(dtype, seed):
    if (dtype, seed) not in _CACHE:
        # A narrow range so that equal pairs are common.
        data = random_array(dtype, LARGE, seed=seed + 10 * TYPES.index(dtype), low=-4, high=4)
        _CACHE[dtype, seed] = (data, from_numpy(data, dtype))
    return _CACHE[dtype, seed]


@pytest.mark.parametrize("op", list(RELATIONS))
@pytest.mark.parametrize("b", TYPES)
@pytest.mark.parametrize("a", TYPES)
def test_every_type_pair_matches_numpy(a, b, op):
    x_data, x = _random(a, 1)
    y_data, y = _random(b, 2)
    expected = RELATIONS[op](x_data, y_data)
    assert_same(getattr(x, op)(y), expected, promote(a, b), [LARGE])


@pytest.mark.parametrize("value", [0.0, 1.0, -2.5, 0.1, 3.0])
@pytest.mark.parametrize("op", list(RELATIONS))
@pytest.mark.parametrize("dtype", TYPES)
def test_scalar_matches_numpy(dtype, op, value):
    x_data, x = _random(dtype, 1)
    assert_same(getattr(x, op)(value), RELATIONS[op](x_data, value), dtype, [LARGE])
