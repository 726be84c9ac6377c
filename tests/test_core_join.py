"""Joining, splitting and selection: cat, stack, split, chunk, where.

Values are checked against NumPy doing the same join or split; every failure
message of these functions is checked in the order the checks run."""

import numpy as np
import pytest

import tesmo

DIM_RANGE = "dim out of range"
SAME_NDIM = "All tensors must have the same number of dimensions"
SAME_SIZES = "Sizes of tensors must match except in cat dimension"
WHERE_SHAPES = "shapes of condition, input, and other must match"


def _raises(exc_type, msg, fn, *args, **kwargs):
    with pytest.raises(exc_type) as info:
        fn(*args, **kwargs)
    assert str(info.value) == msg


def numbered(*shape, start=0, dtype=tesmo.float32):
    n = int(np.prod(shape))
    return tesmo.arange(start, start + n, dtype=dtype).view(*shape) if shape else tesmo.tensor(start, dtype)


def np_numbered(*shape, start=0):
    return np.arange(start, start + int(np.prod(shape)), dtype=np.float64).reshape(shape)


def exact_int64(v):
    """An int64 tensor holding v exactly (the random integers never pass through a double)."""
    return tesmo.randint(v, v + 1, (1,), dtype=tesmo.int64)


# ---------------------------------------------------------------- cat

@pytest.mark.parametrize("shapes,dim", [
    ([(2, 2), (2, 3)], 1),
    ([(2, 2), (2, 3)], -1),
    ([(1, 3), (4, 3), (2, 3)], 0),
    ([(2, 3, 4), (2, 1, 4), (2, 5, 4)], 1),
    ([(2, 3, 4), (2, 3, 2)], -1),
    ([(3,), (0,), (2,)], 0),
    ([(2, 0), (2, 3)], 1),
    ([(0, 2), (0, 5)], 1),          # outer is 0: nothing to copy
])
def test_cat_matches_numpy(shapes, dim):
    ts = [numbered(*s, start=100 * i) for i, s in enumerate(shapes)]
    arrays = [np_numbered(*s, start=100 * i) for i, s in enumerate(shapes)]
    out = tesmo.cat(ts, dim)
    expected = np.concatenate(arrays, axis=dim)
    assert out.shape == expected.shape
    strides = tuple(int(np.prod(expected.shape[d + 1:])) for d in range(expected.ndim))
    assert out.is_contiguous and out.stride() == strides
    assert out.tolist() == expected.tolist()


def test_cat_and_split_of_many_large_pieces():
    # pieces big enough to be shared among threads, with empty ones between,
    # so that thread ranges start and end inside pieces
    tesmo.manual_seed(12)
    sizes = [100_003, 0, 3, 70_001, 0, 1, 250_000]
    ts = [tesmo.randn(n, 3, dtype=tesmo.float64) for n in sizes]
    arrays = [np.array(t.tolist()).reshape(n, 3) for t, n in zip(ts, sizes)]
    out = tesmo.cat(ts)
    expected = np.concatenate(arrays)
    assert out.tolist() == expected.tolist()
    pieces = tesmo.split(out, 77_777)
    assert [p.tolist() for p in pieces] == [e.tolist() for e in np.array_split(
        expected, range(77_777, len(expected), 77_777))]
    strided = tesmo.split(out.T, 100_000, 1)
    assert [p.tolist() for p in strided] == [e.tolist() for e in np.array_split(
        expected.T, range(100_000, len(expected), 100_000), axis=1)]


def test_cat_single_tensor_is_a_copy():
    t = numbered(2, 3)
    out = tesmo.cat([t])
    assert out.tolist() == t.tolist()
    out[0, 0] = 99
    assert t[0, 0].item() == 0


def test_cat_of_strided_inputs_reads_logical_order():
    a = numbered(3, 2).T                     # (2, 3), not contiguous
    b = numbered(2, 2, start=50)
    out = tesmo.cat((a, b), 1)
    expected = np.concatenate([np_numbered(3, 2).T, np_numbered(2, 2, start=50)], axis=1)
    assert out.tolist() == expected.tolist()
    c = numbered(4, 3, 2).permute(2, 0, 1)   # (2, 4, 3)
    out = tesmo.cat([c, c], 0)
    e = np_numbered(4, 3, 2).transpose(2, 0, 1)
    assert out.tolist() == np.concatenate([e, e], 0).tolist()


