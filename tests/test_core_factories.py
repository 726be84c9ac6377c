"""Factories: zeros, ones, full, eye, arange, linspace and the *_like forms."""

import math

import numpy as np
import pytest

import tesmo

CAST_ERROR = (
    "Unable to cast Python instance of type {} to C++ type '?' "
    "(#define PYBIND11_DETAILED_ERROR_MESSAGES or compile in debug mode for details)"
)
STEP_ERROR = "step must be non-zero"
STEPS_ERROR = "number of steps must be greater than 0"

DTYPES = [tesmo.float32, tesmo.float64, tesmo.int32, tesmo.int64, tesmo.bool]
NP_OF = {
    tesmo.float32: np.float32,
    tesmo.float64: np.float64,
    tesmo.int32: np.int32,
    tesmo.int64: np.int64,
    tesmo.bool: np.bool_,
}


def _np_dtype(dt):
    for k, v in NP_OF.items():
        if k == dt:
            return v
    raise KeyError(dt)


def _stored(values, dtype):
    """Values as the element type stores them, read back as Python floats."""
    return np.asarray(values, dtype=np.float64).astype(_np_dtype(dtype)).astype(np.float64).tolist()


def _check_fresh(t, shape, dtype):
    assert t.shape == shape
    assert t.dtype == dtype
    assert t.is_contiguous
    assert t.offset() == 0


# --- zeros, ones, full ---------------------------------------------------------------

SHAPES = [(), (0,), (5,), (2, 3), (2, 0, 3), (3, 1, 4), (1000,), (7, 129)]


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("shape", SHAPES)
def test_zeros_and_ones(shape, dtype):
    z = tesmo.zeros(*shape, dtype=dtype)
    o = tesmo.ones(shape, dtype)
    _check_fresh(z, shape, dtype)
    _check_fresh(o, shape, dtype)
    assert z.tolist() == np.zeros(shape).tolist()
    assert o.tolist() == np.ones(shape).tolist()


@pytest.mark.parametrize(
    "shape, value, dtype, expected",
    [
        ((3,), 2.7, tesmo.int32, [2.0, 2.0, 2.0]),
        ((3,), -2.7, tesmo.int64, [-2.0, -2.0, -2.0]),
        ((2,), 0.1, tesmo.float32, [float(np.float32(0.1))] * 2),
        ((2,), 0.1, tesmo.float64, [0.1, 0.1]),
        ((4,), 0.5, tesmo.bool, [1.0] * 4),
        ((2,), 0.0, tesmo.bool, [0.0, 0.0]),
        ((2,), -0.0, tesmo.bool, [0.0, 0.0]),
        ((2,), -3.0, tesmo.bool, [1.0, 1.0]),
        ((2,), 1e-300, tesmo.bool, [1.0, 1.0]),
        ((2,), 2.0**40 + 0.9, tesmo.int64, [2.0**40] * 2),
        ((2,), -(2.0**31), tesmo.int32, [-(2.0**31)] * 2),
        ((2,), 16777217.0, tesmo.float32, [16777216.0] * 2),
        ((0,), 5.0, tesmo.int32, []),
    ],
)
def test_full_stores_by_element_type(shape, value, dtype, expected):
    t = tesmo.full(shape, value, dtype)
    _check_fresh(t, shape, dtype)
    assert t.tolist() == expected


@pytest.mark.parametrize(
    "args, kwargs, shape, dtype, values",
    [
        ((3, 7), {}, (3,), tesmo.float32, [7.0] * 3),
        (([2, 2], True, tesmo.int32), {}, (2, 2), tesmo.int32, [[1.0, 1.0], [1.0, 1.0]]),
        (((2, 3), 1.5, tesmo.int64), {}, (2, 3), tesmo.int64, [[1.0] * 3] * 2),
        ((b"\x02\x03", 0), {}, (2, 3), tesmo.float32, [[0.0] * 3] * 2),
        (((), 5), {}, (), tesmo.float32, 5.0),
        (([], 2.5), {"dtype": tesmo.float64}, (), tesmo.float64, 2.5),
        ((), {"shape": (1, 2), "fill_value": 9, "dtype": tesmo.int32}, (1, 2), tesmo.int32, [[9.0, 9.0]]),
        ((np.int64(2), np.float64(0.25)), {}, (2,), tesmo.float32, [0.25, 0.25]),
    ],
)
def test_full_argument_forms(args, kwargs, shape, dtype, values):
    t = tesmo.full(*args, **kwargs)
    _check_fresh(t, shape, dtype)
    assert t.tolist() == values


