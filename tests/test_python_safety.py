"""Whatever a program does with the module's classes and functions, the
interpreter survives it: None as the instance of an unbound method, objects
made by __new__ alone, pickling and copying at every protocol.

What could kill the interpreter runs in a child process. A child makes many
calls, printing each before it makes it and its outcome after, so that a
signal still names the call that raised it; the tests here check the
outcomes the child reports."""
import copy
import pathlib
import pickle
import re
import types

import pytest

import tesmo
from support import run_python, split_parameters

TESTS = str(pathlib.Path(__file__).resolve().parent)
CLASSES = {"Tensor": tesmo.Tensor, "dtype": tesmo.dtype, "device": tesmo.device}
PROTOCOLS = range(pickle.HIGHEST_PROTOCOL + 1)

CHILD = """
    import sys
    sys.path.insert(0, %r)
    import test_python_safety as safety
    safety.%s
    print("done")
"""


def in_child(call):
    """Runs test_python_safety.<call> in a child; returns {call: outcome}
    from its report, or fails with the call that a signal interrupted."""
    r = run_python(CHILD % (TESTS, call), mem_gib=4, timeout=600)
    lines = r.stdout.splitlines()
    if r.returncode != 0 or lines[-1:] != ["done"]:
        running = [line for line in lines if line.startswith("call ")]
        pytest.fail("child ended with %d during %s\n%s" % (
            r.returncode, running[-1] if running else "start-up", r.stderr[-3000:]))
    report = {}
    for call, outcome in zip(lines[0:-1:2], lines[1:-1:2]):
        assert call.startswith("call ") and outcome.startswith("-> ")
        report[call[5:]] = outcome[3:]
    return report


def attempt(text, call):
    """Makes one call in the child, reporting it before and its outcome after;
    returns the result, or None when the call raised."""
    print("call", text, flush=True)
    try:
        result = call()
    except Exception as e:
        outcome = "%s: %s" % (type(e).__name__, str(e).split("\n")[0])
    else:
        outcome = "returned " + (repr(result) if isinstance(result, (bool, int, str)) else
                                 type(result).__name__)
    print("->", outcome, flush=True)
    return result if outcome.startswith("returned") else None


def show(value):
    if isinstance(value, list):
        return "[%s]" % ", ".join(map(show, value))
    return "tensor" if isinstance(value, tesmo.Tensor) else repr(value)


def attempt_call(name, fn, args, kwargs=None):
    kwargs = kwargs or {}
    shown = [show(a) for a in args] + ["%s=%s" % (k, show(v)) for k, v in kwargs.items()]
    attempt("%s(%s)" % (name, ", ".join(shown)),
            lambda: fn(*map(real, args), **{k: real(v) for k, v in kwargs.items()}))


# ------------------------------------------------------- the registrations

SIGNATURE = re.compile(r"^(?:\d+\. )?\w*\((.*)\) -> .*$")


def overloads(fn):
    """The parameter types of each overload in fn's generated signatures,
    the instance included ("*args" and "**kwargs" as they are); a callable
    without such a signature is tried with up to two arguments."""
    found = []
    for line in (fn.__doc__ or "").splitlines():
        match = SIGNATURE.match(line)
        if match:
            kinds = [p.split(": ", 1)[-1].split(" = ")[0]
                     for p in split_parameters(match.group(1))]
            found.append([k for k in kinds if k not in ("/", "*")])
    return found or [[], ["object"], ["object", "object"]]


def sample(kind):
    """A fresh value that converts to a parameter of the given type."""
    makers = {
        "tesmo.Tensor": lambda: tesmo.ones(2, 2),
        "collections.abc.Sequence[tesmo.Tensor]": lambda: [tesmo.ones(2, 2)],
        "typing.SupportsFloat | typing.SupportsIndex": lambda: 1.0,
        "bool": lambda: True,
        "str": lambda: "cpu",
        "tesmo.dtype": lambda: tesmo.float32,
        "tesmo.device": lambda: tesmo.device("cpu"),
    }
    return makers.get(kind, lambda: 1)()


def registrations(owner):
    """(name, callable) for everything the owner registers: the module's
    functions, or a class itself (its constructor), its methods, __new__ and
    its property getters."""
    if owner == "tesmo":
        return [(name, fn) for name, fn in vars(tesmo).items()
                if isinstance(fn, types.BuiltinFunctionType)]
    cls = CLASSES[owner]
    found = [(owner, cls)]
    for name, member in vars(cls).items():
        if isinstance(member, property):
            found.append(("%s.%s.fget" % (owner, name), member.fget))
        elif callable(member) and not isinstance(member, cls):
            found.append(("%s.%s" % (owner, name), getattr(cls, name)))
    return found


