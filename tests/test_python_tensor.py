"""Class Tensor: text form, layout accessors, device moves, copies and the
reshaping methods."""

import numpy as np
import pytest

import tesmo

DTYPES = [(tesmo.float32, 4), (tesmo.float64, 8), (tesmo.int32, 4),
          (tesmo.int64, 8), (tesmo.bool, 1)]


@pytest.fixture
def x():
    """2x3 float32 holding 1..6 row-major."""
    return tesmo.tensor([[1, 2, 3], [4, 5, 6]])


@pytest.fixture
def y():
    """2x3x4 holding 0..23 row-major, with its NumPy twin."""
    return tesmo.arange(24).view(2, 3, 4), np.arange(24.0).reshape(2, 3, 4)


def layout(t):
    return t.shape, t.stride(), t.is_contiguous


# ---------------------------------------------------------------- text form

@pytest.mark.parametrize("make, text", [
    (lambda: tesmo.tensor([[1, 2, 3], [4, 5, 6]]),
     "tensor([[1.0000, 2.0000, 3.0000],\n"
     "        [4.0000, 5.0000, 6.0000]])"),
    (lambda: tesmo.tensor([[[1, 2], [3, 4]], [[5, 6], [7, 8]]], tesmo.int32),
     "tensor([[[1, 2],\n"
     "         [3, 4]],\n"
     "\n"
     "        [[5, 6],\n"
     "         [7, 8]]])"),
    (lambda: tesmo.tensor(3.14159, tesmo.float64), "tensor(3.1416)"),
    (lambda: tesmo.tensor(7, tesmo.int64), "tensor(7)"),
    (lambda: tesmo.tensor([True, False, True], tesmo.bool),
     "tensor([1, 0, 1])"),
    (lambda: tesmo.zeros(2, 0), "tensor([[],\n        []])"),
    (lambda: tesmo.zeros(0), "tensor([])"),
    (lambda: tesmo.zeros(0, 2), "tensor([])"),
    (lambda: tesmo.tensor([[1], [2], [3]], tesmo.int64),
     "tensor([[1],\n        [2],\n        [3]])"),
    (lambda: tesmo.tensor([-0.5, 1e10, 1e-5, 0.1]),
     "tensor([-0.5000, 10000000000.0000, 0.0000, 0.1000])"),
    (lambda: tesmo.tensor([[1, 2, 3], [4, 5, 6]]).t(),
     "tensor([[1.0000, 4.0000],\n"
     "        [2.0000, 5.0000],\n"
     "        [3.0000, 6.0000]])"),
    (lambda: tesmo.tensor([-3, 2**31 - 1], tesmo.int32),
     "tensor([-3, 2147483647])"),
])
def test_text_form(make, text):
    t = make()
    assert repr(t) == text
    assert str(t) == text


def test_integer_text_after_float_text():
    # a float tensor printed before must not leave its number format behind
    repr(tesmo.tensor([1.5]))
    assert repr(tesmo.tensor([1, 20], tesmo.int32)) == "tensor([1, 20])"


# ----------------------------------------------------------- layout access

def test_layout_of_contiguous_matrix(x):
    assert x.shape == (2, 3)
    assert type(x.shape) is tuple
    assert x.stride() == (3, 1)
    assert type(x.stride()) is tuple
    assert x.offset() == 0
    assert x.ndim == 2
    assert x.numel() == 6
    assert len(x) == 2
    assert x.is_contiguous is True


def test_is_contiguous_is_a_property(x):
    with pytest.raises(TypeError):
        x.is_contiguous()


def test_zero_dim_layout():
    s = tesmo.tensor(2.5)
    assert s.shape == ()
    assert s.stride() == ()
    assert s.ndim == 0
    assert s.numel() == 1
    assert s.is_contiguous is True
    with pytest.raises(TypeError) as e:
        len(s)
    assert str(e.value) == "len() of a 0-d tensor"


@pytest.mark.parametrize("shape, stride, numel", [
    ((2, 0, 3), (0, 3, 1), 0),
    ((0,), (1,), 0),
    ((2, 3, 4), (12, 4, 1), 24),
    ((1, 1), (1, 1), 1),
])
def test_row_major_strides(shape, stride, numel):
    t = tesmo.zeros(shape)
    assert t.shape == shape
    assert t.stride() == stride
    assert t.numel() == numel
    assert len(t) == shape[0]


@pytest.mark.parametrize("attr", ["shape", "dtype", "ndim", "device",
                                  "is_contiguous", "T"])
