"""Module start-up, registration order and the binding conventions every
registered callable follows (overload matching, argument conversion,
exception translation)."""

import sys

import pytest

import tesmo
from support import Index, Floaty
from support import run_python

BUILD_VERSION = "%d.%d" % sys.version_info[:2]

# Every attribute the module registers, in the order it registers them.
REGISTERED = [
    "dtype",
    "float32", "float64", "int32", "int64", "bool",
    "float", "double", "int", "long",
    "device",
    "Tensor",
    "manual_seed", "cat", "stack", "split", "chunk", "where",
    "empty", "zeros", "ones", "full", "eye", "arange", "tensor", "linspace",
    "rand", "randn", "randint",
    "empty_like", "zeros_like", "ones_like", "full_like",
]


# ---------------------------------------------------------------- start-up

def test_module_docstring():
    assert tesmo.__doc__ == "Tesmo C++ Tensor Backend"


def test_attributes_in_registration_order():
    own = [k for k in vars(tesmo)
           if not (k.startswith("__") and k.endswith("__"))]
    assert own == REGISTERED


def test_functions_are_builtin_callables_with_signature_docs():
    for name in REGISTERED[12:]:
        fn = getattr(tesmo, name)
        assert callable(fn)
        # the doc is the generated signature text only
        assert fn.__doc__.lstrip().startswith(name + "("), name


def test_reimport_after_removal_gives_same_module():
    r = run_python("""
        import sys, tesmo
        first = tesmo
        zeros = tesmo.zeros
        del sys.modules['tesmo']
        import tesmo as again
        print(again is first, again.zeros is zeros,
              again.float32 is first.float32,
              again.zeros(2).tolist())
    """)
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == ["True", "True", "True", "[0.0,", "0.0]"]


# ------------------------------------------------------ other interpreters

# A child process runs a sequence of steps: "main" imports tesmo in the main
# interpreter and prints a matrix product and a sum; every other step imports
# it in a sub-interpreter, which prints what it saw on the shared stdout.
INTERPRETER_STEPS = r'''
import os

ATTEMPT = """
import os
try:
    import tesmo
    seen = 'imported ' + repr(tesmo.ones(2).tolist())
except ImportError as e:
    seen = 'ImportError: ' + str(e)
os.write(1, (seen + '\\n').encode())
"""


def testcapi():
    import _testcapi
    _testcapi.run_in_subinterp(ATTEMPT)


def private(isolated):
    try:
        import _interpreters
    except ImportError:
        import _xxsubinterpreters as older
        iid = older.create(isolated=isolated)
        older.run_string(iid, ATTEMPT)
        older.destroy(iid)
    else:
        iid = _interpreters.create("isolated" if isolated else "legacy")
        _interpreters.exec(iid, ATTEMPT)
        _interpreters.destroy(iid)


def main():
    import tesmo
    a = tesmo.arange(12, dtype=tesmo.float64).view(3, 4)
    b = tesmo.arange(1, 9, dtype=tesmo.float32).view(4, 2)
    s = tesmo.arange(100000, dtype=tesmo.int64).sum()
    print("main", (a @ b).tolist(), s.item(), s.dtype, flush=True)


STEPS = {"main": main, "testcapi": testcapi,
         "legacy": lambda: private(False), "isolated": lambda: private(True)}
for step in %r:
    STEPS[step]()
'''

REFUSED = "ImportError: tesmo can only be imported in the main interpreter"
# Where CPython enforces the slot list itself, its own refusal comes first.
REFUSED_ISOLATED = {
    REFUSED, "ImportError: module tesmo does not support loading in subinterpreters"}
PRODUCT = [[float(sum((4 * i + k) * (2 * k + j + 1) for k in range(4))) for j in range(2)]
           for i in range(3)]
MAIN = "main %r 4999950000 dtype.int64" % PRODUCT


def has_module(name):
    try:
        __import__(name)
    except ImportError:
        return False
    return True


@pytest.mark.parametrize("steps", [
    "testcapi main",
    "main testcapi main",
    "testcapi testcapi main testcapi testcapi main",
    "legacy main legacy main",
    "isolated main isolated main",
])
def test_other_interpreters_are_refused_and_main_computes(steps):
    steps = steps.split()
    if "testcapi" in steps and not has_module("_testcapi"):
        pytest.skip("this interpreter was built without _testcapi")
    if not {"legacy", "isolated"}.isdisjoint(steps) and not (
            has_module("_interpreters") or has_module("_xxsubinterpreters")):
        pytest.skip("this interpreter has no private sub-interpreter module")
    r = run_python(INTERPRETER_STEPS % (steps,), timeout=120)
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    assert len(lines) == len(steps), r.stdout + r.stderr
    for step, line in zip(steps, lines):
        if step == "main":
            assert line == MAIN
        elif step == "isolated":
            assert line in REFUSED_ISOLATED
        else:
            assert line == REFUSED


VERSION_PATCH = """
    import ctypes
    get = ctypes.pythonapi.Py_GetVersion
    get.restype = ctypes.c_void_p
    fake = %r.encode() + b"\\0"
    ctypes.memmove(get(), fake, len(fake))
    try:
        import tesmo
    except ImportError as e:
        print("ImportError")
        print(e)
    else:
        print("imported", tesmo.zeros(1).tolist())
"""


@pytest.mark.parametrize("version", [
    BUILD_VERSION + ".1 (main) [GCC]",
    BUILD_VERSION + "a1",
    BUILD_VERSION,
])
def test_version_test_passes(version):
    r = run_python(VERSION_PATCH % version)
    assert r.returncode == 0, r.stderr
    assert r.stdout.strip() == "imported [0.0]"