def test_cat_accepts_sequences_and_iterables():
    a, b = numbered(2), numbered(3, start=10)
    expected = [0.0, 1.0, 10.0, 11.0, 12.0]
    assert tesmo.cat((a, b)).tolist() == expected
    assert tesmo.cat(x for x in (a, b)).tolist() == expected
    assert tesmo.cat({0: a, 1: b}.values()).tolist() == expected
    assert tesmo.cat(map(lambda x: x, [b, a])).tolist() == expected[2:] + expected[:2]
    assert tesmo.cat(tensors=[a, b], dim=0).tolist() == expected


@pytest.mark.parametrize("dtype", [tesmo.float32, tesmo.float64, tesmo.int32, tesmo.int64, tesmo.bool])
def test_cat_keeps_dtype(dtype):
    a = tesmo.tensor([[1, 0], [3, 4]], dtype)
    out = tesmo.cat([a, a.T], 0)
    assert out.dtype == dtype
    expected = np.concatenate([np.array([[1, 0], [3, 4]]), np.array([[1, 3], [0, 4]])], 0)
    if dtype == tesmo.bool:
        expected = expected != 0
    assert out.tolist() == expected.astype(np.float64).tolist()


def test_cat_converts_other_element_types_through_double():
    # int32 result: float values truncate toward zero
    out = tesmo.cat([tesmo.tensor([1], tesmo.int32), tesmo.tensor([2.7, -2.7], tesmo.float64)])
    assert out.dtype == tesmo.int32 and out.tolist() == [1.0, 2.0, -2.0]
    # bool result: every non-zero value is true
    out = tesmo.cat([tesmo.tensor([False], tesmo.bool), tesmo.tensor([0.5, 0.0, -3], tesmo.float32)])
    assert out.dtype == tesmo.bool and out.tolist() == [0.0, 1.0, 0.0, 1.0]
    # float64 result from smaller elements: nothing is read past their end
    out = tesmo.cat([tesmo.zeros(1, dtype=tesmo.float64), tesmo.tensor([True, False, True], tesmo.bool),
                     tesmo.tensor([7, -8], tesmo.int32)])
    assert out.dtype == tesmo.float64 and out.tolist() == [0.0, 1.0, 0.0, 1.0, 7.0, -8.0]
    # int64 into float32 rounds twice: to double, then to float
    v = 2**60 + 2**36 + 1
    out = tesmo.cat([tesmo.zeros(1), exact_int64(v)])
    assert out.tolist() == [0.0, float(np.float32(float(v)))] == [0.0, 2.0**60]
    # strided input of another type
    src = tesmo.tensor([[1.5, 2.5], [3.5, 4.5]], tesmo.float64).T
    out = tesmo.cat([tesmo.zeros(2, 1, dtype=tesmo.int64), src], 1)
    assert out.tolist() == [[0.0, 1.0, 3.0], [0.0, 2.0, 4.0]]


def test_stack_converts_like_cat():
    out = tesmo.stack([tesmo.tensor([1, 2], tesmo.int32), tesmo.tensor([3.9, -4.9], tesmo.float64)])
    assert out.dtype == tesmo.int32 and out.tolist() == [[1.0, 2.0], [3.0, -4.0]]


