"""Reading and assigning by index: t[index] and t[index] = value.

A pure-Python model of the indexing rules (ints and slices applied with a
dimension cursor, other tuple elements skipped, elements beyond the last
dimension ignored, the two forms of assignment) is compared with the module
on the edge cases of the rules and on many generated indices, over contiguous,
transposed, permuted, 0-d and empty sources."""

import math
import os
import random

import numpy as np
import pytest

import tesmo
from support import cast_error, DTYPES
from support_math import outputs_under_threads

OUT_OF_RANGE = "index out of range"
UNSUPPORTED = "Unsupported index type"


def _raises(exc_type, msg, fn, *args):
    with pytest.raises(exc_type) as info:
        fn(*args)
    assert str(info.value) == msg


def getitem(t, index):
    return t[index]


def setitem(t, index, value):
    t[index] = value


# ---------------------------------------------------------------- the model

def store(value, dtype):
    """A double stored by the element type, read back as a double."""
    value = float(value)
    if dtype == tesmo.float32:
        return float(np.float32(value))
    if dtype in (tesmo.int32, tesmo.int64):
        return float(math.trunc(value))
    if dtype == tesmo.bool:
        return float(value != 0)
    return value


def as_int64(k):
    if not -2**63 <= k < 2**63:
        raise RuntimeError(cast_error(0))
    return int(k)


def take_int(pos, dim, k):
    k = as_int64(k)
    n = pos.shape[dim]
    if k < 0:
        k += n
    if not 0 <= k < n:
        raise IndexError(OUT_OF_RANGE)
    return np.take(pos, k, axis=dim)


def take_slice(pos, dim, s):
    chosen = list(range(pos.shape[dim]))[s]   # Python's own slicing, its own errors
    return np.take(pos, np.array(chosen, dtype=np.intp), axis=dim)


def model_select(shape, index):
    """The flat row-major positions of t that index selects, in the shape of
    the result, and whether any int or slice applied."""
    pos = np.arange(int(np.prod(shape)), dtype=np.intp).reshape(shape)
    if isinstance(index, int):
        k = as_int64(index)
        if not shape:
            raise IndexError(OUT_OF_RANGE)
        return take_int(pos, 0, k), True
    if isinstance(index, slice):
        if not shape:
            raise IndexError(OUT_OF_RANGE)
        return take_slice(pos, 0, index), True
    if isinstance(index, tuple):
        d, applied = 0, False
        for item in index:
            if d >= pos.ndim:
                break
            if isinstance(item, int):
                pos, applied = take_int(pos, d, item), True
            elif isinstance(item, slice):
                pos, applied = take_slice(pos, d, item), True
                d += 1
        return pos, applied
    raise ValueError(UNSUPPORTED)


def is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, str)


def model_setitem(values, dtype, index, value):
    """Applies t[index] = value to the logical values (a float64 array)."""
    shape = values.shape
    flat_index = np.unravel_index
    if isinstance(index, int) or (isinstance(index, tuple) and all(isinstance(i, int) for i in index)):
        ks = [as_int64(k) for k in (index if isinstance(index, tuple) else (index,))]
        if len(ks) > len(shape):
            raise IndexError(OUT_OF_RANGE)
        coords = []
        for p, k in enumerate(ks):
            if k < 0:
                k += shape[p]
            if not 0 <= k < shape[p]:
                raise IndexError(OUT_OF_RANGE)
            coords.append(k)
        if values.size == 0:
            raise IndexError(OUT_OF_RANGE)
        if not is_number(value):
            raise RuntimeError(cast_error(value))
        coords += [0] * (len(shape) - len(coords))
        values[tuple(coords)] = store(value, dtype)
        return
    pos, _ = model_select(shape, index)
    if values.size == 0:
        raise IndexError(OUT_OF_RANGE)
    targets = flat_index(pos.reshape(-1), shape) if shape else ()
    if isinstance(value, tesmo.Tensor):
        if value.numel() != pos.size:
            raise RuntimeError("Shape mismatch")
        src = np.array(value.tolist(), dtype=np.float64).reshape(-1)
        stored = [v if value.dtype == dtype else store(v, dtype) for v in src]
        values[targets] = stored if shape else stored[0]
    elif is_number(value):
        values[targets] = store(value, dtype)
    else:
        raise RuntimeError(cast_error(value))


