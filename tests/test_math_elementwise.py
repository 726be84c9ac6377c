"""Arithmetic of a tensor with a scalar and of two tensors: values, element
types, layouts, errors, and agreement with NumPy on every pair of types."""

import math
import os
import subprocess
import sys

import numpy as np
import pytest
import tesmo

from elementwise_reference import (
    LARGE, TYPES, assert_same, from_numpy, promote, random_array, store, values)
from support_math import outputs_under_threads

T = tesmo
BIG = 2**53 + 1

SCALAR_OPS = {
    "add": lambda x, v: x + v,
    "sub": lambda x, v: x - v,
    "mul": lambda x, v: x * v,
    "div": lambda x, v: x / v,
}


@pytest.mark.parametrize("data, dtype, op, value, expected", [
    ([1, -1], "int32", "add", 0.5, [1, 0]),
    ([7, -7], "int32", "div", 2, [3, -3]),
    ([5], "int32", "sub", 0.5, [4]),
    ([49], "int32", "div", 49, [1]),
    ([49, 49, 49], "float64", "div", 49, [1.0, 1.0, 1.0]),
    ([3], "float32", "div", 3, [1.0]),
    ([1], "float32", "div", 3, [np.float32(1 / 3)]),
    ([BIG], "int64", "add", 0, [2.0**53]),
    ([True, False], "bool", "add", 0.5, [1, 1]),
    ([True, False], "bool", "sub", 1, [0, 1]),
    ([True, False], "bool", "mul", 0, [0, 0]),
    ([True, False], "bool", "div", 2, [1, 0]),
    ([True, False], "bool", "add", -1, [0, 1]),
    ([2.5, -2.5], "float64", "mul", -2, [-5.0, 5.0]),
])
def test_scalar_arithmetic(data, dtype, op, value, expected):
    x = T.tensor(data, dtype=getattr(T, dtype))
    assert_same(getattr(x, op)(float(value)), expected, dtype, [len(data)])


@pytest.mark.parametrize("dtype", ["int32", "bool", "int64"])
def test_integer_division_by_zero_completes(dtype):
    x = T.tensor([1, 0], dtype=getattr(T, dtype))
    assert x.div(0.0).shape == (2,)
    assert x.div(T.zeros(2, dtype=getattr(T, dtype))).dtype == getattr(T, dtype)


def test_float_division_by_zero_is_ieee():
    r = T.tensor([1.0, -1.0, 0.0], dtype=T.float64).div(0.0).tolist()
    assert r[0] == math.inf and r[1] == -math.inf and math.isnan(r[2])


@pytest.mark.parametrize("shape", [(), (0, 3), (2, 0), (1,), (1, 1, 1)])
@pytest.mark.parametrize("op", ["add", "sub", "mul", "div"])
def test_shapes_without_or_with_no_elements(shape, op):
    x = T.full(list(shape), 6.0, dtype=T.int32)
    for result in (getattr(x, op)(2.0), getattr(x, op)(T.full(list(shape), 3.0, dtype=T.float32))):
        assert result.shape == shape
        assert result.numel() == math.prod(shape)
        assert result.is_contiguous


def test_zero_dimensional_result_value():
    x = T.tensor(5.0, dtype=T.float64)
    assert x.add(1.0).tolist() == 6.0
    assert x.mul(x).tolist() == 25.0


def _one_to_six():
    return T.tensor([[1, 2, 3], [4, 5, 6]], dtype=T.float32)


@pytest.mark.parametrize("compute, expected", [
    (lambda x: x.t().add(0.0), [[1, 4], [2, 5], [3, 6]]),
    (lambda x: x.t().sub(1.0), [[0, 3], [1, 4], [2, 5]]),
    (lambda x: x.t().add(x.t()), [[2, 8], [4, 10], [6, 12]]),
    (lambda x: x.t().mul(x.t().contiguous()), [[1, 16], [4, 25], [9, 36]]),
])
def test_transposed_operands_read_in_logical_order(compute, expected):
    x = _one_to_six()
    result = compute(x)
    assert result.shape == (3, 2) and result.stride() == (2, 1) and result.is_contiguous
    assert_same(result, np.ravel(expected), "float32")
    assert x.tolist() == [[1, 2, 3], [4, 5, 6]]


