"""Junk and edge arguments to every module function and Tensor method.

Whatever arrives from Python, a call either returns a well-formed tensor (its
element count is the product of its shape) or raises one of the exceptions
the module documents; a failed call leaves its operands unchanged.
"""
import math

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import tesmo
from support import BadIndex, Floaty, Index, Seq

class Raised(Exception):
    """What the odd objects below raise; it must come back unchanged."""


EXPECTED = (TypeError, ValueError, RuntimeError, IndexError, MemoryError,
            OverflowError, RecursionError, Raised)

FUZZ = settings(max_examples=300, deadline=None,
                suppress_health_check=[HealthCheck.too_slow])


class BadLen:
    def __len__(self):
        raise Raised("no len")

    def __getitem__(self, i):
        return 1


class LyingLen:
    """Claims more items than it can give."""

    def __len__(self):
        return 5

    def __getitem__(self, i):
        if i >= 2:
            raise IndexError(i)
        return 1.0


class BadFloat:
    def __float__(self):
        raise Raised("no float")


# Sizes whose products stay small or cannot be allocated at all: nothing in
# between, so a passing call never touches gigabytes.
sizes = st.sampled_from([0, 1, 2, 3, 5, -1, -2, 2**40, 2**62, 2**63, 2**64, 2**65,
                         True, False, 1.5, float("nan"), "3", b"\x02", None,
                         Index(2), Index(-1), BadIndex()])
numbers = st.one_of(
    st.integers(min_value=-2**70, max_value=2**70),
    st.floats(allow_nan=True, allow_infinity=True),
    st.booleans(),
    st.sampled_from([Floaty(), BadFloat(), Index(3), BadIndex(), None, "1", b"1", [1], (),
                     object()]),
)
dtypes = st.sampled_from([tesmo.float32, tesmo.float64, tesmo.int32, tesmo.int64,
                          tesmo.bool, tesmo.dtype(7), tesmo.dtype(-1)])
junk = st.one_of(numbers, sizes, dtypes,
                 st.sampled_from([BadLen(), LyingLen(), Seq([1, 2], fail_len=Raised("len")),
                                  Seq([1, 2], fail_item=(1, Raised("item"))), {}, set(),
                                  slice(1), Ellipsis, tesmo.device("cpu")]))
shapes = st.lists(st.integers(min_value=0, max_value=4), max_size=4)


def check(call):
    """Run call; a tensor result must be well formed."""
    try:
        result = call()
    except EXPECTED:
        return None
    if isinstance(result, tesmo.Tensor):
        assert result.numel() == math.prod(result.shape)
        assert len(result.stride()) == result.ndim == len(result.shape)
    return result


@st.composite
def tensors(draw):
    shape = draw(shapes)
    dtype = draw(st.sampled_from([tesmo.float32, tesmo.float64, tesmo.int32,
                                  tesmo.int64, tesmo.bool]))
    n = math.prod(shape)
    values = draw(st.lists(st.floats(-1e6, 1e6), min_size=n, max_size=n))
    t = tesmo.tensor(values, dtype=dtype).view(*shape) if shape else tesmo.tensor(
        values[0] if values else 0.0, dtype=dtype)
    if t.ndim >= 2 and draw(st.booleans()):
        t = t.T
    return t


FACTORIES = ["empty", "zeros", "ones", "full", "eye", "arange", "linspace", "tensor",
             "empty_like", "zeros_like", "ones_like", "full_like"]


@FUZZ
@given(name=st.sampled_from(FACTORIES),
       args=st.lists(st.one_of(junk, tensors()), max_size=4),
       dtype=st.one_of(st.none(), junk))
def test_module_functions_take_any_arguments(name, args, dtype):
    fn = getattr(tesmo, name)
    check(lambda: fn(*args))
    check(lambda: fn(*args, dtype=dtype))


@FUZZ
@given(data=st.recursive(
    st.one_of(numbers, st.sampled_from([BadLen(), LyingLen(), "ab", b"ab"])),
    lambda inner: st.lists(inner, max_size=3) | st.tuples(inner, inner),
    max_leaves=12))
def test_nested_data_of_any_shape(data):
    t = check(lambda: tesmo.tensor(data))
    if t is not None:
        assert isinstance(t.tolist(), (float, list))


METHODS = ["view", "reshape", "permute", "transpose", "squeeze", "unsqueeze", "flatten",
           "to", "add", "sub", "mul", "div", "pow", "clamp", "eq", "lt", "ge",
           "__add__", "__sub__", "__mul__", "__truediv__", "__pow__", "__eq__", "__rsub__",
           "__radd__", "__rmul__"]
IN_PLACE = ["add_", "sub_", "mul_", "div_", "fill_", "__iadd__", "__isub__", "__imul__",
            "__itruediv__"]


@FUZZ
@given(t=tensors(), name=st.sampled_from(METHODS),
       args=st.lists(st.one_of(junk, tensors()), max_size=3))
def test_methods_take_any_arguments_and_leave_self_alone(t, name, args):
    before = t.tolist()
    check(lambda: getattr(t, name)(*args))
    assert t.tolist() == before or before != before  # NaN never equals itself


@FUZZ
@given(t=tensors(), name=st.sampled_from(IN_PLACE),
       arg=st.one_of(junk, tensors()))
def test_failed_in_place_call_changes_nothing(t, name, arg):
    before = repr(t)
    try:
        getattr(t, name)(arg)
    except EXPECTED:
        assert repr(t) == before


@pytest.mark.parametrize("name", FACTORIES)
def test_every_factory_refuses_none_for_everything(name):
    with pytest.raises(EXPECTED):
        getattr(tesmo, name)(None, None)