def logical(t):
    return np.array(t.tolist(), dtype=np.float64).reshape(t.shape)


def expected_read(t, index):
    pos, applied = model_select(t.shape, index)
    return logical(t).reshape(-1)[pos], applied


def outcome(fn):
    try:
        return ("ok", fn())
    except Exception as e:   # noqa: BLE001 - the exception is the outcome compared
        return (type(e), str(e))


# ---------------------------------------------------------------- sources

def numbered(shape, dtype=tesmo.float32):
    n = int(np.prod(shape))
    return tesmo.arange(n, dtype=dtype).view(*shape) if shape else tesmo.tensor(5, dtype)


SOURCES = {
    "3x4": lambda: numbered((3, 4)),
    "2x3x4 int64": lambda: numbered((2, 3, 4), tesmo.int64),
    "5": lambda: numbered((5,), tesmo.int32),
    "0-d": lambda: numbered(()),
    "transposed 4x3": lambda: numbered((3, 4), tesmo.float64).T,
    "permuted": lambda: numbered((2, 3, 4)).permute(2, 0, 1),
    "bool 3x2": lambda: tesmo.tensor([[1, 0], [0, 1], [1, 1]], tesmo.bool),
    "empty 2x0x3": lambda: tesmo.zeros(2, 0, 3),
}


def random_item(rng):
    kind = rng.random()
    if kind < 0.4:
        return rng.choice([0, 1, 2, 3, -1, -2, -4, 5, True, False])
    if kind < 0.85:
        pick = lambda: rng.choice([None, None, 0, 1, 2, -1, -3, 4, 10, -10])  # noqa: E731
        return slice(pick(), pick(), rng.choice([None, 1, 2, 3, -1, -2, -3]))
    return rng.choice([None, Ellipsis, 1.5, [0], "a"])


def random_index(rng):
    if rng.random() < 0.35:
        return random_item(rng)
    return tuple(random_item(rng) for _ in range(rng.randint(0, 4)))


CASES = [(name, seed) for name in SOURCES for seed in range(4)]


# ---------------------------------------------------------------- reading

@pytest.mark.parametrize("name,seed", CASES)
def test_reading_matches_model(name, seed):
    rng = random.Random(f"{name}/{seed}")
    t = SOURCES[name]()
    before = t.tolist()
    for _ in range(60):
        index = random_index(rng)
        got = outcome(lambda: t[index])
        want = outcome(lambda: expected_read(t, index))
        if want[0] != "ok":
            assert got == want, index
            continue
        assert got[0] == "ok", (index, got)
        (values, applied), result = want[1], got[1]
        assert result.shape == values.shape, index
        assert result.dtype == t.dtype
        assert result.tolist() == values.tolist(), index
        if applied:
            assert result.is_contiguous and result.offset() == 0
    assert t.tolist() == before


@pytest.mark.parametrize("name,seed", CASES)
def test_assignment_matches_model(name, seed):
    rng = random.Random(f"set/{name}/{seed}")
    for _ in range(40):
        t = SOURCES[name]()
        model = logical(t)
        index = random_index(rng)
        choice = rng.random()
        if choice < 0.5:
            value = rng.choice([7, -2.7, 9.5, True, 0, 1e10 if t.dtype != tesmo.int32 else 3])
        elif choice < 0.85:
            sel = outcome(lambda: t[index])
            n = sel[1].numel() if sel[0] == "ok" else 3
            n += rng.choice([0, 0, 0, 1])
            value = tesmo.linspace(-3.5, 40.5, n, dtype=rng.choice(DTYPES[:4])) if n else tesmo.zeros(0)
        else:
            value = rng.choice(["x", None, [1.0], tesmo.tensor(2.0)])
        got = outcome(lambda: setitem(t, index, value))
        want = outcome(lambda: model_setitem(model, t.dtype, index, value))
        assert got == want, (index, value)
        assert t.tolist() == model.tolist(), (index, value)


