"""The Python surface of the element-wise math: named methods, operators,
reflected and augmented forms, overload order, truth value and bad operands."""

import enum
import math
from fractions import Fraction

import numpy as np
import pytest
import tesmo as T


def tensor(data, dtype="float32"):
    return T.tensor(data, dtype=getattr(T, dtype))


REGISTERED_IN_ORDER = [
    "add", "sub", "mul", "div", "add_", "sub_", "mul_", "div_", "fill_", "zero_", "pow",
    "sqrt", "exp", "log", "abs", "neg", "clamp", "eq", "ne", "lt", "le", "gt", "ge",
    "__add__", "__radd__", "__iadd__", "__sub__", "__rsub__", "__isub__", "__mul__", "__rmul__",
    "__imul__", "__truediv__", "__itruediv__", "__pow__", "__neg__",
    "__eq__", "__ne__", "__lt__", "__le__", "__gt__", "__ge__",
]


def test_registration_order():
    names = list(T.Tensor.__dict__)
    assert names.index("__bool__") == names.index("__len__") + 1
    positions = [names.index(name) for name in REGISTERED_IN_ORDER]
    assert positions == sorted(positions)
    assert positions[0] > names.index("flatten")


@pytest.mark.parametrize("name", ["pow", "__pow__"])
def test_power_lists_float_overload_first(name):
    doc = getattr(T.Tensor, name).__doc__
    assert doc.index("SupportsFloat") < doc.index("tesmo.Tensor)")


@pytest.mark.parametrize("name", ["add", "sub", "mul", "div", "eq", "ge", "add_", "__add__", "__eq__"])
def test_other_names_list_tensor_overload_first(name):
    doc = getattr(T.Tensor, name).__doc__
    first = doc.split("2.")[0]
    assert "tesmo.Tensor)" in first and "SupportsFloat" not in first


def test_named_in_place_methods_return_self():
    t = tensor([1.0, 2.0])
    assert t.add_(1) is t
    assert t.fill_(2.5) is t
    assert t.zero_() is t
    assert t.zero_().add_(2) is t
    assert t.tolist() == [2.0, 2.0]
    assert t.sub_(t) is t and t.mul_(3.0) is t and t.div_(tensor([1.0, 2.0])) is t


@pytest.mark.parametrize("apply, expected", [
    (lambda t: t.__iadd__(1), [2.0, 3.0]),
    (lambda t: t.__isub__(1.0), [0.0, 1.0]),
    (lambda t: t.__imul__(tensor([2.0, 3.0])), [2.0, 6.0]),
    (lambda t: t.__itruediv__(2), [0.5, 1.0]),
])
def test_augmented_assignment_returns_new_object_sharing_data(apply, expected):
    t = tensor([1.0, 2.0])
    result = apply(t)
    assert result is not t
    assert t.tolist() == expected and result.tolist() == expected
    result.fill_(9.0)
    assert t.tolist() == [9.0, 9.0]


def test_augmented_statement_rebinds_name():
    t = tensor([1, 5], "int32")
    a = t
    t += 1
    t -= tensor([1, 1], "int32")
    t *= 2
    t /= 2
    assert t is not a
    assert a.tolist() == t.tolist() == [1.0, 5.0]


@pytest.mark.parametrize("compute, expected", [
    (lambda t: t.add(2), [3.0, 7.0]),
    (lambda t: t.add(2.0), [3.0, 7.0]),
    (lambda t: t.add(True), [2.0, 6.0]),
    (lambda t: t.add(other=t), [2.0, 10.0]),
    (lambda t: t.pow(exponent=2.0), [1.0, 25.0]),
    (lambda t: 2 + t, [3.0, 7.0]),
    (lambda t: 2 * t, [2.0, 10.0]),
    (lambda t: 10 - t, [9.0, 5.0]),
    (lambda t: t - 1, [0.0, 4.0]),
    (lambda t: t / 2, [0.0, 2.0]),
    (lambda t: t ** 2, [1.0, 25.0]),
    (lambda t: t ** 0.5, [1.0, 2.0]),
    (lambda t: t ** t, [1.0, 3125.0]),
    (lambda t: -t, [-1.0, -5.0]),
    (lambda t: t * True, [1.0, 5.0]),
    (lambda t: t == 5, [0.0, 1.0]),
    (lambda t: 5 == t, [0.0, 1.0]),
    (lambda t: 1 < t, [0.0, 1.0]),
    (lambda t: 1 >= t, [1.0, 0.0]),
    (lambda t: t != t, [0.0, 0.0]),
    (lambda t: t <= tensor([1.0, 2.0]), [1.0, 0.0]),
])
def test_operator_results(compute, expected):
    result = compute(tensor([1, 5], "int32"))
    assert result.tolist() == expected
    assert result.dtype in (T.int32, T.float32)


