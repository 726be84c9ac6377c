"""Unary math, powers and clamping: computed in double, stored by the
element type; exp, log and pow match the C math library per element."""

import math

import numpy as np
import pytest
import tesmo as T

from elementwise_reference import (
    LARGE, LIBM, TYPES, assert_same, from_numpy, promote, random_array, store, values)


def tensor(data, dtype):
    return T.tensor(data, dtype=getattr(T, dtype))


@pytest.mark.parametrize("data, dtype, compute, expected", [
    ([10, 2, 0], "int32", lambda x: x.sqrt(), [3, 1, 0]),
    ([1], "int32", lambda x: x.exp(), [2]),
    ([10], "int32", lambda x: x.log(), [2]),
    ([0], "int32", lambda x: x.neg(), [0]),
    ([-3, 4], "int64", lambda x: x.abs(), [3, 4]),
    ([-2, 0.5, 3], "float32", lambda x: x.clamp(0, 1), [0, 0.5, 1]),
    ([-2, 0.5, 3], "float64", lambda x: x.clamp(1, 0), [1, 1, 1]),
    ([1, 5, 9], "int32", lambda x: x.clamp(2.5, 7.9), [2, 5, 7]),
    ([2], "int32", lambda x: x.pow(-1.0), [0]),
    ([2, 3], "int32", lambda x: x.pow(0.5), [1, 1]),
    ([4], "float32", lambda x: x.pow(0.5), [2]),
    ([2.0], "float32", lambda x: x.sqrt(), [np.float32(math.sqrt(2.0))]),
    ([True, False], "bool", lambda x: x.sqrt(), [1, 0]),
    ([True, False], "bool", lambda x: x.abs(), [1, 0]),
    ([True, False], "bool", lambda x: x.neg(), [1, 0]),
    ([True, False], "bool", lambda x: x.exp(), [1, 1]),
    ([True, False], "bool", lambda x: x.log(), [0, 1]),
    ([True, False], "bool", lambda x: x.pow(0.0), [1, 1]),
    ([True, False], "bool", lambda x: x.pow(2.0), [1, 0]),
    ([True, False], "bool", lambda x: x.clamp(0.5, 2.0), [1, 1]),
    ([0.0], "float64", lambda x: x.log(), [-math.inf]),
    ([-1.0], "float64", lambda x: x.sqrt(), [math.nan]),
    ([1000.0], "float32", lambda x: x.exp(), [math.inf]),
])
def test_unary_values(data, dtype, compute, expected):
    assert_same(compute(tensor(data, dtype)), expected, dtype, [len(data)])


@pytest.mark.parametrize("compute, sign", [
    (lambda: tensor([0.0], "float64").neg(), True),
    (lambda: tensor([-0.0], "float64").abs(), False),
    (lambda: tensor([0.0], "float32").neg(), True),
    (lambda: tensor([-0.0], "float32").abs(), False),
])
def test_sign_bit(compute, sign):
    assert math.copysign(1.0, compute().tolist()[0]) == (-1.0 if sign else 1.0)


@pytest.mark.parametrize("a, adt, b, bdt, expected, rdt", [
    ([2, 3], "int32", [3, 2], "int32", [8, 9], "int32"),
    ([2], "int32", [0.5], "float32", [np.float32(math.sqrt(2))], "float32"),
    ([2.0], "float64", [3], "int64", [8.0], "float64"),
    ([True, True, False, False], "bool", [True, False, True, False], "bool", [1, 1, 0, 1], "bool"),
    ([4.0], "float32", [-0.5], "float32", [0.5], "float32"),
])
def test_pow_of_two_tensors(a, adt, b, bdt, expected, rdt):
    assert_same(tensor(a, adt).pow(tensor(b, bdt)), expected, rdt)


@pytest.mark.parametrize("a, b", [((2,), (2, 1)), ((), (1,)), ((3,), (2,))])
def test_pow_shape_mismatch(a, b):
    with pytest.raises(RuntimeError, match="^Shape mismatch$"):
        T.ones(list(a)).pow(T.ones(list(b)))