def test_assignment_through_a_transposed_view_writes_the_base():
    base = numbered((3, 4), tesmo.float64)
    view = base.T                              # (4, 3)
    model_base = logical(base)
    model_view = model_base.T
    for index, value in [((1, 2), 9), ((slice(None), 1), 5), ((slice(None, None, -2), 0), -1),
                         (slice(1, 3), tesmo.arange(6, dtype=tesmo.int32))]:
        view[index] = value
        model_setitem(model_view, view.dtype, index, value)
        assert base.tolist() == model_base.tolist()


# ---------------------------------------------------------------- the documented cases

@pytest.fixture
def t():
    """(3, 4) holding 0 .. 11 as float32."""
    return numbered((3, 4))


T_NP = np.arange(12, dtype=np.float64).reshape(3, 4)


@pytest.mark.parametrize("index,expected", [
    (1, T_NP[1]), (-1, T_NP[-1]), (True, T_NP[1]), (False, T_NP[0]),
    (slice(1, 3), T_NP[1:3]), (slice(None, None, 2), T_NP[::2]), (slice(None, None, -1), T_NP[::-1]),
    (slice(2, 0, -1), T_NP[2:0:-1]), (slice(None, None, -2), T_NP[::-2]), (slice(5, None), T_NP[5:]),
    ((1, 2), T_NP[1, 2]), ((1, -1), T_NP[1, -1]), ((slice(0, 2), 1), T_NP[0:2, 1]),
    ((slice(None), slice(1, 3)), T_NP[:, 1:3]), ((slice(1, 1), 0), T_NP[1:1, 0]),
    ((1, None), T_NP[1]), ((None, 1), T_NP[1]), ((Ellipsis, slice(None), 2), T_NP[:, 2]),
    ((slice(None), slice(None, None, -1)), T_NP[:, ::-1]), ((2, 3, "ignored", 99), T_NP[2, 3]),
    ((1, 2, 2**70), T_NP[1, 2]), (((0,), 1), T_NP[1]), ((slice(1, 2), 0, 2**70, None), T_NP[1:2, 0]),
    ((slice(10**30), slice(-10**30, None, 10**20)), T_NP[:, :1]),
])
def test_read_values(t, index, expected):
    got = t[index]
    assert got.shape == expected.shape
    assert got.tolist() == expected.tolist()


def test_read_is_a_copy(t):
    row = t[1]
    row[0] = 100
    assert t.tolist() == T_NP.tolist()
    assert t[1].shape == (4,) and t[1].stride() == (1,)
    assert t[0:2, 1].is_contiguous and t[::-1].stride() == (4, 1)


def test_one_d_gives_zero_d(t):
    v = numbered((5,))
    assert v[0].shape == () and v[0].item() == 0.0
    assert v[0, 0].shape == () and v[-1, 7].item() == 4.0   # the second index finds no dimension


@pytest.mark.parametrize("index", [(), (None,), (None, Ellipsis, 1.5)])
def test_nothing_applied_shares_data(t, index):
    same = t[index]
    assert same.shape == (3, 4)
    same[0, 0] = 42
    assert t[0, 0].item() == 42


def test_zero_d_tensor():
    z = tesmo.tensor(2.5)
    _raises(IndexError, OUT_OF_RANGE, getitem, z, 0)
    _raises(IndexError, OUT_OF_RANGE, getitem, z, slice(None))
    _raises(IndexError, OUT_OF_RANGE, getitem, z, slice(None, None, 0))   # no size is read
    for index in [(), (0,), (slice(None), 3), (None,)]:
        same = z[index]
        assert same.shape == () and same.item() == 2.5
    z[()] = 2
    assert z.item() == 2.0
    _raises(IndexError, OUT_OF_RANGE, setitem, z, 0, 2)
    _raises(IndexError, OUT_OF_RANGE, setitem, z, slice(None), 2)
    z[(None,)] = 3
    assert z.item() == 3.0
    _raises(ValueError, UNSUPPORTED, setitem, z, None, 3)


