"""Argument handling of the factories (empty/zeros/ones, full, eye, arange,
linspace, the _like forms) and of view/reshape/permute."""

import math
from fractions import Fraction

import numpy as np
import pytest

import tesmo
from support import Index, BadIndex, Seq
from support import raises_cast, run_python

ALL_DTYPES = [tesmo.float32, tesmo.float64, tesmo.int32, tesmo.int64,
              tesmo.bool]


def expect_outcome(code, mem_gib=4):
    """The snippet's call either returns or raises; report which."""
    r = run_python("""
        import tesmo
        nan, inf = float("nan"), float("inf")
        try:
            r = %s
        except BaseException as e:
            print("raised", type(e).__name__)
        else:
            print("returned", r.shape if hasattr(r, "shape") else r)
    """ % code, mem_gib=mem_gib)
    assert r.returncode == 0, "crashed (rc %d): %s" % (r.returncode, r.stderr)
    return r.stdout.strip()


# ------------------------------------------------ empty / zeros / ones

FACTORIES = [(tesmo.zeros, 0.0), (tesmo.ones, 1.0)]


@pytest.mark.parametrize("args, kwargs", [
    ((2, 3), {}),
    (((2, 3),), {}),
    (([2, 3],), {}),
    ((2, 3, tesmo.float32), {}),
    (((2, 3), tesmo.float32), {}),
    ((b"\x02\x03",), {}),                 # bytes are a sequence of ints
    ((bytearray(b"\x02\x03"),), {}),
    ((range(2, 4),), {}),
    ((np.array([2, 3]),), {}),
    ((Index(2), np.int64(3)), {}),
    ((Seq([2, 3]),), {}),
    ((2, 3), {"size": 5, "foo": "bar"}),  # keywords other than dtype ignored
])
@pytest.mark.parametrize("fn, value", FACTORIES)
def test_shape_forms(fn, value, args, kwargs):
    t = fn(*args, **kwargs)
    assert t.shape == (2, 3)
    assert t.dtype == tesmo.float32
    assert t.tolist() == np.full((2, 3), value).tolist()


@pytest.mark.parametrize("args, kwargs, shape, dtype", [
    ((4, tesmo.int64), {}, (4,), tesmo.int64),
    ((4,), {"dtype": tesmo.int64}, (4,), tesmo.int64),
    ((4,), {"dtype": tesmo.long}, (4,), tesmo.int64),
    ((), {}, (), tesmo.float32),
    (([],), {}, (), tesmo.float32),
    (((),), {}, (), tesmo.float32),
    ((tesmo.int32,), {}, (), tesmo.int32),
    ((2, 3, tesmo.float64), {"dtype": tesmo.int32}, (2, 3), tesmo.float64),
    ((tesmo.int64, 3), {}, (3, 3), tesmo.float32),   # not last: a size
    ((tesmo.int64, tesmo.bool), {}, (3,), tesmo.bool),
    (((2,), tesmo.bool), {}, (2,), tesmo.bool),
    ((True, 2), {}, (1, 2), tesmo.float32),
    ((), {"size": 5}, (), tesmo.float32),
    ((2, 0, 3), {}, (2, 0, 3), tesmo.float32),
])
@pytest.mark.parametrize("fn, value", FACTORIES)
def test_shape_and_dtype_rules(fn, value, args, kwargs, shape, dtype):
    t = fn(*args, **kwargs)
    assert t.shape == shape
    assert t.dtype == dtype
    expect = np.full(shape, value).tolist()
    assert t.tolist() == expect


@pytest.mark.parametrize("dtype", ALL_DTYPES)
def test_empty_shape_and_dtype(dtype):
    t = tesmo.empty(3, 2, dtype)
    assert (t.shape, t.stride(), t.dtype) == ((3, 2), (2, 1), dtype)
    assert t.is_contiguous
    assert tesmo.empty().shape == ()
    assert tesmo.empty(0).numel() == 0