# ---------------------------------------------------- None as the instance

def none_as_instance():
    """Every method and property getter of Tensor, unbound, with None as the
    instance and fitting arguments after it."""
    for name, fn in registrations("Tensor")[1:]:
        if name in ("Tensor.__new__", "Tensor.__init__"):
            continue
        for kinds in overloads(fn):
            attempt_call(name, fn, [None] + [sample(k) for k in kinds[1:]])
    attempt("list(map(tesmo.Tensor.abs, [t, None]))",
            lambda: list(map(tesmo.Tensor.abs, [tesmo.ones(2), None])))


@pytest.fixture(scope="module")
def none_report():
    return in_child("none_as_instance()")


def test_none_as_the_instance_of_any_method_is_a_mismatch(none_report):
    calls = {c: o for c, o in none_report.items() if c.startswith("Tensor.")}
    # every member of the class is tried, those bound from member functions included
    assert len(calls) > 100
    for name in ["numel", "contiguous", "clone", "element_size", "t", "zero_", "sqrt", "abs",
                 "max", "prod", "all", "any", "is_contiguous.fget"]:
        assert "Tensor.%s(None)" % name in calls
    for name in ["__add__", "__eq__", "add_", "fill_"]:
        assert "Tensor.%s(None, 1.0)" % name in calls
    for call, outcome in calls.items():
        name = "" if ".fget(" in call else call.split("(")[0].split(".")[1]
        assert outcome.startswith("TypeError: %s(): incompatible function arguments." % name), call


def test_none_in_a_map_over_tensors(none_report):
    assert none_report["list(map(tesmo.Tensor.abs, [t, None]))"].startswith(
        "TypeError: abs(): incompatible function arguments.")


# --------------------------------------------------------- __new__ alone

class SubTensor(tesmo.Tensor):
    pass


class SubDevice(tesmo.device):
    pass


# What a program might do with an instance u, t being an ordinary tensor.
USES = [("numel", lambda u, t: u.numel()), ("repr", lambda u, t: repr(u)),
        ("str", lambda u, t: str(u)), ("shape", lambda u, t: u.shape),
        ("add", lambda u, t: u + 1), ("cat", lambda u, t: tesmo.cat([u, u])),
        ("tolist", lambda u, t: u.tolist()), ("index", lambda u, t: u[0]),
        ("len", lambda u, t: len(u)), ("zeros_like", lambda u, t: tesmo.zeros_like(u)),
        ("name", lambda u, t: u.name), ("value", lambda u, t: u.value),
        ("int", lambda u, t: int(u)), ("hash", lambda u, t: hash(u)),
        ("is member", lambda u, t: u == tesmo.float32),
        ("member is", lambda u, t: tesmo.float32 == u),
        ("zeros dtype", lambda u, t: tesmo.zeros(2, dtype=u)),
        ("full dtype", lambda u, t: tesmo.full([2], 1.0, u)),
        ("tensor dtype", lambda u, t: tesmo.tensor([1.0], dtype=u)),
        ("eq cpu", lambda u, t: u == "cpu"),
        ("eq device", lambda u, t: u == tesmo.device("cpu")),
        ("device eq", lambda u, t: tesmo.device("cpu") == u),
        ("to", lambda u, t: t.to(u)),
        ("pickle", lambda u, t: pickle.dumps(u, 0)),
        ("pickle 5", lambda u, t: pickle.dumps(u, 5))]


def new_alone():
    """Objects made by __new__ without a constructor, and what uses them."""
    base = tesmo.Tensor.__base__
    for text, make in [("object.__new__(Tensor)", lambda: object.__new__(tesmo.Tensor)),
                       ("base.__new__(Tensor)", lambda: base.__new__(tesmo.Tensor)),
                       ("SubTensor.__new__(SubTensor)", lambda: SubTensor.__new__(SubTensor)),
                       ("SubTensor()", SubTensor)]:
        attempt(text, make)
    makers = {"Tensor": lambda: tesmo.Tensor.__new__(tesmo.Tensor),
              "dtype": lambda: tesmo.dtype.__new__(tesmo.dtype),
              "device": lambda: tesmo.device.__new__(tesmo.device),
              "base.__new__(device)": lambda: base.__new__(tesmo.device),
              "SubDevice.__new__(SubDevice)": lambda: SubDevice.__new__(SubDevice)}
    t = tesmo.ones(2)
    for name, make in makers.items():
        if attempt("made " + name, make) is not None:
            for text, use in USES:
                attempt("%s %s" % (name, text), lambda: use(make(), t))
    for name, fill in [("dtype", lambda u: u.__setstate__(2)),
                       ("device", lambda u: u.__init__("CUDA"))]:
        def filled():
            u = makers[name]()
            fill(u)
            return repr(u)
        attempt("filled %s repr" % name, filled)