@pytest.mark.parametrize("index", [3, -4, (1, 4), (3, 0), (0, -5), 2**40, -2**63])
def test_read_out_of_range(t, index):
    _raises(IndexError, OUT_OF_RANGE, getitem, t, index)


@pytest.mark.parametrize("index", [None, Ellipsis, 1.5, [0], [0, 1], tesmo.tensor(1, tesmo.int64),
                                   np.int64(1), {0: 1}, object(), "0", b"0", 1j])
def test_unsupported_index_types(t, index):
    _raises(ValueError, UNSUPPORTED, getitem, t, index)
    _raises(ValueError, UNSUPPORTED, setitem, t, index, 1)
    assert t.tolist() == T_NP.tolist()


def test_index_like_objects():
    class Index:
        def __index__(self):
            return 1

    class MyInt(int):
        pass

    t = numbered((3, 4))
    _raises(ValueError, UNSUPPORTED, getitem, t, Index())
    assert t[MyInt(2)].tolist() == T_NP[2].tolist()
    assert t[slice(Index(), None)].tolist() == T_NP[1:].tolist()   # slices take __index__
    assert t[(MyInt(1), slice(MyInt(1), None))].tolist() == T_NP[1, 1:].tolist()


def test_slice_errors_pass_through(t):
    with pytest.raises(ValueError, match="slice step cannot be zero"):
        t[::0]
    with pytest.raises(TypeError, match="slice indices must be integers"):
        t[1.5:]
    with pytest.raises(TypeError, match="slice indices must be integers"):
        t[(0, slice("a", None))]
    with pytest.raises(ValueError, match="slice step cannot be zero"):
        t[::0] = 1
    assert t.tolist() == T_NP.tolist()


@pytest.mark.parametrize("index", [2**63, -2**63 - 1, 10**30, (0, 2**64), (2**64, slice(None))])
def test_index_beyond_int64_is_a_conversion_error(t, index):
    _raises(RuntimeError, cast_error(0), getitem, t, index)
    _raises(RuntimeError, cast_error(0), setitem, t, index, 1)


def test_element_form_converts_every_int_before_counting(t):
    # reading stops at the last dimension, writing converts all ints first
    assert t[1, 2, 2**70].item() == 6.0
    _raises(RuntimeError, cast_error(0), setitem, t, (1, 2, 2**70), 1)
    _raises(IndexError, OUT_OF_RANGE, setitem, t, (1, 2, 0), 1)


def test_iteration_yields_rows(t):
    rows = list(t)
    assert len(rows) == 3 and all(r.shape == (4,) for r in rows)
    assert [r.tolist() for r in rows] == T_NP.tolist()


def test_huge_dimensions_of_empty_tensors():
    e = tesmo.empty(0, 2**63 + 5)
    assert e[:, 3:].shape == (0, 2**63 + 2)
    assert e[:, -2:].shape == (0, 2)
    assert e[:, ::-1].shape == (0, 2**63 + 5)
    assert e[:, ::2**62].shape == (0, 3)
    assert e[:, -2**63:].shape == (0, 2**63)
    w = tesmo.empty(2**63 + 5, 0)
    assert w[2**63 - 1].shape == (0,)
    assert w[-1].shape == (0,)
    assert w[-2**63].shape == (0,)
    assert w[::-1][5:].shape == (2**63, 0)


# ---------------------------------------------------------------- element assignment

@pytest.fixture
def ti():
    """(3, 4) int32 holding 0 .. 11."""
    return numbered((3, 4), tesmo.int32)


@pytest.mark.parametrize("index,value,position,stored", [
    ((1, 2), 9.7, (1, 2), 9.0),
    ((1, 2), -9.7, (1, 2), -9.0),
    ((-1, -1), 1, (2, 3), 1.0),
    (0, 7, (0, 0), 7.0),              # one element, not the row
    ((), 3, (0, 0), 3.0),             # the empty tuple writes element zero
    ((True, False), 8, (1, 0), 8.0),
    (2, True, (2, 0), 1.0),
])
def test_element_assignment(ti, index, value, position, stored):
    ti[index] = value
    expected = T_NP.copy()
    expected[position] = stored
    assert ti.tolist() == expected.tolist()


