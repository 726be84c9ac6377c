"""The Python surface itself: which names the class Tensor, the class device
and the module functions carry, in which order they are registered, and the
parameter names, defaults and overload order their generated signatures show.

The module's own attribute order, its docstring, re-import and the refusal
of subinterpreters are tested in test_python_module.py; the version test by
a patched version string is there too, while the load of the other
interpreter's real build is here."""

import glob
import pathlib
import re
import sys

import pytest

import tesmo
from support import run_python, split_parameters

class Property:
    """A read-only property whose getter returns the named type."""

    def __init__(self, result):
        self.result = result


# Registration order of Tensor, with the overloads of each name as its
# signatures show them (parameters after self, types shortened by SHORT).
# __bool__ follows __len__: a tensor's truth is that of its one element.
TENSOR = [
    ("__repr__", ["() -> str"]),
    ("__str__", ["() -> str"]),
    ("numel", ["() -> int"]),
    ("shape", Property("tuple")),
    ("stride", ["() -> tuple"]),
    ("offset", ["() -> int"]),
    ("dtype", Property("tesmo.dtype")),
    ("ndim", Property("int")),
    ("device", Property("tesmo.device")),
    ("to", ["(arg0: device) -> Tensor", "(arg0: str) -> Tensor"]),
    ("is_contiguous", Property("bool")),
    ("contiguous", ["() -> Tensor"]),
    ("clone", ["() -> Tensor"]),
    ("element_size", ["() -> int"]),
    ("item", ["() -> object"]),
    ("tolist", ["() -> object"]),
    ("__len__", ["() -> int"]),
    ("__bool__", ["() -> bool"]),
    ("__getitem__", ["(arg0: object) -> Tensor"]),
    ("__setitem__", ["(arg0: object, arg1: object) -> None"]),
    ("T", Property("tesmo.Tensor")),
    ("view", ["(*args) -> Tensor"]),
    ("reshape", ["(*args) -> Tensor"]),
    ("transpose", ["(dim0: int, dim1: int) -> Tensor"]),
    ("t", ["() -> Tensor"]),
    ("squeeze", ["() -> Tensor", "(dim: int) -> Tensor"]),
    ("unsqueeze", ["(dim: int) -> Tensor"]),
    ("permute", ["(*args) -> Tensor"]),
    ("flatten", ["(start_dim: int = 0, end_dim: int = -1) -> Tensor"]),
]
TENSOR_OR_FLOAT = ["(other: Tensor) -> Tensor", "(other: float) -> Tensor"]
UNNAMED_TENSOR_OR_FLOAT = ["(arg0: Tensor) -> Tensor", "(arg0: float) -> Tensor"]
NO_ARGUMENT = ["() -> Tensor"]
TENSOR += [(name, TENSOR_OR_FLOAT) for name in ["add", "sub", "mul", "div",
                                                 "add_", "sub_", "mul_", "div_"]]
TENSOR += [
    ("fill_", ["(value: float) -> Tensor"]),
    ("zero_", NO_ARGUMENT),
    ("pow", ["(exponent: float) -> Tensor", "(exponent: Tensor) -> Tensor"]),
]
TENSOR += [(name, NO_ARGUMENT) for name in ["sqrt", "exp", "log", "abs", "neg"]]
TENSOR += [("clamp", ["(min: float = -1e+300, max: float = 1e+300) -> Tensor"])]
TENSOR += [(name, TENSOR_OR_FLOAT) for name in ["eq", "ne", "lt", "le", "gt", "ge"]]
TENSOR += [
    ("__add__", UNNAMED_TENSOR_OR_FLOAT),
    ("__radd__", ["(arg0: float) -> Tensor"]),
    ("__iadd__", UNNAMED_TENSOR_OR_FLOAT),
    ("__sub__", UNNAMED_TENSOR_OR_FLOAT),
    ("__rsub__", ["(arg0: float) -> Tensor"]),
    ("__isub__", UNNAMED_TENSOR_OR_FLOAT),
    ("__mul__", UNNAMED_TENSOR_OR_FLOAT),
    ("__rmul__", ["(arg0: float) -> Tensor"]),
    ("__imul__", UNNAMED_TENSOR_OR_FLOAT),
    ("__truediv__", UNNAMED_TENSOR_OR_FLOAT),
    ("__itruediv__", UNNAMED_TENSOR_OR_FLOAT),
    ("__pow__", ["(arg0: float) -> Tensor", "(arg0: Tensor) -> Tensor"]),
    ("__neg__", NO_ARGUMENT),
]
TENSOR += [(name, UNNAMED_TENSOR_OR_FLOAT)
           for name in ["__eq__", "__ne__", "__lt__", "__le__", "__gt__", "__ge__"]]