@pytest.mark.parametrize(
    "args, type_name",
    [
        ((2.5, 1), "<class 'float'>"),
        (("ab", 0), "<class 'str'>"),
        ((-1, 0), "<class 'int'>"),
        (((2, -1), 0), "<class 'int'>"),
        (((2, None), 0), "<class 'NoneType'>"),
        ((None, 0), "<class 'NoneType'>"),
        ((2**64, 0), "<class 'int'>"),
        ((3, "x"), "<class 'str'>"),
        ((3, None), "<class 'NoneType'>"),
        ((3, [1.0]), "<class 'list'>"),
    ],
)
def test_full_bad_arguments(args, type_name):
    with pytest.raises(RuntimeError) as exc:
        tesmo.full(*args)
    assert str(exc.value) == CAST_ERROR.format(type_name)


@pytest.mark.parametrize("args", [(3, 1.0, None), (3, 1.0, "float32"), (3, 1.0, 0), (3,), ()])
def test_full_signature_mismatch(args):
    with pytest.raises(TypeError):
        tesmo.full(*args)


# --- eye -----------------------------------------------------------------------------------

@pytest.mark.parametrize(
    "args, kwargs, n, m",
    [
        ((3,), {}, 3, 3),
        ((2, 3), {}, 2, 3),
        ((3, 2), {}, 3, 2),
        ((2, 4), {}, 2, 4),
        ((1,), {}, 1, 1),
        ((0,), {}, 0, 0),
        ((0, 3), {}, 0, 3),
        ((3, 0), {}, 3, 0),
        ((2,), {"m": None}, 2, 2),
        ((), {"n": 5, "m": 40}, 5, 40),
        ((65, 33), {}, 65, 33),
    ],
)
@pytest.mark.parametrize("dtype", DTYPES)
def test_eye_matches_numpy(args, kwargs, n, m, dtype):
    t = tesmo.eye(*args, **kwargs, dtype=dtype)
    _check_fresh(t, (n, m), dtype)
    assert t.stride() == (m, 1)
    assert t.tolist() == np.eye(n, m).tolist()


def test_eye_default_dtype():
    assert tesmo.eye(2).dtype == tesmo.float32
    assert tesmo.eye(2, 3, tesmo.int64).dtype == tesmo.int64


@pytest.mark.parametrize(
    "args, type_name",
    [((2, -1), "<class 'int'>"), ((2, 1.5), "<class 'float'>"), ((2, "a"), "<class 'str'>"),
     ((1, 2**64), "<class 'int'>")],
)
def test_eye_bad_column_count(args, type_name):
    with pytest.raises(RuntimeError) as exc:
        tesmo.eye(*args)
    assert str(exc.value) == CAST_ERROR.format(type_name)


@pytest.mark.parametrize("args", [(-1,), (2.0,), (None,), ("3",), (2, 2, None), (2**64,), ()])
def test_eye_signature_mismatch(args):
    with pytest.raises(TypeError):
        tesmo.eye(*args)


# --- arange -------------------------------------------------------------------------------

def _by_addition(start, end, step):
    """Values from start on by repeated addition, stopping at end."""
    out, v = [], start
    if step > 0:
        while v < end:
            out.append(v)
            v += step
    else:
        while v > end:
            out.append(v)
            v += step
    return out