def test_element_assignment_store_rule():
    b = tesmo.zeros(3, dtype=tesmo.bool)
    b[0] = 0.5
    b[1] = -1e-300
    assert b.tolist() == [1.0, 1.0, 0.0]
    f = tesmo.zeros(1)
    f[0] = 0.1
    assert f.tolist() == [float(np.float32(0.1))]
    d = tesmo.zeros(1, dtype=tesmo.float64)
    d[0] = 0.1
    assert d.tolist() == [0.1]


def test_element_assignment_reaches_views(ti):
    view = ti.T
    view[3, 1] = 50
    assert ti[1, 3].item() == 50


@pytest.mark.parametrize("index", [(1, 2, 0), (3, 0), (0, 4), (-4, 0), 3])
def test_element_assignment_out_of_range(ti, index):
    _raises(IndexError, OUT_OF_RANGE, setitem, ti, index, 1)
    assert ti.tolist() == T_NP.tolist()


@pytest.mark.parametrize("value", ["a", None, tesmo.tensor(1.0), [1], object(), 10**400])
def test_element_assignment_needs_a_number(ti, value):
    _raises(RuntimeError, cast_error(value), setitem, ti, (0, 0), value)
    assert ti.tolist() == T_NP.tolist()


def test_index_checks_come_before_the_value(ti):
    _raises(IndexError, OUT_OF_RANGE, setitem, ti, (5, 0), "a")
    _raises(ValueError, UNSUPPORTED, setitem, ti, None, "a")
    _raises(ValueError, UNSUPPORTED, setitem, ti, 1.0, tesmo.zeros(5))


@pytest.mark.parametrize("shape,index,value", [
    ((0,), (), 1), ((2, 0), 1, 1), ((2, 0), (0,), 1), ((0, 3), slice(None), 1),
    ((2, 0), slice(None), tesmo.zeros(0)), ((2, 0, 3), (1, slice(None)), 5),
])
def test_assignment_into_a_tensor_without_elements(shape, index, value):
    e = tesmo.zeros(*shape)
    _raises(IndexError, OUT_OF_RANGE, setitem, e, index, value)


# ---------------------------------------------------------------- selection assignment

def test_slice_assignment_writes_the_tensor(ti):
    ti[0:2] = 5
    expected = T_NP.copy()
    expected[0:2] = 5
    assert ti.tolist() == expected.tolist()


def test_column_assignment_from_tensor(ti):
    ti[:, 1] = tesmo.tensor([7.9, -1.5, 3], tesmo.float64)
    expected = T_NP.copy()
    expected[:, 1] = [7, -1, 3]
    assert ti.tolist() == expected.tolist()


def test_selection_assignment_row_major_order(t):
    # a value of another shape but the same element count fills in row-major order
    t[1:, ::-1] = tesmo.arange(8).view(4, 2)
    expected = T_NP.copy()
    expected[1:, ::-1] = np.arange(8).reshape(2, 4)
    assert t.tolist() == expected.tolist()


def test_selection_assignment_from_strided_value(t):
    t[:2, :2] = tesmo.tensor([[1, 2], [3, 4]], tesmo.int64).T
    expected = T_NP.copy()
    expected[:2, :2] = [[1, 3], [2, 4]]
    assert t.tolist() == expected.tolist()


def test_selection_assignment_from_overlapping_value(t):
    t[::-1] = t
    assert t.tolist() == T_NP[::-1].tolist()
    u = numbered((3, 4))
    u[::-1, ::-1] = u.T.T
    assert u.tolist() == T_NP[::-1, ::-1].tolist()
    v = numbered((6,))
    v[1:] = v[:5]
    assert v.tolist() == [0.0, 0.0, 1.0, 2.0, 3.0, 4.0]
    w = numbered((2, 2))
    w[(slice(None),)] = w.T
    assert w.tolist() == [[0.0, 2.0], [1.0, 3.0]]