@pytest.mark.parametrize("fn", [tesmo.empty, tesmo.zeros, tesmo.ones])
@pytest.mark.parametrize("bad, args", [
    (2.5, (2.5,)),
    (2.0, (2, 2.0)),
    (-1, (-1,)),
    (-1, ([2, -1],)),
    ((2,), ((2,), 3)),                 # a tuple is not a size
    ("ab", ("ab",)),                   # a str never counts as a sequence
    ("2", (["2"],)),
    (None, (None,)),
    (None, (2, None)),
    (2**64, (2**64,)),
    (3.0, ([2, 3.0, "x"],)),           # the first bad item decides
])
def test_bad_sizes(fn, bad, args):
    raises_cast(bad, lambda: fn(*args))


def test_bad_sizes_objects():
    raises_cast(BadIndex(), lambda: tesmo.zeros(BadIndex()))
    t = tesmo.zeros(2)
    raises_cast(t, lambda: tesmo.zeros(2, t))
    raises_cast({}, lambda: tesmo.zeros(2, {}))


@pytest.mark.parametrize("fn", [tesmo.empty, tesmo.zeros, tesmo.ones])
def test_keyword_dtype_errors(fn):
    raises_cast("float32", lambda: fn(2, dtype="float32"))
    raises_cast(0, lambda: fn(2, dtype=0))
    name = fn.__name__
    with pytest.raises(TypeError, match=r"^%s\(\): incompatible function "
                                        r"arguments\." % name):
        fn(2, dtype=None)


def test_keyword_dtype_converted_before_sizes():
    # the keyword is converted first, even when a positional dtype wins
    raises_cast("x", lambda: tesmo.zeros(2.5, dtype="x"))
    raises_cast("x", lambda: tesmo.ones(2, tesmo.float64, dtype="x"))
    with pytest.raises(TypeError, match=r"^empty\(\): incompatible"):
        tesmo.empty(2.5, dtype=None)


def test_arguments_converted_in_order():
    raises_cast(2.5, lambda: tesmo.full(2.5, "x"))
    raises_cast("a", lambda: tesmo.arange(0, "a", "b"))
    raises_cast(-1, lambda: tesmo.zeros(2, -1, 0.5))


class Text(str):
    pass


def test_str_subclass_is_not_a_shape_sequence():
    raises_cast(Text("ab"), lambda: tesmo.zeros(Text("ab")))
    raises_cast(Text("ab"), lambda: tesmo.full(Text("ab"), 0))
    raises_cast(Text("ab"), lambda: tesmo.zeros(6).view(Text("ab")))


def test_str_subclass_counts_as_permute_sequence():
    raises_cast("a", lambda: tesmo.zeros(2, 3).permute(Text("ab")))
    assert tesmo.tensor(1.0).permute(Text("")).shape == ()


@pytest.mark.parametrize("code", [9, -1, 2**31 - 1])
def test_unknown_element_type_code_gives_tensor_without_elements(code):
    # no element size: the requested shape with nothing stored or printed
    r = run_python("""
        import tesmo
        d = tesmo.dtype(%d)
        made = [tesmo.empty(3, d), tesmo.zeros(3, dtype=d), tesmo.ones(3, d),
                tesmo.full(3, 2.0, d), tesmo.arange(3, dtype=d),
                tesmo.linspace(0, 1, 3, d), tesmo.tensor([1, 2, 3], d),
                tesmo.zeros_like(tesmo.zeros(3), d),
                tesmo.full_like(tesmo.zeros(3), 1.0, d)]
        for t in made:
            assert t.shape == (3,) and t.element_size() == 0, t.shape
            assert t.dtype == d and t.dtype.name == "???"
            assert repr(t) == "tensor()" and str(t) == "tensor()"
            assert t.tolist() == [0.0, 0.0, 0.0]
            assert t.clone().shape == (3,)
        e = tesmo.eye(2, 3, d)
        assert repr(e.T) == "tensor()"
        assert e.t().contiguous().tolist() == [[0.0, 0.0]] * 3
        assert e.view(6).shape == (6,)
        assert tesmo.zeros((), d).item() == 0.0
        print("ok")
    """ % code)
    assert r.returncode == 0, "rc %d: %s" % (r.returncode, r.stderr)
    assert r.stdout.strip() == "ok"


