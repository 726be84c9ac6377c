"""Text form of tensors (repr and str): brackets, separators, indentation and
number formats, including very deep tensors."""

import numpy as np
import pytest

import tesmo


def _t(data, dtype=tesmo.float32):
    return tesmo.tensor(data, dtype=dtype)


CASES = [
    (
        "matrix_float32",
        lambda: _t([[1, 2, 3], [4, 5, 6]]),
        "tensor([[1.0000, 2.0000, 3.0000],\n"
        "        [4.0000, 5.0000, 6.0000]])",
    ),
    (
        "cube_int32",
        lambda: _t([[[1, 2], [3, 4]], [[5, 6], [7, 8]]], tesmo.int32),
        "tensor([[[1, 2],\n"
        "         [3, 4]],\n"
        "\n"
        "        [[5, 6],\n"
        "         [7, 8]]])",
    ),
    (
        "four_dims_int64",
        lambda: _t(np.arange(1, 9).reshape(2, 2, 1, 2).tolist(), tesmo.int64),
        "tensor([[[[1, 2]],\n"
        "\n"
        "         [[3, 4]]],\n"
        "\n"
        "        [[[5, 6]],\n"
        "\n"
        "         [[7, 8]]]])",
    ),
    ("zero_d_float64", lambda: _t(3.14159, tesmo.float64), "tensor(3.1416)"),
    ("zero_d_int64", lambda: _t(7, tesmo.int64), "tensor(7)"),
    ("zero_d_bool", lambda: _t(True, tesmo.bool), "tensor(1)"),
    ("zero_d_float32", lambda: _t(-2.5), "tensor(-2.5000)"),
    ("vector_bool", lambda: _t([1, 0, 1], tesmo.bool), "tensor([1, 0, 1])"),
    ("empty_rows", lambda: tesmo.zeros(2, 0), "tensor([[],\n        []])"),
    ("empty_vector", lambda: tesmo.zeros(0), "tensor([])"),
    ("empty_outer", lambda: tesmo.zeros(0, 2), "tensor([])"),
    ("empty_inner_block", lambda: tesmo.zeros(1, 0), "tensor([[]])"),
    ("empty_middle", lambda: tesmo.zeros(2, 0, 3, dtype=tesmo.int32), "tensor([[],\n\n        []])"),
    (
        "column_int64",
        lambda: _t([[1], [2], [3]], tesmo.int64),
        "tensor([[1],\n        [2],\n        [3]])",
    ),
    (
        "transposed_float32",
        lambda: _t([[1, 2, 3], [4, 5, 6]]).t(),
        "tensor([[1.0000, 4.0000],\n"
        "        [2.0000, 5.0000],\n"
        "        [3.0000, 6.0000]])",
    ),
    (
        "permuted_int32",
        lambda: _t(np.arange(8).reshape(2, 2, 2).tolist(), tesmo.int32).permute(2, 0, 1),
        "tensor([[[0, 2],\n"
        "         [4, 6]],\n"
        "\n"
        "        [[1, 3],\n"
        "         [5, 7]]])",
    ),
    ("float_formats", lambda: _t([-0.5, 1e10, 1e-5, 0.1], tesmo.float64),
     "tensor([-0.5000, 10000000000.0000, 0.0000, 0.1000])"),
    ("float32_point_one", lambda: _t([0.1]), "tensor([0.1000])"),
    ("negative_zero", lambda: _t([-0.0, -1e-5], tesmo.float64), "tensor([-0.0000, -0.0000])"),
    ("rounding", lambda: _t([2.71828, 123456.789, 1 / 3], tesmo.float64),
     "tensor([2.7183, 123456.7890, 0.3333])"),
    # float32 is widened exactly before formatting: 2.00005f lies above 2.00005
    ("float32_widened", lambda: _t([2.00005]), "tensor([2.0001])"),
    ("float64_not_widened", lambda: _t([2.00005], tesmo.float64), "tensor([2.0000])"),
    ("float32_big", lambda: _t([16777217.0]), "tensor([16777216.0000])"),
    ("ints", lambda: _t([-3, 0, 2**31 - 1, -(2**31)], tesmo.int32),
     "tensor([-3, 0, 2147483647, -2147483648])"),
    ("int64_big", lambda: _t([2**40, -(2**53)], tesmo.int64), "tensor([1099511627776, -9007199254740992])"),
    ("bool_matrix", lambda: _t([[0.5, 0], [0, -2]], tesmo.bool), "tensor([[1, 0],\n        [0, 1]])"),
    ("unknown_code", lambda: tesmo.zeros(2, 3, dtype=tesmo.dtype(5)), "tensor()"),
    ("unknown_code_zero_d", lambda: tesmo.zeros(dtype=tesmo.dtype(9)), "tensor()"),
]