def test_properties_are_read_only(x, attr):
    with pytest.raises(AttributeError):
        setattr(x, attr, getattr(x, attr))


@pytest.mark.parametrize("dtype, size", DTYPES)
def test_element_size_and_dtype(dtype, size):
    t = tesmo.zeros(3, dtype)
    assert t.element_size() == size
    assert t.dtype == dtype


def test_views_keep_offset_zero(x):
    for v in (x.t(), x.T, x.unsqueeze(1), x.view(6), x.flatten(),
              x.permute(1, 0), x.transpose(0, 1), x.squeeze()):
        assert v.offset() == 0


@pytest.mark.parametrize("method", ["numel", "stride", "offset", "clone",
                                    "contiguous", "element_size", "item",
                                    "tolist", "t"])
def test_argumentless_methods_refuse_arguments(x, method):
    with pytest.raises(TypeError, match=r"^%s\(\): incompatible function "
                                        r"arguments" % method):
        getattr(x, method)(0)


# ------------------------------------------------------------------ to

@pytest.mark.parametrize("target", ["cpu", "CPU", "cPu", b"cpu",
                                    bytearray(b"CPU"),
                                    tesmo.device("cpu")])
def test_to_cpu_returns_new_object_with_same_values(x, target):
    r = x.to(target)
    assert r is not x
    assert r.device == "cpu"
    assert layout(r) == layout(x)
    assert r.tolist() == x.tolist()


def test_to_keeps_strides_of_a_view(x):
    r = x.t().to("cpu")
    assert layout(r) == ((3, 2), (1, 3), False)


@pytest.mark.parametrize("target", ["cuda", "CUDA", b"cuda",
                                    tesmo.device("cuda")])
def test_to_cuda_fails(x, target):
    with pytest.raises(RuntimeError) as e:
        x.to(target)
    assert str(e.value) == "CUDA is not enabled in this build."


@pytest.mark.parametrize("target", ["gpu", "cpu:0", "", "Cuda "])
def test_to_unknown_string(x, target):
    with pytest.raises(ValueError) as e:
        x.to(target)
    assert str(e.value) == "Unknown device type: " + target


@pytest.mark.parametrize("call", [
    lambda t: t.to(0),
    lambda t: t.to(None),
    lambda t: t.to(),
    lambda t: t.to(device="cpu"),         # positional only
    lambda t: t.to(tesmo.float64),
    lambda t: t.to("cpu", "cpu"),
])
def test_to_mismatch(x, call):
    with pytest.raises(TypeError, match=r"^to\(\): incompatible function "
                                        r"arguments"):
        call(x)


# ------------------------------------------------------- contiguous, clone

def test_contiguous_of_contiguous_is_new_object(x):
    c = x.contiguous()
    assert c is not x
    assert layout(c) == layout(x)
    assert c.tolist() == x.tolist()


def test_contiguous_of_transpose_gathers_logical_order(x):
    tt = x.t()
    assert layout(tt) == ((3, 2), (1, 3), False)
    c = tt.contiguous()
    assert layout(c) == ((3, 2), (2, 1), True)
    assert c.tolist() == [[1.0, 4.0], [2.0, 5.0], [3.0, 6.0]]
    # the gathered buffer really is row-major: a plain view reads it in order
    assert c.view(6).tolist() == [1.0, 4.0, 2.0, 5.0, 3.0, 6.0]


@pytest.mark.parametrize("dtype", [d for d, _ in DTYPES])
def test_clone_and_contiguous_of_strided_every_dtype(dtype, y):
    t, ref = y
    t = tesmo.tensor(ref.tolist(), dtype).permute(2, 0, 1)
    ref = np.array(ref, dtype=np.float64)
    if dtype == tesmo.bool:
        ref = (ref != 0).astype(np.float64)
    expect = ref.transpose(2, 0, 1).tolist()
    for r in (t.clone(), t.contiguous()):
        assert r.dtype == dtype
        assert r.is_contiguous
        assert r.stride() == (6, 3, 1)
        assert r.tolist() == expect


def test_clone_is_new_contiguous_copy(x):
    c = x.clone()
    assert c is not x
    assert layout(c) == layout(x)
    assert c.tolist() == x.tolist()


def test_contiguous_of_empty_strided_tensor():
    t = tesmo.zeros(0, 3).t()
    assert layout(t) == ((3, 0), (1, 3), False)
    c = t.contiguous()
    assert c.is_contiguous
    assert c.shape == (3, 0)
    assert c.tolist() == [[], [], []]


