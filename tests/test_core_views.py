"""Views: transpose, t, T, permute, squeeze, unsqueeze, view/reshape, flatten.

Each view is checked for its shape and strides (the layout it promises) and
for the values it reads, against NumPy doing the same re-shaping."""


import numpy as np
import pytest

import tesmo

CAST_ERROR = (
    "Unable to cast Python instance of type {} to C++ type '?' "
    "(#define PYBIND11_DETAILED_ERROR_MESSAGES or compile in debug mode for details)"
)
DIM_RANGE = "dim out of range"
SIZE_MISMATCH = "Shape size must match tensor size"
INVALID_VIEW = "Invalid shape for view"


@pytest.fixture
def x():
    """(2, 3) holding 1..6 row-major."""
    return tesmo.tensor([[1, 2, 3], [4, 5, 6]])


@pytest.fixture
def y():
    """(2, 3, 4) holding 0..23 row-major, in int64."""
    return tesmo.arange(24, dtype=tesmo.int64).view(2, 3, 4)


X_NP = np.array([[1, 2, 3], [4, 5, 6]], dtype=np.float64)
Y_NP = np.arange(24, dtype=np.float64).reshape(2, 3, 4)


def _raises(exc_type, msg, fn, *args, **kwargs):
    with pytest.raises(exc_type) as info:
        fn(*args, **kwargs)
    assert str(info.value) == msg


# --- transpose, t, T -----------------------------------------------------------

def test_transpose_swaps_shape_and_strides(x, y):
    xt = x.transpose(0, 1)
    assert (xt.shape, xt.stride()) == ((3, 2), (1, 3))
    assert xt.tolist() == X_NP.T.tolist()
    same = x.transpose(1, 1)
    assert same is not x
    assert (same.shape, same.stride()) == ((2, 3), (3, 1))
    yt = y.transpose(dim1=0, dim0=2)
    assert (yt.shape, yt.stride()) == ((4, 3, 2), (1, 4, 12))
    assert yt.dtype == tesmo.int64
    assert yt.tolist() == Y_NP.swapaxes(0, 2).tolist()
    assert x.tolist() == X_NP.tolist()


@pytest.mark.parametrize(
    "make, dims",
    [
        (lambda: tesmo.zeros(2, 3), (0, 2)),
        (lambda: tesmo.zeros(2, 3), (2, 0)),
        (lambda: tesmo.zeros(2, 3), (2**63, 0)),
        (lambda: tesmo.zeros(()), (0, 0)),
        (lambda: tesmo.zeros(4), (0, 1)),
    ],
)
def test_transpose_out_of_range(make, dims):
    _raises(IndexError, "Dimension out of range for transpose", make().transpose, *dims)


@pytest.mark.parametrize("dims", [(-1, 0), (0, -1), (0.0, 1), (None, 1), (2**64, 0), ("0", 1)])
def test_transpose_takes_unsigned_ints_only(x, dims):
    with pytest.raises(TypeError):
        x.transpose(*dims)


def test_t_of_matrix_and_lower_dims(x):
    xt = x.t()
    assert (xt.shape, xt.stride()) == ((3, 2), (1, 3))
    assert xt.tolist() == X_NP.T.tolist()
    for src in (tesmo.arange(4), tesmo.tensor(5.0), tesmo.zeros(0)):
        r = src.t()
        assert r is not src
        assert (r.shape, r.stride()) == (src.shape, src.stride())
        assert r.tolist() == src.tolist()
    # t() of the transpose gives the original layout back
    back = x.t().t()
    assert (back.shape, back.stride()) == ((2, 3), (3, 1))


def test_t_refuses_more_than_two_dims(y):
    _raises(RuntimeError, "t() expects a tensor with <= 2 dimensions", y.t)


@pytest.mark.parametrize(
    "shape, t_shape, t_strides",
    [
        ((), (), ()),
        ((5,), (5,), (1,)),
        ((2, 3), (3, 2), (1, 3)),
        ((2, 3, 4), (4, 3, 2), (1, 4, 12)),
        ((2, 1, 3, 2), (2, 3, 1, 2), (1, 2, 6, 6)),
    ],
)
def test_T_reverses_all_dims(shape, t_shape, t_strides):
    n = int(np.prod(shape))
    src = tesmo.arange(n, dtype=tesmo.float64).view(*shape)
    r = src.T
    assert (r.shape, r.stride()) == (t_shape, t_strides)
    assert r.tolist() == np.arange(n, dtype=np.float64).reshape(shape).T.tolist()
    with pytest.raises(AttributeError):
        src.T = src