@pytest.mark.parametrize("make, text", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_text_form(make, text):
    t = make()
    assert repr(t) == text
    assert str(t) == text


def test_integers_print_plainly_after_floats():
    # Formatting of one tensor must not leak into the next one.
    assert repr(_t([1.5])) == "tensor([1.5000])"
    assert repr(_t([10, 20], tesmo.int32)) == "tensor([10, 20])"
    assert repr(_t([10, 20], tesmo.int64)) == "tensor([10, 20])"


def test_every_element_is_printed():
    # no summarising of long tensors
    t = tesmo.arange(1000, dtype=tesmo.int32)
    text = repr(t)
    assert text == "tensor([" + ", ".join(str(i) for i in range(1000)) + "])"
    m = tesmo.ones(40, 30, dtype=tesmo.int64)
    row = "[" + ", ".join(["1"] * 30) + "]"
    assert repr(m) == "tensor([" + (",\n" + " " * 8).join([row] * 40) + "])"


@pytest.mark.parametrize("ndim", [3, 5])
def test_separators_by_depth(ndim):
    # Sub-blocks at depth d are separated by a comma, an empty line when at
    # least three dimensions remain, and d + 8 spaces.
    shape = (2,) * ndim
    t = tesmo.zeros(*shape, dtype=tesmo.int32)

    def block(d):
        if d == ndim - 1:
            return "[0, 0]"
        sep = "," + ("\n" if ndim - d > 2 else "") + "\n" + " " * (d + 8)
        return "[" + sep.join([block(d + 1)] * 2) + "]"

    assert repr(t) == "tensor(" + block(0) + ")"


# --- very many dimensions -----------------------------------------------------------

DEEP = 100000


def _depth_and_leaf(obj):
    depth = 0
    while isinstance(obj, list):
        assert len(obj) == 1
        obj = obj[0]
        depth += 1
    return depth, obj


@pytest.mark.parametrize(
    "dtype, leaf",
    [(tesmo.float32, "0.0000"), (tesmo.float64, "0.0000"), (tesmo.int64, "0"), (tesmo.bool, "0")],
)
def test_deep_tensor_prints_without_crash(dtype, leaf):
    t = tesmo.zeros(1, dtype=dtype).view(*([1] * DEEP))
    assert t.ndim == DEEP
    text = repr(t)
    # plain booleans: a character diff of two 200000-character lines would
    # take far too long to report
    ok = text == "tensor(" + "[" * DEEP + leaf + "]" * DEEP + ")"
    assert ok, text[:40] + " ... " + text[-40:]
    same = str(t) == text
    assert same


def test_deep_tensor_tolist_without_crash():
    t = tesmo.full((1,), 2.5).view(*([1] * DEEP))
    depth, leaf = _depth_and_leaf(t.tolist())
    assert depth == DEEP
    assert leaf == 2.5


def test_deep_tensor_other_views():
    t = tesmo.full((1,), 4.0, tesmo.int32).view([1] * DEEP)
    all_ones = t.shape == (1,) * DEEP
    assert all_ones
    t_ones = t.T.shape == (1,) * DEEP
    assert t_ones
    assert t.squeeze().shape == ()
    assert t.flatten().shape == (1,)
    assert t.contiguous().ndim == DEEP
    assert t.item() == 4
    same = repr(t.T) == "tensor(" + "[" * DEEP + "4" + "]" * DEEP + ")"
    assert same


def test_deep_tensor_with_two_elements():
    n = 2000
    t = tesmo.arange(2, dtype=tesmo.int64).view(2, *([1] * n))
    inner = lambda v: "[" * n + str(v) + "]" * n
    assert repr(t) == "tensor([" + inner(0) + ",\n\n" + " " * 8 + inner(1) + "])"
    lst = t.tolist()
    assert len(lst) == 2
    assert [_depth_and_leaf(x) for x in lst] == [(n, 0.0), (n, 1.0)]


def test_deep_tensor_without_elements():
    t = tesmo.zeros(0).view(0, *([1] * DEEP))
    assert repr(t) == "tensor([])"
    assert t.tolist() == []