@pytest.mark.parametrize("a, b", [
    ((2, 3), (3, 2)), ((), (1,)), ((3,), (1, 3)), ((2, 0), (0, 2)), ((4,), (5,)),
])
@pytest.mark.parametrize("op", ["add", "sub", "mul", "div"])
def test_shape_mismatch(a, b, op):
    x, y = T.ones(list(a)), T.ones(list(b))
    with pytest.raises(RuntimeError, match="^Shape mismatch$"):
        getattr(x, op)(y)


def test_matching_zero_dimensional_and_empty_shapes():
    assert T.ones([]).add(T.ones([])).shape == ()
    assert T.ones([0]).add(T.ones([0])).shape == (0,)


@pytest.mark.parametrize("a, adt, b, bdt, op, expected, rdt", [
    ([1, 2], "float32", [0.5, 0.25], "float32", "add", [1.5, 2.25], "float32"),
    ([1], "float32", [3], "float32", "div", [np.float32(1 / 3)], "float32"),
    ([6], "float32", [3], "float32", "div", [2], "float32"),
    ([7, -7], "int32", [2, 2], "int32", "div", [3, -3], "int32"),
    ([7], "int32", [2], "float32", "div", [3.5], "float32"),
    ([True, True, False, False], "bool", [True, False, True, False], "bool", "add", [1, 1, 1, 0], "bool"),
    ([True, True, False, False], "bool", [True, False, True, False], "bool", "sub", [0, 1, 1, 0], "bool"),
    ([True, True, False, False], "bool", [True, False, True, False], "bool", "mul", [1, 0, 0, 0], "bool"),
    ([True, False], "bool", [True, True], "bool", "div", [1, 0], "bool"),
    ([True, False], "bool", [1, 1], "int32", "add", [2, 1], "int32"),
    ([BIG], "int64", [0], "int64", "add", [2.0**53], "int64"),
    ([BIG], "int64", [0], "int32", "add", [2.0**53], "int64"),
    ([3], "int64", [0.5], "float32", "add", [3.5], "float32"),
    ([0.1], "float32", [0.0], "float64", "add", [float(np.float32(0.1))], "float64"),
    ([5], "float64", [2], "float64", "sub", [3], "float64"),
    ([2**31 - 1], "int32", [2**31 - 1], "int32", "sub", [0], "int32"),
])
def test_tensor_arithmetic(a, adt, b, bdt, op, expected, rdt):
    x, y = T.tensor(a, dtype=getattr(T, adt)), T.tensor(b, dtype=getattr(T, bdt))
    assert_same(getattr(x, op)(y), expected, rdt)


@pytest.mark.parametrize("a, b, expected", [
    ("bool", "int32", "int32"), ("int64", "float32", "float32"), ("int32", "int64", "int64"),
    ("bool", "bool", "bool"), ("float32", "float64", "float64"), ("int32", "float32", "float32"),
    ("bool", "float64", "float64"), ("bool", "int64", "int64"),
])
def test_promotion_is_symmetric(a, b, expected):
    x, y = T.ones([2], dtype=getattr(T, a)), T.ones([2], dtype=getattr(T, b))
    assert x.add(y).dtype == getattr(T, expected)
    assert y.mul(x).dtype == getattr(T, expected)


def test_results_are_fresh_and_operands_unchanged():
    x = T.tensor([[1.0, 2.0], [3.0, 4.0]], dtype=T.float64)
    view = x.t()
    for result in (view.add(1.0), view.add(view), x.add(x)):
        result.fill_(0.0)
    assert x.tolist() == [[1.0, 2.0], [3.0, 4.0]]