def test_failing_sequence_reports_its_own_error():
    with pytest.raises(KeyError):
        tesmo.zeros(Seq([2, 3], fail_item=(1, KeyError("boom"))))
    with pytest.raises(ZeroDivisionError):
        tesmo.ones(Seq([2, 3], fail_len=ZeroDivisionError("len")))
    with pytest.raises(KeyError):
        tesmo.full(Seq([2, 3], fail_item=(0, KeyError("boom"))), 1.0)


@pytest.mark.parametrize("dtype", ALL_DTYPES)
def test_ones_and_zeros_every_dtype(dtype):
    o = tesmo.ones(2, 2, dtype)
    assert o.dtype == dtype
    assert o.tolist() == [[1.0, 1.0], [1.0, 1.0]]
    assert tesmo.zeros(3, dtype=dtype).tolist() == [0.0, 0.0, 0.0]
    assert tesmo.ones(dtype).item() == (True if dtype == tesmo.bool else 1)


# -------------------------------------------------------- huge sizes

@pytest.mark.parametrize("call", [
    "tesmo.zeros(2**62)",
    "tesmo.zeros(2**61, 2)",
    "tesmo.zeros(2**64 - 1)",
    "tesmo.zeros(2**32, 2**32)",
    "tesmo.zeros(9, 6148914691236517206)",   # count wraps round to 6
    "tesmo.ones(2**62)",
    "tesmo.empty(2**62, dtype=tesmo.float64)",
    "tesmo.ones(2**31, 2**31, 4, tesmo.bool)",
    "tesmo.full([2**62], 1.0)",
    "tesmo.full(2**63, 0.0, tesmo.bool)",
    "tesmo.eye(2**32)",
    "tesmo.eye(1, 2**64 - 1)",
    "tesmo.linspace(0, 1, 2**62)",
    "tesmo.empty(2**40, 2**40)",
    "tesmo.zeros(2**40)",                    # fits, but cannot be had
])
def test_unrepresentable_sizes_raise_memory_error(call):
    assert expect_outcome(call) == "raised MemoryError"


@pytest.mark.parametrize("call, shape", [
    ("tesmo.zeros(2**62, 0)", (2**62, 0)),
    ("tesmo.ones(2**62, 2**62, 0)", (2**62, 2**62, 0)),
    ("tesmo.empty(0, 2**63, 2**63)", (0, 2**63, 2**63)),
    ("tesmo.full((2**40, 2**40, 0), 3.0)", (2**40, 2**40, 0)),
    ("tesmo.eye(0, 2**40)", (0, 2**40)),
])
def test_shape_with_a_zero_stays_legal(call, shape):
    assert expect_outcome(call) == "returned %s" % (shape,)


# ------------------------------------------------------------------ full

@pytest.mark.parametrize("args, kwargs, shape, dtype, values", [
    ((3, 7), {}, (3,), tesmo.float32, [7.0] * 3),
    (([2, 2], True, tesmo.int32), {}, (2, 2), tesmo.int32,
     [[1.0, 1.0], [1.0, 1.0]]),
    (((2, 3), 1.5, tesmo.int64), {}, (2, 3), tesmo.int64, [[1.0] * 3] * 2),
    ((b"\x02\x03", 0), {}, (2, 3), tesmo.float32, [[0.0] * 3] * 2),
    ((3, 2.7, tesmo.int32), {}, (3,), tesmo.int32, [2.0] * 3),
    ((3, -2.7, tesmo.int64), {}, (3,), tesmo.int64, [-2.0] * 3),
    ((4, 0.5, tesmo.bool), {}, (4,), tesmo.bool, [1.0] * 4),
    ((2, 0.0, tesmo.bool), {}, (2,), tesmo.bool, [0.0] * 2),
    ((2, -1e-300, tesmo.bool), {}, (2,), tesmo.bool, [1.0] * 2),
    (([], 5), {}, (), tesmo.float32, 5.0),
    ((Index(2), Fraction(1, 4)), {}, (2,), tesmo.float32, [0.25] * 2),
    ((np.int64(2), np.float32(0.5)), {}, (2,), tesmo.float32, [0.5] * 2),
    ((), {"shape": (1, 2), "fill_value": 2, "dtype": tesmo.float64},
     (1, 2), tesmo.float64, [[2.0, 2.0]]),
    (((0, 2), 9), {}, (0, 2), tesmo.float32, []),
])
def test_full(args, kwargs, shape, dtype, values):
    t = tesmo.full(*args, **kwargs)
    assert t.shape == shape
    assert t.dtype == dtype
    assert t.tolist() == values