# --- permute -----------------------------------------------------------------------

@pytest.mark.parametrize(
    "args",
    [(2, 0, 1), (-1, 0, 1), (2, -3, -2), ((2, 0, 1),), ([2, 0, 1],), (np.int64(2), 0, 1)],
)
def test_permute_forms(y, args):
    p = y.permute(*args)
    assert (p.shape, p.stride()) == ((4, 2, 3), (1, 12, 4))
    assert p.dtype == tesmo.int64
    assert p.tolist() == Y_NP.transpose(2, 0, 1).tolist()
    assert not p.is_contiguous


@pytest.mark.parametrize("perm", [(0, 1, 2), (0, 2, 1), (1, 0, 2), (1, 2, 0), (2, 1, 0)])
def test_permute_matches_numpy(y, perm):
    assert y.permute(*perm).tolist() == Y_NP.transpose(perm).tolist()


def test_permute_of_zero_d():
    s = tesmo.tensor(3.0)
    assert s.permute().shape == ()
    assert s.permute(()).shape == ()
    # an empty str is an empty sequence: no dimensions
    assert s.permute("").shape == ()


@pytest.mark.parametrize(
    "args, exc_type, msg",
    [
        ((0, 1), RuntimeError, "number of dims doesn't match tensor dimension"),
        ((0, 1, 2, 0), RuntimeError, "number of dims doesn't match tensor dimension"),
        ((), RuntimeError, "number of dims doesn't match tensor dimension"),
        ((0, 1, 3), IndexError, DIM_RANGE),
        ((0, 1, -4), IndexError, DIM_RANGE),
        ((5, 1, 2), IndexError, DIM_RANGE),
    ],
)
def test_permute_errors(y, args, exc_type, msg):
    _raises(exc_type, msg, y.permute, *args)


@pytest.mark.parametrize(
    "src, perm",
    [
        ("x", (0, 0)),
        ("x", (1, 1)),
        ("x", (-1, 1)),
        ("y", (0, 0, 1)),
        ("y", (2, 1, 2)),
        ("y", (-1, 0, 2)),
    ],
)
def test_permute_refuses_repeated_dims(x, y, src, perm):
    # a repeated dimension would read past the end of the buffer
    t = {"x": x, "y": y}[src]
    with pytest.raises(RuntimeError):
        t.permute(*perm)


@pytest.mark.parametrize(
    "args, type_name",
    [(("ab",), "<class 'str'>"), ((0.0, 1, 2), "<class 'float'>"), ((0, None, 2), "<class 'NoneType'>"),
     ((2**63, 0, 1), "<class 'int'>")],
)
def test_permute_bad_dims(y, args, type_name):
    _raises(RuntimeError, CAST_ERROR.format(type_name), y.permute, *args)


# --- squeeze / unsqueeze -----------------------------------------------------------

@pytest.mark.parametrize(
    "call, shape, strides",
    [
        (lambda z: z.squeeze(), (3,), (1,)),
        (lambda z: z.squeeze(0), (3, 1), (1, 1)),
        (lambda z: z.squeeze(-3), (3, 1), (1, 1)),
        (lambda z: z.squeeze(dim=2), (1, 3), (3, 1)),
        (lambda z: z.squeeze(-1), (1, 3), (3, 1)),
        # a dimension whose size is not 1 is left alone
        (lambda z: z.squeeze(1), (1, 3, 1), (3, 1, 1)),
        (lambda z: z.squeeze(-2), (1, 3, 1), (3, 1, 1)),
    ],
)
def test_squeeze(call, shape, strides):
    z = tesmo.tensor([[[7], [8], [9]]])
    assert z.shape == (1, 3, 1)
    r = call(z)
    assert r is not z
    assert (r.shape, r.stride()) == (shape, strides)
    assert np.asarray(r.tolist()).ravel().tolist() == [7.0, 8.0, 9.0]


def test_squeeze_edges():
    assert tesmo.zeros(1, 1).squeeze().shape == ()
    assert tesmo.zeros(()).squeeze().shape == ()
    assert tesmo.zeros(2, 3).squeeze().shape == (2, 3)
    assert tesmo.zeros(1, 0, 1).squeeze().shape == (0,)
    # squeeze keeps the strides of the dimensions it keeps
    t = tesmo.tensor([[1, 2, 3], [4, 5, 6]]).t().unsqueeze(1).squeeze()
    assert (t.shape, t.stride()) == ((3, 2), (1, 3))
    assert t.tolist() == X_NP.T.tolist()


