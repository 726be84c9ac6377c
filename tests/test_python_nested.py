"""tensor(): building tensors from numbers and nested sequences."""

import textwrap
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pytest

import tesmo
from support import Seq, Floaty
from support import raises_cast
from support import run_python as _run_python


def run_python(code, timeout=180):
    return _run_python(code, timeout, mem_gib=6)

MISMATCH = "ValueError: Hesko shape mismatch in nested lists"


class IndexOnly:
    def __index__(self):
        return 7


class BadFloat:
    def __float__(self):
        raise ValueError("no float")


# ----------------------------------------------------------- good data

@pytest.mark.parametrize("data, shape, ref", [
    (2.5, (), None),
    (3, (), None),
    ([], (0,), None),
    ((), (0,), None),
    ([[], []], (2, 0), None),
    ([[[]]], (1, 1, 0), None),
    ([[1, 2], [3, 4]], (2, 2), None),
    (([1, 2], (3, 4)), (2, 2), None),
    ([[[1, 2, 3]], [[4, 5, 6]]], (2, 1, 3), None),
    (range(4), (4,), None),
    ([range(3), range(3, 6)], (2, 3), None),
    (np.arange(6.0).reshape(2, 3), (2, 3), None),
    ([np.float32(1.5), np.int64(-2), np.bool_(True)], (3,), None),
    ([[0.1, 1e30], [-7.25, 3e-3]], (2, 2), None),
    (Seq([Seq([1, 2]), Seq([3, 4])]), (2, 2), [[1, 2], [3, 4]]),
])
def test_shape_and_values_match_numpy(data, shape, ref):
    t = tesmo.tensor(data)
    assert t.shape == shape
    assert t.dtype == tesmo.float32
    assert t.is_contiguous
    expect = np.asarray(data if ref is None else ref, dtype=np.float32)
    assert t.tolist() == expect.astype(np.float64).tolist()


def test_single_bool_is_float32_one():
    t = tesmo.tensor(True)
    assert (t.shape, t.dtype, t.tolist()) == ((), tesmo.float32, 1.0)


def test_bytes_are_sequences_of_ints():
    assert tesmo.tensor(b"ab").tolist() == [97.0, 98.0]
    assert tesmo.tensor([bytearray(b"\x01\x02"), b"\x03\x04"]).tolist() == [
        [1.0, 2.0], [3.0, 4.0]]


@pytest.mark.parametrize("leaf, value", [
    (Fraction(1, 4), 0.25),
    (Decimal("2.5"), 2.5),
    (Floaty(-3.5), -3.5),
    (IndexOnly(), 7.0),
    (np.float64(0.75), 0.75),
    (False, 0.0),
])
def test_number_like_leaves(leaf, value):
    assert tesmo.tensor([leaf, 1]).tolist() == [value, 1.0]


def test_moderately_deep_nesting():
    d = 2.0
    for _ in range(64):
        d = [d]
    t = tesmo.tensor(d)
    assert t.shape == (1,) * 64
    assert t.numel() == 1
    assert t.item() == 2.0


# --------------------------------------------------------- element types

@pytest.mark.parametrize("data, dtype, values", [
    ([True, False], None, [1.0, 0.0]),
    ([True, False], tesmo.bool, [1.0, 0.0]),
    ([1.7, -1.7], tesmo.int32, [1.0, -1.0]),
    ([1.7, -1.7], tesmo.int64, [1.0, -1.0]),
    ([0.5, 0.0, -2.0], tesmo.bool, [1.0, 0.0, 1.0]),
    ([1, 2], tesmo.float64, [1.0, 2.0]),
    ([0.1], tesmo.float64, [0.1]),
    ([0.1], tesmo.float32, [float(np.float32(0.1))]),
    ([2**31 - 1, -2**31], tesmo.int32, [2147483647.0, -2147483648.0]),
    ([1, 2], tesmo.int, [1.0, 2.0]),
    ([1, 2], tesmo.long, [1.0, 2.0]),
    ([1, 2], tesmo.double, [1.0, 2.0]),
])
def test_store_by_element_type(data, dtype, values):
    t = tesmo.tensor(data, dtype)
    assert t.dtype == (tesmo.float32 if dtype is None else dtype)
    assert t.tolist() == values


def test_alias_int_gives_int32():
    t = tesmo.tensor([1], dtype=tesmo.int)
    assert t.dtype == tesmo.int32
    assert t.element_size() == 4


def test_int64_values_pass_through_double():
    t = tesmo.tensor(2**53 + 1, tesmo.int64)
    assert t.item() == 2**53


def test_keywords():
    t = tesmo.tensor(data=[[1, 2]], dtype=tesmo.int64)
    assert (t.shape, t.dtype) == ((1, 2), tesmo.int64)


# -------------------------------------------------------------- bad data