@pytest.fixture(scope="module")
def new_report():
    return in_child("new_alone()")


NO_CONSTRUCTOR = "TypeError: %s: No constructor defined!"


def test_tensor_new_alone_is_refused(new_report):
    assert new_report["made Tensor"] == NO_CONSTRUCTOR % "tesmo.Tensor"
    assert new_report["SubTensor.__new__(SubTensor)"] == NO_CONSTRUCTOR % "SubTensor"
    assert new_report["SubTensor()"] == NO_CONSTRUCTOR % "SubTensor"
    # the base classes' __new__ cannot stand in for the class's own
    for call in ["object.__new__(Tensor)", "base.__new__(Tensor)"]:
        assert new_report[call].startswith("TypeError: ") and "is not safe" in new_report[call]
    assert "Tensor numel" not in new_report


UNSET = "TypeError: %s object has no value: its constructor never ran"
DTYPE_READS = {"repr", "str", "name", "value", "int", "hash", "is member", "member is",
               "zeros dtype", "full dtype", "tensor dtype", "pickle", "pickle 5"}
DEVICE_READS = {"repr", "str", "eq cpu", "eq device", "device eq", "to"}


@pytest.mark.parametrize("made, cls, reads", [
    ("dtype", "tesmo.dtype", DTYPE_READS),
    ("device", "tesmo.device", DEVICE_READS),
    ("base.__new__(device)", "tesmo.device", DEVICE_READS),
    ("SubDevice.__new__(SubDevice)", "SubDevice", DEVICE_READS),
])
def test_instance_made_by_new_refuses_every_use(new_report, made, cls, reads):
    uses = {c[len(made) + 1:]: o for c, o in new_report.items() if c.startswith(made + " ")}
    assert len(uses) == len(USES)
    for use, outcome in uses.items():
        if use in reads:
            assert outcome == UNSET % cls, use
        else:
            # no overload for the class, or a comparison with another class
            assert not outcome.startswith("returned") or outcome == "returned False", use


def test_constructor_fills_an_instance_made_by_new(new_report):
    # unpickling at protocols from 2 on makes a dtype this way
    assert new_report["filled dtype repr"] == "returned '<dtype.int32: 2>'"
    assert new_report["filled device repr"] == "returned \"device(type='cuda')\""


# ---------------------------------------------------------------- pickling

def pickling():
    values = {"tensor": tesmo.ones(2), "device('cpu')": tesmo.device("cpu"),
              "device('cuda')": tesmo.device("cuda")}
    for name in ["float32", "float64", "int32", "int64", "bool", "float", "double", "int", "long"]:
        values[name] = getattr(tesmo, name)
    values["dtype(9)"] = tesmo.dtype(9)
    for name, value in values.items():
        for protocol in PROTOCOLS:
            def round_trip(value=value, protocol=protocol):
                back = pickle.loads(pickle.dumps(value, protocol))
                return type(back) is type(value) and back == value and repr(back) == repr(value)
            attempt("round trip %s %d" % (name, protocol), round_trip)
            attempt("%s.__reduce_ex__(%d)" % (name, protocol),
                    lambda: value.__reduce_ex__(protocol))
        attempt("%s.__reduce__()" % name, value.__reduce__)
        attempt("object.__reduce__(%s)" % name, lambda: object.__reduce__(value))
        attempt("copy.copy(%s)" % name, lambda: copy.copy(value) == value)
        attempt("copy.deepcopy(%s)" % name, lambda: copy.deepcopy(value) == value)


@pytest.fixture(scope="module")
def pickle_report():
    return in_child("pickling()")


@pytest.mark.parametrize("name", ["float32", "float64", "int32", "int64", "bool",
                                  "float", "double", "int", "long", "dtype(9)"])
@pytest.mark.parametrize("protocol", PROTOCOLS)
def test_dtype_round_trips_at_every_protocol(pickle_report, name, protocol):
    assert pickle_report["round trip %s %d" % (name, protocol)] == "returned True"


@pytest.mark.parametrize("name", ["float32", "int64", "dtype(9)"])
def test_dtype_copies_are_equal(pickle_report, name):
    assert pickle_report["copy.copy(%s)" % name] == "returned True"
    assert pickle_report["copy.deepcopy(%s)" % name] == "returned True"


def test_dtype_pickles_from_its_state():
    # protocols from 2 on build the member by __new__ and __setstate__ from
    # the int value, as they always did, so such pickles made before still load
    made_before = b"\x80\x02ctesmo\ndtype\nq\x00)\x81q\x01K\x03b."
    assert pickle.dumps(tesmo.int64, 2) == made_before
    assert pickle.loads(made_before) == tesmo.int64