def test_full_float32_rounds_fill_value():
    assert tesmo.full(2, 0.1).tolist() == [float(np.float32(0.1))] * 2
    assert tesmo.full(1, 0.1, tesmo.float64).tolist() == [0.1]


@pytest.mark.parametrize("bad, args", [
    (2.5, (2.5, 1)),
    ("ab", ("ab", 0)),
    (-1, (-1, 0)),
    (-1, ([2, -1], 0)),
    (None, (None, 0)),
    ("x", (3, "x")),
    (None, (3, None)),
    (1j, (3, 1j)),
    (2**64, ([2**64], 0)),
])
def test_full_conversion_errors(bad, args):
    raises_cast(bad, lambda: tesmo.full(*args))


@pytest.mark.parametrize("call", [
    lambda: tesmo.full(3, 1.0, None),
    lambda: tesmo.full(3, 1.0, 0),
    lambda: tesmo.full(3),
    lambda: tesmo.full(3, 1.0, tesmo.float32, 4),
])
def test_full_mismatch(call):
    with pytest.raises(TypeError, match=r"^full\(\): incompatible function"):
        call()


# ------------------------------------------------------------------- eye

@pytest.mark.parametrize("args, kwargs, n, m", [
    ((3,), {}, 3, 3),
    ((2, 4), {}, 2, 4),
    ((3, 2), {}, 3, 2),
    ((2,), {"m": None}, 2, 2),
    ((), {"n": 2, "m": 3}, 2, 3),
    ((0, 3), {}, 0, 3),
    ((3, 0), {}, 3, 0),
    ((1, Index(3)), {}, 1, 3),
    ((2, True), {}, 2, 1),
])
def test_eye_shapes(args, kwargs, n, m):
    t = tesmo.eye(*args, **kwargs)
    assert t.shape == (n, m)
    assert t.dtype == tesmo.float32
    assert t.tolist() == np.eye(n, m).tolist()


@pytest.mark.parametrize("dtype", ALL_DTYPES)
def test_eye_every_dtype(dtype):
    t = tesmo.eye(3, 4, dtype)
    assert t.dtype == dtype
    assert t.tolist() == np.eye(3, 4).tolist()
    assert tesmo.eye(2, dtype=dtype).tolist() == [[1.0, 0.0], [0.0, 1.0]]


@pytest.mark.parametrize("bad", [2.0, -1, "3", [3], 2**64])
def test_eye_m_conversion_error(bad):
    raises_cast(bad, lambda: tesmo.eye(2, bad))


@pytest.mark.parametrize("call", [
    lambda: tesmo.eye(-1),
    lambda: tesmo.eye(2.0),
    lambda: tesmo.eye("2"),
    lambda: tesmo.eye(2, dtype=None),
    lambda: tesmo.eye(2, 2, "float32"),
])
def test_eye_mismatch(call):
    with pytest.raises(TypeError, match=r"^eye\(\): incompatible function"):
        call()


# ---------------------------------------------------------------- arange

def added(start, end, step):
    """The values of a range made by repeated addition of the step."""
    out, v = [], start
    while (v < end) if step > 0 else (v > end):
        out.append(v)
        v += step
    return out