@pytest.mark.parametrize(
    "args, kwargs, expected",
    [
        ((5,), {}, [0.0, 1.0, 2.0, 3.0, 4.0]),
        ((5.0,), {}, [0.0, 1.0, 2.0, 3.0, 4.0]),
        ((0, 5, 1), {}, [0.0, 1.0, 2.0, 3.0, 4.0]),
        ((10, 0, -3), {}, [10.0, 7.0, 4.0, 1.0]),
        ((1, 2.5, 0.5), {}, [1.0, 1.5, 2.0]),
        ((5,), {"step": 2}, [0.0, 2.0, 4.0]),
        ((2, 5), {}, [2.0, 3.0, 4.0]),
        ((1, None, 0.5), {}, [0.0, 0.5]),
        ((0.5, 3, 1, tesmo.int64), {}, [0.0, 1.0, 2.0]),
        ((-2.5, 2.5, 1, tesmo.int32), {}, [-2.0, -1.0, 0.0, 0.0, 1.0]),
        ((-1, 2), {"dtype": tesmo.bool}, [1.0, 0.0, 1.0]),
        ((3, 3, 1), {}, []),
        ((0, 5, -1), {}, []),
        ((1, 0, 0.1), {}, []),
        ((0, 1, -0.1), {}, []),
        ((0,), {}, []),
        ((-3,), {}, []),
        ((), {"start": 1, "end": 4, "step": 1.5}, [1.0, 2.5]),
    ],
)
def test_arange_values(args, kwargs, expected):
    t = tesmo.arange(*args, **kwargs)
    assert t.shape == (len(expected),)
    assert t.tolist() == expected


def test_arange_counts_by_repeated_addition():
    # 0.1 added ten times stays below 1, so there are eleven values
    t = tesmo.arange(0, 1, 0.1, tesmo.float64)
    expected = [0.0, 0.1, 0.2, 0.30000000000000004, 0.4, 0.5, 0.6, 0.7,
                0.7999999999999999, 0.8999999999999999, 0.9999999999999999]
    assert t.shape == (11,)
    assert t.tolist() == expected
    assert tesmo.arange(0, 1, 0.1).shape == (11,)


@pytest.mark.parametrize(
    "start, end, step",
    [(0.0, 1.0, 0.1), (0.0, 3.0, 0.3), (-1.0, 1.0, 0.07), (5.0, -5.0, -0.37), (1e-3, 2.0, 0.011),
     (0.0, 10000.0, 1.0), (0.0, 100.0, 0.001)],
)
@pytest.mark.parametrize("dtype", DTYPES)
def test_arange_matches_repeated_addition(start, end, step, dtype):
    doubles = _by_addition(start, end, step)
    t = tesmo.arange(start, end, step, dtype)
    _check_fresh(t, (len(doubles),), dtype)
    assert t.tolist() == _stored(doubles, dtype)


@pytest.mark.parametrize(
    "args",
    [(0, 5, 0), (0, 5, 0.0), (0, 5, -0.0), (0, 5, math.nan), (5, None, 0), (0, 5, -math.nan)],
)
def test_arange_zero_or_nan_step(args):
    with pytest.raises(ValueError) as exc:
        tesmo.arange(*args)
    assert str(exc.value) == STEP_ERROR


@pytest.mark.parametrize(
    "args",
    [
        (math.nan,),
        (0, math.nan),
        (math.nan, 5),
        (0, math.inf),
        (-math.inf, 0),
        (math.inf, 0, -1),
        (0, -math.inf, -1),
        (math.inf,),
        (1e16, 1e16 + 10, 1.0, tesmo.float64),
        (1e16 + 10, 1e16, -1.0, tesmo.float64),
        (2.0**60, 2.0**60 + 2.0**20, 1.0),
    ],
)
def test_arange_that_could_never_end_is_refused(args):
    with pytest.raises(ValueError):
        tesmo.arange(*args)