@pytest.mark.parametrize(
    "make, dim",
    [
        (lambda: tesmo.zeros(1, 3, 1), 3),
        (lambda: tesmo.zeros(1, 3, 1), -4),
        (lambda: tesmo.zeros(()), 0),
        (lambda: tesmo.zeros(()), -1),
        (lambda: tesmo.zeros(2), 2**62),
        (lambda: tesmo.zeros(2), -(2**63)),
    ],
)
def test_squeeze_dim_out_of_range(make, dim):
    _raises(IndexError, DIM_RANGE, make().squeeze, dim)


@pytest.mark.parametrize(
    "dim, shape, strides",
    [
        (0, (1, 2, 3), (3, 3, 1)),
        (1, (2, 1, 3), (3, 1, 1)),
        (2, (2, 3, 1), (3, 1, 1)),
        (-1, (2, 3, 1), (3, 1, 1)),
        (-2, (2, 1, 3), (3, 1, 1)),
        (-3, (1, 2, 3), (3, 3, 1)),
    ],
)
def test_unsqueeze(x, dim, shape, strides):
    r = x.unsqueeze(dim)
    assert (r.shape, r.stride()) == (shape, strides)
    assert r.is_contiguous
    assert r.tolist() == np.expand_dims(X_NP, dim).tolist()


@pytest.mark.parametrize(
    "dim, shape, strides",
    [(0, (1, 3, 2), (1, 1, 3)), (1, (3, 1, 2), (1, 3, 3)), (2, (3, 2, 1), (1, 3, 1))],
)
def test_unsqueeze_of_strided_source(x, dim, shape, strides):
    r = x.t().unsqueeze(dim=dim)
    assert (r.shape, r.stride()) == (shape, strides)
    assert r.tolist() == np.expand_dims(X_NP.T, dim).tolist()


def test_unsqueeze_of_zero_d():
    for dim in (0, -1):
        r = tesmo.tensor(4.0).unsqueeze(dim)
        assert (r.shape, r.stride()) == ((1,), (1,))
        assert r.tolist() == [4.0]


@pytest.mark.parametrize(
    "make, dim",
    [
        (lambda: tesmo.zeros(2, 3), 3),
        (lambda: tesmo.zeros(2, 3), -4),
        (lambda: tesmo.zeros(()), 1),
        (lambda: tesmo.zeros(()), -2),
        (lambda: tesmo.zeros(2), 2**63 - 1),
    ],
)
def test_unsqueeze_dim_out_of_range(make, dim):
    _raises(IndexError, DIM_RANGE, make().unsqueeze, dim)


@pytest.mark.parametrize("method", ["squeeze", "unsqueeze"])
@pytest.mark.parametrize("dim", [None, 0.0, "0", 2**63])
def test_squeeze_unsqueeze_take_ints_only(x, method, dim):
    with pytest.raises(TypeError):
        getattr(x, method)(dim)


# --- view / reshape ------------------------------------------------------------------

@pytest.mark.parametrize("method", ["view", "reshape"])
@pytest.mark.parametrize(
    "args, shape, strides",
    [
        ((3, -1), (3, 2), (2, 1)),
        ((-1,), (6,), (1,)),
        ((6,), (6,), (1,)),
        (((2, 3),), (2, 3), (3, 1)),
        (([2, -1],), (2, 3), (3, 1)),
        ((1, 6, 1), (1, 6, 1), (6, 1, 1)),
        ((3, 1, -1), (3, 1, 2), (2, 2, 1)),
        ((np.int64(3), 2), (3, 2), (2, 1)),
    ],
)
def test_view_shapes(x, method, args, shape, strides):
    r = getattr(x, method)(*args)
    assert (r.shape, r.stride()) == (shape, strides)
    assert r.is_contiguous
    assert r.tolist() == X_NP.reshape(shape).tolist()


@pytest.mark.parametrize("method", ["view", "reshape"])
@pytest.mark.parametrize(
    "args, msg",
    [
        ((-1, -1), "Only one dimension can be -1"),
        ((4, -1), INVALID_VIEW),
        ((0, -1), INVALID_VIEW),
        ((5,), SIZE_MISMATCH),
        ((7,), SIZE_MISMATCH),
        ((2, 3, 2), SIZE_MISMATCH),
        ((-2, 3), "Dimension cannot be negative (except -1)"),
        ((), SIZE_MISMATCH),
        (([],), SIZE_MISMATCH),
        # the first failing size decides, before any product is compared
        ((-2, -1, -1), "Dimension cannot be negative (except -1)"),
        ((-1, -2), "Dimension cannot be negative (except -1)"),
        ((-1, -1, -2), "Only one dimension can be -1"),
        ((5, -1, -1), "Only one dimension can be -1"),
        ((0, -1, -7), "Dimension cannot be negative (except -1)"),
    ],
)
def test_view_errors(x, method, args, msg):
    _raises(RuntimeError, msg, getattr(x, method), *args)
    assert (x.shape, x.stride()) == ((2, 3), (3, 1))