@pytest.mark.parametrize("args, kwargs, values", [
    ((5,), {}, [0.0, 1.0, 2.0, 3.0, 4.0]),
    ((5.0,), {}, [0.0, 1.0, 2.0, 3.0, 4.0]),
    ((5,), {"step": 2}, [0.0, 2.0, 4.0]),
    ((2, 5), {}, [2.0, 3.0, 4.0]),
    ((1, None, 0.5), {}, [0.0, 0.5]),
    ((0, 5, None), {}, [0.0, 1.0, 2.0, 3.0, 4.0]),
    ((10, 0, -3), {}, [10.0, 7.0, 4.0, 1.0]),
    ((1, 2.5, 0.5), {}, [1.0, 1.5, 2.0]),
    ((0.5, 3, 1, tesmo.int64), {}, [0.0, 1.0, 2.0]),
    ((-2.5, 2.5, 1, tesmo.int32), {}, [-2.0, -1.0, 0.0, 0.0, 1.0]),
    ((0, 3), {"dtype": tesmo.bool}, [0.0, 1.0, 1.0]),
    ((3, 3, 1), {}, []),
    ((0, 5, -1), {}, []),
    ((1, 0, 0.1), {}, []),
    ((0, 1, -0.1), {}, []),
    ((-3,), {}, []),
    ((0, 5, math.inf), {}, [0.0]),
    ((), {"start": 1, "end": 3}, [1.0, 2.0]),
    ((Fraction(1, 2), Fraction(5, 2)), {}, [0.5, 1.5]),
])
def test_arange_values(args, kwargs, values):
    t = tesmo.arange(*args, **kwargs)
    assert t.ndim == 1
    assert t.dtype == kwargs.get("dtype", args[3] if len(args) > 3
                                 else tesmo.float32)
    assert t.tolist() == values


def test_arange_counts_by_repeated_addition():
    t = tesmo.arange(0, 1, 0.1, tesmo.float64)
    expect = added(0.0, 1.0, 0.1)
    assert len(expect) == 11
    assert t.tolist() == expect
    assert t.tolist()[3] == 0.30000000000000004
    f = tesmo.arange(0, 1, 0.1)
    assert f.tolist() == [float(np.float32(v)) for v in expect]


@pytest.mark.parametrize("step", [0, 0.0, -0.0, math.nan])
def test_arange_zero_step(step):
    with pytest.raises(ValueError) as e:
        tesmo.arange(0, 5, step)
    assert str(e.value) == "step must be non-zero"


@pytest.mark.parametrize("args", [
    (math.nan,), (math.inf,), (-math.inf,),
    (0, math.inf), (0, math.nan), (math.nan, 5),
    (-math.inf, 0), (0, -math.inf, -1), (math.inf, 0, -1),
    (math.nan, math.nan, 1),
])
def test_arange_non_finite_bounds(args):
    r = expect_outcome("tesmo.arange(*%r)" % (args,))
    assert r == "raised ValueError"


def test_arange_step_too_small_to_advance_does_not_crash():
    # 1e16 + 0.5 == 1e16: the running value never moves
    r = expect_outcome("tesmo.arange(1e16, 1e16 + 8, 0.5)", mem_gib=3)
    assert r.startswith("raised ")


@pytest.mark.parametrize("bad, args, kwargs", [
    ("5", (0, "5"), {}),
    ("1", (0, 5, "1"), {}),
    ([1], (0, 5, [1]), {}),
    (1j, (0, 1j), {}),
    ("2", (5,), {"step": "2"}),
])
def test_arange_conversion_errors(bad, args, kwargs):
    raises_cast(bad, lambda: tesmo.arange(*args, **kwargs))


@pytest.mark.parametrize("call", [
    lambda: tesmo.arange("5"),
    lambda: tesmo.arange(None),
    lambda: tesmo.arange(),
    lambda: tesmo.arange(5, dtype=None),
    lambda: tesmo.arange(0, 5, 1, "int64"),
])
def test_arange_mismatch(call):
    with pytest.raises(TypeError, match=r"^arange\(\): incompatible"):
        call()


# -------------------------------------------------------------- linspace

def spaced(start, end, steps):
    step = (end - start) / (steps - 1) if steps > 1 else 0.0
    return [float(i) * step + start for i in range(steps)]


@pytest.mark.parametrize("start, end, steps", [
    (0, 1, 5), (0, 0.9, 4), (1, 0, 4), (5, 7, 1), (3, 3, 4), (-2.5, 7.25, 9),
])
def test_linspace_float64(start, end, steps):
    t = tesmo.linspace(start, end, steps, tesmo.float64)
    expect = spaced(start, end, steps)
    if steps > 1:
        expect[-1] = float(end)
    assert t.tolist() == expect
    assert t.tolist() == np.linspace(start, end, steps).tolist()


