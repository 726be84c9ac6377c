"""In-place arithmetic and fills: each element written through the tensor's own
strides in its own element type, with the values the out-of-place result
would give."""

import itertools
import math
import os

import numpy as np
import pytest
import tesmo as T

from elementwise_reference import (
    LARGE, TYPES, assert_same, from_numpy, promote, random_array, store)
from support_math import outputs_under_threads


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


# An update writes straight into the tensor unless an operand shares memory
# with it other than element for element. Either way it must store what the
# out-of-place result, assigned into the tensor by its own type, would give.

OPS = ("add_", "sub_", "mul_", "div_")


def two_step(x, op, other):
    """The out-of-place result in full, then assigned into a copy of x."""
    expected = x.clone()
    expected[:] = getattr(x, op.rstrip("_"))(other)
    return expected


def bits(t):
    return np.asarray(t.tolist(), dtype=np.float64).tobytes()


def assert_update_matches(x, op, other):
    expected = two_step(x, op, other)
    assert getattr(x, op)(other) is x
    assert x.dtype == expected.dtype and x.shape == expected.shape
    assert bits(x) == bits(expected)


_DATA = {}


def data(dtype, shape, seed):
    """A fresh copy of random elements, non-zero so that they can divide."""
    key = (dtype, shape, seed)
    if key not in _DATA:
        values = random_array(dtype, math.prod(shape), seed=seed, nonzero=True)
        _DATA[key] = from_numpy(values, dtype).view(list(shape))
    return _DATA[key].clone()


# Each layout: the base shape and view of self, then those of the operand,
# for a small size (one thread) and one above the parallel grain.
def _layouts(side, dims):
    a, b, c = dims
    square = (side, side)
    return {
        "row-major": (square, lambda t: t, square, lambda t: t),
        "t() of both": (square, lambda t: t.t(), square, lambda t: t.t()),
        "T self, row-major operand": (square, lambda t: t.T, square, lambda t: t),
        "row-major self, t() operand": (square, lambda t: t, square, lambda t: t.t()),
        "permute of both": (dims, lambda t: t.permute(2, 0, 1), dims, lambda t: t.permute(2, 0, 1)),
        "permute self, row-major operand": (dims, lambda t: t.permute(2, 0, 1), (c, a, b), lambda t: t),
        "view, t() and unsqueeze of self": (
            (side * side,), lambda t: t.view([side, side]).t().unsqueeze(0),
            (1, side, side), lambda t: t),
    }


LAYOUTS = {"small": _layouts(7, (2, 3, 5)), "large": _layouts(191, (23, 29, 61))}
# Every pair of element types on the layouts that take each way of walking
# the tensor (flat, flat with strided operands, through the strides); a few
# pairs (typed, mixed, narrowing) on the others.
FULL_LAYOUTS = ("row-major", "T self, row-major operand", "permute of both")
FEW_PAIRS = (("float32", "float32"), ("int32", "float64"), ("bool", "int64"), ("int64", "float32"))
LAYOUT_CASES = [(layout, target, other) for layout in LAYOUTS["large"]
                for target, other in (itertools.product(TYPES, TYPES)
                                      if layout in FULL_LAYOUTS else FEW_PAIRS)]


@pytest.mark.parametrize("layout, target, other", LAYOUT_CASES)
@pytest.mark.parametrize("size", list(LAYOUTS))
def test_update_stores_the_out_of_place_result_by_own_type(size, layout, target, other):
    self_shape, self_view, other_shape, other_view = LAYOUTS[size][layout]
    for op in OPS:
        x = self_view(data(target, self_shape, seed=1))
        assert_update_matches(x, op, other_view(data(other, other_shape, seed=2)))


@pytest.mark.parametrize("op", OPS)
@pytest.mark.parametrize("other", TYPES)
@pytest.mark.parametrize("target", TYPES)
def test_update_of_every_type_pair_matches_numpy(target, other, op):
    fn = {"add_": np.add, "sub_": np.subtract, "mul_": np.multiply, "div_": np.divide}[op]
    a = random_array(target, LARGE, seed=3)
    b = random_array(other, LARGE, seed=4, nonzero=True)
    x = from_numpy(a, target)
    getattr(x, op)(from_numpy(b, other))
    assert_same(x, store(store(fn(a, b), promote(target, other)), target), target, [LARGE])