@pytest.mark.parametrize("tensors,dim,exc,msg", [
    ([], 0, RuntimeError, "cat expects a non-empty list of tensors"),
    ([tesmo.tensor(1.0)], 0, IndexError, DIM_RANGE),
    ([tesmo.tensor(1.0), tesmo.tensor(2.0)], -1, IndexError, DIM_RANGE),
    ([tesmo.zeros(2, 3)], 2, IndexError, DIM_RANGE),
    ([tesmo.zeros(2, 3)], -3, IndexError, DIM_RANGE),
    ([tesmo.zeros(2, 3), tesmo.zeros(2, 3, 1)], 0, RuntimeError, SAME_NDIM),
    ([tesmo.zeros(2, 3), tesmo.zeros(3, 3)], 1, RuntimeError, SAME_SIZES),
    # the dimension test comes first, then each tensor in order
    ([tesmo.zeros(2, 3), tesmo.zeros(3, 3), tesmo.zeros(2)], 1, RuntimeError, SAME_SIZES),
    ([tesmo.zeros(2, 3), tesmo.zeros(2), tesmo.zeros(3, 3)], 1, RuntimeError, SAME_NDIM),
    ([tesmo.zeros(2, 3), tesmo.zeros(2)], 5, IndexError, DIM_RANGE),
])
def test_cat_failures(tensors, dim, exc, msg):
    _raises(exc, msg, tesmo.cat, tensors, dim)


@pytest.mark.parametrize("args", [
    ("ab",), ([tesmo.zeros(1), None],), (None,), ([1, 2],), (b"ab",), (3,),
    ([tesmo.zeros(1)], 0.5), ([tesmo.zeros(1)], None), ([tesmo.zeros(1)], 2**63),
])
def test_cat_and_stack_bad_arguments(args):
    for fn in (tesmo.cat, tesmo.stack):
        with pytest.raises(TypeError, match="incompatible function arguments"):
            fn(*args)


def test_cat_of_a_tensor_joins_its_rows():
    # a tensor is a sequence of its rows, so it stands for the list of them
    t = numbered(2, 3)
    assert tesmo.cat(t).tolist() == np_numbered(2, 3).reshape(6).tolist()
    assert tesmo.stack(t, 1).tolist() == np_numbered(2, 3).T.tolist()
    _raises(IndexError, DIM_RANGE, tesmo.cat, numbered(2))


def test_cat_of_huge_empty_dimensions():
    a = tesmo.empty(0, 2**63)
    assert tesmo.cat([a, tesmo.empty(0, 5)], 1).shape == (0, 2**63 + 5)
    with pytest.raises(MemoryError):
        tesmo.cat([a, a], 1)


# ---------------------------------------------------------------- stack

@pytest.mark.parametrize("dim,shape", [(0, (3, 2)), (1, (2, 3)), (-1, (2, 3)), (-2, (3, 2))])
def test_stack_vectors(dim, shape):
    ts = [numbered(2, start=10 * i) for i in range(3)]
    out = tesmo.stack(ts, dim)
    expected = np.stack([np_numbered(2, start=10 * i) for i in range(3)], axis=dim)
    assert out.shape == shape == expected.shape
    assert out.tolist() == expected.tolist()


def test_stack_3d_and_strided():
    a, b = numbered(2, 3), numbered(3, 2, start=6).T
    for dim in (0, 1, 2, -1, -3):
        expected = np.stack([np_numbered(2, 3), np_numbered(3, 2, start=6).T], axis=dim)
        assert tesmo.stack([a, b], dim).tolist() == expected.tolist()


def test_stack_zero_d():
    out = tesmo.stack([tesmo.tensor(1.0), tesmo.tensor(2.0), tesmo.tensor(3.0)])
    assert out.shape == (3,) and out.tolist() == [1.0, 2.0, 3.0]
    assert tesmo.stack([tesmo.tensor(1.0)], -1).shape == (1,)


@pytest.mark.parametrize("tensors,dim,exc,msg", [
    ([], 0, RuntimeError, "stack expects a non-empty list of tensors"),
    ([tesmo.zeros(2)], 2, IndexError, DIM_RANGE),
    ([tesmo.zeros(2)], -3, IndexError, DIM_RANGE),
    ([tesmo.tensor(1.0)], 1, IndexError, DIM_RANGE),
    # each tensor's own unsqueeze is checked before any size is compared
    ([tesmo.zeros(2, 2), tesmo.zeros(3)], 2, IndexError, DIM_RANGE),
    ([tesmo.zeros(2), tesmo.zeros(3)], 0, RuntimeError, SAME_SIZES),
    ([tesmo.zeros(2), tesmo.zeros(2, 1)], 0, RuntimeError, SAME_NDIM),
])
def test_stack_failures(tensors, dim, exc, msg):
    _raises(exc, msg, tesmo.stack, tensors, dim)