def test_size_one_dimensions_do_not_break_contiguity():
    t = tesmo.zeros(1, 3).t()
    assert layout(t) == ((3, 1), (1, 3), True)


# ----------------------------------------------------------------- T and t

def test_T_of_low_dims_keeps_shape():
    for t in (tesmo.tensor(5.0), tesmo.tensor([1, 2, 3])):
        r = t.T
        assert r is not t
        assert layout(r) == layout(t)
        assert r.tolist() == t.tolist()


def test_T_of_matrix(x):
    r = x.T
    assert layout(r) == ((3, 2), (1, 3), False)
    assert r.tolist() == np.array(x.tolist()).T.tolist()


def test_T_reverses_all_dimensions(y):
    t, ref = y
    r = t.T
    assert layout(r) == ((4, 3, 2), (1, 4, 12), False)
    assert r.tolist() == ref.T.tolist()
    assert t.T is not t.T


def test_t_method(x):
    assert layout(x.t()) == ((3, 2), (1, 3), False)
    v = tesmo.tensor([1, 2])
    assert layout(v.t()) == ((2,), (1,), True)
    assert tesmo.tensor(1.0).t().shape == ()
    with pytest.raises(RuntimeError) as e:
        tesmo.zeros(2, 3, 4).t()
    assert str(e.value) == "t() expects a tensor with <= 2 dimensions"


# --------------------------------------------------------------- transpose

def test_transpose(x, y):
    assert layout(x.transpose(0, 1)) == ((3, 2), (1, 3), False)
    assert layout(x.transpose(1, 1)) == ((2, 3), (3, 1), True)
    t, ref = y
    r = t.transpose(0, 2)
    assert layout(r) == ((4, 3, 2), (1, 4, 12), False)
    assert r.tolist() == np.swapaxes(ref, 0, 2).tolist()


def test_transpose_keywords_in_any_order(x):
    for r in (x.transpose(dim0=1, dim1=0), x.transpose(dim1=0, dim0=1),
              x.transpose(1, dim1=0)):
        assert layout(r) == ((3, 2), (1, 3), False)


@pytest.mark.parametrize("t, dims", [
    (tesmo.zeros(2, 3), (0, 2)),
    (tesmo.zeros(2, 3), (5, 0)),
    (tesmo.tensor(1.0), (0, 0)),
])
def test_transpose_out_of_range(t, dims):
    with pytest.raises(IndexError) as e:
        t.transpose(*dims)
    assert str(e.value) == "Dimension out of range for transpose"


@pytest.mark.parametrize("dims", [(-1, 0), (0, -1), (0.0, 1), (None, 1),
                                  ("0", 1), (0,), (0, 1, 2)])
def test_transpose_mismatch(x, dims):
    # negative dimensions are not counted from the end here
    with pytest.raises(TypeError, match=r"^transpose\(\): incompatible"):
        x.transpose(*dims)


# ------------------------------------------------------ squeeze, unsqueeze

@pytest.fixture
def z():
    return tesmo.tensor([[[1], [2], [3]]])      # shape (1, 3, 1)


@pytest.mark.parametrize("call, shape, stride", [
    (lambda z: z.squeeze(), (3,), (1,)),
    (lambda z: z.squeeze(0), (3, 1), (1, 1)),
    (lambda z: z.squeeze(-3), (3, 1), (1, 1)),
    (lambda z: z.squeeze(dim=0), (3, 1), (1, 1)),
    (lambda z: z.squeeze(2), (1, 3), (3, 1)),
    (lambda z: z.squeeze(-1), (1, 3), (3, 1)),
    (lambda z: z.squeeze(1), (1, 3, 1), (3, 1, 1)),
    (lambda z: z.squeeze(True), (1, 3, 1), (3, 1, 1)),
])
def test_squeeze(z, call, shape, stride):
    r = call(z)
    assert r is not z
    assert (r.shape, r.stride()) == (shape, stride)
    assert r.numel() == 3


def test_squeeze_all_ones_gives_zero_dim():
    r = tesmo.ones(1, 1).squeeze()
    assert r.shape == ()
    assert r.tolist() == 1.0
    assert tesmo.tensor(4.0).squeeze().shape == ()


@pytest.mark.parametrize("t, dim", [
    (tesmo.zeros(1, 3, 1), 3),
    (tesmo.zeros(1, 3, 1), -4),
    (tesmo.tensor(1.0), 0),
    (tesmo.tensor(1.0), -1),
])
def test_squeeze_out_of_range(t, dim):
    with pytest.raises(IndexError) as e:
        t.squeeze(dim)
    assert str(e.value) == "dim out of range"


