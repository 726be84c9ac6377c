"""Shared helpers of the test suite."""
import ctypes
import os
import pathlib
import shutil
import subprocess
import sys
import textwrap

import pytest

import tesmo

DTYPES = [tesmo.float32, tesmo.float64, tesmo.int32, tesmo.int64, tesmo.bool]


def cast_error(value):
    """The text of a value the module cannot convert itself."""
    return ("Unable to cast Python instance of type %s to C++ type '?' "
            "(#define PYBIND11_DETAILED_ERROR_MESSAGES or compile in debug "
            "mode for details)" % type(value))


def raises_cast(value, call):
    with pytest.raises(RuntimeError) as e:
        call()
    assert str(e.value) == cast_error(value)


def run_python(code, timeout=300, mem_gib=None):
    """Run code in a fresh interpreter that imports the same build, optionally
    under an address-space limit, so that a crash or a runaway allocation
    cannot take pytest down."""
    env = dict(os.environ)
    moddir = os.path.dirname(os.path.dirname(os.path.abspath(tesmo.__file__)))
    env["PYTHONPATH"] = os.pathsep.join(
        p for p in (moddir, env.get("PYTHONPATH")) if p)
    prefix = ""
    # The sanitizer runtime reserves terabytes of address space, so a limit
    # on it cannot hold there; its allocator refuses huge blocks itself.
    if mem_gib and not os.environ.get("TESMO_SANITIZE"):
        prefix = ("import resource\n"
                  "resource.setrlimit(resource.RLIMIT_AS, (%d, %d))\n"
                  % (mem_gib << 30, mem_gib << 30))
    return subprocess.run(
        [sys.executable, "-c", prefix + textwrap.dedent(code)],
        capture_output=True, text=True, timeout=timeout, env=env)


def split_parameters(text):
    """Parameters of a generated signature, separated by commas outside brackets."""
    parts, depth, current = [], 0, ""
    for ch in text:
        depth += ch in "[(<"
        depth -= ch in "])>"
        if ch == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += ch
    return parts + [current.strip()] if current.strip() else parts


class Index:
    """An integer-like object that is not an int."""

    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v


class BadIndex:
    def __index__(self):
        raise ValueError("no index")


class Floaty:
    """A number-like object that converts only through __float__."""

    def __init__(self, v=0.25):
        self.v = v

    def __float__(self):
        return self.v


class Seq:
    """A sequence whose length or items can be made to fail."""

    def __init__(self, items, fail_len=None, fail_item=None):
        self.items, self.fail_len, self.fail_item = items, fail_len, fail_item

    def __len__(self):
        if self.fail_len is not None:
            raise self.fail_len
        return len(self.items)

    def __getitem__(self, i):
        if self.fail_item is not None and i == self.fail_item[0]:
            raise self.fail_item[1]
        return self.items[i]


def native_report(source, build_dir, flags=()):
    """Compile tests/native/<source> against the built module, load it into this
    process and return the "name=value" lines of its run() as a dict. Checks
    that Python cannot reach go there (cuda tensors, odd element-type codes,
    direct kernel calls)."""
    compiler = shutil.which("g++")
    if compiler is None:
        pytest.skip("no C++ compiler")
    root = pathlib.Path(__file__).resolve().parent.parent
    module = pathlib.Path(tesmo.__file__).resolve()
    library = pathlib.Path(build_dir) / (pathlib.Path(source).stem + ".so")
    build = subprocess.run([compiler, "-std=c++17", "-shared", "-fPIC", "-O1", "-fopenmp", *flags,
                            f"-I{root}", str(root / "tests" / "native" / source), str(module),
                            f"-Wl,-rpath,{module.parent}", "-o", str(library)],
                           capture_output=True, text=True)
    assert build.returncode == 0, build.stderr
    run = ctypes.CDLL(str(library)).run
    run.restype = ctypes.c_char_p
    return dict(line.split("=", 1) for line in run().decode().splitlines())