# ---------------------------------------------------------------- split and chunk

@pytest.mark.parametrize("shape,size,dim", [
    ((5, 2), 2, 0), ((5,), 3, 0), ((2, 5), 2, -1), ((2, 5), 2, 1), ((3, 4, 5), 2, 1),
    ((5, 2), 5, 0), ((5, 2), 100, 0), ((4, 3), 1, 0), ((2, 3, 4), 3, -1),
])
def test_split_matches_numpy(shape, size, dim):
    t = numbered(*shape)
    pieces = tesmo.split(t, size, dim)
    n = shape[dim]
    expected = np.array_split(np_numbered(*shape), range(size, n, size), axis=dim)
    assert isinstance(pieces, list)
    assert [p.shape for p in pieces] == [e.shape for e in expected]
    assert [p.tolist() for p in pieces] == [e.tolist() for e in expected]
    assert all(p.is_contiguous for p in pieces)


def test_split_of_strided_source():
    t = numbered(4, 6).T                   # (6, 4)
    pieces = tesmo.split(t, 4, 0)
    e = np_numbered(4, 6).T
    assert [p.tolist() for p in pieces] == [e[:4].tolist(), e[4:].tolist()]
    pieces = tesmo.split(t, 3, 1)
    assert [p.tolist() for p in pieces] == [e[:, :3].tolist(), e[:, 3:].tolist()]


def test_split_pieces_are_copies():
    t = numbered(4, 2)
    pieces = tesmo.split(t, 4)
    pieces[0][0, 0] = 100
    assert t.tolist() == np_numbered(4, 2).tolist()
    for p in tesmo.chunk(t, 2):
        p[0, 0] = -1
    assert t.tolist() == np_numbered(4, 2).tolist()


def test_split_keyword_names():
    t = numbered(2, 4)
    pieces = tesmo.split(tensor=t, split_size_or_sections=3, dim=1)
    assert [p.shape for p in pieces] == [(2, 3), (2, 1)]
    assert [p.shape for p in tesmo.chunk(tensor=t, chunks=2, dim=-1)] == [(2, 2), (2, 2)]


def test_split_empty_dimension_gives_empty_list():
    assert tesmo.split(tesmo.zeros(0, 3), 2) == []
    assert tesmo.split(tesmo.zeros(3, 0), 2, 1) == []
    # a size of 0 is fine when there is nothing to split
    assert tesmo.split(tesmo.zeros(0, 3), 0) == []
    assert tesmo.chunk(tesmo.zeros(0, 3), 4) == []


def test_split_size_zero_refused():
    _raises(ValueError, "split expects split_size > 0", tesmo.split, tesmo.zeros(3, 2), 0)
    _raises(ValueError, "split expects split_size > 0", tesmo.split, tesmo.zeros(3, 2), 0, 1)
    # the dimension is checked first
    _raises(IndexError, DIM_RANGE, tesmo.split, tesmo.zeros(3, 2), 0, 2)


@pytest.mark.parametrize("rows,chunks,sizes", [
    (5, 4, [2, 2, 1]), (6, 4, [2, 2, 2]), (3, 5, [1, 1, 1]), (6, 3, [2, 2, 2]),
    (7, 1, [7]), (1, 2**64 - 1, [1]),
])
def test_chunk_sizes(rows, chunks, sizes):
    pieces = tesmo.chunk(numbered(rows, 2), chunks)
    assert [p.shape[0] for p in pieces] == sizes
    assert np.concatenate([p.tolist() for p in pieces]).tolist() == np_numbered(rows, 2).tolist()