@pytest.mark.parametrize("args", [(2.0**60, 0, -1), (-(2.0**60), 0, 1.0, tesmo.int64), (1e300, 2e300, 1.0)])
def test_arange_step_that_cannot_leave_start_is_a_value_error(args):
    # refused as stalled, not as too long for memory
    with pytest.raises(ValueError, match="^arange step is too small to advance the range$"):
        tesmo.arange(*args)


@pytest.mark.parametrize(
    "start, end, step",
    [(-1e308, 1e308, 1e307), (1.5e308, -1.5e308, -1e308), (-1.7e308, 1.7e308, 1.7e308), (1e308, -1e308, -2e307)],
)
def test_arange_between_bounds_further_apart_than_the_largest_double(start, end, step):
    expected = []
    v = start
    while (v < end) if step > 0 else (v > end):
        expected.append(v)
        v += step
    assert tesmo.arange(start, end, step, tesmo.float64).tolist() == expected


@pytest.mark.parametrize("args", [(0, 1e18), (0, 1e300, 1e-300), (1e15, -1e15, -1.0, tesmo.float64)])
def test_arange_longer_than_memory_is_refused_early(args):
    # must fail at once instead of filling the memory with values
    with pytest.raises((MemoryError, ValueError)):
        tesmo.arange(*args)


@pytest.mark.parametrize(
    "args, type_name",
    [((0, "5"), "<class 'str'>"), ((0, 5, "1"), "<class 'str'>"), ((0, [5]), "<class 'list'>")],
)
def test_arange_bad_end_or_step(args, type_name):
    with pytest.raises(RuntimeError) as exc:
        tesmo.arange(*args)
    assert str(exc.value) == CAST_ERROR.format(type_name)


@pytest.mark.parametrize("args, kwargs", [(("5",), {}), ((None,), {}), ((5,), {"dtype": None}), ((), {}),
                                          ((0, 5, 1, "int32"), {})])
def test_arange_signature_mismatch(args, kwargs):
    with pytest.raises(TypeError):
        tesmo.arange(*args, **kwargs)


# --- linspace -------------------------------------------------------------------------------

@pytest.mark.parametrize(
    "args, expected",
    [
        ((0, 1, 5, tesmo.float64), [0.0, 0.25, 0.5, 0.75, 1.0]),
        ((0, 0.9, 4, tesmo.float64), [0.0, 0.3, 0.6, 0.9]),
        ((0, 15, 12, tesmo.int32), [0.0, 1.0, 2.0, 4.0, 5.0, 6.0, 8.0, 9.0, 10.0, 12.0, 13.0, 14.0]),
        ((0, 15, 12, tesmo.int64), [0.0, 1.0, 2.0, 4.0, 5.0, 6.0, 8.0, 9.0, 10.0, 12.0, 13.0, 14.0]),
        ((1, 0, 4, tesmo.float64), [1.0, 0.6666666666666667, 0.33333333333333337, 0.0]),
        ((5, 7, 1), [5.0]),
        ((5, 7, 1, tesmo.int32), [5.0]),
        ((-1, 1, 3, tesmo.bool), [1.0, 0.0, 1.0]),
        ((3, 3, 4), [3.0] * 4),
        ((-2.5, 2.5, 3, tesmo.int32), [-2.0, 0.0, 2.0]),
    ],
)
def test_linspace_values(args, expected):
    t = tesmo.linspace(*args)
    assert t.shape == (len(expected),)
    assert t.tolist() == expected


def test_linspace_float64_ends_exactly_at_end():
    assert tesmo.linspace(0, 15, 12, tesmo.float64).tolist()[-1] == 15.0
    assert tesmo.linspace(0, 1, steps=5, dtype=tesmo.float64).tolist()[-1] == 1.0
    # float32 pins to the end rounded to float
    assert tesmo.linspace(0, 0.1, 3).tolist()[-1] == float(np.float32(0.1))


def test_linspace_defaults():
    t = tesmo.linspace(0, 1)
    _check_fresh(t, (100,), tesmo.float32)
    assert t.tolist() == _stored(np.linspace(0, 1, 100), tesmo.float32)


