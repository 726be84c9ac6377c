"""Contiguity test, row-major copies (contiguous, clone), reading one element
(item) and device moves."""

import itertools

import numpy as np
import pytest

import tesmo
from support_math import outputs_under_threads

DTYPES = [tesmo.float32, tesmo.float64, tesmo.int32, tesmo.int64, tesmo.bool]
ITEM_ERROR = "item() can only be called for 1-element tensors"
CUDA_ERROR = "CUDA is not enabled in this build."


def _rows(dtype):
    if dtype == tesmo.bool:
        return [[1, 0, 1], [0, 0, 1]]
    return [[1, 2, 3], [4, 5, 6]]


# --- contiguity ------------------------------------------------------------------

@pytest.mark.parametrize(
    "make, shape, strides, expected",
    [
        (lambda: tesmo.zeros(2, 3), (2, 3), (3, 1), True),
        (lambda: tesmo.zeros(2, 3).t(), (3, 2), (1, 3), False),
        # size-1 dimensions do not count, whatever their stride
        (lambda: tesmo.zeros(1, 3).t(), (3, 1), (1, 3), True),
        (lambda: tesmo.zeros(3, 1).t(), (1, 3), (1, 1), True),
        (lambda: tesmo.zeros(3, 1, 2).permute(1, 0, 2), (1, 3, 2), (2, 2, 1), True),
        (lambda: tesmo.zeros(2, 3).unsqueeze(1), (2, 1, 3), (3, 1, 1), True),
        (lambda: tesmo.zeros(2, 3, 4).permute(0, 2, 1), (2, 4, 3), (12, 1, 4), False),
        (lambda: tesmo.zeros(2, 3, 4).transpose(1, 1), (2, 3, 4), (12, 4, 1), True),
        (lambda: tesmo.zeros(2, 3, 4).transpose(0, 2), (4, 3, 2), (1, 4, 12), False),
        # size-0 dimensions count like any other
        (lambda: tesmo.zeros(0, 3), (0, 3), (3, 1), True),
        (lambda: tesmo.zeros(0, 3).t(), (3, 0), (1, 3), False),
        (lambda: tesmo.zeros(()), (), (), True),
        (lambda: tesmo.zeros(1, 1).t(), (1, 1), (1, 1), True),
    ],
)
def test_is_contiguous(make, shape, strides, expected):
    t = make()
    assert t.shape == shape
    assert t.stride() == strides
    assert t.is_contiguous is expected


def test_is_contiguous_is_a_property():
    t = tesmo.zeros(2)
    with pytest.raises(TypeError):
        t.is_contiguous()
    with pytest.raises(AttributeError):
        t.is_contiguous = False


# --- contiguous() and clone() --------------------------------------------------------

@pytest.mark.parametrize("copy", ["contiguous", "clone"])
@pytest.mark.parametrize("dtype", DTYPES)
def test_copy_of_transpose_is_row_major_in_logical_order(copy, dtype):
    rows = _rows(dtype)
    x = tesmo.tensor(rows, dtype=dtype)
    xt = x.t()
    c = getattr(xt, copy)()
    expected = np.array(rows, dtype=np.float64).T
    assert c is not xt
    assert c.shape == (3, 2)
    assert c.stride() == (2, 1)
    assert c.is_contiguous
    assert c.dtype == dtype
    assert c.offset() == 0
    assert c.tolist() == expected.tolist()
    # a view of the row-major copy reads its buffer order
    assert c.view(6).tolist() == expected.ravel().tolist()
    # the source is left as it was
    assert xt.stride() == (1, 3)
    assert xt.tolist() == expected.tolist()
    assert x.tolist() == np.array(rows, dtype=np.float64).tolist()