@pytest.mark.parametrize("args", [(None,), (0.0,), ("0",), (0, 1)])
def test_squeeze_mismatch(z, args):
    with pytest.raises(TypeError, match=r"^squeeze\(\): incompatible"):
        z.squeeze(*args)


@pytest.mark.parametrize("dim, shape, stride", [
    (0, (1, 2, 3), (3, 3, 1)),
    (1, (2, 1, 3), (3, 1, 1)),
    (2, (2, 3, 1), (3, 1, 1)),
    (-1, (2, 3, 1), (3, 1, 1)),
    (-3, (1, 2, 3), (3, 3, 1)),
])
def test_unsqueeze(x, dim, shape, stride):
    for r in (x.unsqueeze(dim), x.unsqueeze(dim=dim)):
        assert (r.shape, r.stride()) == (shape, stride)
        assert r.tolist() == np.expand_dims(np.array(x.tolist()),
                                            dim).tolist()


def test_unsqueeze_zero_dim():
    r = tesmo.tensor(3.0).unsqueeze(0)
    assert (r.shape, r.stride()) == ((1,), (1,))
    assert r.tolist() == [3.0]
    assert tesmo.tensor(3.0).unsqueeze(-1).shape == (1,)


@pytest.mark.parametrize("dim", [3, -4, 2**62, -2**62])
def test_unsqueeze_out_of_range(x, dim):
    with pytest.raises(IndexError) as e:
        x.unsqueeze(dim)
    assert str(e.value) == "dim out of range"


@pytest.mark.parametrize("args", [(), (None,), (0.5,), (2**63,)])
def test_unsqueeze_mismatch(x, args):
    with pytest.raises(TypeError, match=r"^unsqueeze\(\): incompatible"):
        x.unsqueeze(*args)


# ----------------------------------------------------------------- permute

@pytest.mark.parametrize("dims", [(2, 0, 1), (-1, 0, 1), (-1, -3, -2)])
def test_permute(y, dims):
    t, ref = y
    r = t.permute(*dims)
    assert layout(r) == ((4, 2, 3), (1, 12, 4), False)
    assert r.tolist() == ref.transpose(2, 0, 1).tolist()


def test_permute_identity_and_matrix(x):
    assert layout(x.permute(0, 1)) == ((2, 3), (3, 1), True)
    r = x.permute(1, 0)
    assert r.tolist() == [[1.0, 4.0], [2.0, 5.0], [3.0, 6.0]]


@pytest.mark.parametrize("dims, exc, msg", [
    ((0, 1), RuntimeError, "number of dims doesn't match tensor dimension"),
    ((0, 1, 2, 0), RuntimeError,
     "number of dims doesn't match tensor dimension"),
    ((0, 1, 3), IndexError, "dim out of range"),
    ((0, -4, 1), IndexError, "dim out of range"),
])
def test_permute_errors(y, dims, exc, msg):
    t, _ = y
    with pytest.raises(exc) as e:
        t.permute(*dims)
    assert str(e.value) == msg


@pytest.mark.parametrize("dims", [(0, 0), (1, 1), (0, -2)])
def test_permute_refuses_repeated_dimension(x, dims):
    # a repeated entry would describe elements past the end of the buffer
    with pytest.raises((RuntimeError, ValueError, IndexError)):
        x.permute(*dims)


# ----------------------------------------------------------------- flatten

@pytest.mark.parametrize("call, shape", [
    (lambda t: t.flatten(), (24,)),
    (lambda t: t.flatten(0, -1), (24,)),
    (lambda t: t.flatten(1), (2, 12)),
    (lambda t: t.flatten(1, -1), (2, 12)),
    (lambda t: t.flatten(0, 1), (6, 4)),
    (lambda t: t.flatten(-2), (2, 12)),
    (lambda t: t.flatten(1, 1), (2, 3, 4)),
    (lambda t: t.flatten(end_dim=1), (6, 4)),
    (lambda t: t.flatten(end_dim=1, start_dim=0), (6, 4)),
    (lambda t: t.flatten(start_dim=1), (2, 12)),
])
def test_flatten(y, call, shape):
    t, ref = y
    r = call(t)
    assert r.shape == shape
    assert r.is_contiguous
    assert r.tolist() == ref.reshape(shape).tolist()