@pytest.mark.parametrize("index,value", [
    (slice(0, 2), tesmo.zeros(7)), (slice(0, 2), tesmo.zeros(9)), ((slice(None), 0), tesmo.zeros(4)),
    (slice(None), tesmo.tensor(1.0)),
])
def test_selection_assignment_size_mismatch(t, index, value):
    _raises(RuntimeError, "Shape mismatch", setitem, t, index, value)
    assert t.tolist() == T_NP.tolist()


@pytest.mark.parametrize("value", ["a", None, [1, 2], object()])
def test_selection_assignment_needs_a_number_or_tensor(t, value):
    _raises(RuntimeError, cast_error(value), setitem, t, slice(None), value)
    assert t.tolist() == T_NP.tolist()


def test_tuple_of_only_skipped_elements_writes_everything(t):
    t[None,] = 2
    assert t.tolist() == np.full((3, 4), 2.0).tolist()


def test_empty_selection_writes_nothing(t):
    t[1:1] = 9
    t[5:] = tesmo.zeros(0)
    assert t.tolist() == T_NP.tolist()


def test_large_row_reads_and_writes_match_numpy():
    tesmo.manual_seed(1)
    t = tesmo.rand(500, 300, dtype=tesmo.float64)
    a = np.array(t.tolist())
    assert t[123].tolist() == a[123].tolist()
    assert t[:, 7].tolist() == a[:, 7].tolist()
    assert t[::-3, 5:200:7].tolist() == a[::-3, 5:200:7].tolist()
    t[10:400:3, ::-1] = 0.25
    a[10:400:3, ::-1] = 0.25
    assert t.tolist() == a.tolist()


# A selection that is one block of neighbouring elements (a row, a run of
# rows, part of a row) is read and written as one run, cut among threads when
# it is long: lengths that do not divide evenly, blocks that start inside the
# buffer, and values of another element type.
_BLOCK_THREADS = r"""
import hashlib
import numpy as np
import tesmo as T
t = T.arange(3 * 70001, dtype=T.float64).view(3, 70001)
a = np.arange(3 * 70001, dtype=np.float64).reshape(3, 70001)
cube = T.arange(4 * 300 * 121, dtype=T.int32).view(4, 300, 121)
c = np.arange(4 * 300 * 121).reshape(4, 300, 121)
for got, want in [(t[1], a[1]), (t[2, 5:69999], a[2, 5:69999]), (t[1:3], a[1:3]),
                  (cube[2], c[2]), (cube[1:3], c[1:3]), (cube[3, 7:290], c[3, 7:290]),
                  (cube[1:2, 4], c[1:2, 4])]:
    assert got.is_contiguous and got.tolist() == want.tolist()
t[0:1] = 2.5
a[0:1] = 2.5
t[1:3] = T.arange(2 * 70001, dtype=T.int32).view(2, 70001).mul(-3)
a[1:3] = -3 * np.arange(2 * 70001).reshape(2, 70001)
cube[2:4] = 7
c[2:4] = 7
assert t.tolist() == a.tolist() and cube.tolist() == c.tolist()
print(hashlib.sha256(repr((t.tolist(), cube.tolist())).encode()).hexdigest())
"""


def test_block_reads_and_writes_do_not_depend_on_thread_count(monkeypatch):
    assert len(set(outputs_under_threads(monkeypatch, _BLOCK_THREADS))) == 1


@pytest.mark.parametrize("index", [slice(None), (slice(None, None, -1),), (None,)])
def test_selection_assignment_from_an_unknown_code_writes_zeros(index):
    # a value of a code outside 0..4 has no elements; they read as 0.0
    blocks = [tesmo.full(1000, 12345.0) for _ in range(16)]
    del blocks
    t = tesmo.ones(1000)
    t[index] = tesmo.zeros(1000, dtype=tesmo.dtype(7))
    assert t.tolist() == [0.0] * 1000


# ------------------------------------------- random shapes, strides and values

from hypothesis import HealthCheck, given, settings  # noqa: E402
from hypothesis import strategies as st  # noqa: E402