@pytest.mark.parametrize(
    "start, end, steps",
    [(0.0, 1.0, 5), (0.0, 0.9, 4), (1.0, 0.0, 4), (-3.3, 7.7, 13), (0.0, 15.0, 12), (2.0, -1e5, 1001),
     (0.0, 1.0, 2), (1e-8, 1e8, 257), (0.0, 1.0, 100001)],
)
def test_linspace_float64_matches_numpy(start, end, steps):
    t = tesmo.linspace(start, end, steps, tesmo.float64)
    assert t.tolist() == np.linspace(start, end, steps).tolist()


@pytest.mark.parametrize("dtype", [tesmo.float32, tesmo.int32, tesmo.int64, tesmo.bool])
@pytest.mark.parametrize("start, end, steps", [(0.0, 15.0, 12), (-1.0, 1.0, 7), (1.0, 0.0, 4), (-5.5, 9.25, 33)])
def test_linspace_other_types(start, end, steps, dtype):
    step = (end - start) / (steps - 1)
    doubles = [i * step + start for i in range(steps)]
    if dtype == tesmo.float32:
        doubles[-1] = end   # floating types end exactly at end
    t = tesmo.linspace(start, end, steps, dtype)
    _check_fresh(t, (steps,), dtype)
    assert t.tolist() == _stored(doubles, dtype)


def test_linspace_zero_steps():
    with pytest.raises(ValueError) as exc:
        tesmo.linspace(0, 1, 0)
    assert str(exc.value) == STEPS_ERROR


@pytest.mark.parametrize(
    "args, kwargs",
    [((0, 1, -5), {}), ((0, 1, 2.0), {}), ((0, 1, 5, None), {}), (("0", 1), {}), ((0,), {}),
     ((0, 1), {"dtype": "float32"}), ((0, 1, 2**64), {}), ((None, 1), {})],
)
def test_linspace_signature_mismatch(args, kwargs):
    with pytest.raises(TypeError):
        tesmo.linspace(*args, **kwargs)


# --- *_like ----------------------------------------------------------------------------------

@pytest.fixture(params=["contiguous", "transposed", "zero_d", "empty"])
def src(request):
    if request.param == "contiguous":
        return tesmo.tensor([[1, 2, 3], [4, 5, 6]], dtype=tesmo.int64)
    if request.param == "transposed":
        return tesmo.tensor([[1, 2, 3], [4, 5, 6]], dtype=tesmo.int64).t()
    if request.param == "zero_d":
        return tesmo.tensor(9, dtype=tesmo.int64)
    return tesmo.zeros(0, 3, dtype=tesmo.int64).t()


@pytest.mark.parametrize(
    "call, fill",
    [
        (lambda s, **k: tesmo.zeros_like(s, **k), 0.0),
        (lambda s, **k: tesmo.ones_like(s, **k), 1.0),
        (lambda s, **k: tesmo.full_like(s, 2.75, **k), 2.75),
        (lambda s, **k: tesmo.empty_like(s, **k), None),
    ],
    ids=["zeros_like", "ones_like", "full_like", "empty_like"],
)
@pytest.mark.parametrize("dtype", [None] + DTYPES)
def test_like_takes_shape_only(src, call, fill, dtype):
    before = src.tolist()
    t = call(src, dtype=dtype) if dtype is not None else call(src)
    want = src.dtype if dtype is None else dtype
    _check_fresh(t, src.shape, want)
    n = src.numel()
    if fill is not None:
        flat = np.asarray(t.contiguous().view(-1).tolist()) if n else np.zeros(0)
        assert flat.tolist() == _stored([fill] * n, want)
    assert src.tolist() == before


def test_like_with_explicit_none_dtype():
    s = tesmo.zeros(2, dtype=tesmo.int32)
    assert tesmo.zeros_like(s, None).dtype == tesmo.int32
    assert tesmo.full_like(s, 1.5, None).tolist() == [1.0, 1.0]
    assert tesmo.ones_like(input=s, dtype=tesmo.float64).dtype == tesmo.float64