@pytest.mark.parametrize("name, cls", [("tensor", "Tensor"), ("device('cpu')", "device"),
                                       ("device('cuda')", "device")])
def test_tensor_and_device_refuse_pickling_and_copying(pickle_report, name, cls):
    # the old protocols name the class, the others its qualified name
    old, new = ("TypeError: cannot pickle '%s' object" % n for n in [cls, "tesmo." + cls])
    checks = {"round trip %s %d" % (name, p): old if p < 2 else new for p in PROTOCOLS}
    checks.update({"%s.__reduce_ex__(%d)" % (name, p): old if p < 2 else new for p in PROTOCOLS})
    checks.update({"%s.__reduce__()" % name: old, "object.__reduce__(%s)" % name: old,
                   "copy.copy(%s)" % name: new, "copy.deepcopy(%s)" % name: new})
    assert {c: pickle_report[c] for c in checks} == checks


# --------------------------------------------------------------- the sweep

class New:
    """Stands for a fresh instance of cls made by __new__ alone: a call that
    ran a constructor on one would leave the next call a filled instance."""

    def __init__(self, cls):
        self.cls = cls

    def __repr__(self):
        return "%s.__new__()" % self.cls.__name__


def real(value):
    return value.cls.__new__(value.cls) if isinstance(value, New) else value


def made_by_new():
    """A New for each class whose __new__ makes an instance."""
    found = []
    for name, cls in CLASSES.items():
        if attempt("%s.__new__(%s)" % (name, name), lambda: cls.__new__(cls)) is not None:
            found.append(New(cls))
    return found


def calls(fn, made):
    """(args, kwargs) of every call of fn with None, or an instance made by
    __new__, in the place of each argument in turn and fitting arguments
    elsewhere."""
    for kinds in overloads(fn.__init__ if isinstance(fn, type) else fn):
        if isinstance(fn, type) and kinds[:1] == ["tesmo." + fn.__name__]:
            kinds = kinds[1:]    # the instance that the constructor fills
        positional = [k for k in kinds if k != "**kwargs"]
        for odd in [None, *made]:
            for i in range(len(positional)):
                args = [sample(k) for k in positional]
                args[i] = odd
                yield args, {}
            if "**kwargs" in kinds:
                yield [sample(k) for k in positional], {"dtype": odd}
        if len(positional) > 1:
            yield [None] * len(positional), {}


def uses(instance):
    """Python's own ways of using an object: text, hashing, comparisons,
    pickling and copying."""
    shown = show(instance)
    yield "repr(%s)" % shown, lambda u: repr(u)
    yield "str(%s)" % shown, lambda u: str(u)
    yield "hash(%s)" % shown, lambda u: hash(u)
    yield "%s == itself" % shown, lambda u: u == u
    yield "bool(%s)" % shown, lambda u: bool(u)
    for protocol in PROTOCOLS:
        yield ("pickle round trip of %s at protocol %d" % (shown, protocol),
               lambda u: pickle.loads(pickle.dumps(u, protocol)) == u)
        yield "%s.__reduce_ex__(%d)" % (shown, protocol), lambda u: u.__reduce_ex__(protocol)
    yield "%s.__reduce__()" % shown, lambda u: u.__reduce__()
    yield "copy.copy(%s)" % shown, lambda u: copy.copy(u)
    yield "copy.deepcopy(%s)" % shown, lambda u: copy.deepcopy(u)


def sweep(owner):
    """Calls every registration of the owner with None and with each instance
    made by __new__ in every argument place; for a class, also uses an
    ordinary instance and a made one as Python would."""
    made = made_by_new()
    for name, fn in registrations(owner):
        for args, kwargs in calls(fn, made):
            attempt_call(name, fn, args, kwargs)
    if owner in CLASSES:
        ordinary = {"Tensor": tesmo.ones(2, 2), "dtype": tesmo.int64, "device": tesmo.device("cpu")}
        for instance in [ordinary[owner]] + [n for n in made if n.cls is CLASSES[owner]]:
            for text, use in uses(instance):
                attempt(text, lambda: use(real(instance)))


@pytest.mark.parametrize("owner", ["tesmo", "Tensor", "dtype", "device"])
def test_sweep_of_every_registration_never_crashes(owner):
    report = in_child("sweep(%r)" % owner)
    called = {c.split("(")[0] for c in report}
    assert {name for name, _ in registrations(owner)} <= called
    pickled = [c for c in report if c.startswith("pickle round trip")]
    if owner in CLASSES:
        assert len(pickled) >= len(PROTOCOLS)
