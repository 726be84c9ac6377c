"""Tensor handle: layout accessors, element types, fresh allocation and the
limits on sizes that the allocator accepts."""

import gc
import os
import re

import numpy as np
import pytest

import tesmo
from support import run_python

CAST_ERROR = (
    "Unable to cast Python instance of type {} to C++ type '?' "
    "(#define PYBIND11_DETAILED_ERROR_MESSAGES or compile in debug mode for details)"
)

DTYPES = [tesmo.float32, tesmo.float64, tesmo.int32, tesmo.int64, tesmo.bool]
ELEMENT_SIZES = [4, 8, 4, 8, 1]


# --- layout of fresh tensors -------------------------------------------------

@pytest.mark.parametrize(
    "shape, strides, numel",
    [
        ((), (), 1),
        ((0,), (1,), 0),
        ((5,), (1,), 5),
        ((1, 1), (1, 1), 1),
        ((2, 3, 4), (12, 4, 1), 24),
        # a size-0 dimension zeroes every stride before it
        ((2, 0, 3), (0, 3, 1), 0),
        ((4, 0), (0, 1), 0),
        ((3, 1, 2, 5), (10, 10, 5, 1), 30),
    ],
)
@pytest.mark.parametrize("make", [tesmo.empty, tesmo.zeros, tesmo.ones])
def test_fresh_tensor_layout(make, shape, strides, numel):
    t = make(*shape)
    assert t.shape == shape
    assert t.stride() == strides
    assert t.numel() == numel
    assert t.ndim == len(shape)
    assert t.offset() == 0
    assert t.is_contiguous is True
    assert t.dtype == tesmo.float32
    assert t.device == tesmo.device("cpu")


@pytest.mark.parametrize("dtype, size", zip(DTYPES, ELEMENT_SIZES))
def test_element_size_and_dtype_per_type(dtype, size):
    t = tesmo.empty(2, 3, 4, dtype=dtype)
    assert t.element_size() == size
    assert t.dtype == dtype
    assert t.stride() == (12, 4, 1)
    assert t.shape == (2, 3, 4)


@pytest.mark.parametrize("code", [5, 9, -1, 2**31 - 1])
def test_unknown_type_code_has_no_elements_in_memory(code):
    # An element type without a size gives a tensor of the requested shape
    # whose buffer is empty; nothing may be read or written through it.
    dt = tesmo.dtype(code)
    t = tesmo.empty(3, dtype=dt)
    assert t.element_size() == 0
    assert t.shape == (3,)
    assert t.numel() == 3
    assert t.stride() == (1,)
    assert t.dtype == dt


def test_shape_and_stride_are_fresh_tuples():
    t = tesmo.zeros(2, 3)
    s = t.shape
    assert isinstance(s, tuple) and all(type(v) is int for v in s)
    assert isinstance(t.stride(), tuple)
    assert t.shape is not s
    with pytest.raises(AttributeError):
        t.shape = (3, 2)
    with pytest.raises(AttributeError):
        t.ndim = 1
    assert t.shape == (2, 3)


def test_zero_d_tensor_accessors():
    t = tesmo.tensor(2.5)
    assert (t.shape, t.stride(), t.ndim, t.numel()) == ((), (), 0, 1)
    with pytest.raises(TypeError, match=re.escape("len() of a 0-d tensor")):
        len(t)
    # The truth value of a one-element tensor is that of its value.
    assert bool(t) is True


def test_len_is_first_dimension():
    assert len(tesmo.zeros(4, 3)) == 4
    assert len(tesmo.zeros(0, 3)) == 0
    # The truth value does not come from len(): only one element decides it.
    with pytest.raises(RuntimeError, match="more than one value is ambiguous"):
        bool(tesmo.zeros(0))


def test_tensor_class_has_no_constructor():
    with pytest.raises(TypeError, match="No constructor defined!"):
        tesmo.Tensor()


# --- the handle keeps its data alive -----------------------------------------