class Half(float):
    pass


class Count(enum.IntEnum):
    TWO = 2


@pytest.mark.parametrize("operand, value", [
    (Half(0.5), 0.5), (np.float64(0.5), 0.5), (np.float32(0.5), 0.5), (Fraction(1, 2), 0.5),
    (Count.TWO, 2.0), (np.int64(2), 2.0), (np.bool_(True), 1.0), (False, 0.0),
])
def test_number_like_operands_take_the_scalar_form(operand, value):
    # Only a tensor takes the tensor form; every other number reaches the
    # float form, directly or by conversion.
    t = tensor([1.0, 5.0])
    assert (t + operand).tolist() == [1.0 + value, 5.0 + value]
    assert t.mul(operand).tolist() == [value, 5.0 * value]
    assert (t < operand).tolist() == [float(1.0 < value), float(5.0 < value)]


def test_comparison_result_types():
    assert (tensor([1, 5], "int32") == 5).dtype == T.int32
    assert (tensor([1, 5], "int32") == tensor([1.0, 5.0])).dtype == T.float32
    assert (tensor([True], "bool") > 0).dtype == T.bool


@pytest.mark.parametrize("dtype, value, expected", [
    ("bool", 1, [0.0, 1.0]),     # 1 - t is the logical NOT of t
    ("bool", 0, [1.0, 0.0]),
    ("int32", 10, [9.0, 10.0]),
    ("float64", 0.5, [-0.5, 0.5]),
])
def test_reflected_subtraction_in_element_type(dtype, value, expected):
    t = tensor([True, False] if dtype == "bool" else [1, 0], dtype)
    result = value - t
    assert result.dtype == getattr(T, dtype)
    assert result.tolist() == expected


def test_reflected_subtraction_of_int32_minimum():
    # value - x in double: no negation of the minimum first.
    t = tensor([-(2**31)], "int32")
    assert (-1 - t).tolist() == [2**31 - 1]


@pytest.mark.parametrize("data, dtype, expected", [
    ([0.0], "float32", False), ([2.5], "float64", True), ([[0]], "int32", False),
    ([True], "bool", True), ([-3], "int64", True),
])
def test_truth_value_of_one_element(data, dtype, expected):
    t = tensor(data, dtype)
    assert bool(t) is expected
    assert (not t) is (not expected)
    assert bool(T.ones([], dtype=getattr(T, dtype)).mul(float(expected))) is expected


@pytest.mark.parametrize("shape", [[2], [0], [2, 3], [3, 0]])
def test_truth_value_of_other_sizes_is_ambiguous(shape):
    with pytest.raises(RuntimeError, match="^Boolean value of Tensor with more than one value is ambiguous$"):
        bool(T.ones(shape))
    with pytest.raises(RuntimeError, match="ambiguous"):
        if T.ones(shape) == 1:
            pass


def test_len_is_unchanged():
    assert len(T.ones([3, 2])) == 3
    with pytest.raises(TypeError, match="len\\(\\) of a 0-d tensor"):
        len(T.ones([]))


@pytest.mark.parametrize("compute", [
    lambda t: 2 / t, lambda t: 2 ** t, lambda t: abs(t), lambda t: +t, lambda t: ~t,
    lambda t: t // 2, lambda t: t % 2, lambda t: divmod(t, 2), lambda t: t & t,
    lambda t: pow(t, 2, 3), lambda t: t + "a", lambda t: t == None, lambda t: t == "a",  # noqa: E711
    lambda t: t < [1], lambda t: t.__add__(), lambda t: t.__add__(other=t),
    lambda t: t.clamp(None), lambda t: t.add(None), lambda t: t.fill_("x"),
    lambda t: t.add(t, t), lambda t: hash(t), lambda t: {t}, lambda t: float(t),
    lambda t: t.sqrt(1), lambda t: [[1.0]] @ t,
])
def test_unsupported_forms_raise_type_error(compute):
    t = tensor([1.0, 2.0])
    with pytest.raises(TypeError):
        compute(t)
    assert t.tolist() == [1.0, 2.0]