def test_linspace_worked_values():
    assert tesmo.linspace(0, 0.9, 4, tesmo.float64).tolist() == [
        0.0, 0.3, 0.6, 0.9]
    assert tesmo.linspace(1, 0, 4, tesmo.float64).tolist() == [
        1.0, 0.6666666666666667, 0.33333333333333337, 0.0]
    # integers truncate and the last value is not pinned to the end
    assert tesmo.linspace(0, 15, 12, tesmo.int32).tolist() == [
        0.0, 1.0, 2.0, 4.0, 5.0, 6.0, 8.0, 9.0, 10.0, 12.0, 13.0, 14.0]
    assert tesmo.linspace(0, 15, 12, tesmo.float64).tolist()[-1] == 15.0
    assert tesmo.linspace(-1, 1, 3, tesmo.bool).tolist() == [1.0, 0.0, 1.0]
    assert tesmo.linspace(5, 7, 1).tolist() == [5.0]


def test_linspace_defaults_and_float32():
    t = tesmo.linspace(0, 1)
    assert t.shape == (100,)
    assert t.dtype == tesmo.float32
    expect = spaced(0.0, 1.0, 100)
    expect[-1] = 1.0
    assert t.tolist() == [float(np.float32(v)) for v in expect]
    # the last element is the end rounded to float32
    assert tesmo.linspace(0, 0.7, 8).tolist()[-1] == float(np.float32(0.7))
    t = tesmo.linspace(start=0, end=1, steps=5, dtype=tesmo.float64)
    assert t.tolist() == [0.0, 0.25, 0.5, 0.75, 1.0]


def test_linspace_zero_steps():
    with pytest.raises(ValueError) as e:
        tesmo.linspace(0, 1, 0)
    assert str(e.value) == "number of steps must be greater than 0"


@pytest.mark.parametrize("call", [
    lambda: tesmo.linspace(0, 1, -5),
    lambda: tesmo.linspace(0, 1, 2.0),
    lambda: tesmo.linspace(0, 1, 5, None),
    lambda: tesmo.linspace("0", 1),
    lambda: tesmo.linspace(0),
    lambda: tesmo.linspace(0, None),
    lambda: tesmo.linspace(0, 1, 2**64),
])
def test_linspace_mismatch(call):
    with pytest.raises(TypeError, match=r"^linspace\(\): incompatible"):
        call()


# ---------------------------------------------------------------- _like

@pytest.fixture
def src():
    """A strided int32 source: its layout and values must not carry over."""
    return tesmo.tensor([[1, 2, 3], [4, 5, 6]], tesmo.int32).t()


@pytest.mark.parametrize("fn, value", [(tesmo.zeros_like, 0.0),
                                       (tesmo.ones_like, 1.0)])
def test_zeros_ones_like(src, fn, value):
    for r, dtype in ((fn(src), tesmo.int32),
                     (fn(src, None), tesmo.int32),
                     (fn(src, tesmo.float64), tesmo.float64),
                     (fn(input=src, dtype=tesmo.bool), tesmo.bool)):
        assert r.shape == (3, 2)
        assert r.stride() == (2, 1)
        assert r.dtype == dtype
        assert r.tolist() == [[value] * 2] * 3


def test_empty_like(src):
    r = tesmo.empty_like(src)
    assert (r.shape, r.stride(), r.dtype) == ((3, 2), (2, 1), tesmo.int32)
    assert tesmo.empty_like(src, tesmo.double).dtype == tesmo.float64
    s = tesmo.empty_like(tesmo.tensor(1.0))
    assert s.shape == ()


@pytest.mark.parametrize("args, kwargs, dtype, value", [
    ((2.5,), {}, tesmo.int32, 2.0),
    ((-2.5,), {}, tesmo.int32, -2.0),
    ((2.5, tesmo.float32), {}, tesmo.float32, 2.5),
    ((7,), {"dtype": tesmo.bool}, tesmo.bool, 1.0),
    ((0.1, None), {}, tesmo.int32, 0.0),
    ((Fraction(3, 2), tesmo.float64), {}, tesmo.float64, 1.5),
])
def test_full_like(src, args, kwargs, dtype, value):
    r = tesmo.full_like(src, *args, **kwargs)
    assert (r.shape, r.stride(), r.dtype) == ((3, 2), (2, 1), dtype)
    assert r.tolist() == [[value] * 2] * 3