TENSOR += [
    ("__matmul__", ["(other: Tensor) -> Tensor"]),
    ("sum", ["() -> Tensor", "(dim: int, keepdim: bool = False) -> Tensor"]),
    ("mean", ["() -> Tensor", "(dim: int, keepdim: bool = False) -> Tensor"]),
    ("max", NO_ARGUMENT),
    ("min", NO_ARGUMENT),
    ("prod", NO_ARGUMENT),
    ("var", ["(unbiased: bool = True) -> Tensor"]),
    ("std", ["(unbiased: bool = True) -> Tensor"]),
    ("all", NO_ARGUMENT),
    ("any", NO_ARGUMENT),
    ("matmul", ["(other: Tensor) -> Tensor"]),
]

SHAPE_ARGS = ["(*args, **kwargs) -> Tensor"]
LIKE = ["(input: Tensor, dtype: object = None) -> Tensor"]
FLOAT32 = "<dtype.float32: 0>"
FUNCTIONS = [
    ("manual_seed", ["(seed: int) -> None"]),
    ("cat", ["(tensors: Sequence[Tensor], dim: int = 0) -> Tensor"]),
    ("stack", ["(tensors: Sequence[Tensor], dim: int = 0) -> Tensor"]),
    ("split", ["(tensor: Tensor, split_size_or_sections: int, dim: int = 0) -> list[Tensor]"]),
    ("chunk", ["(tensor: Tensor, chunks: int, dim: int = 0) -> list[Tensor]"]),
    ("where", ["(condition: Tensor, input: Tensor, other: Tensor) -> Tensor"]),
    ("empty", SHAPE_ARGS),
    ("zeros", SHAPE_ARGS),
    ("ones", SHAPE_ARGS),
    ("full", [f"(shape: object, fill_value: object, dtype: dtype = {FLOAT32}) -> Tensor"]),
    ("eye", [f"(n: int, m: object = None, dtype: dtype = {FLOAT32}) -> Tensor"]),
    ("arange", [f"(start: float, end: object = None, step: object = None, "
                f"dtype: dtype = {FLOAT32}) -> Tensor"]),
    ("tensor", ["(data: object, dtype: object = None) -> Tensor"]),
    ("linspace", [f"(start: float, end: float, steps: int = 100, dtype: dtype = {FLOAT32}) -> Tensor"]),
    ("rand", SHAPE_ARGS),
    ("randn", SHAPE_ARGS),
    ("randint", SHAPE_ARGS),
    ("empty_like", LIKE),
    ("zeros_like", LIKE),
    ("ones_like", LIKE),
    ("full_like", ["(input: Tensor, fill_value: float, dtype: object = None) -> Tensor"]),
]

DEVICE = [
    ("__init__", ["(arg0: str) -> None"]),
    ("__repr__", ["() -> str"]),
    ("__eq__", ["(arg0: device) -> bool", "(arg0: str) -> bool"]),
]

# What the binding library itself puts into every class dictionary, and the
# __new__ of each class's own, which keeps pickling and __new__ alone from
# crashing (test_python_safety.py).
LIBRARY_ENTRIES = {"__init__", "__doc__", "__module__", "_pybind11_conduit_v1_", "__hash__",
                   "__new__"}

SHORT = {
    "tesmo.Tensor": "Tensor",
    "typing.SupportsFloat | typing.SupportsIndex": "float",
    "typing.SupportsInt | typing.SupportsIndex": "int",
    "tesmo.dtype": "dtype",
    "tesmo.device": "device",
    "collections.abc.Sequence[tesmo.Tensor]": "Sequence[Tensor]",
    "list[tesmo.Tensor]": "list[Tensor]",
}
SIGNATURE = re.compile(r"^(?:\d+\. )?(\w+)\((.*)\) -> (.+)$")
PARAMETER = re.compile(r"^(\*{0,2}\w+)(?:: (.+?))?(?: = (.+))?$")


def signatures(fn, name):
    """The overloads of fn as its generated __doc__ lists them, without self."""
    found = []
    for line in fn.__doc__.splitlines():
        match = SIGNATURE.match(line)
        if not match or match.group(1) != name:
            continue
        params, result = match.group(2), match.group(3)
        shown = []
        for p in split_parameters(params):
            pname, ptype, default = PARAMETER.match(p).groups()
            if pname == "self":
                continue
            shown.append(pname + (": " + SHORT.get(ptype, ptype) if ptype else "")
                         + (" = " + default if default else ""))
        found.append("(" + ", ".join(shown) + ") -> " + SHORT.get(result, result))
    return found


def own_names(cls):
    return [k for k in vars(cls) if k not in LIBRARY_ENTRIES]


def test_tensor_names_in_registration_order():
    assert own_names(tesmo.Tensor) == [name for name, _ in TENSOR]


