"""The Python surface of seeding, joins, selection, random tensors and
indexing: where they are registered, their parameter names, and the argument
grammars of rand, randn and randint."""

import numpy as np
import pytest

import tesmo
from support import cast_error



def _raises(exc_type, msg, fn, *args, **kwargs):
    with pytest.raises(exc_type) as info:
        fn(*args, **kwargs)
    assert str(info.value) == msg


# ---------------------------------------------------------------- registration

def _order(names, present):
    return [n for n in present if n in names]


def test_module_functions_in_registration_order():
    own = [k for k in vars(tesmo) if not k.startswith("__")]
    functions = own[own.index("Tensor") + 1:]
    order = ["manual_seed", "cat", "stack", "split", "chunk", "where", "empty", "zeros", "ones",
             "full", "eye", "arange", "tensor", "linspace", "rand", "randn", "randint",
             "empty_like", "zeros_like", "ones_like", "full_like"]
    assert _order(order, functions) == [n for n in order if n in functions]
    for name in ["manual_seed", "cat", "stack", "split", "chunk", "where", "rand", "randn", "randint"]:
        assert name in functions


def test_indexing_registered_after_len_and_bool():
    names = list(vars(tesmo.Tensor))
    i = names.index("__len__")
    assert names[i:i + 4] == ["__len__", "__bool__", "__getitem__", "__setitem__"]


@pytest.mark.parametrize("name,params", [
    ("manual_seed", "seed"),
    ("cat", "tensors, dim"),
    ("stack", "tensors, dim"),
    ("split", "tensor, split_size_or_sections, dim"),
    ("chunk", "tensor, chunks, dim"),
    ("where", "condition, input, other"),
    ("rand", "*args, **kwargs"),
    ("randn", "*args, **kwargs"),
    ("randint", "*args, **kwargs"),
])
def test_signature_parameter_names(name, params):
    doc = getattr(tesmo, name).__doc__.lstrip()
    assert doc.startswith(name + "(")
    names = [p.split(":")[0].strip() for p in doc[len(name) + 1:doc.index(")")].split(", ")]
    assert ", ".join(names) == params


def test_keyword_calls():
    t = tesmo.arange(6).view(2, 3)
    assert tesmo.cat(tensors=[t, t], dim=1).shape == (2, 6)
    assert tesmo.stack(dim=-1, tensors=[t, t]).shape == (2, 3, 2)
    assert tesmo.where(other=t, input=t, condition=tesmo.ones(2, 3, dtype=tesmo.bool)).shape == (2, 3)
    tesmo.manual_seed(seed=3)
    a = tesmo.rand(2).tolist()
    tesmo.manual_seed(3)
    assert tesmo.rand(2).tolist() == a


def test_getitem_and_setitem_take_positional_arguments_only():
    t = tesmo.zeros(3)
    assert t.__getitem__(1).shape == ()
    t.__setitem__(1, 5)
    assert t.tolist() == [0.0, 5.0, 0.0]
    with pytest.raises(TypeError, match="incompatible function arguments"):
        t.__getitem__()
    with pytest.raises(TypeError, match="incompatible function arguments"):
        t.__setitem__(1)


# ---------------------------------------------------------------- rand and randn forms

@pytest.mark.parametrize("name", ["rand", "randn"])
@pytest.mark.parametrize("args,kwargs,shape,dtype", [
    ((2, 3), {}, (2, 3), tesmo.float32),
    (((2, 3),), {}, (2, 3), tesmo.float32),
    (([2, 3],), {}, (2, 3), tesmo.float32),
    ((2, 3, tesmo.float64), {}, (2, 3), tesmo.float64),
    (((2, 3), tesmo.float64), {}, (2, 3), tesmo.float64),
    ((4,), {"dtype": tesmo.float64}, (4,), tesmo.float64),
    ((2, tesmo.float32), {"dtype": tesmo.float64}, (2,), tesmo.float32),   # positional wins
    ((), {}, (), tesmo.float32),
    (([],), {}, (), tesmo.float32),
    ((b"\x02\x03",), {}, (2, 3), tesmo.float32),
    ((3,), {"size": 5}, (3,), tesmo.float32),   # other keywords are ignored
])
def test_random_factory_grammar(name, args, kwargs, shape, dtype):
    t = getattr(tesmo, name)(*args, **kwargs)
    assert t.shape == shape and t.dtype == dtype