def test_view_of_one_element_to_zero_d_and_back():
    one = tesmo.full((1, 1, 1), 5.0)
    for r in (one.view(), one.reshape([]), one.view(())):
        assert (r.shape, r.stride()) == ((), ())
        assert r.tolist() == 5.0
    assert tesmo.tensor(5.0).view(1, 1).shape == (1, 1)
    assert tesmo.tensor(5.0).view(-1).shape == (1,)


def test_view_of_empty_tensor():
    e = tesmo.zeros(0)
    _raises(RuntimeError, INVALID_VIEW, e.view, 0, -1)
    _raises(RuntimeError, INVALID_VIEW, e.view, -1, 0)
    assert e.view(3, 0).shape == (3, 0)
    assert e.view(3, 0).stride() == (0, 1)
    assert e.view(2, 0, 5).shape == (2, 0, 5)


# sizes chosen so that their product wraps around 2**64 to exactly the
# tensor's element count (or a divisor of it)
_A = 2**61 + 1
_B = 2305843009213693955  # 2 * _A * _B == 6 (mod 2**64)


@pytest.mark.parametrize("method", ["view", "reshape"])
@pytest.mark.parametrize(
    "make, args, msg",
    [
        (lambda: tesmo.zeros(2, 3), (2, _A, _B), SIZE_MISMATCH),
        (lambda: tesmo.zeros(2, 3), (2, _A, _B, -1), INVALID_VIEW),
        (lambda: tesmo.zeros(0), (2**32, 2**32), SIZE_MISMATCH),
        (lambda: tesmo.zeros(0), (2**62, 4, 3), SIZE_MISMATCH),
        (lambda: tesmo.zeros(2, 3), (2**32, 2**32, -1), INVALID_VIEW),
        (lambda: tesmo.zeros(1), (2**32, 2**32, 2**32), SIZE_MISMATCH),
    ],
)
def test_view_size_product_overflow_is_refused(method, make, args, msg):
    _raises(RuntimeError, msg, getattr(make(), method), *args)


@pytest.mark.parametrize("method", ["view", "reshape"])
@pytest.mark.parametrize(
    "args, type_name",
    [
        ((6.0,), "<class 'float'>"),
        ((2, 3.0), "<class 'float'>"),
        (((2, 3.0),), "<class 'float'>"),
        (("6",), "<class 'str'>"),
        ((None,), "<class 'NoneType'>"),
        ((2**63,), "<class 'int'>"),
        (((2, 3), 1), "<class 'tuple'>"),
    ],
)
def test_view_bad_sizes(x, method, args, type_name):
    _raises(RuntimeError, CAST_ERROR.format(type_name), getattr(x, method), *args)


@pytest.mark.parametrize("method", ["view", "reshape", "flatten"])
def test_view_of_strided_source_reads_logical_order(x, method):
    xt = x.t()
    r = getattr(xt, method)() if method == "flatten" else getattr(xt, method)(6)
    assert r.tolist() == [1.0, 4.0, 2.0, 5.0, 3.0, 6.0]
    assert (r.shape, r.stride()) == ((6,), (1,))
    # the source view is left as it was
    assert (xt.shape, xt.stride()) == ((3, 2), (1, 3))
    assert xt.tolist() == X_NP.T.tolist()


@pytest.mark.parametrize("perm", [(2, 0, 1), (1, 0, 2), (2, 1, 0)])
@pytest.mark.parametrize("shape", [(24,), (4, -1), (2, 2, 2, 3), (3, 8)])
def test_reshape_of_permuted_matches_numpy(y, perm, shape):
    expected = Y_NP.transpose(perm).reshape(shape)
    r = y.permute(*perm).reshape(*shape)
    assert r.shape == expected.shape
    assert r.tolist() == expected.tolist()
    assert r.dtype == tesmo.int64


# --- flatten --------------------------------------------------------------------------