@pytest.mark.parametrize("x, xdt, op, y, ydt, expected", [
    # Stored by the promoted type first: int64 truncates 0.5 to 0 before bool.
    ([True, True], "bool", "div_", [2, 1], "int64", [0, 1]),
    ([True, True], "bool", "div_", [2, 1], "int32", [0, 1]),
    # float32 rounds 2^24 + 1 to 2^24 before int32 and int64 take it.
    ([2**24 + 1], "int32", "add_", [0.0], "float32", [2**24]),
    ([2**24 + 1], "int64", "mul_", [1.0], "float32", [2**24]),
    # One rounding, from the double sum to float32.
    ([1.0], "float32", "add_", [2.0**-24 + 2.0**-50], "float64", [1.0 + 2.0**-23]),
])
def test_update_stores_by_promoted_type_then_own(x, xdt, op, y, ydt, expected):
    target = tensor(x, xdt)
    getattr(target, op)(tensor(y, ydt))
    assert_same(target, expected, xdt)


# Operands that share the tensor's memory: element for element (written
# straight through) or crossed (computed in full first).
ALIASES = {
    "itself": lambda x: (x, x),
    "t() of itself, both": lambda x: (x.t(), x.t()),
    "unsqueeze of itself, both": lambda x: (x.unsqueeze(0), x.unsqueeze(0)),
    "its t()": lambda x: (x, x.t()),
    "t() with itself": lambda x: (x.t(), x),
    "a view of itself": lambda x: (x.view([-1]).view(list(x.shape)), x),
    "T with a view of itself": lambda x: (x.T, x.view([-1]).view(list(x.shape))),
}


@pytest.mark.parametrize("dtype", TYPES)
@pytest.mark.parametrize("alias", list(ALIASES))
@pytest.mark.parametrize("side", [5, 191])
def test_operand_sharing_memory(side, alias, dtype):
    for op in OPS:
        target, other = ALIASES[alias](data(dtype, (side, side), seed=5))
        assert_update_matches(target, op, other)


def test_crossed_permutation_of_three_dimensions():
    for op in OPS:
        x = data("float32", (31, 31, 31), seed=6)
        assert_update_matches(x, op, x.permute(1, 2, 0))


SCALARS = (0.5, -2.25, 3.0, 1e-3, 2.0**-20, 1e300)


@pytest.mark.parametrize("op", OPS)
@pytest.mark.parametrize("dtype", TYPES)
@pytest.mark.parametrize("layout", FULL_LAYOUTS)
@pytest.mark.parametrize("size", list(LAYOUTS))
def test_scalar_update_stores_the_out_of_place_result(size, layout, dtype, op):
    self_shape, self_view = LAYOUTS[size][layout][:2]
    for value in SCALARS:
        assert_update_matches(self_view(data(dtype, self_shape, seed=7)), op, value)


@pytest.mark.parametrize("dtype", ["float32", "float64", "int32", "bool"])
def test_updates_of_streamed_size(dtype):
    # At least 8 MiB of results: the size out-of-place results stream at.
    n = 2**21 + 13
    a = random_array(dtype, n, seed=8)
    b = random_array("float64", n, seed=9)
    x = from_numpy(a, dtype)
    x.mul_(1.5)
    expected = store(a * 1.5, dtype)
    assert_same(x, expected, dtype, [n])
    x.add_(from_numpy(b, "float64"))
    expected = store(store(expected + b, "float64"), dtype)
    assert_same(x, expected, dtype, [n])
    x.sub_(x)
    assert_same(x, np.zeros(n), dtype, [n])


def test_augmented_assignment_writes_into_shared_data():
    x = tensor([[1, 2], [3, 4]], "int32")
    alias = x
    x += tensor([[0.5, 0.5], [1.5, 1.5]], "float64")
    x *= 2.0
    assert alias.tolist() == [[2, 4], [8, 10]]
    view = x.t()
    view -= view
    assert alias.tolist() == [[0, 0], [0, 0]]


_THREAD_SCRIPT = r"""
import hashlib, sys
sys.path.insert(0, %r)
import numpy as np
from elementwise_reference import TYPES, from_numpy, random_array
side = 211
digest = hashlib.sha256()
for i, a in enumerate(TYPES):
    for j, b in enumerate(TYPES):
        x = from_numpy(random_array(a, side * side, seed=i), a).view([side, side])
        y = from_numpy(random_array(b, side * side, seed=10 + j, nonzero=True), b).view([side, side])
        x.add_(y)
        x.t().div_(y)
        x.t().mul_(y.t())
        x.sub_(x.t())
        x.T.mul_(1.5)
        digest.update(np.asarray(x.tolist(), dtype=np.float64).tobytes())
print(digest.hexdigest())
"""


def test_updates_do_not_depend_on_thread_count(monkeypatch):
    script = _THREAD_SCRIPT % os.path.dirname(os.path.abspath(__file__))
    assert len(set(outputs_under_threads(monkeypatch, script))) == 1