UNARY = {
    "sqrt": lambda x: x.sqrt(), "exp": lambda x: x.exp(), "log": lambda x: x.log(),
    "abs": lambda x: x.abs(), "neg": lambda x: x.neg(), "clamp": lambda x: x.clamp(-1, 2),
    "clamp_reversed": lambda x: x.clamp(3, -3), "pow": lambda x: x.pow(2.0),
}


@pytest.mark.parametrize("name", list(UNARY))
@pytest.mark.parametrize("dtype", TYPES)
@pytest.mark.parametrize("shape", [[0], [3, 0], []])
def test_empty_and_zero_dimensional(name, dtype, shape):
    x = T.ones(shape, dtype=getattr(T, dtype))
    r = UNARY[name](x)
    assert r.shape == tuple(shape) and r.dtype == x.dtype and r.numel() == x.numel()


@pytest.mark.parametrize("name", list(UNARY))
def test_strided_operand_in_logical_order(name):
    x = tensor([[1.5, 2.0, 3.0], [4.0, 0.25, 6.0]], "float64")
    assert UNARY[name](x.t()).tolist() == UNARY[name](x.t().contiguous()).tolist()
    assert x.tolist() == [[1.5, 2.0, 3.0], [4.0, 0.25, 6.0]]


def test_clamp_defaults_keep_values():
    x = tensor([-1e300, 5.0, 1e300, 0.0], "float64")
    assert x.clamp().tolist() == x.tolist()
    y = tensor([-3, 0, 7], "int32")
    assert y.clamp(0).tolist() == [0, 0, 7]
    assert y.clamp(max=1).tolist() == [-3, 0, 1]
    assert y.clamp(min=0, max=1).tolist() == y.clamp(0, 1).tolist() == [0, 0, 1]


# Agreement with NumPy and the math library on random data.

def _reference(name, data):
    with np.errstate(all="ignore"):
        if name in ("exp", "log"):
            return LIBM[name](data).astype(np.float64)
        if name == "sqrt":
            return np.sqrt(data)
        if name == "abs":
            return np.abs(data)
        if name == "neg":
            return -data
        if name == "clamp":
            return np.where(data < 2.0, data, 2.0).clip(-1.0, None)
        if name == "clamp_reversed":
            return np.full_like(data, 3.0)
        return LIBM["pow"](data, 2.0).astype(np.float64)


@pytest.mark.parametrize("name", list(UNARY))
@pytest.mark.parametrize("dtype", TYPES)
def test_unary_matches_reference(dtype, name):
    # Positive data keeps integer results defined (no NaN for sqrt or log).
    low = 0 if name in ("sqrt", "log") and dtype in ("int32", "int64") else -20
    data = random_array(dtype, LARGE, seed=3, low=low, high=20)
    if name == "log" and dtype in ("int32", "int64"):
        data[data == 0] = 1
    x = from_numpy(data, dtype)
    assert_same(UNARY[name](x), store(_reference(name, data), dtype), dtype, [LARGE])


@pytest.mark.parametrize("exponent", [0.0, 1.0, 0.5, -1.0, 2.5, 3.0])
@pytest.mark.parametrize("dtype", ["float32", "float64", "int32"])
def test_pow_scalar_matches_library(dtype, exponent):
    data = random_array(dtype, LARGE, seed=4, low=1, high=9)
    expected = LIBM["pow"](data, exponent).astype(np.float64)
    assert_same(from_numpy(data, dtype).pow(exponent), store(expected, dtype), dtype)


@pytest.mark.parametrize("b", TYPES)
@pytest.mark.parametrize("a", TYPES)
def test_pow_every_type_pair_matches_library(a, b):
    base = random_array(a, LARGE, seed=5, low=1, high=6)
    # A false base with a negative exponent is infinite: no defined integer.
    exponent = random_array(b, LARGE, seed=6, low=0 if a == "bool" else -2, high=4)
    with np.errstate(all="ignore"):
        expected = store(LIBM["pow"](base, exponent).astype(np.float64), promote(a, b))
    result = from_numpy(base, a).pow(from_numpy(exponent, b))
    assert_same(result, expected, promote(a, b), [LARGE])
    assert values(result).shape == (LARGE,)