def test_contiguous_operand_is_read_in_place_and_result_not_shared():
    x = T.tensor([1.0, 2.0], dtype=T.float32)
    y = x.add(0.0)
    x.fill_(9.0)
    assert y.tolist() == [1.0, 2.0]


# Agreement with NumPy on random data crossing the parallel split.

_CACHE = {}
ROLES = ("left", "right", "divisor")


def _random(dtype, role):
    key = (dtype, role)
    if key not in _CACHE:
        seed = 10 * TYPES.index(dtype) + ROLES.index(role)
        data = random_array(dtype, LARGE, seed=seed, nonzero=role == "divisor")
        _CACHE[key] = (data, from_numpy(data, dtype))
    return _CACHE[key]


NUMPY_OPS = {
    "add": np.add, "sub": np.subtract, "mul": np.multiply, "div": np.divide,
}


@pytest.mark.parametrize("op", list(NUMPY_OPS))
@pytest.mark.parametrize("b", TYPES)
@pytest.mark.parametrize("a", TYPES)
def test_every_type_pair_matches_numpy(a, b, op):
    x_data, x = _random(a, "left")
    y_data, y = _random(b, "divisor" if op == "div" else "right")
    with np.errstate(divide="ignore", invalid="ignore"):
        expected = store(NUMPY_OPS[op](x_data, y_data), promote(a, b))
    assert_same(getattr(x, op)(y), expected, promote(a, b), [LARGE])


@pytest.mark.parametrize("value", [0.5, -2.25, 3.0, 1e-3])
@pytest.mark.parametrize("op", list(SCALAR_OPS))
@pytest.mark.parametrize("dtype", TYPES)
def test_scalar_ops_match_numpy(dtype, op, value):
    x_data, x = _random(dtype, "left")
    expected = store(SCALAR_OPS[op](x_data, value), dtype)
    assert_same(getattr(x, op)(value), expected, dtype, [LARGE])


# float32 with a scalar that is itself a float32 value computes in single
# precision: it must store exactly what the double computation, rounded once,
# stores, through overflow, underflow, ties, signed zeros and infinities.
F32_EDGES = np.array([1.0, -1.0, 0.0, -0.0, 3.4e38, -3.4e38, 1e-38, 1.4e-45, 2.0**-126, 16777215.0,
                      16777216.0, 0.1, 1 / 3, 1.5, 7.0, math.inf, -math.inf], dtype=np.float32)
F32_SCALARS = [1.0, -1.0, 0.0, -0.0, 2.0, 0.5, 3.0, 2.0**-24, 2.0**-126, 2.0**100, 3.4e38,
               float(np.float32(0.1)), 0.1, math.inf, -math.inf, math.nan]
RELATIONS = {"eq": np.equal, "ne": np.not_equal, "lt": np.less, "le": np.less_equal,
             "gt": np.greater, "ge": np.greater_equal}


def _f32_bits(values):
    values = np.asarray(values, dtype=np.float32)
    return np.where(np.isnan(values), np.float32(np.nan), values).view(np.uint32)


@pytest.mark.parametrize("value", F32_SCALARS)
def test_float32_with_scalar_rounds_once(value):
    x = from_numpy(F32_EDGES, "float32")
    wide = F32_EDGES.astype(np.float64)
    with np.errstate(all="ignore"):
        for op, fn in SCALAR_OPS.items():
            expected = fn(wide, value).astype(np.float32)
            np.testing.assert_array_equal(_f32_bits(getattr(x, op)(value).tolist()),
                                          _f32_bits(expected), err_msg=op)
        for op, fn in RELATIONS.items():
            assert values(getattr(x, op)(value)).tolist() == fn(wide, value).astype(float).tolist()