@pytest.mark.parametrize("args", [(2, 1), (0, 3), (-4, -1), (3,)])
def test_flatten_out_of_range(y, args):
    t, _ = y
    with pytest.raises(IndexError) as e:
        t.flatten(*args)
    assert str(e.value) == "invalid start_dim or end_dim"


def test_flatten_zero_dim_ignores_arguments():
    s = tesmo.tensor(2.0)
    for r in (s.flatten(), s.flatten(5, 9), s.flatten(-7, -9)):
        assert r.shape == ()
        assert r.tolist() == 2.0


def test_flatten_of_strided_lists_logical_order(x):
    assert x.t().flatten().tolist() == [1.0, 4.0, 2.0, 5.0, 3.0, 6.0]


@pytest.mark.parametrize("args", [(0.0,), (None,), (0, "1")])
def test_flatten_mismatch(y, args):
    t, _ = y
    with pytest.raises(TypeError, match=r"^flatten\(\): incompatible"):
        t.flatten(*args)


# ------------------------------------------- which results share the source's data

SHARED = [
    ("contiguous() of a contiguous tensor", lambda s: s.contiguous()),
    ("to('cpu')", lambda s: s.to("cpu")),
    ("to(b'CPU')", lambda s: s.to(b"CPU")),
    ("to(device('cpu'))", lambda s: s.to(tesmo.device("cpu"))),
    ("T", lambda s: s.T),
    ("t()", lambda s: s.t()),
    ("transpose", lambda s: s.transpose(1, 0)),
    ("permute", lambda s: s.permute(1, 0)),
    ("view", lambda s: s.view(3, 2)),
    ("reshape", lambda s: s.reshape(-1)),
    ("flatten", lambda s: s.flatten()),
    ("unsqueeze", lambda s: s.unsqueeze(1)),
    ("squeeze of a view", lambda s: s.unsqueeze(0).squeeze()),
    ("empty tuple index", lambda s: s[()]),
    ("index of skipped elements", lambda s: s[None, ...]),
    ("augmented assignment", lambda s: s.__iadd__(0.0)),
]
COPIED = [
    ("clone()", lambda s: s.clone()),
    ("clone() of a view", lambda s: s.T.clone()),
    ("contiguous() of a strided tensor", lambda s: s.T.contiguous()),
    ("int index", lambda s: s[0]),
    ("slice index", lambda s: s[:]),
    ("tuple of slices", lambda s: s[:, ::1]),
]
WRITES = [
    ("fill_", lambda d: d.fill_(9.0), lambda v: 9.0),
    ("add_", lambda d: d.add_(1.0), lambda v: v + 1.0),
    ("selection assignment", lambda d: d.__setitem__((None,), 9.0), lambda v: 9.0),
    ("selection from a tensor", lambda d: d.__setitem__((None,), tesmo.full(d.shape, 9.0)),
     lambda v: 9.0),
]


def source():
    return tesmo.arange(6.0).view(2, 3)


@pytest.mark.parametrize("write,new", [(w, n) for _, w, n in WRITES], ids=[w for w, _, _ in WRITES])
@pytest.mark.parametrize("derive", [d for _, d in SHARED], ids=[n for n, _ in SHARED])
def test_writes_through_a_shared_result_reach_the_source(derive, write, new):
    s = source()
    d = derive(s)
    write(d)
    assert s.tolist() == [[new(v) for v in row] for row in source().tolist()]
    # and the other way round
    s.fill_(-1.0)
    assert set(np.array(d.tolist()).ravel()) == {-1.0}


@pytest.mark.parametrize("write,new", [(w, n) for _, w, n in WRITES], ids=[w for w, _, _ in WRITES])
@pytest.mark.parametrize("derive", [d for _, d in COPIED], ids=[n for n, _ in COPIED])
def test_copies_never_share_the_source(derive, write, new):
    s = source()
    d = derive(s)
    before = d.tolist()
    write(d)
    assert s.tolist() == source().tolist()
    s.fill_(-1.0)
    assert d.tolist() == np.vectorize(new)(np.array(before)).tolist()


def test_element_assignment_through_a_view_writes_the_source():
    s = source()
    s.T[2, 1] = 50
    s.view(6)[1] = 40
    s.unsqueeze(0)[0, 1, 0] = 30
    assert s.tolist() == [[0.0, 40.0, 2.0], [30.0, 4.0, 50.0]]
    s.contiguous()[0, 0] = 20
    assert s[0, 0].item() == 20.0
    s.clone()[0, 0] = 10
    assert s[0, 0].item() == 20.0