@pytest.mark.parametrize("copy", ["contiguous", "clone"])
@pytest.mark.parametrize(
    "shape, perm",
    [
        ((37, 41, 3), (2, 0, 1)),
        ((4, 5, 6, 7), (3, 1, 0, 2)),
        ((1000, 3), (1, 0)),
        ((2, 1, 513), (2, 1, 0)),
        ((1, 1, 1), (2, 0, 1)),
    ],
)
def test_copy_of_permuted_tensor_matches_numpy(copy, shape, perm):
    # Enough elements for the gather to be split among threads, with counts
    # that do not divide evenly.
    n = int(np.prod(shape))
    base = np.arange(n, dtype=np.float64).reshape(shape)
    src = tesmo.arange(n, dtype=tesmo.float64).view(*shape).permute(*perm)
    c = getattr(src, copy)()
    assert c.is_contiguous
    assert c.shape == tuple(shape[p] for p in perm)
    assert c.tolist() == base.transpose(perm).tolist()


@pytest.mark.parametrize("dtype", [tesmo.int64, tesmo.int32])
def test_copy_keeps_integers_exact(dtype):
    # Large integers must be copied bit for bit, not through a float.
    big = 2**40 + 1 if dtype == tesmo.int64 else 2**31 - 1
    vals = [[big, -big, big - 7], [3, -(big - 2), 0]]
    x = tesmo.tensor(vals, dtype=dtype)
    expected = np.array(vals, dtype=np.float64).T.tolist()
    assert x.t().contiguous().tolist() == expected
    assert x.t().clone().tolist() == expected


def test_contiguous_of_contiguous_is_new_object_with_same_layout():
    x = tesmo.zeros(2, 3)
    c = x.contiguous()
    assert c is not x
    assert c.shape == x.shape and c.stride() == x.stride()


@pytest.mark.parametrize("copy", ["contiguous", "clone"])
def test_copy_of_empty_strided_tensor(copy):
    src = tesmo.zeros(0, 3).t()
    assert not src.is_contiguous
    c = getattr(src, copy)()
    assert c.shape == (3, 0)
    assert c.stride() == (0, 1)
    assert c.is_contiguous
    assert c.tolist() == [[], [], []]


@pytest.mark.parametrize("dtype", DTYPES)
def test_clone_of_contiguous_and_zero_d(dtype):
    x = tesmo.tensor(_rows(dtype), dtype=dtype)
    c = x.clone()
    assert c is not x
    assert (c.shape, c.stride(), c.dtype) == ((2, 3), (3, 1), dtype)
    assert c.tolist() == x.tolist()
    s = tesmo.tensor(1, dtype=dtype).clone()
    assert (s.shape, s.stride(), s.dtype) == ((), (), dtype)
    assert s.tolist() == 1.0


def test_clone_of_unknown_type_code():
    t = tesmo.zeros(2, 2, dtype=tesmo.dtype(7))
    c = t.t().clone()
    assert c.shape == (2, 2)
    assert c.element_size() == 0


# --- item -------------------------------------------------------------------------

@pytest.mark.parametrize(
    "value, dtype, expected, kind",
    [
        (0.1, tesmo.float32, float(np.float32(0.1)), float),
        (0.1, tesmo.float64, 0.1, float),
        (-7, tesmo.int32, -7, int),
        (2**31 - 1, tesmo.int32, 2**31 - 1, int),
        (2**53 + 1, tesmo.int64, 2**53, int),
        (-(2**40) - 3, tesmo.int64, -(2**40) - 3, int),
        (1, tesmo.bool, True, bool),
        (0, tesmo.bool, False, bool),
        (-2.7, tesmo.int32, -2, int),
    ],
)
def test_item_by_type(value, dtype, expected, kind):
    r = tesmo.tensor(value, dtype=dtype).item()
    assert type(r) is kind
    assert r == expected


@pytest.mark.parametrize(
    "make, expected",
    [
        (lambda: tesmo.full((1, 1, 1), 4.5), 4.5),
        (lambda: tesmo.full((1, 1), 2.0).t(), 2.0),
        (lambda: tesmo.tensor([[9]], dtype=tesmo.int64).unsqueeze(0).permute(2, 0, 1), 9),
        (lambda: tesmo.arange(3, 4, dtype=tesmo.int64).view(1, 1).t().squeeze(), 3),
    ],
)
def test_item_of_one_element_views(make, expected):
    assert make().item() == expected