@pytest.mark.parametrize(
    "call",
    [
        lambda s: tesmo.zeros_like(s, "float32"),
        lambda s: tesmo.ones_like(s, 0),
        lambda s: tesmo.empty_like(s, tesmo.float32.value),
        lambda s: tesmo.full_like(s, 1.0, "int32"),
    ],
)
def test_like_bad_dtype(call):
    with pytest.raises(RuntimeError) as exc:
        call(tesmo.zeros(2))
    assert str(exc.value).startswith("Unable to cast Python instance of type ")
    assert str(exc.value).endswith(
        " to C++ type '?' (#define PYBIND11_DETAILED_ERROR_MESSAGES or compile in debug mode for details)")


@pytest.mark.parametrize(
    "call",
    [
        lambda: tesmo.zeros_like(None),
        lambda: tesmo.ones_like([1, 2]),
        lambda: tesmo.empty_like(np.zeros(2)),
        lambda: tesmo.full_like(tesmo.zeros(2), "a"),
        lambda: tesmo.full_like(tesmo.zeros(2)),
        lambda: tesmo.zeros_like(),
    ],
)
def test_like_signature_mismatch(call):
    with pytest.raises(TypeError):
        call()


# --- element types without a size -------------------------------------------------------------

@pytest.mark.parametrize(
    "call, shape",
    [
        (lambda d: tesmo.zeros(3, dtype=d), (3,)),
        (lambda d: tesmo.ones(2, 2, dtype=d), (2, 2)),
        (lambda d: tesmo.empty(4, dtype=d), (4,)),
        (lambda d: tesmo.full((3,), 1.0, d), (3,)),
        (lambda d: tesmo.eye(2, 3, d), (2, 3)),
        (lambda d: tesmo.arange(0, 3, 1, d), (3,)),
        (lambda d: tesmo.linspace(0, 1, 4, d), (4,)),
        (lambda d: tesmo.zeros_like(tesmo.zeros(2, 5), d), (2, 5)),
        (lambda d: tesmo.full_like(tesmo.zeros(2, 5), 3.0, d), (2, 5)),
    ],
)
@pytest.mark.parametrize("code", [5, 100, -3])
def test_unknown_type_code_gives_shape_without_elements(call, shape, code):
    d = tesmo.dtype(code)
    t = call(d)
    assert t.shape == shape
    assert t.element_size() == 0
    assert t.dtype == d
    assert repr(t) == "tensor()"


# --- shape argument forms -----------------------------------------------------------------------

@pytest.mark.parametrize("make", [tesmo.zeros, tesmo.ones, tesmo.empty])
@pytest.mark.parametrize(
    "args, kwargs, shape, dtype",
    [
        ((2, 3), {}, (2, 3), tesmo.float32),
        (((2, 3),), {}, (2, 3), tesmo.float32),
        (([2, 3],), {}, (2, 3), tesmo.float32),
        ((2, 3, tesmo.float64), {}, (2, 3), tesmo.float64),
        (((2, 3), tesmo.int32), {}, (2, 3), tesmo.int32),
        ((4,), {"dtype": tesmo.int64}, (4,), tesmo.int64),
        ((), {}, (), tesmo.float32),
        (([],), {}, (), tesmo.float32),
        ((tesmo.int32,), {}, (), tesmo.int32),
        ((2, 3, tesmo.float64), {"dtype": tesmo.int32}, (2, 3), tesmo.float64),
        ((tesmo.int64, 3), {}, (3, 3), tesmo.float32),
        ((b"\x02\x03",), {}, (2, 3), tesmo.float32),
        ((), {"size": 5}, (), tesmo.float32),
        ((True, 2), {}, (1, 2), tesmo.float32),
    ],
)
def test_shape_argument_forms(make, args, kwargs, shape, dtype):
    t = make(*args, **kwargs)
    _check_fresh(t, shape, dtype)
