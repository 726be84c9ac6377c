#pragma once

// The module's own adapters between Python values and the tensor API. Each
// converts what arrives as raw Python objects, calls the tensor API, and
// converts the result back.

#include <pybind11/pybind11.h>

#include <string>

#include "core/tensor.h"

namespace py = pybind11;

// Layout and text (layout.cpp).
std::string tensor_repr(Tensor const& t);
py::tuple tensor_shape(Tensor const& t);
py::tuple tensor_strides(Tensor const& t);
unsigned long tensor_len(Tensor const& t);
bool tensor_bool(Tensor const& t);
Tensor tensor_T(Tensor const& t);

// Argument grammars (args.cpp).
Tensor make_empty(py::args args, py::kwargs kwargs);
Tensor make_zeros(py::args args, py::kwargs kwargs);
Tensor make_ones(py::args args, py::kwargs kwargs);
Tensor make_full(py::object shape, py::object fill_value, DType dtype);
Tensor make_eye(unsigned long n, py::object m, DType dtype);
Tensor make_arange(double start, py::object end, py::object step, DType dtype);
Tensor make_empty_like(Tensor const& input, py::object dtype);
Tensor make_zeros_like(Tensor const& input, py::object dtype);
Tensor make_ones_like(Tensor const& input, py::object dtype);
Tensor make_full_like(Tensor const& input, double fill_value, py::object dtype);
Tensor tensor_view_args(Tensor const& self, py::args args);
Tensor tensor_permute_args(Tensor const& self, py::args args);

// Python values <-> tensors (convert.cpp).
Tensor make_tensor(py::object data, py::object dtype);
py::object tensor_item(Tensor const& t);
py::object tensor_tolist(Tensor const& t);