@pytest.mark.parametrize(
    "make",
    [
        lambda: tesmo.zeros(2),
        lambda: tesmo.zeros(0),
        lambda: tesmo.zeros(2, 0),
        lambda: tesmo.zeros(1, 2).t(),
    ],
)
def test_item_needs_exactly_one_element(make):
    with pytest.raises(RuntimeError) as exc:
        make().item()
    assert str(exc.value) == ITEM_ERROR


def test_item_of_unknown_type_code_reads_nothing():
    assert tesmo.zeros(dtype=tesmo.dtype(5)).item() == 0.0


# --- device moves ----------------------------------------------------------------

@pytest.mark.parametrize(
    "target",
    ["cpu", "CPU", "cPu", b"cpu", bytearray(b"Cpu"), tesmo.device("cpu"), tesmo.device("CPU")],
)
def test_to_cpu_keeps_the_layout(target):
    x = tesmo.tensor([[1, 2, 3], [4, 5, 6]], dtype=tesmo.int32).t()
    y = x.to(target)
    assert y is not x
    assert (y.shape, y.stride(), y.dtype) == ((3, 2), (1, 3), tesmo.int32)
    assert y.device == "cpu"
    assert y.tolist() == x.tolist()


@pytest.mark.parametrize("target", ["cuda", "CUDA", b"cuda", tesmo.device("cuda")])
def test_to_cuda_is_not_enabled(target):
    x = tesmo.zeros(2)
    with pytest.raises(RuntimeError) as exc:
        x.to(target)
    assert str(exc.value) == CUDA_ERROR


@pytest.mark.parametrize("name", ["gpu", "cpu ", "cpu:0", "", "cuda:0", "CPUX"])
def test_to_unknown_device_string(name):
    with pytest.raises(ValueError) as exc:
        tesmo.zeros(2).to(name)
    assert str(exc.value) == "Unknown device type: " + name


@pytest.mark.parametrize("arg", [None, 0, 1.5, tesmo.float32, ["cpu"]])
def test_to_with_wrong_argument_type(arg):
    with pytest.raises(TypeError):
        tesmo.zeros(2).to(arg)


def test_to_takes_no_keyword():
    with pytest.raises(TypeError):
        tesmo.zeros(2).to(device="cpu")


@pytest.mark.parametrize("method", ["contiguous", "clone", "item", "tolist"])
def test_copy_methods_take_no_arguments(method):
    with pytest.raises(TypeError):
        getattr(tesmo.zeros(1), method)(0)


@pytest.mark.parametrize("perm", list(itertools.permutations(range(4))))
@pytest.mark.parametrize("shape", [(2, 3, 1, 4), (3, 1, 1, 5), (4, 2, 3, 2)])
def test_gather_of_every_permutation(shape, perm):
    # size-1 dimensions and dimensions that step alike appear in every order
    n = int(np.prod(shape))
    base = np.arange(n, dtype=np.float64).reshape(shape)
    src = tesmo.arange(n, dtype=tesmo.int32).view(*shape).permute(*perm)
    expected = base.transpose(perm)
    assert src.tolist() == expected.tolist()
    c = src.contiguous()
    assert (c.shape, c.is_contiguous) == (expected.shape, True)
    assert c.view(-1).tolist() == expected.ravel().tolist()


@pytest.mark.parametrize(
    "derive, reference",
    [
        (lambda t: t.permute(2, 0, 1).unsqueeze(1).permute(3, 1, 0, 2),
         lambda a: np.expand_dims(a.transpose(2, 0, 1), 1).transpose(3, 1, 0, 2)),
        (lambda t: t.transpose(0, 2).unsqueeze(3).transpose(1, 3).T,
         lambda a: np.expand_dims(a.swapaxes(0, 2), 3).swapaxes(1, 3).T),
        (lambda t: t.T.contiguous().permute(1, 2, 0),
         lambda a: np.ascontiguousarray(a.T).transpose(1, 2, 0)),
    ],
)
def test_gather_of_chained_views(derive, reference):
    base = np.arange(60, dtype=np.float64).reshape(3, 4, 5)
    src = derive(tesmo.arange(60, dtype=tesmo.float64).view(3, 4, 5))
    expected = reference(base)
    for copy in (src.contiguous(), src.clone()):
        assert copy.shape == expected.shape
        assert copy.is_contiguous
        assert copy.view(-1).tolist() == expected.ravel().tolist()