@pytest.mark.parametrize("name", ["rand", "randn"])
def test_random_factory_grammar_failures(name):
    maker = getattr(tesmo, name)
    _raises(RuntimeError, cast_error(0.0), maker, 2.0)
    _raises(RuntimeError, cast_error(0), maker, -1)
    _raises(RuntimeError, cast_error(""), maker, "23")
    _raises(RuntimeError, cast_error(()), maker, (2,), 3)
    _raises(RuntimeError, cast_error(""), maker, 3, dtype="float32")
    with pytest.raises(TypeError, match="incompatible function arguments"):
        maker(3, dtype=None)
    with pytest.raises(TypeError, match="'int' object is not subscriptable|has no len"):
        maker(_Ragged())


class _Ragged:
    """A sequence whose items cannot be fetched."""

    def __len__(self):
        return 2

    def __getitem__(self, i):
        raise TypeError("'int' object is not subscriptable")


# ---------------------------------------------------------------- randint grammar

@pytest.mark.parametrize("args,kwargs,shape,low,high,dtype", [
    ((10, (2, 3)), {}, (2, 3), 0, 10, tesmo.int64),
    ((10, 5), {}, (5,), 0, 10, tesmo.int64),
    ((3, 7, 4), {}, (4,), 3, 7, tesmo.int64),
    ((3, 7, 2, 2), {}, (2, 2), 3, 7, tesmo.int64),
    ((3, 7, (2, 2)), {}, (2, 2), 3, 7, tesmo.int64),
    ((3, 7, (2, 2), 9), {}, (2, 2), 3, 7, tesmo.int64),
    ((10, [4], 99), {}, (4,), 0, 10, tesmo.int64),
    ((0, 10, 3, tesmo.int32), {}, (3, 2), 0, 10, tesmo.int64),   # a positional dtype is a number
    ((5, ()), {}, (), 0, 5, tesmo.int64),
    ((1, 5, []), {}, (), 1, 5, tesmo.int64),
    ((5, 3), {"dtype": tesmo.bool}, (3,), 0, 5, tesmo.bool),
    ((-5, 5, 6), {"dtype": tesmo.float32}, (6,), -5, 5, tesmo.float32),
    ((True, 3, 2, 2), {}, (2, 2), 1, 3, tesmo.int64),            # bools are ints
])
def test_randint_grammar(args, kwargs, shape, low, high, dtype):
    t = tesmo.randint(*args, **kwargs)
    assert t.shape == shape and t.dtype == dtype
    values = np.array(t.tolist()).reshape(-1)
    if dtype == tesmo.bool:
        assert set(values) <= {0.0, 1.0}
    else:
        assert ((values >= low) & (values < high)).all()


def test_randint_grammar_draws_like_the_core():
    tesmo.manual_seed(42)
    a = tesmo.randint(10, (8,)).tolist()
    tesmo.manual_seed(42)
    b = tesmo.randint(0, 10, 8).tolist()
    assert a == b == [3, 7, 9, 1, 7, 7, 5, 5]


@pytest.mark.parametrize("args,kwargs,exc,msg", [
    ((), {}, ValueError, "randint requires at least high or (low, high)"),
    ((), {"dtype": tesmo.int32}, ValueError, "randint requires at least high or (low, high)"),
    ((5,), {}, ValueError, "randint requires size parameter"),
    ((2.5, 4), {}, RuntimeError, cast_error(0.0)),
    ((5, "ab"), {}, RuntimeError, cast_error("")),
    ((5, -1), {}, RuntimeError, cast_error(0)),
    ((5, (2, -1)), {}, RuntimeError, cast_error(0)),
    ((0, 2**63, 3), {}, RuntimeError, cast_error(0)),
    ((0, 5, 2.0), {}, RuntimeError, cast_error(0.0)),
    ((0, 5, None), {}, RuntimeError, cast_error(None)),
    ((4, 2, 3), {}, ValueError, "low must be less than high"),
    ((4, 2, 3, "x"), {}, RuntimeError, cast_error("")),     # sizes convert first
    ((0, (3,)), {}, ValueError, "low must be less than high"),
    ((-1, (3,)), {}, ValueError, "low must be less than high"),
    ((5, 3), {"dtype": "int64"}, RuntimeError, cast_error("")),
    ((), {"dtype": "int64"}, RuntimeError, cast_error("")),   # the keyword converts first
])
def test_randint_grammar_failures(args, kwargs, exc, msg):
    _raises(exc, msg, tesmo.randint, *args, **kwargs)


def test_randint_keyword_dtype_none():
    with pytest.raises(TypeError, match="incompatible function arguments"):
        tesmo.randint(5, 3, dtype=None)