MODEL = settings(max_examples=int(os.environ.get("TESMO_FUZZ_EXAMPLES", "300")), deadline=None,
                 database=None, suppress_health_check=[HealthCheck.too_slow])


@st.composite
def permuted_sources(draw):
    """A view of random shape, element type and dimension order over a base
    tensor, and that order; the base holds small integers, so every value
    survives every element type but bool."""
    shape = draw(st.lists(st.integers(0, 4), max_size=4))
    dtype = draw(st.sampled_from(DTYPES))
    n = math.prod(shape)
    values = draw(st.lists(st.integers(-50, 50), min_size=n, max_size=n))
    base = tesmo.tensor(values, dtype).view(*shape) if shape else tesmo.tensor(7, dtype)
    order = draw(st.permutations(range(len(shape))))
    return base, order


index_item = st.one_of(
    st.integers(-5, 5),
    st.builds(slice, st.one_of(st.none(), st.integers(-6, 6)), st.one_of(st.none(), st.integers(-6, 6)),
              st.one_of(st.none(), st.integers(-3, 3).filter(bool))),
    st.sampled_from([None, Ellipsis, 1.5, "a"]))
model_index = st.one_of(index_item, st.lists(index_item, max_size=5).map(tuple))


@MODEL
@given(source=permuted_sources(), index=model_index, data=st.data())
def test_reads_and_writes_through_permuted_views_match_model(source, index, data):
    base, order = source
    view = base.permute(*order) if order else base
    model_base = logical(base)
    model_view = np.transpose(model_base, order) if order else model_base

    got = outcome(lambda: view[index])
    want = outcome(lambda: expected_read(view, index))
    if want[0] != "ok":
        assert got == want
    else:
        (values, _), result = want[1], got[1]
        assert result.shape == values.shape and result.dtype == view.dtype
        assert result.tolist() == values.tolist()

    count = got[1].numel() if got[0] == "ok" else 1
    value = data.draw(st.one_of(
        st.sampled_from([3, -2.5, 0, True, 1e9]),
        st.builds(lambda n, dtype: tesmo.linspace(-9.5, 30.5, n, dtype=dtype) if n else
                  tesmo.zeros(0, dtype=dtype),
                  st.sampled_from([count, count, count + 1]), st.sampled_from(DTYPES))))
    got = outcome(lambda: setitem(view, index, value))
    want = outcome(lambda: model_setitem(model_view, view.dtype, index, value))
    assert got == want
    # every write reaches the base through the view, and nothing else changes
    assert base.tolist() == model_base.tolist()
    assert view.tolist() == model_view.tolist()


# `t[key]` reads keys of built-in ints and slices directly; the result and
# every error must stay those of the registered `__getitem__`.
class _One:
    def __index__(self):
        return 1


def _read(compute):
    try:
        r = compute()
    except Exception as e:
        return type(e), str(e)
    return r.shape, r.stride(), r.tolist()


@pytest.mark.parametrize("key", [
    0, -1, 2, -3, 10**30, True, slice(None), slice(1, None), slice(None, None, 2), slice(0, 10**30),
    slice(None, None, 0), slice(None, None, -1), (0, 1), (0, 1, 2), (0, 1, 2, 3), (slice(None), 1),
    (1, slice(0, 2), -1), (), (0, 5), (_One(), 0), _One(), slice(_One(), 2), None, ..., 1.5, "a", [0, 1],
], ids=repr)
def test_subscript_answers_as_getitem(key):
    t = tesmo.arange(24).view(2, 3, 4)
    assert _read(lambda: t[key]) == _read(lambda: tesmo.Tensor.__getitem__(t, key))


def test_reassigned_getitem_takes_over():
    t = tesmo.arange(4)
    original = tesmo.Tensor.__getitem__
    try:
        tesmo.Tensor.__getitem__ = lambda self, key: ("replaced", key)
        assert t[1] == ("replaced", 1)
    finally:
        tesmo.Tensor.__getitem__ = original
    assert t[1].item() == 1.0