@pytest.mark.parametrize("fn,args,exc,msg", [
    (tesmo.split, (tesmo.zeros(3), 1, 1), IndexError, DIM_RANGE),
    (tesmo.split, (tesmo.zeros(3), 1, -2), IndexError, DIM_RANGE),
    (tesmo.split, (tesmo.tensor(1.0), 1), IndexError, DIM_RANGE),
    (tesmo.chunk, (tesmo.zeros(3), 0), ValueError, "chunk expects number of chunks > 0"),
    (tesmo.chunk, (tesmo.zeros(3), 0, 7), ValueError, "chunk expects number of chunks > 0"),
    (tesmo.chunk, (tesmo.zeros(3), 2, 1), IndexError, DIM_RANGE),
    (tesmo.chunk, (tesmo.tensor(1.0), 2), IndexError, DIM_RANGE),
])
def test_split_chunk_failures(fn, args, exc, msg):
    _raises(exc, msg, fn, *args)


@pytest.mark.parametrize("fn,args", [
    (tesmo.split, (tesmo.zeros(3), -2)), (tesmo.split, (tesmo.zeros(3), 1.5)),
    (tesmo.split, (None, 1)), (tesmo.chunk, (tesmo.zeros(3), -1)), (tesmo.chunk, (tesmo.zeros(3), None)),
    (tesmo.split, (tesmo.zeros(3), 2**64)), (tesmo.chunk, ([1, 2], 1)),
])
def test_split_chunk_bad_arguments(fn, args):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        fn(*args)


def test_split_of_huge_empty_dimension_refused_up_front():
    t = tesmo.empty(2**40, 0)
    with pytest.raises(MemoryError):
        tesmo.split(t, 1)
    assert [p.shape for p in tesmo.split(t, 2**39)] == [(2**39, 0), (2**39, 0)]
    assert len(tesmo.chunk(t, 3)) == 3


# ---------------------------------------------------------------- where

def test_where_bool_condition():
    cond = tesmo.tensor([[True, False, True], [False, False, True]], tesmo.bool)
    a, b = numbered(2, 3), numbered(2, 3, start=10)
    out = tesmo.where(cond, a, b)
    expected = np.where(np.array([[1, 0, 1], [0, 0, 1]], bool), np_numbered(2, 3), np_numbered(2, 3, start=10))
    assert out.tolist() == expected.tolist()
    assert out.dtype == tesmo.float32 and out.is_contiguous


def test_where_all_true_is_a_new_copy():
    a = numbered(4)
    out = tesmo.where(tesmo.ones(4, dtype=tesmo.bool), a, numbered(4, start=9))
    assert out.tolist() == a.tolist()
    out[0] = 50
    assert a[0].item() == 0


@pytest.mark.parametrize("cond_dtype,values", [
    (tesmo.float64, [0.0, 2.5, -0.0, float("nan")]),
    (tesmo.float32, [0.0, 2.5, 1e-30, float("inf")]),
    (tesmo.int64, [0, 7, -1, 0]),
    (tesmo.int32, [0, 7, 0, -5]),
])
def test_where_non_bool_conditions(cond_dtype, values):
    cond = tesmo.tensor(values, cond_dtype)
    out = tesmo.where(cond, numbered(4, start=1), numbered(4, start=-10))
    taken = [v != 0 for v in values]   # NaN counts as non-zero
    assert out.tolist() == [float(1 + i) if t else float(-10 + i) for i, t in enumerate(taken)]


def test_where_converts_to_input_type():
    cond = tesmo.tensor([True, False, False], tesmo.bool)
    a = tesmo.tensor([1, 2, 3], tesmo.int32)
    b = tesmo.tensor([9.7, -9.7, 2.5], tesmo.float32)
    out = tesmo.where(cond, a, b)
    assert out.dtype == tesmo.int32 and out.tolist() == [1.0, -9.0, 2.0]
    out = tesmo.where(cond, tesmo.tensor([0.0, 0, 0], tesmo.bool), tesmo.tensor([0.0, 0.5, 0], tesmo.float64))
    assert out.dtype == tesmo.bool and out.tolist() == [0.0, 1.0, 0.0]
    # int64 values pass through a double on their way through where
    v = 2**60 + 1
    out = tesmo.where(tesmo.tensor([True], tesmo.bool), exact_int64(v), exact_int64(0))
    assert tesmo.cat([tesmo.zeros(1, dtype=tesmo.float64), out]).tolist() == [0.0, float(v)]