@pytest.mark.parametrize("version", [
    "3.12.4 (main) [GCC]" if BUILD_VERSION != "3.12" else "3.13.1 (main)",
    BUILD_VERSION + "0.1",    # a digit right after the minor version
    BUILD_VERSION[:3],        # shorter than the version tested for
    "",
])
def test_version_mismatch_refuses_import(version):
    r = run_python(VERSION_PATCH % version)
    assert r.returncode == 0, r.stderr
    lines = r.stdout.split("\n", 1)
    assert lines[0] == "ImportError"
    assert lines[1].rstrip("\n") == (
        "Python version mismatch: module was compiled for Python %s, but the "
        "interpreter version is incompatible: %s." % (BUILD_VERSION, version))


# ------------------------------------------------------ binding conventions

def test_tensor_class_has_no_constructor():
    with pytest.raises(TypeError) as e:
        tesmo.Tensor()
    assert str(e.value) == "tesmo.Tensor: No constructor defined!"


@pytest.mark.parametrize("cls", [tesmo.Tensor, tesmo.device])
def test_bound_classes_carry_conduit(cls):
    assert hasattr(cls, "_pybind11_conduit_v1_")


def test_mismatch_message_layout_positional():
    with pytest.raises(TypeError) as e:
        tesmo.eye(-1)
    msg = str(e.value)
    head = ("eye(): incompatible function arguments. The following argument "
            "types are supported:\n    1. (n: ")
    assert msg.startswith(head)
    assert msg.endswith("\n\nInvoked with: -1")
    # a single overload: one numbered line only
    assert "\n    2. " not in msg


def test_mismatch_message_layout_keywords():
    with pytest.raises(TypeError) as e:
        tesmo.linspace(0.0, 1.0, foo="x")
    msg = str(e.value)
    assert msg.startswith("linspace(): incompatible function arguments.")
    assert msg.endswith("Invoked with: 0.0, 1.0; kwargs: foo='x'")


def test_mismatch_message_lists_every_overload():
    t = tesmo.zeros(2, 3)
    with pytest.raises(TypeError) as e:
        t.squeeze("a")
    msg = str(e.value)
    assert msg.startswith("squeeze(): incompatible function arguments.")
    assert "\n    1. " in msg and "\n    2. " in msg
    assert "\n    3. " not in msg
    assert msg.endswith("Invoked with: %s, 'a'" % repr(t))


def test_constructor_mismatch_message():
    with pytest.raises(TypeError) as e:
        tesmo.device(1)
    msg = str(e.value)
    assert msg.startswith("__init__(): incompatible constructor arguments. "
                          "The following argument types are supported:\n"
                          "    1. tesmo.device(")
    # the instance itself is left out of the invoked-with list
    assert msg.endswith("\n\nInvoked with: 1")


@pytest.mark.parametrize("call", [
    lambda: tesmo.eye(-1),              # negative for an unsigned parameter
    lambda: tesmo.eye(2.0),             # float for an integer parameter
    lambda: tesmo.eye(None),
    lambda: tesmo.linspace(0, 1, -5),
    lambda: tesmo.linspace(0, 1, 5, None),   # None for a dtype parameter
    lambda: tesmo.full(3, 1.0, None),
    lambda: tesmo.linspace("0", 1),     # never a str for a float
    lambda: tesmo.zeros_like(None),     # None for a Tensor parameter
    lambda: tesmo.zeros_like([1.0]),
    lambda: tesmo.eye(2, 2, 0),         # an int is not a dtype
    lambda: tesmo.eye(2, n=2),          # same parameter twice
    lambda: tesmo.eye(),                # too few
    lambda: tesmo.eye(1, 2, tesmo.float32, 4),   # too many
])
def test_argument_mismatch_raises_type_error(call):
    with pytest.raises(TypeError, match=r"\(\): incompatible function "
                                        r"arguments\."):
        call()


def test_number_protocol_conversions_accepted():
    # an object with __index__ for an unsigned parameter, a bool as an int
    assert tesmo.eye(Index(2)).shape == (2, 2)
    assert tesmo.eye(True).shape == (1, 1)
    # ints and objects with __float__ for float parameters
    assert tesmo.linspace(Floaty(), 1, 4, tesmo.float64).tolist() == [
        0.25, 0.5, 0.75, 1.0]
    assert tesmo.linspace(0, 1, Index(3)).shape == (3,)


@pytest.mark.parametrize("call, exc, msg", [
    (lambda: tesmo.zeros(2, 3).squeeze(5), IndexError, "dim out of range"),
    (lambda: tesmo.arange(0, 5, 0), ValueError, "step must be non-zero"),
    (lambda: tesmo.zeros(2, 3, 4).t(), RuntimeError,
     "t() expects a tensor with <= 2 dimensions"),
    (lambda: tesmo.zeros(2).to("cuda"), RuntimeError,
     "CUDA is not enabled in this build."),
    (lambda: tesmo.zeros(2).item(), RuntimeError,
     "item() can only be called for 1-element tensors"),
])
def test_exception_translation(call, exc, msg):
    with pytest.raises(exc) as e:
        call()
    assert type(e.value) is exc
    assert str(e.value) == msg


def test_conversion_error_text():
    with pytest.raises(RuntimeError) as e:
        tesmo.zeros(2.5)
    assert str(e.value) == (
        "Unable to cast Python instance of type <class 'float'> to C++ type "
        "'?' (#define PYBIND11_DETAILED_ERROR_MESSAGES or compile in debug "
        "mode for details)")