def test_like_keywords_and_zero_dim():
    s = tesmo.tensor(4.0, tesmo.float64)
    r = tesmo.full_like(input=s, fill_value=2, dtype=None)
    assert (r.shape, r.dtype, r.tolist()) == ((), tesmo.float64, 2.0)


@pytest.mark.parametrize("fn", [tesmo.empty_like, tesmo.zeros_like,
                                tesmo.ones_like])
@pytest.mark.parametrize("bad", ["float32", 1, 1.0, tesmo.device("cpu")])
def test_like_dtype_conversion_error(src, fn, bad):
    raises_cast(bad, lambda: fn(src, bad))
    raises_cast(bad, lambda: tesmo.full_like(src, 1.0, bad))


@pytest.mark.parametrize("call", [
    lambda t: tesmo.zeros_like(None),
    lambda t: tesmo.zeros_like([1.0, 2.0]),
    lambda t: tesmo.ones_like(),
    lambda t: tesmo.empty_like(t, tesmo.int32, 1),
    lambda t: tesmo.full_like(t, "a"),
    lambda t: tesmo.full_like(t, None),
    lambda t: tesmo.full_like(t),
    lambda t: tesmo.full_like(1.0, 1.0),
])
def test_like_mismatch(src, call):
    with pytest.raises(TypeError, match=r"_like\(\): incompatible function"):
        call(src)


# ---------------------------------------------------------- view / reshape

@pytest.fixture
def x():
    return tesmo.tensor([[1, 2, 3], [4, 5, 6]])


@pytest.mark.parametrize("method", ["view", "reshape"])
@pytest.mark.parametrize("args", [
    (3, 2), ((3, 2),), ([3, 2],), (-1, 2), (3, -1), ([3, -1],), ((-1, 2),),
    (b"\x03\x02",), (np.int64(3), Index(2)), (range(3, 1, -1),),
])
def test_view_forms(x, method, args):
    r = getattr(x, method)(*args)
    assert (r.shape, r.stride()) == ((3, 2), (2, 1))
    assert r.tolist() == [[1.0, 2.0], [3.0, 4.0], [5.0, 6.0]]


@pytest.mark.parametrize("method", ["view", "reshape"])
def test_view_to_and_from_zero_dim(method):
    one = tesmo.tensor([[5.0]])
    for args in ((), ([],), ((),)):
        r = getattr(one, method)(*args)
        assert r.shape == ()
        assert r.tolist() == 5.0
    s = tesmo.tensor(5.0)
    assert getattr(s, method)(1, 1, 1).shape == (1, 1, 1)
    assert getattr(s, method)(-1).shape == (1,)


@pytest.mark.parametrize("method", ["view", "reshape"])
def test_view_of_strided_source_lists_logical_order(x, method):
    tt = x.t()
    r = getattr(tt, method)(6)
    assert r.tolist() == [1.0, 4.0, 2.0, 5.0, 3.0, 6.0]
    r = getattr(tt, method)(2, 3)
    assert r.tolist() == [[1.0, 4.0, 2.0], [5.0, 3.0, 6.0]]
    assert tt.shape == (3, 2)          # the source is left alone
    assert tt.stride() == (1, 3)


def test_reshape_strided_3d_matches_numpy():
    ref = np.arange(24.0).reshape(2, 3, 4).transpose(2, 0, 1)
    t = tesmo.arange(24).view(2, 3, 4).permute(2, 0, 1)
    assert t.reshape(-1, 4).tolist() == ref.reshape(-1, 4).tolist()


