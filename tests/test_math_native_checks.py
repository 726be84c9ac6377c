"""Checks of the element-wise tensor API that Python cannot reach (tensors on
the cuda device, exact int64 elements beyond 2^53, element-type codes outside
0..4, direct kernel calls), compiled against the built module and loaded into
this process."""

import ctypes
import pathlib
import shutil
import subprocess

import pytest
import tesmo

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCE = pathlib.Path(__file__).resolve().parent / "native" / "elementwise_checks.cpp"
CUDA = "CUDA is not enabled in this build."
F32_TENTH = float.fromhex("0x1.99999a0000000p-4")
F32_FIFTH = float.fromhex("0x1.99999a0000000p-3")


@pytest.fixture(scope="module")
def report(tmp_path_factory):
    compiler = shutil.which("g++")
    if compiler is None:
        pytest.skip("no C++ compiler")
    module = pathlib.Path(tesmo.__file__).resolve()
    library = tmp_path_factory.mktemp("native") / "elementwise_checks.so"
    build = subprocess.run([compiler, "-std=c++17", "-shared", "-fPIC", "-O1", "-fopenmp",
                            f"-I{ROOT}", str(SOURCE), str(module), f"-Wl,-rpath,{module.parent}",
                            "-o", str(library)], capture_output=True, text=True)
    assert build.returncode == 0, build.stderr
    run = ctypes.CDLL(str(library)).run
    run.restype = ctypes.c_char_p
    lines = run().decode().splitlines()
    return dict(line.split("=", 1) for line in lines)


@pytest.mark.parametrize("name, expected", [
    *[(f"cuda.{op}", CUDA) for op in (
        "add_scalar", "rsub", "eq_scalar", "sqrt", "exp", "log", "abs", "neg", "pow_scalar",
        "clamp", "add_tensor", "lt_tensor", "pow_tensor", "add_inplace", "mul_inplace_tensor")],
    ("cuda.fill", "no error"),
    ("cuda.zero", "no error"),
    ("devices.cpu_with_cuda", "Devices must match"),
    ("devices.cuda_with_cpu", "Devices must match"),
    ("devices.compare", "Devices must match"),
    ("devices.pow", "Devices must match"),
    ("devices.inplace", "Devices must match"),
    ("devices.shape_first", "Shape mismatch"),
    ("devices.cuda_shape_first", "Shape mismatch"),
    ("devices.cpu_unchanged", "1"),
    ("int64.eq_scalar", "1"),
    ("int64.eq_tensor", "1"),
    ("int64.ne_tensor", "0"),
    ("int64.lt_tensor", "0"),
    ("int64.add_zero", str(2**53)),
    ("int64.add_tensor", str(2**53)),
    ("int64.neg", str(-(2**53))),
    ("int64.abs", str(2**53)),
    ("int64.add_inplace", str(2**53)),
    ("apply.float32_into_float64", repr(F32_TENTH + F32_FIFTH)),
    ("odd.scalar", "7,1,2"),
    ("odd.unary", "7,1"),
    ("odd.pair", "4,1"),  # bool: 0.0 ** 0.0 is 1
    ("odd.mixed", "0,1"),
    ("odd.with_bool", "4"),
    ("odd.inplace", "done"),
])
def test_native_check(report, name, expected):
    assert report[name] == expected