def _churn():
    # Allocate and free buffers of the same sizes so that freed memory would
    # be handed out again and overwritten.
    junk = [tesmo.full((2, 3), -99.0, dtype=tesmo.float64) for _ in range(50)]
    junk += [tesmo.full((6,), -77.0) for _ in range(50)]
    del junk
    gc.collect()


@pytest.mark.parametrize(
    "derive",
    [
        lambda x: x.t(),
        lambda x: x.T,
        lambda x: x.view(3, 2),
        lambda x: x.unsqueeze(0).squeeze(),
        lambda x: x.permute(1, 0).unsqueeze(2),
        lambda x: x.contiguous(),
        lambda x: x.to("cpu"),
        lambda x: x.flatten(),
    ],
    ids=["t", "T", "view", "squeeze", "permute", "contiguous", "to", "flatten"],
)
def test_derived_tensor_outlives_its_source(derive):
    x = tesmo.tensor([[1, 2, 3], [4, 5, 6]], dtype=tesmo.float64)
    v = derive(x)
    expected = np.asarray(v.contiguous().tolist())
    del x
    gc.collect()
    _churn()
    assert v.tolist() == expected.tolist()
    assert repr(v) == repr(v.clone())


def test_clone_outlives_source():
    x = tesmo.tensor([[1, 2], [3, 4]], dtype=tesmo.int64)
    c = x.t().clone()
    del x
    _churn()
    assert c.tolist() == [[1.0, 3.0], [2.0, 4.0]]


# --- sizes the allocator cannot satisfy ---------------------------------------

@pytest.mark.parametrize(
    "call",
    [
        # element count fits, byte count does not
        lambda: tesmo.zeros(2**62),
        lambda: tesmo.empty(2**62),
        lambda: tesmo.zeros(2**61, 2),
        lambda: tesmo.ones(2**61, dtype=tesmo.float64),
        lambda: tesmo.full((2**62,), 1.0),
        # element count itself overflows, wrapping to 0 in 64 bits
        lambda: tesmo.zeros(2**32, 2**32),
        lambda: tesmo.empty(2**32, 2**32),
        lambda: tesmo.zeros(2**63, 2, dtype=tesmo.bool),
        lambda: tesmo.zeros(3, 2**63, 2**63, dtype=tesmo.bool),
        lambda: tesmo.ones(2**33, 2**33, 2**33),
        lambda: tesmo.eye(2**32),
        lambda: tesmo.eye(2**31, 2**31 + 1),
        # fits in 64 bits but not in the address space
        lambda: tesmo.zeros(2**62, dtype=tesmo.bool),
        lambda: tesmo.empty(2**60, dtype=tesmo.int32),
    ],
)
def test_unrepresentable_sizes_raise_memory_error(call):
    with pytest.raises(MemoryError):
        call()


@pytest.mark.parametrize(
    "call, shape",
    [
        (lambda: tesmo.zeros(0, 2**62), (0, 2**62)),
        (lambda: tesmo.zeros(2**62, 0), (2**62, 0)),
        (lambda: tesmo.empty(2**32, 2**32, 0), (2**32, 2**32, 0)),
        (lambda: tesmo.ones(2**63, 0, 2**63, dtype=tesmo.int64), (2**63, 0, 2**63)),
        (lambda: tesmo.full((2**40, 0, 2**40), 3.0), (2**40, 0, 2**40)),
        (lambda: tesmo.eye(0, 2**63), (0, 2**63)),
        (lambda: tesmo.eye(2**63, 0), (2**63, 0)),
    ],
)
def test_shapes_holding_zero_are_legal_at_any_size(call, shape):
    # Only plain values leave the helper: the text form of such a tensor has
    # one entry per outer row, far too many to print in a failure report.
    assert _layout(call) == (shape, 0)


def _layout(call):
    t = call()
    return t.shape, t.numel()