def test_where_strided_operands():
    cond = tesmo.tensor([[1, 0, 0], [1, 1, 0]], tesmo.int32).T    # (3, 2)
    a, b = numbered(2, 3).T, numbered(3, 2, start=100)
    out = tesmo.where(cond, a, b)
    c = np.array([[1, 0, 0], [1, 1, 0]]).T != 0
    assert out.tolist() == np.where(c, np_numbered(2, 3).T, np_numbered(3, 2, start=100)).tolist()


def test_where_large_parallel_matches_numpy():
    n = 300_001
    tesmo.manual_seed(3)
    cond = tesmo.randint(0, 2, (n,), dtype=tesmo.bool)
    a, b = tesmo.rand(n), tesmo.randn(n)
    out = tesmo.where(cond, a, b)
    expected = np.where(np.array(cond.tolist()) != 0, np.array(a.tolist()), np.array(b.tolist()))
    assert out.tolist() == expected.astype(np.float32).astype(np.float64).tolist()


@pytest.mark.parametrize("cs,xs,os", [
    ((2, 3), (3, 2), (3, 2)),
    ((6,), (2, 3), (2, 3)),
    ((2, 3), (2, 3), (3, 2)),
    ((2, 3), (2, 3), (2, 3, 1)),
    ((), (1,), (1,)),
])
def test_where_shape_mismatch(cs, xs, os):
    _raises(RuntimeError, WHERE_SHAPES, tesmo.where, tesmo.zeros(*cs), tesmo.zeros(*xs), tesmo.zeros(*os))


def test_where_zero_d_and_empty():
    out = tesmo.where(tesmo.tensor(1.0), tesmo.tensor(3.0), tesmo.tensor(4.0))
    assert out.shape == () and out.item() == 3.0
    assert tesmo.where(tesmo.zeros(0, 2), tesmo.zeros(0, 2), tesmo.zeros(0, 2)).shape == (0, 2)


@pytest.mark.parametrize("args", [
    (None, tesmo.zeros(1), tesmo.zeros(1)), (tesmo.zeros(1), [1.0], tesmo.zeros(1)),
    (tesmo.zeros(1), tesmo.zeros(1), 1.0), (tesmo.zeros(1), tesmo.zeros(1)),
])
def test_where_bad_arguments(args):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        tesmo.where(*args)


# ------------------------------------------- elements of a code outside 0..4

ODD = tesmo.dtype(7)
N = 1000


def dirty_heap():
    """Frees blocks of N elements holding 12345, so that a result whose
    elements were never written would likely show stale values."""
    blocks = [tesmo.full(N, 12345.0) for _ in range(16)]
    del blocks


@pytest.mark.parametrize("call,expected", [
    # the condition reads as 0.0 everywhere: it holds nowhere
    (lambda: tesmo.where(tesmo.zeros(N, dtype=ODD), tesmo.ones(N), tesmo.full(N, 2.0)),
     [2.0] * N),
    (lambda: tesmo.where(tesmo.zeros(N, dtype=ODD).view(2, N // 2).T, tesmo.ones(N // 2, 2),
                         tesmo.full((N // 2, 2), 2.0)), [[2.0, 2.0]] * (N // 2)),
    # the value chosen from other reads as 0.0
    (lambda: tesmo.where(tesmo.zeros(N), tesmo.ones(N), tesmo.zeros(N, dtype=ODD)), [0.0] * N),
    (lambda: tesmo.cat([tesmo.ones(2), tesmo.zeros(N, dtype=ODD)]), [1.0, 1.0] + [0.0] * N),
    (lambda: tesmo.stack([tesmo.ones(N), tesmo.zeros(N, dtype=ODD)]), [[1.0] * N, [0.0] * N]),
])
def test_elements_of_an_unknown_code_read_as_zero(call, expected):
    dirty_heap()
    assert call().tolist() == expected
