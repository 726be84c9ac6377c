"""The element-type enumeration `dtype` and the class `device`."""

import operator
import pickle

import pytest

import tesmo

MEMBERS = [("float32", 0), ("float64", 1), ("int32", 2), ("int64", 3),
           ("bool", 4)]
ALIASES = [("float", "float32"), ("double", "float64"), ("int", "int32"),
           ("long", "int64")]


# -------------------------------------------------------------------- dtype

def test_members_in_order():
    members = tesmo.dtype.__members__
    assert list(members) == [n for n, _ in MEMBERS]
    for name, value in MEMBERS:
        m = members[name]
        assert m is getattr(tesmo.dtype, name)
        assert m is getattr(tesmo, name)     # module attribute is the member
        assert type(m) is tesmo.dtype


def test_members_dict_is_fresh_on_every_access():
    a = tesmo.dtype.__members__
    a.clear()
    assert tesmo.dtype.__members__ is not a
    assert len(tesmo.dtype.__members__) == 5


@pytest.mark.parametrize("name, value", MEMBERS)
def test_member_value_name_and_text(name, value):
    m = getattr(tesmo, name)
    assert m.value == value
    assert int(m) == value
    assert operator.index(m) == value
    assert m.name == name
    assert repr(m) == "<dtype.%s: %d>" % (name, value)
    assert str(m) == "dtype.%s" % name
    assert hash(m) == hash(value)


@pytest.mark.parametrize("alias, member", ALIASES)
def test_aliases_equal_but_distinct(alias, member):
    a = getattr(tesmo, alias)
    m = getattr(tesmo, member)
    assert type(a) is tesmo.dtype
    assert a == m
    assert not (a != m)
    assert a is not m
    assert a.name == member
    assert alias not in tesmo.dtype.__members__
    assert not hasattr(tesmo.dtype, alias)


def test_no_alias_for_bool():
    assert tesmo.bool is tesmo.dtype.bool
    assert tesmo.bool.name == "bool"


def test_index_lets_member_serve_as_sequence_index():
    assert "abcde"[tesmo.int64] == "d"


def test_dict_keyed_by_member_found_under_alias():
    d = {tesmo.float32: "f"}
    assert d[tesmo.float] == "f"
    assert d[tesmo.dtype(0)] == "f"


@pytest.mark.parametrize("other", [0, "float32", None, 0.0, object()])
def test_equality_with_other_types_is_false(other):
    assert (tesmo.float32 == other) is False
    assert (tesmo.float32 != other) is True


@pytest.mark.parametrize("op", [operator.lt, operator.le, operator.gt,
                                operator.ge])
def test_no_ordering(op):
    with pytest.raises(TypeError):
        op(tesmo.int32, tesmo.float32)


def test_sorting_members_fails():
    with pytest.raises(TypeError):
        sorted([tesmo.int32, tesmo.float32])


def test_no_arithmetic():
    with pytest.raises(TypeError):
        tesmo.int32 + 1


@pytest.mark.parametrize("arg, expected", [
    (2, tesmo.int32),
    (True, tesmo.float64),
    (False, tesmo.float32),
])
def test_constructor_from_int(arg, expected):
    d = tesmo.dtype(arg)
    assert d == expected
    assert d is not expected


def test_constructor_by_keyword_and_index():
    class Idx:
        def __index__(self):
            return 3
    assert tesmo.dtype(value=1) == tesmo.float64
    assert tesmo.dtype(Idx()) == tesmo.int64


@pytest.mark.parametrize("value", [9, -1, 2**31 - 1, -2**31])
def test_constructor_value_without_member(value):
    d = tesmo.dtype(value)
    assert d.value == value
    assert d.name == "???"
    assert repr(d) == "<dtype.???: %d>" % value
    assert str(d) == "dtype.???"
    assert d != tesmo.float32


@pytest.mark.parametrize("arg", [1.0, 2**31, -2**31 - 1, "int32", None,
                                 tesmo.float32.name.encode()])
def test_constructor_refuses(arg):
    with pytest.raises(TypeError, match=r"^__init__\(\): incompatible "
                                        r"constructor arguments\."):
        tesmo.dtype(arg)