@pytest.mark.parametrize("data", [
    [[1, 2], [3]],
    [[1, 2], 3],
    [1, [2, 3]],
    [5, []],
    [[], 5],
    [[1], [2, 3]],
    [[[1, 2]], [[3, 4], [5, 6]]],
    [[[1]], [2]],
    [[1, 2], [3, [4]]],
    [b"ab", b"c"],
])
def test_ragged_data(data):
    with pytest.raises(RuntimeError) as e:
        tesmo.tensor(data)
    assert str(e.value) == MISMATCH


@pytest.mark.parametrize("make", [
    lambda: ("a", "a"),
    lambda: ([1, "a"], "a"),
    lambda: ([[1.0], ["x"]], "x"),
    lambda: (None, None),
    lambda: ([1, None], None),
    lambda: ({"a": 1}, {}),        # a dict is a leaf, not a sequence
    lambda: ({1, 2}, set()),
    lambda: ([1j], 1j),
    lambda: ([2**1100], 2**1100),  # too large for a double
    lambda: ([BadFloat()], BadFloat()),
    lambda: ([object()], object()),
])
def test_leaf_that_is_no_number(make):
    data, bad = make()
    raises_cast(bad, lambda: tesmo.tensor(data))


def test_generator_leaf():
    g = (i for i in range(3))
    raises_cast(g, lambda: tesmo.tensor(g))


def test_first_fault_in_walk_order_wins():
    # the shape fault comes before the str leaf in walk order
    with pytest.raises(RuntimeError) as e:
        tesmo.tensor([[1, 2], [3], ["a"]])
    assert str(e.value) == MISMATCH
    raises_cast("a", lambda: tesmo.tensor([["a", 1], [2]]))


@pytest.mark.parametrize("seq, exc", [
    (Seq([1, 2], fail_len=ZeroDivisionError("len")), ZeroDivisionError),
    (Seq([1, 2], fail_item=(1, KeyError("item"))), KeyError),
    ([[1, 2], Seq([3, 4], fail_item=(0, OSError("deep")))], OSError),
    (np.array(5.0), TypeError),        # a 0-d array has no length
])
def test_failing_sequence_reports_its_own_error(seq, exc):
    with pytest.raises(exc):
        tesmo.tensor(seq)


def test_negative_length_reports_python_error():
    class Neg:
        def __len__(self):
            return -1

        def __getitem__(self, i):
            return 0
    with pytest.raises(ValueError):
        tesmo.tensor(Neg())


def test_tensor_inside_data():
    t = tesmo.zeros(2)
    if hasattr(tesmo.Tensor, "__getitem__"):
        # walked as a sequence down to its 0-d elements, which have no length
        for data in (t, [t, t]):
            with pytest.raises(TypeError) as e:
                tesmo.tensor(data)
            assert str(e.value) == "len() of a 0-d tensor"
    else:
        raises_cast(t, lambda: tesmo.tensor(t))
        raises_cast(t, lambda: tesmo.tensor([t, t]))


# ---------------------------------------------------------------- dtype

@pytest.mark.parametrize("dtype", ["float32", 0, 1.0, tesmo.device("cpu"),
                                   tesmo.zeros(1)])
def test_bad_dtype(dtype):
    raises_cast(dtype, lambda: tesmo.tensor([1.0], dtype))


def test_data_fault_reported_before_dtype_fault():
    with pytest.raises(RuntimeError) as e:
        tesmo.tensor([[1], [2, 3]], dtype="x")
    assert str(e.value) == MISMATCH
    raises_cast("a", lambda: tesmo.tensor(["a"], dtype=0))


@pytest.mark.parametrize("call", [
    lambda: tesmo.tensor(),
    lambda: tesmo.tensor([1], tesmo.float32, 3),
    lambda: tesmo.tensor([1], foo=1),
])
def test_argument_mismatch(call):
    with pytest.raises(TypeError, match=r"^tensor\(\): incompatible"):
        call()


# --------------------------------------------- deep or self-referring data

@pytest.mark.parametrize("build", [
    "d = 1.0\nfor _ in range(100000):\n    d = [d]",
    "d = 1.0\nfor _ in range(100000):\n    d = (d,)",
    "d = []\nd.append(d)",
    "a = []\nd = (a,)\na.append(d)",
])
def test_too_deep_or_self_containing_data_raises_recursion_error(build):
    r = run_python("""
        import tesmo
%s
        try:
            tesmo.tensor(d)
        except RecursionError:
            print("RecursionError")
        except BaseException as e:
            print("other", type(e).__name__, e)
        else:
            print("returned")
        print(tesmo.tensor([[1, 2]]).tolist())
    """ % textwrap.indent(build, " " * 8))
    assert r.returncode == 0, "crashed (rc %d): %s" % (r.returncode, r.stderr)
    assert r.stdout.split("\n")[:2] == ["RecursionError", "[[1.0, 2.0]]"]
