"""Checks of the element-wise tensor API that Python cannot reach (tensors on
the cuda device, exact int64 elements beyond 2^53, element-type codes outside
0..4, direct kernel calls), compiled against the built module and loaded into
this process."""

import pytest
from support import native_report

CUDA = "CUDA is not enabled in this build."
F32_TENTH = float.fromhex("0x1.99999a0000000p-4")
F32_FIFTH = float.fromhex("0x1.99999a0000000p-3")


@pytest.fixture(scope="module")
def report(tmp_path_factory):
    return native_report("elementwise_checks.cpp", tmp_path_factory.mktemp("native"))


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
    ("int64.vector_add_zero", "1001"),
    ("int64.vector_eq", "1001"),
    ("int64.vector_add_tensor", "1001"),
    ("int64.vector_max", "12345,-5000"),
    ("int64.vector_add_inplace", "1001"),
    ("apply.float32_into_float64", repr(F32_TENTH + F32_FIFTH)),
    ("overlap.shifted", "1,3,5,7"),
    ("overlap.repeated_tensor", "21"),
    ("overlap.repeated_scalar", "22"),
    ("odd.scalar", "7,1,2"),
    ("odd.unary", "7,1"),
    ("odd.pair", "4,1"),  # bool: 0.0 ** 0.0 is 1
    ("odd.mixed", "0,1"),
    ("odd.with_bool", "4"),
    ("odd.inplace", "done"),
])
def test_native_check(report, name, expected):
    assert report[name] == expected


@pytest.fixture(scope="module")
def product_report(tmp_path_factory):
    # The register-tile loops are compiled into the check itself: no fused
    # multiply-add there either.
    return native_report("matmul_reduce_checks.cpp", tmp_path_factory.mktemp("native"),
                         flags=("-O2", "-ffp-contract=off"))


@pytest.mark.parametrize("name, expected", [
    ("cuda.matmul_self", CUDA),
    ("cuda.matmul_other", "no error"),  # only self's device is looked at
    ("cuda.matmul_shape_first", "matmul expects 2D tensors"),
    ("cuda.matmul_inner_first", "Matrix inner dimensions must match"),
    *[(f"cuda.{op}", "no error") for op in ("sum", "sum_dim", "var", "max")],
    ("int64.sum", str(2**53)),
    ("int64.sum_dim", str(2**53 + 1)),
    ("int64.sum_dim_rounded", str(2**53 + 1)),  # 2^53 + 1 is read as 2^53
    ("int64.max", str(2**53)),
    ("int64.min", str(-(2**53))),
    ("int64.matmul", str(2**53)),
    ("odd.all", "1"),
    ("odd.any", "0"),
    ("odd.sum", "no error"),
    ("odd.sum_type", "7"),
    ("odd.prod", "no error"),
    ("odd.max", "no error"),
    ("odd.max_empty", "cannot perform max on empty tensor"),
    ("odd.sum_dim", "no error"),
    ("odd.sum_dim_shape", "1,3"),
    ("odd.var", "no error"),
    ("odd.matmul", "no error"),
    ("odd.matmul_value", "0,0"),
    *[(f"tiles.{isa}.{dtype}", "ok") for isa in ("base", "avx2", "avx512") for dtype in ("float32", "float64")],
])
def test_product_and_reduction_native_check(product_report, name, expected):
    assert product_report[name] == expected