@pytest.mark.parametrize("method", ["view", "reshape"])
@pytest.mark.parametrize("args, msg", [
    ((-1, -1), "Only one dimension can be -1"),
    ((-1, 2, -1), "Only one dimension can be -1"),
    ((-1, -1, -2), "Only one dimension can be -1"),
    ((-2, -1, -1), "Dimension cannot be negative (except -1)"),
    ((-2, 3), "Dimension cannot be negative (except -1)"),
    ((4, -1), "Invalid shape for view"),
    ((0, -1), "Invalid shape for view"),
    ((5,), "Shape size must match tensor size"),
    ((), "Shape size must match tensor size"),
    (([],), "Shape size must match tensor size"),
    ((2, 3, 0), "Shape size must match tensor size"),
])
def test_view_errors(x, method, args, msg):
    with pytest.raises(RuntimeError) as e:
        getattr(x, method)(*args)
    assert str(e.value) == msg


def test_view_of_empty_tensor():
    e = tesmo.zeros(2, 0)
    assert e.view(0, 5).shape == (0, 5)
    with pytest.raises(RuntimeError) as err:
        e.view(0, -1)
    assert str(err.value) == "Invalid shape for view"


@pytest.mark.parametrize("method", ["view", "reshape"])
@pytest.mark.parametrize("bad, args", [
    (6.0, (6.0,)),
    ("ab", ("ab",)),              # a str is not a sequence here
    (3.0, ((2, 3.0),)),
    ((2, 3), ((2, 3), 1)),        # two arguments: the tuple is an item
    (None, (None,)),
    (2**63, (2**63,)),
])
def test_view_conversion_errors(x, method, bad, args):
    raises_cast(bad, lambda: getattr(x, method)(*args))


def test_view_keyword_refused(x):
    with pytest.raises(TypeError):
        x.view(shape=(3, 2))


def test_view_failing_sequence(x):
    with pytest.raises(KeyError):
        x.view(Seq([3, 2], fail_item=(1, KeyError("k"))))


@pytest.mark.parametrize("call", [
    "tesmo.zeros(6).view(9, 6148914691236517206)",
    "tesmo.zeros(6).reshape(-1, 9, 6148914691236517206)",
    "tesmo.zeros(6).view(2**32, 2**32, 6)",
])
def test_view_sizes_past_64_bits_refused(call):
    # the product of these sizes wraps round in 64 bits
    assert expect_outcome(call).startswith("raised ")


# ---------------------------------------------------------------- permute

@pytest.mark.parametrize("args", [(1, 0), ((1, 0),), ([1, 0],), (b"\x01\x00",),
                                  (np.int64(1), Index(0)), (-1, -2)])
def test_permute_forms(x, args):
    r = x.permute(*args)
    assert (r.shape, r.stride()) == ((3, 2), (1, 3))
    assert r.tolist() == [[1.0, 4.0], [2.0, 5.0], [3.0, 6.0]]


def test_permute_str_argument(x):
    # a str counts as a sequence here: its items are one-letter strings
    raises_cast("a", lambda: x.permute("ab"))
    s = tesmo.tensor(1.0)
    assert s.permute("").shape == ()
    assert s.permute().shape == ()
    with pytest.raises(RuntimeError) as e:
        x.permute("")
    assert str(e.value) == "number of dims doesn't match tensor dimension"


@pytest.mark.parametrize("bad, args", [
    (1.0, (1.0, 0)),
    ((1, 0), ((1, 0), 0)),
    (None, (None,)),
    (0.0, ([1, 0.0],)),
])
def test_permute_conversion_errors(x, bad, args):
    raises_cast(bad, lambda: x.permute(*args))


def test_size_sequences_that_could_never_be_held_are_refused_up_front():
    r = run_python("""
        import resource, tesmo
        t = tesmo.zeros(2, 3)
        calls = [lambda: tesmo.zeros(range(2**62)), lambda: tesmo.rand(range(2**60)),
                 lambda: tesmo.full(range(2**62), 1), lambda: t.view(range(2**62)),
                 lambda: t.permute(range(2**62)), lambda: tesmo.randint(5, range(2**62)),
                 lambda: tesmo.randint(0, 5, range(2**62))]
        for call in calls:
            try:
                call()
            except MemoryError:
                print("MemoryError")
        print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss < (1 << 20))
    """, mem_gib=4, timeout=120)
    assert r.returncode == 0, r.stderr[-2000:]
    assert r.stdout.split() == ["MemoryError"] * 7 + ["True"]