# Transposed matrices (and stacks of them) are copied tile by tile: sizes that
# leave partial tiles, strips shared among threads, every element type, and
# sources that start inside their buffer or skip columns. Tiles are 16 bytes
# a side, a block is a 64-byte line of result columns, and work is cut every
# 4096 bytes of a source row: the sizes below fall short of, match and pass
# each of these for every element size.
@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize(
    "shape, perm",
    [
        ((517, 333), (1, 0)),
        ((3, 101, 67), (0, 2, 1)),
        ((45, 6, 39), (1, 2, 0)),
        ((7, 5), (1, 0)),
        ((4, 4), (1, 0)),
        ((64, 48), (1, 0)),
        ((65, 17), (1, 0)),
        ((5, 4099), (1, 0)),
        ((2, 9, 1100), (0, 2, 1)),
    ],
)
def test_tiled_transposed_copy_matches_numpy(dtype, shape, perm):
    n = int(np.prod(shape))
    base = (np.arange(n) % 97).reshape(shape)
    src = tesmo.tensor(base.tolist(), dtype=dtype).permute(*perm)
    expected = (base != 0 if dtype == tesmo.bool else base).transpose(perm)
    c = src.contiguous()
    assert c.is_contiguous and c.dtype == dtype
    assert c.view(-1).tolist() == expected.ravel().tolist()


def test_tiled_copy_of_a_sliced_transpose():
    base = np.arange(300 * 200, dtype=np.float64).reshape(300, 200)
    t = tesmo.tensor(base.tolist(), dtype=tesmo.float64)
    src = t[3:290, 1:190].t()
    expected = base[3:290, 1:190].T
    c = src.contiguous()
    assert c.shape == expected.shape
    assert c.view(-1).tolist() == expected.ravel().tolist()


# Results of 8 MiB and more are written past the cache, a 64-byte line at a
# time; rows that do not start on a line boundary carry their unfinished line
# from one strip to the next, and threads split strips and pages anywhere.
# Each copy is compared with the same elements read one by one (a slice
# selecting everything) and with NumPy at sampled positions, under several
# thread counts.
_TRANSPOSED_THREADS = r"""
import math
import numpy as np
import tesmo as T
T.manual_seed(5)
cases = [
    ((2048, 1043), (1, 0), T.float32),   # streamed: two pages of rows, a partial tile
    ((2047, 1043), (1, 0), T.float32),   # streamed, rows off line boundaries
    ((1024, 1043), (1, 0), T.float64),   # streamed
    ((1021, 1043), (1, 0), T.float64),   # streamed, rows off line boundaries
    ((4096, 2050), (1, 0), T.bool),      # streamed, 16 x 16 tiles of bytes
    ((4095, 2050), (1, 0), T.bool),      # streamed, rows off line boundaries
    ((3, 350, 1001), (0, 2, 1), T.int64),  # a streamed stack, rows off line boundaries
    ((1001, 777), (1, 0), T.int32),      # cached
    ((5, 301, 517), (0, 2, 1), T.int64),  # a cached stack of matrices
    ((160, 200, 300), (2, 0, 1), T.float32),
]
for shape, perm, dtype in cases:
    n = math.prod(shape)
    if dtype == T.bool:
        src = T.randint(0, 2, shape, dtype=dtype)
    else:
        src = T.arange(n, dtype=dtype).view(*shape)
    src = src.permute(*perm)
    c = src.contiguous()
    assert c.is_contiguous and c.shape == src.shape
    assert c.eq(src[:]).all().item()
    samples = c.view(-1)[::9973].tolist()
    if dtype != T.bool:
        expected = np.arange(n).reshape(shape).transpose(perm).ravel()[::9973]
        assert samples == expected.tolist()
    print(shape, samples)
"""


def test_transposed_copies_do_not_depend_on_thread_count(monkeypatch):
    assert len(set(outputs_under_threads(monkeypatch, _TRANSPOSED_THREADS))) == 1