@pytest.mark.parametrize(
    "kwargs, shape",
    [
        ({}, (24,)),
        ({"start_dim": 0, "end_dim": -1}, (24,)),
        ({"start_dim": 1}, (2, 12)),
        ({"start_dim": 1, "end_dim": -1}, (2, 12)),
        ({"end_dim": 1}, (6, 4)),
        ({"start_dim": 0, "end_dim": 1}, (6, 4)),
        ({"end_dim": 0}, (2, 3, 4)),
        ({"start_dim": -2, "end_dim": -2}, (2, 3, 4)),
        ({"end_dim": 2, "start_dim": -3}, (24,)),
    ],
)
def test_flatten(y, kwargs, shape):
    r = y.flatten(**kwargs)
    assert r.shape == shape
    assert r.is_contiguous
    assert r.tolist() == Y_NP.reshape(shape).tolist()


def test_flatten_positional(y):
    assert y.flatten(1, 2).shape == (2, 12)
    assert y.flatten(0, 1).shape == (6, 4)


@pytest.mark.parametrize("dims", [(2, 1), (0, 3), (3, 3), (-4, -1), (0, -4), (-1, 0)])
def test_flatten_bad_range(y, dims):
    _raises(IndexError, "invalid start_dim or end_dim", y.flatten, *dims)


@pytest.mark.parametrize("dims", [(), (5, 7), (-9, 2**62), (3, 0)])
def test_flatten_of_zero_d_ignores_dims(dims):
    s = tesmo.tensor(2.0)
    r = s.flatten(*dims)
    assert r is not s
    assert r.shape == ()
    assert r.tolist() == 2.0


def test_flatten_of_empty_and_one_dim():
    assert tesmo.zeros(3).flatten().shape == (3,)
    assert tesmo.zeros(2, 0, 3).flatten().shape == (0,)
    assert tesmo.zeros(2, 0, 3).flatten(1).shape == (2, 0)
    assert tesmo.zeros(0, 2**62).flatten().shape == (0,)


@pytest.mark.parametrize(
    "shape, dims, expected",
    [((2**62, 0), (1,), (2**62, 0)), ((2**62, 2, 0), (1,), (2**62, 0)), ((2**40, 0, 3), (0, 1), (0, 3))],
)
def test_flatten_of_huge_empty_tensor(shape, dims, expected):
    assert _flatten_outcome(shape, dims) == expected


@pytest.mark.parametrize(
    "shape, dims",
    [
        ((0, 2**62, 2**62), (1,)),
        ((0, 2**32, 2**32), (1, 2)),
        ((2**32, 2**32, 0), (0, 1)),
        ((3, 0, 2**62, 8), (2,)),
    ],
)
def test_flatten_size_overflow_is_refused(shape, dims):
    # The merged size does not fit in 64 bits, even though the tensor holds
    # no elements; it must not wrap around to a bogus shape.
    assert _flatten_outcome(shape, dims) == SIZE_MISMATCH


def _flatten_outcome(shape, dims):
    # Returns the new shape or the error text, never the tensor itself: a
    # failure report would print it, one entry per row of a huge empty shape.
    try:
        return tesmo.zeros(*shape).flatten(*dims).shape
    except RuntimeError as e:
        return str(e)


@pytest.mark.parametrize("dims", [(0.0,), (None,), ("0",), (0, 2**63)])
def test_flatten_takes_ints_only(y, dims):
    with pytest.raises(TypeError):
        y.flatten(*dims)


# --- chains of views -----------------------------------------------------------------

def test_chain_of_views_matches_numpy(y):
    r = y.permute(1, 2, 0).unsqueeze(1).transpose(0, 3).squeeze(1).T
    e = np.expand_dims(Y_NP.transpose(1, 2, 0), 1).swapaxes(0, 3).squeeze(1).T
    assert r.shape == e.shape
    assert r.tolist() == e.tolist()
    assert r.contiguous().view(-1).tolist() == e.ravel().tolist()


@pytest.mark.parametrize("shape,dims,expected", [
    ((2**63 + 5, 0), (), (0,)),
    ((2**63 + 5, 0), (0, 0), (2**63 + 5, 0)),
    ((2**63 + 5, 0), (1,), (2**63 + 5, 0)),
    ((2**64 - 1, 0), (1,), (2**64 - 1, 0)),
    ((3, 2**64 - 1, 0, 2), (2,), (3, 2**64 - 1, 0)),
    ((0, 2**62, 2), (1,), (0, 2**63)),
])
def test_flatten_keeps_sizes_beyond_the_signed_range(shape, dims, expected):
    # only a tensor without elements can have them; no size is read as signed
    r = tesmo.empty(*shape).flatten(*dims)
    assert r.shape == expected and r.numel() == 0


def test_flatten_refuses_a_merged_size_beyond_64_bits():
    _raises(RuntimeError, "Shape size must match tensor size",
            tesmo.empty(2**40, 2**40, 0).flatten, 0, 1)