def test_zero_first_dimension_with_huge_rest():
    t = tesmo.zeros(0, 2**62)
    assert t.stride() == (2**62, 1)
    assert t.tolist() == []
    assert repr(t) == "tensor([])"


# --- bad sizes -------------------------------------------------------------------

@pytest.mark.parametrize("make", [tesmo.empty, tesmo.zeros, tesmo.ones])
@pytest.mark.parametrize(
    "args, type_name",
    [
        ((-1,), "<class 'int'>"),
        ((2, -3), "<class 'int'>"),
        ((2.0,), "<class 'float'>"),
        (((2, 3.5),), "<class 'float'>"),
        ((2**64,), "<class 'int'>"),
        (("3",), "<class 'str'>"),
        ((None,), "<class 'NoneType'>"),
        (((2,), 3), "<class 'tuple'>"),
    ],
)
def test_bad_sizes_raise_cast_error(make, args, type_name):
    with pytest.raises(RuntimeError) as exc:
        make(*args)
    assert str(exc.value) == CAST_ERROR.format(type_name)


def test_size_as_zero_d_tensor_is_refused_without_crash():
    # A 0-d tensor is neither a size nor a sequence that can be walked.
    with pytest.raises((RuntimeError, TypeError)):
        tesmo.zeros(tesmo.tensor(3.0))


def test_dtype_keyword_none_is_a_type_error():
    with pytest.raises(TypeError):
        tesmo.zeros(3, dtype=None)
    with pytest.raises(RuntimeError) as exc:
        tesmo.zeros(3, dtype="float32")
    assert str(exc.value) == CAST_ERROR.format("<class 'str'>")


# --- reuse of released large blocks -------------------------------------------

LARGE_N = 3 * 2**20  # 12 MiB of float32: a block the allocator keeps for reuse


def test_released_large_blocks_come_back_with_defined_contents():
    for _ in range(3):
        t = tesmo.full(LARGE_N, 7.0)
        del t
        gc.collect()
        z = tesmo.zeros(LARGE_N)
        assert z.sum().item() == 0.0
        o = tesmo.ones(LARGE_N // 2, dtype=tesmo.float64)
        assert o.sum().item() == LARGE_N // 2
        del z, o
        gc.collect()


def test_a_view_keeps_its_large_block_from_reuse():
    x = tesmo.arange(LARGE_N).mul(2.0)
    v = x.view([-1])[5:]
    del x
    gc.collect()
    others = [tesmo.full(LARGE_N, -1.0) for _ in range(4)]
    assert v.shape == (LARGE_N - 5,)
    assert v[0].item() == 10.0 and v[-1].item() == 2.0 * (LARGE_N - 1)
    assert all(o.max().item() == -1.0 for o in others)


@pytest.mark.skipif(bool(os.environ.get("TESMO_SANITIZE")),
                    reason="the sanitizer runtime holds freed memory in its quarantine")
def test_kept_blocks_are_free_for_the_system_to_take_back():
    # resident memory minus what the kernel may reclaim at will, before and
    # after 60 results of 8 MiB come and go
    run = run_python("""
import gc, tesmo
def held_mib():
    fields = {}
    with open("/proc/self/smaps_rollup") as f:
        for line in f:
            parts = line.split()
            if len(parts) == 3 and parts[2] == "kB":
                fields[parts[0]] = int(parts[1])
    return (fields["Rss:"] - fields.get("LazyFree:", 0)) >> 10
tesmo.ones(4).sum()
before = held_mib()
tensors = [tesmo.ones(2 * 2**20) for _ in range(60)]
assert all(t[-1].item() == 1.0 for t in tensors)
del tensors
gc.collect()
after = held_mib()
reused = [tesmo.full(2 * 2**20, 3.0) for _ in range(4)]
print(after - before, [t.sum().item() for t in reused])
""")
    assert run.returncode == 0, run.stderr
    grown, sums = run.stdout.split(" ", 1)
    assert int(grown) <= 128
    assert sums.strip() == repr([3.0 * 2 * 2**20] * 4)
