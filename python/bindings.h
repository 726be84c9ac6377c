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

// The caster of every Tensor argument and result. Two things make it cheaper
// than the library's generic one, with the same conversions:
// - A number is never a tensor, yet before the library moves on to the next
//   overload (the scalar form of every operator) it asks the number's type
//   for a foreign module's loader and, when converting, for a conduit: each a
//   lookup under a name made afresh, dearer than the rest of the call. A
//   built-in number's type can gain neither attribute, so refusing it at once
//   decides every call as before.
// - The generic caster looks the class up in the library's type registry
//   each time one is made and each time a result is converted (four lookups
//   in a call of a binary operator). The class is registered once, when the
//   module loads, and stays for the life of the process (a module of one
//   interpreter), so the first lookup that finds it is kept.
inline const type_info* tensor_type_info() {
  static const type_info* info = nullptr;  // written under the GIL
  if (!info) info = get_type_info(typeid(Tensor));
  return info;
}

template <>
class type_caster<Tensor> : public type_caster_generic {
 public:
  static constexpr auto name = const_name<Tensor>();

  type_caster() : type_caster_generic(tensor_type_info()) {}

  bool load(handle src, bool convert) {
    PyObject* p = src.ptr();
    if (p && (PyFloat_CheckExact(p) || PyLong_CheckExact(p) || PyBool_Check(p))) return false;
    return load_impl<type_caster_generic>(src, convert);
  }

  static handle cast(Tensor&& src, return_value_policy, handle parent) {
    return to_python(&src, return_value_policy::move, parent);
  }
  static handle cast(Tensor const& src, return_value_policy policy, handle parent) {
    if (policy == return_value_policy::automatic ||
        policy == return_value_policy::automatic_reference)
      policy = return_value_policy::copy;
    return to_python(&src, policy, parent);
  }
  static handle cast(Tensor const* src, return_value_policy policy, handle parent) {
    return to_python(src, policy, parent);
  }

  template <class T>
  using cast_op_type = detail::cast_op_type<T>;

  operator Tensor*() { return static_cast<Tensor*>(value); }
  operator Tensor&() {
    if (!value) throw reference_cast_error();
    return *static_cast<Tensor*>(value);
  }

 private:
  static handle to_python(Tensor const* src, return_value_policy policy, handle parent) {
    return type_caster_generic::cast(
        src, policy, parent, tensor_type_info(),
        [](const void* p) -> void* { return new Tensor(*static_cast<Tensor const*>(p)); },
        [](const void* p) -> void* {
          return new Tensor(std::move(*const_cast<Tensor*>(static_cast<Tensor const*>(p))));
        });
  }
};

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

// Tensor's arithmetic and subscript slots, which compute the common cases
// without the generic method lookup (operator_slots.cpp); installed once
// every method is.
void install_operator_slots(py::handle tensor_class);
