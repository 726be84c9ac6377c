"""Junk and edge arguments to every module function and Tensor method.

Whatever arrives from Python, a call either returns a well-formed tensor (its
element count is the product of its shape) or raises one of the exceptions
the module documents; a failed call leaves its operands unchanged. The
examples run in this process; a seeded sweep over the same pools runs in a
child interpreter, so that a crash shows as a signal instead of ending the
suite. TESMO_FUZZ_EXAMPLES sets the number of examples per test (a deep local
run); the default keeps CI short.
"""
import math
import os
import pathlib
import random
import sys

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import tesmo
from support import BadIndex, Floaty, Index, Seq, run_python

class Raised(Exception):
    """What the odd objects below raise; it must come back unchanged."""


EXPECTED = (TypeError, ValueError, RuntimeError, IndexError, MemoryError,
            OverflowError, RecursionError, Raised)

EXAMPLES = int(os.environ.get("TESMO_FUZZ_EXAMPLES", "300"))
FUZZ = settings(max_examples=EXAMPLES, deadline=None, database=None,
                suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large])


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
# Numbers are small, or so large or so fine that a range or a size made of
# them is refused outright: arange(0, 64, 3e-8) would be gigabytes.
numbers = st.one_of(
    st.integers(min_value=-64, max_value=64),
    st.integers(min_value=-256, max_value=256).map(lambda i: i / 4),
    st.sampled_from([2**40, -2**40, 2**53 + 1, 2**62, 2**63 - 1, -2**63, 2**63, 2**64, 2**70,
                     -2**70, 1e300, -1e300, 1e-300, 5e-324, -0.0, float("inf"), float("-inf"),
                     float("nan")]),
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


# ------------------------------------------------------------ hostile objects

class IndexRaises:
    def __index__(self):
        raise Raised("no index")


class IndexNotInt:
    def __index__(self):
        return 1.5


class FloatNotFloat:
    def __float__(self):
        return "x"


class NegativeLen:
    def __len__(self):
        return -1

    def __getitem__(self, i):
        return 1.0


class HugeLen:
    def __len__(self):
        return 2**63

    def __getitem__(self, i):
        return 1.0


class SelfItem:
    """A sequence whose only item is itself: nesting without end."""

    def __len__(self):
        return 1

    def __getitem__(self, i):
        if i:
            raise IndexError(i)
        return self


class ShrinkingLen:
    """Each call of len gives one less."""

    def __init__(self):
        self.n = 4

    def __len__(self):
        self.n -= 1
        return max(self.n, 0)

    def __getitem__(self, i):
        return [1.0, 2.0]


def self_containing():
    data = []
    data.append(data)
    return data


def very_deep(depth):
    data = 1.0
    for _ in range(depth):
        data = [data]
    return data


HOSTILE = [IndexRaises(), IndexNotInt(), FloatNotFloat(), NegativeLen(), HugeLen(), SelfItem(),
           ShrinkingLen(), self_containing(), BadLen(), LyingLen(), BadFloat(), BadIndex(),
           Index(2**64), Index(-2**63), Index(2**40), 2**40, 2**63, 2**64, -2**63 - 1, 2**63 - 1,
           -2**63, 1e300, -0.0, float("inf"), float("-inf"), "", "cpu", "cuda", b"", bytearray(b"\x02"),
           range(3), range(2**62), (x for x in range(2)), {1: 2}, frozenset({1}), slice(None, None, 0),
           slice(2**63, -2**70, -(2**63)), Ellipsis, None, True, False, tesmo.float32, tesmo.dtype(7),
           tesmo.dtype(-1), tesmo.device("cuda"), object()]


def odd_tensors():
    """Tensors whose layout or element type is out of the ordinary."""
    return [tesmo.zeros(3, dtype=tesmo.dtype(7)), tesmo.zeros(2, 2, dtype=tesmo.dtype(-5)).T,
            tesmo.empty(2**63, 0), tesmo.empty(0, 2**64 - 1), tesmo.empty(3, 0, 2**40),
            tesmo.tensor(1.5), tesmo.tensor([[1, 2], [3, 4]], tesmo.int32).T,
            tesmo.arange(24, dtype=tesmo.int64).view(2, 3, 4).permute(2, 0, 1)[::-1],
            tesmo.tensor([float("nan"), float("inf"), -1e30], tesmo.float64),
            tesmo.ones(2, 2, dtype=tesmo.bool)]


hostile = st.sampled_from(range(len(HOSTILE))).map(lambda i: HOSTILE[i])
odd_tensor = st.sampled_from(range(10)).map(lambda i: odd_tensors()[i])
anything = st.one_of(junk, hostile, tensors(), odd_tensor)

FUNCTIONS = ["manual_seed", "cat", "stack", "split", "chunk", "where", "empty", "zeros", "ones",
             "full", "eye", "arange", "tensor", "linspace", "rand", "randn", "randint",
             "empty_like", "zeros_like", "ones_like", "full_like"]
# What the binding library puts on the class, and the in-place members.
NOT_FUZZED = {"__init__", "__doc__", "__module__", "_pybind11_conduit_v1_", "__hash__"}
MUTATING = {"add_", "sub_", "mul_", "div_", "fill_", "zero_", "__iadd__", "__isub__", "__imul__",
            "__itruediv__", "__setitem__"}
TENSOR_METHODS = [k for k, v in vars(tesmo.Tensor).items()
                  if k not in NOT_FUZZED and not isinstance(v, property)]
PROPERTIES = [k for k, v in vars(tesmo.Tensor).items() if isinstance(v, property)]


def well_formed(result):
    """A tensor, or every tensor of a list, has as many elements as its shape
    says, one stride per dimension, and a dtype and device it can report."""
    for t in result if isinstance(result, list) else [result]:
        if isinstance(t, tesmo.Tensor):
            assert t.numel() == math.prod(t.shape)
            assert len(t.stride()) == t.ndim == len(t.shape)
            assert t.device == "cpu" and isinstance(t.dtype, tesmo.dtype)


def snapshot(t):
    """Everything observable of a tensor's layout and elements."""
    try:
        values = str(t.tolist())   # exact floats; NaN shows as nan
    except MemoryError:
        values = None
    return t.shape, t.stride(), t.dtype, values


def call_checked(fn, *args, **kwargs):
    """fn(*args, **kwargs); the result must be well formed, a failure must be
    one of the expected exceptions. Returns whether the call succeeded."""
    try:
        result = fn(*args, **kwargs)
    except EXPECTED:
        return False
    well_formed(result)
    return True


@FUZZ
@given(name=st.sampled_from(FUNCTIONS), args=st.lists(anything, max_size=4),
       kwargs=st.dictionaries(st.sampled_from(["dtype", "dim", "tensors", "input", "seed",
                                               "shape", "n", "m", "start", "end", "step"]),
                              anything, max_size=2))
def test_every_module_function_takes_any_arguments(name, args, kwargs):
    tensor_args = [a for a in args if isinstance(a, tesmo.Tensor)]
    before = [snapshot(t) for t in tensor_args]
    call_checked(getattr(tesmo, name), *args, **kwargs)
    assert [snapshot(t) for t in tensor_args] == before


@st.composite
def operands(draw, t):
    """Arguments for a method of t: junk, other tensors, or t itself and
    views that share its data."""
    related = [t, t.T, t.view(-1) if t.is_contiguous else t, t.flatten()]
    return draw(st.one_of(anything, st.sampled_from(related)))


@FUZZ
@given(t=st.one_of(tensors(), odd_tensor), name=st.sampled_from(TENSOR_METHODS), data=st.data())
def test_every_method_takes_any_arguments(t, name, data):
    args = data.draw(st.lists(operands(t), max_size=3))
    before = snapshot(t)
    ok = call_checked(getattr(t, name), *args)
    if not ok or name not in MUTATING:
        assert snapshot(t) == before, (name, args)


@FUZZ
@given(t=st.one_of(tensors(), odd_tensor), name=st.sampled_from(PROPERTIES), value=anything)
def test_properties_are_read_only(t, name, value):
    well_formed(getattr(t, name))
    with pytest.raises(AttributeError):
        setattr(t, name, value)


index_items = st.one_of(
    st.integers(-6, 6), st.sampled_from([2**63 - 1, -2**63, 2**63, 2**64, True, False]),
    st.builds(slice, st.one_of(st.none(), st.integers(-8, 8), st.sampled_from([2**70, -2**70])),
              st.one_of(st.none(), st.integers(-8, 8)),
              st.one_of(st.none(), st.integers(-4, 4), st.sampled_from([2**63, -(2**63)]))),
    hostile)
indices = st.one_of(index_items, st.lists(index_items, max_size=5).map(tuple))


@FUZZ
@given(t=st.one_of(tensors(), odd_tensor), index=indices,
       value=st.one_of(anything, st.floats(allow_nan=True)))
def test_indexing_takes_any_index_and_value(t, index, value):
    before = snapshot(t)
    call_checked(t.__getitem__, index)
    assert snapshot(t) == before
    if not call_checked(t.__setitem__, index, value):
        assert snapshot(t) == before


@FUZZ
@given(data=st.recursive(
    st.one_of(numbers, hostile, st.sampled_from([BadLen(), LyingLen(), "ab", b"ab"])),
    lambda inner: st.lists(inner, max_size=3) | st.tuples(inner, inner) | st.builds(Seq, st.lists(inner, max_size=3)),
    max_leaves=12),
    dtype=st.one_of(st.none(), junk))
def test_nested_data_of_any_form(data, dtype):
    t = tesmo.tensor(data) if call_checked(tesmo.tensor, data) else None
    if t is not None:
        assert t.dtype == tesmo.float32
    call_checked(tesmo.tensor, data, dtype)


# ------------------------------------------------------- the child sweep

SWEEP = """
    import random, sys
    sys.path.insert(0, %r)
    sys.setrecursionlimit(10000)
    import test_python_fuzz as fuzz
    fuzz.sweep(random.Random(%d), %d)
    print("done")
"""


def sweep(rng, calls):
    """calls random calls of module functions, methods, indexing and nested
    data drawn from the pools above; raises AssertionError on a malformed
    result or an unexpected exception."""
    pool = [junk_example(rng) for _ in range(200)] + HOSTILE + odd_tensors()
    for _ in range(calls):
        args = [rng.choice(pool) for _ in range(rng.randint(0, 3))]
        t = rng.choice(odd_tensors() + [tesmo.arange(6.0).view(2, 3), tesmo.zeros(4, dtype=tesmo.int32)])
        kind = rng.random()
        if kind < 0.3:
            call_checked(getattr(tesmo, rng.choice(FUNCTIONS)), *args)
        elif kind < 0.7:
            call_checked(getattr(t, rng.choice(TENSOR_METHODS)), *args)
        elif kind < 0.9:
            index = tuple(args) if rng.random() < 0.5 else (args[0] if args else 0)
            call_checked(t.__getitem__, index)
            call_checked(t.__setitem__, index, rng.choice(pool))
        else:
            call_checked(tesmo.tensor, [args, args] if rng.random() < 0.5 else args)


def junk_example(rng):
    """One value of the junk strategy, drawn without hypothesis."""
    return rng.choice([0, 1, 3, -1, 2**40, 2**62, 2**63, 2**64, True, 1.5, float("nan"), "3",
                       b"\\x02", None, Index(2), Index(-1), BadIndex(), Floaty(), BadFloat(),
                       tesmo.float64, tesmo.bool, tesmo.dtype(9), [1, 2], (), {}, set(), slice(1),
                       Ellipsis, tesmo.device("cpu"), LyingLen(), BadLen()])


@pytest.mark.parametrize("seed", range(2))
def test_sweep_in_a_child_never_crashes(seed):
    calls = int(os.environ.get("TESMO_FUZZ_CALLS", "1500"))
    tests_dir = str(pathlib.Path(__file__).resolve().parent)
    r = run_python(SWEEP % (tests_dir, seed, calls), mem_gib=4)
    assert r.returncode == 0, "rc %d: %s" % (r.returncode, r.stderr[-3000:])
    assert r.stdout.split()[-1] == "done"


# ------------------------------------------------------------ hostile nesting

NESTED_CHILD = """
    import resource, sys
    sys.path.insert(0, %r)
    import tesmo
    from test_python_fuzz import *
    try:
        tesmo.tensor(%s)
    except Exception as e:
        print(type(e).__name__)
    # a failure comes before memory is spent on data that cannot be held
    print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss < (1 << 20))
"""


@pytest.mark.parametrize("data,exc", [
    ("very_deep(10**6)", "RecursionError"),
    ("self_containing()", "RecursionError"),
    ("[[1.0, 2.0], [3.0, self_containing()]]", "RuntimeError"),
    ("SelfItem()", "RecursionError"),
    ("[[SelfItem()], [SelfItem()]]", "RecursionError"),
    ("[[1.0], HugeLen()]", "OverflowError"),
    ("NegativeLen()", "ValueError"),
    ("[ShrinkingLen()] * 2", "RuntimeError"),   # the second length differs from the first
    ("[1.0, IndexRaises()]", "RuntimeError"),
    ("[1.0, FloatNotFloat()]", "RuntimeError"),
    ("[[1.0, 1.0], LyingLen()]", "RuntimeError"),   # five items claimed against two
    ("[LyingLen()]", "IndexError"),                # the failed fetch, unchanged
    ("[1.0, BadFloat()]", "RuntimeError"),       # converts neither way: the conversion error
    ("[[1.0], BadLen()]", "Raised"),
    ("range(2**62)", "MemoryError"),
    ("[range(2**40), range(2**40)]", "MemoryError"),
])
def test_hostile_nested_data_raises_and_never_crashes(data, exc):
    tests_dir = str(pathlib.Path(__file__).resolve().parent)
    r = run_python(NESTED_CHILD % (tests_dir, data), mem_gib=4, timeout=120)
    assert r.returncode == 0, "rc %d: %s" % (r.returncode, r.stderr[-3000:])
    assert r.stdout.split() == [exc, "True"]


@pytest.mark.parametrize("call", [
    "tesmo.zeros(2**32, 2**32)", "tesmo.empty(2**32, 2**32, dtype=tesmo.bool)",
    "tesmo.ones((2**32, 2**32, 1))", "tesmo.full([2**32, 2**32], 1.0)", "tesmo.eye(2**32, 2**32)",
    "tesmo.rand(2**32, 2**32)", "tesmo.randn(Index(2**32), 2**32)", "tesmo.randint(5, (2**32, 2**32))",
    "tesmo.zeros(2**64 - 1, 2)", "tesmo.zeros(2**63, 2, dtype=tesmo.bool)",
    "tesmo.zeros(2**62, dtype=tesmo.int64)", "tesmo.zeros(2**61, dtype=tesmo.float64)",
    "tesmo.linspace(0, 1, 2**62)", "tesmo.arange(0, 2**62)", "tesmo.zeros(2**40).view(2**20, -1)",
])
def test_sizes_whose_products_overflow_are_refused(call):
    # the element count or the byte count overflows 64 bits, or the block
    # could never be had: MemoryError, never a short buffer
    r = run_python("""
        import sys
        sys.path.insert(0, %r)
        import tesmo
        from support import Index
        try:
            %s
        except MemoryError:
            print("MemoryError")
    """ % (str(pathlib.Path(__file__).resolve().parent), call), mem_gib=4, timeout=60)
    assert r.returncode == 0, r.stderr[-2000:]
    assert r.stdout.split() == ["MemoryError"]