def test_failed_augmented_assignment_keeps_target():
    t = tensor([1.0, 2.0])
    a = t
    with pytest.raises(TypeError):
        t += "a"
    with pytest.raises(RuntimeError, match="^Shape mismatch$"):
        t += T.ones([3])
    assert t is a and t.tolist() == [1.0, 2.0]


def test_power_assignment_rebinds_without_writing():
    t = tensor([2.0, 3.0])
    a = t
    t **= 2
    assert t.tolist() == [4.0, 9.0] and a.tolist() == [2.0, 3.0]


@pytest.mark.parametrize("compute", [
    lambda t: t + T.ones([3]), lambda t: t - T.ones([2, 1]), lambda t: t * T.ones([]),
    lambda t: t / T.ones([1, 2]), lambda t: t ** T.ones([3]), lambda t: t == T.ones([1]),
    lambda t: t.lt(T.ones([2, 2])), lambda t: t.add_(T.ones([3])),
])
def test_shape_mismatch_through_python(compute):
    with pytest.raises(RuntimeError, match="^Shape mismatch$"):
        compute(tensor([1.0, 2.0]))


def test_clamp_signature_and_defaults():
    t = tensor([-2.0, 0.5, 3.0], "float64")
    assert t.clamp().tolist() == [-2.0, 0.5, 3.0]
    assert t.clamp(0).tolist() == [0.0, 0.5, 3.0]
    assert t.clamp(max=1).tolist() == [-2.0, 0.5, 1.0]
    assert t.clamp(min=0, max=1).tolist() == t.clamp(0, 1).tolist()
    assert "min: typing.SupportsFloat" in T.Tensor.clamp.__doc__
    assert "1e+300" in T.Tensor.clamp.__doc__


def test_methods_take_keywords_only_where_named():
    t = tensor([4.0], "float64")
    assert t.fill_(value=2.0).tolist() == [2.0]
    assert t.eq(other=2.0).tolist() == [1.0]
    assert t.pow(exponent=tensor([0.5], "float64")).tolist() == [math.sqrt(2.0)]
    with pytest.raises(TypeError):
        t.__eq__(other=t)


# The four arithmetic operators compute tensor op tensor and tensor op number
# directly; the answer must be the registered method's, for every operand.
OPERATORS = [
    ("__add__", "__radd__", lambda a, b: a + b),
    ("__sub__", "__rsub__", lambda a, b: a - b),
    ("__mul__", "__rmul__", lambda a, b: a * b),
    ("__truediv__", None, lambda a, b: a / b),
]


def _outcome(compute):
    try:
        r = compute()
    except Exception as e:  # the type and the text are both compared
        return type(e), str(e)
    # repr, so that NaN equals itself
    return repr((r.dtype, r.shape, r.tolist())) if isinstance(r, T.Tensor) else r


class FloatKind(float):
    pass


@pytest.mark.parametrize("forward, reflected, apply", OPERATORS, ids=[o[0] for o in OPERATORS])
@pytest.mark.parametrize("other", [
    tensor([4.0, -0.0]), tensor([3, 0], "int32"), tensor([True, False], "bool"), tensor([1.0, 2.0, 3.0]),
    2.5, -0.0, float("nan"), FloatKind(0.5), 7, -(2**53 + 1), 10**400, True, "x", None, [1.0, 2.0],
], ids=lambda v: type(v).__name__ + (str(v.shape) if isinstance(v, T.Tensor) else ""))
def test_operators_answer_as_their_methods(forward, reflected, apply, other):
    x = tensor([1.5, -3.0])
    assert _outcome(lambda: apply(x, other)) == _outcome(lambda: getattr(T.Tensor, forward)(x, other))
    if isinstance(other, T.Tensor):
        return
    got = _outcome(lambda: apply(other, x))
    expected = _outcome(lambda: getattr(T.Tensor, reflected)(x, other)) if reflected else None
    if expected is None or isinstance(expected, tuple):
        assert isinstance(got, tuple) and got[0] is TypeError
    else:
        assert got == expected


def test_reassigned_operator_method_takes_over():
    x, y = tensor([1.0]), tensor([2.0])
    original = T.Tensor.__add__
    try:
        T.Tensor.__add__ = lambda self, other: "replaced"
        assert x + y == "replaced"
    finally:
        T.Tensor.__add__ = original
    assert (x + y).tolist() == [3.0]
