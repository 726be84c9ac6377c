"""item() and tolist(): tensors back into Python numbers and lists."""


import numpy as np
import pytest

import tesmo
from support import run_python as _run_python


def run_python(code, timeout=300):
    return _run_python(code, timeout, mem_gib=8)

ONE_ELEMENT = "item() can only be called for 1-element tensors"


# -------------------------------------------------------------------- item

@pytest.mark.parametrize("value, dtype, expect, kind", [
    (0.1, tesmo.float32, float(np.float32(0.1)), float),
    (0.1, tesmo.float64, 0.1, float),
    (-7, tesmo.int32, -7, int),
    (-7.9, tesmo.int32, -7, int),
    (2**53 + 1, tesmo.int64, 2**53, int),
    (-2**62, tesmo.int64, -2**62, int),
    (True, tesmo.bool, True, bool),
    (0.0, tesmo.bool, False, bool),
    (-0.5, tesmo.bool, True, bool),
    (3, tesmo.float32, 3.0, float),
])
def test_item_type_follows_element_type(value, dtype, expect, kind):
    r = tesmo.tensor(value, dtype).item()
    assert type(r) is kind
    assert r == expect


def test_float32_item_is_widened_not_rounded():
    r = tesmo.tensor(0.1).item()
    assert r != 0.1
    assert abs(r - 0.1 - 1.49e-9) < 1e-11


@pytest.mark.parametrize("make, expect", [
    (lambda: tesmo.tensor([[[4.5]]]), 4.5),
    (lambda: tesmo.full((1, 1, 1), 3, tesmo.int64), 3),
    (lambda: tesmo.tensor([[2.0]]).t(), 2.0),
    (lambda: tesmo.ones(1, tesmo.bool), True),
    (lambda: tesmo.arange(2, 3).view(1, 1, 1), 2.0),
])
def test_item_of_one_element_tensors(make, expect):
    assert make().item() == expect


@pytest.mark.parametrize("shape", [(2,), (0,), (2, 3), (1, 0), (0, 1, 1)])
def test_item_needs_exactly_one_element(shape):
    with pytest.raises(RuntimeError) as e:
        tesmo.zeros(shape).item()
    assert str(e.value) == ONE_ELEMENT


# ------------------------------------------------------------------ tolist

@pytest.mark.parametrize("data, dtype, expect", [
    ([1, 2], tesmo.int32, [1.0, 2.0]),
    ([1, 2], tesmo.int64, [1.0, 2.0]),
    ([True, False], tesmo.bool, [1.0, 0.0]),
    ([[1, 2], [3, 4]], tesmo.int32, [[1.0, 2.0], [3.0, 4.0]]),
    ([0.1], tesmo.float32, [float(np.float32(0.1))]),
    ([2**53 + 1], tesmo.int64, [float(2**53)]),
])
def test_tolist_gives_floats_for_every_element_type(data, dtype, expect):
    r = tesmo.tensor(data, dtype).tolist()
    assert r == expect

    def leaves(v):
        return [x for y in v for x in leaves(y)] if isinstance(v, list) \
            else [v]
    assert all(type(v) is float for v in leaves(r))


def test_tolist_of_zero_dim_is_a_float():
    r = tesmo.tensor(7, tesmo.int32).tolist()
    assert type(r) is float
    assert r == 7.0
    assert tesmo.tensor(True, tesmo.bool).tolist() == 1.0


@pytest.mark.parametrize("shape, expect", [
    ((2, 0), [[], []]),
    ((0, 3), []),
    ((0,), []),
    ((2, 1, 0), [[[]], [[]]]),
    ((1, 2, 1), [[[0.0], [0.0]]]),
])
def test_tolist_nesting_follows_shape(shape, expect):
    assert tesmo.zeros(shape).tolist() == expect
    assert tesmo.zeros(shape).tolist() == np.zeros(shape).tolist()


def test_tolist_of_transpose_is_logical_order():
    x = tesmo.tensor([[1, 2, 3], [4, 5, 6]])
    assert x.t().tolist() == [[1.0, 4.0], [2.0, 5.0], [3.0, 6.0]]


@pytest.mark.parametrize("dims", [(2, 0, 1), (1, 2, 0), (0, 2, 1)])
@pytest.mark.parametrize("dtype", [tesmo.float32, tesmo.float64, tesmo.int32,
                                   tesmo.int64, tesmo.bool])
def test_tolist_of_permuted_tensor_matches_numpy(dtype, dims):
    ref = np.arange(24).reshape(2, 3, 4) - 5
    t = tesmo.tensor(ref.tolist(), dtype).permute(*dims)
    if dtype == tesmo.bool:
        ref = ref != 0
    assert t.tolist() == ref.transpose(dims).astype(np.float64).tolist()


def test_tolist_returns_new_lists_and_leaves_tensor_alone():
    t = tesmo.tensor([[1, 2], [3, 4]])
    a = t.tolist()
    a[0][0] = 99.0
    assert t.tolist() == [[1.0, 2.0], [3.0, 4.0]]
    assert t.tolist() is not t.tolist()
    assert (t.shape, t.stride()) == ((2, 2), (2, 1))


# ----------------------------------------- many dimensions, never a crash

def test_tolist_and_repr_of_very_many_dimensions_do_not_crash():
    r = run_python("""
        import tesmo
        t = tesmo.zeros(1).view(*([1] * 100000))
        print(t.ndim)
        for name, fn in (("tolist", t.tolist), ("repr", lambda: repr(t)),
                         ("str", lambda: str(t))):
            try:
                v = fn()
            except (RecursionError, MemoryError) as e:
                print(name, "raised", type(e).__name__)
                continue
            if name == "tolist":
                depth = 0
                while isinstance(v, list):
                    assert len(v) == 1
                    v = v[0]
                    depth += 1
                assert depth == 100000 and v == 0.0
            else:
                assert v == ("tensor(" + "[" * 100000 + "0.0000"
                             + "]" * 100000 + ")")
            print(name, "ok")
        print("done")
    """)
    assert r.returncode == 0, "crashed (rc %d): %s" % (r.returncode, r.stderr)
    assert r.stdout.splitlines()[0] == "100000"
    assert r.stdout.splitlines()[-1] == "done"


# ------------------------------------------ rows that could never be held

REFUSAL_CHECK = """
    import resource, tesmo
    for shape in %r:
        try:
            getattr(tesmo.empty(*shape), %r)()
            print("made", shape)
        except MemoryError:
            print("MemoryError")
    # refused before anything was built: the process stayed small
    print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss < (1 << 20))
"""


@pytest.mark.parametrize("method,shapes", [
    # the rows of a tensor without elements may number beyond 2^64
    ("tolist", [(16, 2**60, 0), (2**33, 2**31, 0), (2**63, 2**63, 0), (2**40, 2**20, 0)]),
    ("__repr__", [(2**63, 0), (2**40, 2**23, 0), (3, 2**62, 1, 0)]),
])
def test_lists_and_text_that_could_never_be_held_are_refused_up_front(method, shapes):
    r = _run_python(REFUSAL_CHECK % (shapes, method), mem_gib=4)
    assert r.returncode == 0, "crashed (rc %d): %s" % (r.returncode, r.stderr[-2000:])
    assert r.stdout.split() == ["MemoryError"] * len(shapes) + ["True"]