def test_strided_large_operands_match_numpy():
    data = _random("float32", "left")[0][: 316 * 316].reshape(316, 316)
    m = from_numpy(data, "float32")
    expected = store(data.T.astype(np.float64) + data, "float32")
    assert_same(m.t().add(m), expected.ravel(), "float32", [316, 316])
    assert_same(m.t().mul(2.5), store(data.T * 2.5, "float32").ravel(), "float32", [316, 316])


_THREAD_SCRIPT = r"""
import hashlib, sys
import numpy as np
sys.path.insert(0, sys.argv[1])
import tesmo as T
from elementwise_reference import LARGE, TYPES, from_numpy, random_array
digest = hashlib.sha256()
for i, a in enumerate(TYPES):
    x = from_numpy(random_array(a, LARGE, seed=i), a)
    results = [x.add(1.5), x.div(3.0), x.sqrt(), x.exp(), x.clamp(-3.5, 7.25), x.pow(1.5),
               x.lt(0.25), 2.0 - x, x.neg(), x.abs()]
    for j, b in enumerate(TYPES):
        y = from_numpy(random_array(b, LARGE, seed=10 + j, nonzero=True), b)
        results += [x.add(y), x.div(y), x.mul(y), x.ge(y), x.pow(y.clamp(-2, 2))]
        z = x.clone()
        z.t().sub_(y)
        results.append(z)
    for r in results:
        digest.update(np.asarray(r.tolist(), dtype=np.float64).tobytes())
print(digest.hexdigest())
"""


def test_results_do_not_depend_on_thread_count():
    here = os.path.dirname(os.path.abspath(__file__))
    digests = set()
    for threads in ("1", "3", "8"):
        env = dict(os.environ, OMP_NUM_THREADS=threads)
        out = subprocess.run([sys.executable, "-c", _THREAD_SCRIPT, here], env=env,
                             capture_output=True, text=True, check=True)
        digests.add(out.stdout.strip())
    assert len(digests) == 1


# Results of 8 MiB and more are streamed past the cache through a staging
# buffer: odd lengths leave unaligned heads and short tails in every slice.
STREAMED = {"float32": 2**21 + 13, "float64": 2**20 + 7, "int32": 2**21 + 5}


@pytest.mark.parametrize("dtype", list(STREAMED))
def test_streamed_results_match_numpy(dtype):
    n = STREAMED[dtype]
    x_data = random_array(dtype, n, seed=41)
    y_data = random_array(dtype, n, seed=42)
    x, y = from_numpy(x_data, dtype), from_numpy(y_data, dtype)
    assert_same(x.add(y), store(x_data + y_data, dtype), dtype, [n])
    assert_same(x.mul(1.5), store(x_data * 1.5, dtype), dtype, [n])
    assert_same(x.lt(y), store(x_data < y_data, dtype), dtype, [n])
    assert_same(x.ge(0.5), store(x_data >= 0.5, dtype), dtype, [n])
    assert_same(x.clamp(-3.5, 7.25), store(np.maximum(np.minimum(x_data, 7.25), -3.5), dtype),
                dtype, [n])
    # An operand starting inside its buffer is read from an unaligned address.
    tail = x.view([-1])[3:]
    assert_same(tail.add(2.0), store(x_data[3:] + 2.0, dtype), dtype, [n - 3])


_STREAMED_THREADS = r"""
import hashlib
import tesmo as T
x = T.arange(0, 2**21 + 13, dtype=T.float32).mul(0.37).sub(4e5)
y = x.clamp(-1e5, 1e5)
digest = hashlib.sha256()
for r in (x.add(y), x.lt(y), x.sqrt(), x.mul(1.5), x.eq(y)):
    digest.update(repr(r.tolist()).encode())
print(digest.hexdigest())
"""


def test_streamed_results_do_not_depend_on_thread_count(monkeypatch):
    assert len(set(outputs_under_threads(monkeypatch, _STREAMED_THREADS))) == 1