def test_eq_makes_tensor_and_device_unhashable():
    for cls in (tesmo.Tensor, tesmo.device):
        names = list(vars(cls))
        assert vars(cls)["__hash__"] is None
        assert names.index("__hash__") == names.index("__eq__") + 1


@pytest.mark.parametrize("name,overloads", TENSOR, ids=[n for n, _ in TENSOR])
def test_tensor_signatures(name, overloads):
    member = vars(tesmo.Tensor)[name]
    if isinstance(overloads, Property):
        assert isinstance(member, property)
        assert member.fset is None and member.fdel is None
        assert not member.__doc__
        assert member.fget.__doc__ == "(arg0: tesmo.Tensor) -> %s\n" % overloads.result
        return
    assert signatures(member, name) == overloads
    if len(overloads) > 1:
        assert member.__doc__.splitlines()[1] == "Overloaded function."


@pytest.mark.parametrize("name,overloads", FUNCTIONS, ids=[n for n, _ in FUNCTIONS])
def test_function_signatures(name, overloads):
    assert signatures(getattr(tesmo, name), name) == overloads


def test_device_surface():
    names = [k for k in vars(tesmo.device) if k not in LIBRARY_ENTRIES - {"__init__"}]
    assert names == [name for name, _ in DEVICE]
    for name, overloads in DEVICE:
        assert signatures(vars(tesmo.device)[name], name) == overloads


def test_dtype_surface():
    assert list(tesmo.dtype.__members__) == ["float32", "float64", "int32", "int64", "bool"]
    assert tesmo.dtype.__doc__ == "Members:" + "".join(
        "\n\n  " + n for n in tesmo.dtype.__members__)


def test_no_registration_carries_a_docstring():
    # every line of a callable's __doc__ is generated: signatures and, for
    # several overloads, the header that announces them
    callables = [(name, vars(tesmo.Tensor)[name]) for name, o in TENSOR
                 if not isinstance(o, Property)]
    callables += [(name, getattr(tesmo, name)) for name, _ in FUNCTIONS]
    for name, fn in callables:
        lines = [line for line in fn.__doc__.splitlines() if line]
        extra = [line for line in lines if not SIGNATURE.match(line)]
        assert extra in ([], [name + "(*args, **kwargs)", "Overloaded function."]), name


def test_keyword_and_positional_only_parameters():
    t = tesmo.zeros(2, 3)
    assert t.transpose(dim1=0, dim0=1).shape == (3, 2)
    assert t.flatten(end_dim=-1, start_dim=0).shape == (6,)
    assert t.clamp(max=-1.0).tolist() == [[-1.0] * 3] * 2
    assert t.sum(keepdim=True, dim=1).shape == (2, 1)
    assert t.var(unbiased=False).item() == 0.0
    assert t.pow(exponent=2.0).shape == (2, 3)
    assert t.matmul(other=t.T).shape == (2, 2)
    assert t.__matmul__(other=t.T).shape == (2, 2)
    assert tesmo.split(split_size_or_sections=1, tensor=t, dim=1)[0].shape == (2, 1)
    assert tesmo.full(fill_value=2, shape=[2]).tolist() == [2.0, 2.0]
    for call in [lambda: t.to(device="cpu"), lambda: t.__add__(arg0=1.0),
                 lambda: t.__getitem__(arg0=0), lambda: tesmo.device(arg0="cpu")]:
        with pytest.raises(TypeError, match="incompatible"):
            call()


# ------------------------------------------------ the other interpreter's build

def other_build():
    """The build of this source for the other supported minor version."""
    other = {"3.12": "3.13", "3.13": "3.12"}["%d.%d" % sys.version_info[:2]]
    root = pathlib.Path(__file__).resolve().parent.parent
    found = glob.glob(str(root / ".venv" / other / "lib" / f"python{other}" / "site-packages" /
                          "tesmo*.so"))
    if not found:
        pytest.skip(f"no build for CPython {other}")
    return other, found[0]


def test_build_for_other_version_refuses_to_load():
    other, path = other_build()
    r = run_python(f"""
        import importlib.util, os, sys
        # Lazy binding: symbols this interpreter lacks are looked up only when
        # called, so the module's own version test is what runs and refuses.
        sys.setdlopenflags(os.RTLD_LAZY | os.RTLD_GLOBAL)
        spec = importlib.util.spec_from_file_location("tesmo", {path!r})
        try:
            spec.loader.exec_module(importlib.util.module_from_spec(spec))
        except ImportError as e:
            print(type(e).__name__)
            print(e)
        else:
            print("imported")
        print(sys.version)
    """)
    assert r.returncode == 0, r.stderr
    kind, message, version = r.stdout.rstrip("\n").split("\n", 2)
    assert version == sys.version
    assert kind == "ImportError"
    assert message == ("Python version mismatch: module was compiled for Python %s, but the "
                       "interpreter version is incompatible: %s." % (other, sys.version))
