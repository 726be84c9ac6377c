#pragma once

// The module's own adapters between Python values and the tensor API. Each
// converts what arrives as raw Python objects, calls the tensor API, and
// converts the result back.

#include <pybind11/pybind11.h>

#include <string>

#include "core/tensor.h"

namespace py = pybind11;

// An instance that `__new__` made but no constructor filled holds no value:
// loading it, the library would hand out uninitialised memory. The casters of
// the classes with constructors refuse it instead (Tensor has none, and its
// `__new__` refuses, see module.cpp). Declared here, before any conversion,
// so that every file converts these classes the same way.
namespace pybind11::detail {

template <class T, class Caster>
class constructed_caster : public Caster {
 public:
  bool load(handle src, bool convert) {
    const type_info* info = get_type_info(typeid(T));
    if (src && info && PyObject_TypeCheck(src.ptr(), info->type) &&
        !reinterpret_cast<instance*>(src.ptr())->get_value_and_holder(info).holder_constructed())
      throw type_error(std::string(Py_TYPE(src.ptr())->tp_name) +
                       " object has no value: its constructor never ran");
    return Caster::load(src, convert);
  }
};

template <>
class type_caster<Device> : public constructed_caster<Device, type_caster_base<Device>> {};

template <>
class type_caster<DType> : public constructed_caster<DType, type_caster_enum_type<DType>> {};

}  // namespace pybind11::detail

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
Tensor make_rand(py::args args, py::kwargs kwargs);
Tensor make_randn(py::args args, py::kwargs kwargs);
Tensor make_randint(py::args args, py::kwargs kwargs);
Tensor make_full(py::object shape, py::object fill_value, DType dtype);
Tensor make_eye(unsigned long n, py::object m, DType dtype);
Tensor make_arange(double start, py::object end, py::object step, DType dtype);
Tensor make_empty_like(Tensor const& input, py::object dtype);
Tensor make_zeros_like(Tensor const& input, py::object dtype);
Tensor make_ones_like(Tensor const& input, py::object dtype);
Tensor make_full_like(Tensor const& input, double fill_value, py::object dtype);
Tensor tensor_view_args(Tensor const& self, py::args args);
Tensor tensor_permute_args(Tensor const& self, py::args args);

// Reading and assigning by index (indexing.cpp).
Tensor tensor_getitem(Tensor const& t, py::object index);
void tensor_setitem(Tensor& t, py::object index, py::object value);

// Python values <-> tensors (convert.cpp).
Tensor make_tensor(py::object data, py::object dtype);
py::object tensor_item(Tensor const& t);
py::object tensor_tolist(Tensor const& t);