def test_doc_lists_members():
    assert tesmo.dtype.__doc__ == (
        "Members:\n\n  float32\n\n  float64\n\n  int32\n\n  int64\n\n  bool")


@pytest.mark.parametrize("name", [n for n, _ in MEMBERS])
def test_pickle_round_trip(name):
    m = getattr(tesmo, name)
    for proto in range(2, pickle.HIGHEST_PROTOCOL + 1):
        back = pickle.loads(pickle.dumps(m, protocol=proto))
        assert back == m
        assert type(back) is tesmo.dtype


def test_tensor_dtype_is_new_equal_object():
    t = tesmo.zeros(2)
    assert t.dtype == tesmo.float32
    assert t.dtype is not tesmo.float32
    assert t.dtype is not t.dtype
    assert type(t.dtype) is tesmo.dtype


# ------------------------------------------------------------------- device

@pytest.mark.parametrize("arg, text", [
    ("cpu", "cpu"),
    ("CPU", "cpu"),
    ("cPu", "cpu"),
    (b"cpu", "cpu"),
    (bytearray(b"Cpu"), "cpu"),
    ("cuda", "cuda"),
    ("CUDA", "cuda"),
    (b"cuda", "cuda"),
])
def test_device_from_string(arg, text):
    d = tesmo.device(arg)
    assert repr(d) == "device(type='%s')" % text
    assert str(d) == repr(d)


@pytest.mark.parametrize("arg", ["cpu ", " cpu", "cpu:0", "gpu", "", "cuda:0",
                                 "\u00e7pu"])
def test_device_unknown_string(arg):
    with pytest.raises(ValueError) as e:
        tesmo.device(arg)
    assert str(e.value) == "Unknown device type: " + arg


def test_device_unknown_bytes_keeps_text_unchanged():
    with pytest.raises(ValueError) as e:
        tesmo.device(b"GPU")
    assert str(e.value) == "Unknown device type: GPU"


@pytest.mark.parametrize("call", [
    lambda: tesmo.device(),
    lambda: tesmo.device(type="cpu"),      # the parameter is positional only
    lambda: tesmo.device(0),
    lambda: tesmo.device(None),
    lambda: tesmo.device(tesmo.device("cpu")),
    lambda: tesmo.device("cpu", "cpu"),
    lambda: tesmo.device("\ud800"),         # does not encode as UTF-8
])
def test_device_constructor_mismatch(call):
    with pytest.raises(TypeError, match=r"^__init__\(\): incompatible "
                                        r"constructor arguments\."):
        call()


@pytest.mark.parametrize("other, expected", [
    ("CPU", True),
    ("cpu", True),
    (b"cpu", True),
    (bytearray(b"cPU"), True),
    ("cuda", False),
    ("gpu", False),        # an unknown string compares unequal, no error
    ("", False),
])
def test_device_equals_string(other, expected):
    d = tesmo.device("cpu")
    assert (d == other) is expected
    assert (d != other) is (not expected)


def test_device_equals_device():
    assert tesmo.device("cpu") == tesmo.device("CPU")
    assert tesmo.device("cuda") == tesmo.device("cuda")
    assert (tesmo.device("cpu") == tesmo.device("cuda")) is False
    assert (tesmo.device("cpu") != tesmo.device("cuda")) is True


def test_reflected_string_comparison():
    d = tesmo.device("cuda")
    assert ("cuda" == d) is True
    assert ("cpu" == d) is False


@pytest.mark.parametrize("other", [None, 0, 1.5, tesmo.float32, ["cpu"]])
def test_device_compared_with_other_types_raises(other):
    d = tesmo.device("cpu")
    with pytest.raises(TypeError, match=r"^__eq__\(\): incompatible function"):
        d == other
    with pytest.raises(TypeError):
        d != other


def test_device_unhashable_and_without_attributes():
    d = tesmo.device("cpu")
    with pytest.raises(TypeError):
        hash(d)
    assert tesmo.device.__hash__ is None
    with pytest.raises(AttributeError):
        d.type


def test_tensor_device_is_new_cpu_object():
    t = tesmo.zeros(2)
    d = t.device
    assert type(d) is tesmo.device
    assert repr(d) == "device(type='cpu')"
    assert d == tesmo.device("cpu")
    assert d == "cpu"
    assert t.device is not d
