// The module entry and the whole Python surface, registered top to bottom in
// this order.

#include <pybind11/stl.h>

#include "core/factories.h"
#include "core/join.h"
#include "core/random.h"
#include "python/bindings.h"

namespace {

// What keeps a Python program from crashing the interpreter here:
// - Every method takes its instance as `Tensor const&` or `Tensor&`, never
//   through a raw member-function pointer, which the library binds with a
//   `Tensor const*` instance that None converts to (as null). A reference
//   never takes None, so such a call fails like any other mismatch.
// - No class can be used before a constructor ran: each has a `__new__` of
//   its own, `Tensor`'s refusing (it has no constructor) and the others making
//   an empty instance that their casters refuse until a constructor fills it
//   (bindings.h). Pickling's fallback for the old protocols then stops at the
//   class too, instead of calling the library's shared base class, whose
//   constructor aborts the process.

// A member of Tensor as a function object taking the instance by reference;
// the member is a constant, so the call inlines.
template <auto member>
struct Method;

template <class R, class... A, R (Tensor::*member)(A...) const>
struct Method<member> {
  R operator()(Tensor const& self, A... args) const { return (self.*member)(std::forward<A>(args)...); }
};

template <class R, class... A, R (Tensor::*member)(A...)>
struct Method<member> {
  R operator()(Tensor& self, A... args) const { return (self.*member)(std::forward<A>(args)...); }
};

template <auto member>
constexpr Method<member> method{};

// The overloads of the element-wise members, picked by their signatures.
template <Tensor (Tensor::*member)(Tensor const&) const>
constexpr Method<member> with_tensor{};
template <Tensor (Tensor::*member)(double) const>
constexpr Method<member> with_scalar{};
template <Tensor& (Tensor::*member)(Tensor const&)>
constexpr Method<member> in_place_tensor{};
template <Tensor& (Tensor::*member)(double)>
constexpr Method<member> in_place_scalar{};

// An augmented assignment: the in-place member on self's handle, then a new
// handle on the same tensor for Python to bind the target to.
template <class Arg, Tensor& (Tensor::*in_place)(Arg)>
Tensor augmented(Tensor& self, Arg arg) {
  return (self.*in_place)(arg);
}

// `__new__` of a class without a constructor: the message that calling the
// class always gave.
PyObject* no_constructor(PyTypeObject* type, PyObject*, PyObject*) {
  PyErr_Format(PyExc_TypeError, "%s: No constructor defined!", type->tp_name);
  return nullptr;
}

// Gives the class a `__new__` of its own, before the type is made ready.
py::custom_type_setup own_new(newfunc make) {
  return py::custom_type_setup([make](PyHeapTypeObject* heap_type) { heap_type->ht_type.tp_new = make; });
}

// Protocols 2 and up pickle a member this way by themselves; the older ones
// are given the same form.
py::tuple reduce_by_state(py::object const& self) {
  return py::make_tuple(py::module_::import("copyreg").attr("__newobj__"), py::make_tuple(py::type::of(self)),
                        self.attr("__getstate__")());
}

// The library's getter of an enumeration's `__doc__` reads its argument as a
// type object unchecked, and Python can call the getter with any object. The
// text is fixed once the members are in; this getter returns it whatever it gets.
py::cpp_function doc_getter(py::handle enumeration) {
  const std::string text = py::str(enumeration.attr("__doc__"));
  return py::cpp_function([text](py::handle) { return text; }, py::name("__doc__"));
}

// The module lives in the main interpreter only. The library's registry and
// the Tensor type record that bindings.h keeps are one per process here, so a
// module set up in another interpreter would register the classes there and
// leave the main interpreter's module pointing at types that die with that
// interpreter. The slot list declares that several interpreters are not
// supported, but CPython enforces that only in isolated sub-interpreters, not
// in those that share the main interpreter's lock. So the module refuses
// every other interpreter itself, before the library sets up anything in it:
// in the init function, which 3.12 runs in the importing interpreter, and in
// the create slot, the first step that 3.13 runs there (it runs the init
// function with the main interpreter active).
bool in_main_interpreter() { return PyInterpreterState_Get() == PyInterpreterState_Main(); }

PyObject* refuse_interpreter() {
  PyErr_SetString(PyExc_ImportError, "tesmo can only be imported in the main interpreter");
  return nullptr;
}

PyObject* create_in_main_interpreter(PyObject* spec, PyModuleDef* def) {
  return in_main_interpreter() ? py::detail::cached_create_module(spec, def) : refuse_interpreter();
}

}  // namespace

// The library's module entry with the interpreter test between its version
// test and its start-up; the exec slot is the library's, with the
// registrations below.
static int pybind11_exec_tesmo(PyObject*);

extern "C" PYBIND11_EXPORT PyObject* PyInit_tesmo() {
  PYBIND11_CHECK_PYTHON_VERSION
  if (!in_main_interpreter()) return refuse_interpreter();
  try {
    py::detail::ensure_internals();
    static PyModuleDef_Slot slots[] = {
        {Py_mod_create, reinterpret_cast<void*>(&create_in_main_interpreter)},
        {Py_mod_exec, reinterpret_cast<void*>(&pybind11_exec_tesmo)},
        {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
        {0, nullptr}};
    static PyModuleDef definition{PyModuleDef_HEAD_INIT, "tesmo", nullptr, 0, nullptr, slots,
                                  nullptr, nullptr, nullptr};
    return PyModuleDef_Init(&definition);
  }
  PYBIND11_CATCH_INIT_EXCEPTIONS
  return nullptr;
}

PYBIND11_MODULE_EXEC(tesmo, m) {
  m.doc() = "Tesmo C++ Tensor Backend";

  py::enum_<DType> dtype(m, "dtype", own_new(py::detail::pybind11_object_new));
  dtype.value("float32", DType::Float32)
      .value("float64", DType::Float64)
      .value("int32", DType::Int32)
      .value("int64", DType::Int64)
      .value("bool", DType::Bool)
      .export_values();
  dtype.def("__reduce__", &reduce_by_state).def_property_readonly_static("__doc__", doc_getter(dtype));
  m.attr("float") = py::cast(DType::Float32);
  m.attr("double") = py::cast(DType::Float64);
  m.attr("int") = py::cast(DType::Int32);
  m.attr("long") = py::cast(DType::Int64);

  py::class_<Device>(m, "device", own_new(py::detail::pybind11_object_new))
      .def(py::init(&parse_device))
      .def("__repr__",
           [](Device const& d) {
             return std::string("device(type='") + (d.type == DeviceType::CPU ? "cpu" : "cuda") + "')";
           })
      .def("__eq__", [](Device const& a, Device const& b) { return a.type == b.type; })
      .def("__eq__", [](Device const& a, std::string const& name) {
        try {
          return parse_device(name).type == a.type;
        } catch (...) {
          return false;
        }
      });

  py::class_<Tensor> tensor(m, "Tensor", own_new(no_constructor));
  tensor
      .def("__repr__", &tensor_repr)
      .def("__str__", &tensor_repr)
      .def("numel", method<&Tensor::numel>)
      .def_property_readonly("shape", &tensor_shape)
      .def("stride", &tensor_strides)
      .def("offset", [](Tensor const& t) { return t.offset(); })
      .def_property_readonly("dtype", [](Tensor const& t) { return t.dtype(); })
      .def_property_readonly("ndim", [](Tensor const& t) { return t.dim(); })
      .def_property_readonly("device", [](Tensor const& t) { return t.device(); })
      .def("to", [](Tensor const& t, Device const& device) { return t.to(device); })
      .def("to", [](Tensor const& t, std::string const& device) { return t.to(parse_device(device)); })
      .def_property_readonly("is_contiguous", method<&Tensor::is_contiguous>)
      .def("contiguous", method<&Tensor::contiguous>)
      .def("clone", method<&Tensor::clone>)
      .def("element_size", method<&Tensor::element_size>)
      .def("item", &tensor_item)
      .def("tolist", &tensor_tolist)
      .def("__len__", &tensor_len)
      .def("__bool__", &tensor_bool)
      .def("__getitem__", &tensor_getitem)
      .def("__setitem__", &tensor_setitem)
      .def_property_readonly("T", &tensor_T)
      .def("view", &tensor_view_args)
      .def("reshape", &tensor_view_args)
      .def("transpose", method<&Tensor::transpose>, py::arg("dim0"), py::arg("dim1"))
      .def("t", method<&Tensor::t>)
      .def("squeeze", method<py::overload_cast<>(&Tensor::squeeze, py::const_)>)
      .def("squeeze", method<py::overload_cast<long>(&Tensor::squeeze, py::const_)>, py::arg("dim"))
      .def("unsqueeze", method<&Tensor::unsqueeze>, py::arg("dim"))
      .def("permute", &tensor_permute_args)
      .def("flatten", method<&Tensor::flatten>, py::arg("start_dim") = 0, py::arg("end_dim") = -1)
      .def("add", with_tensor<&Tensor::add>, py::arg("other"))
      .def("add", with_scalar<&Tensor::add>, py::arg("other"))
      .def("sub", with_tensor<&Tensor::sub>, py::arg("other"))
      .def("sub", with_scalar<&Tensor::sub>, py::arg("other"))
      .def("mul", with_tensor<&Tensor::mul>, py::arg("other"))
      .def("mul", with_scalar<&Tensor::mul>, py::arg("other"))
      .def("div", with_tensor<&Tensor::div>, py::arg("other"))
      .def("div", with_scalar<&Tensor::div>, py::arg("other"))
      .def("add_", in_place_tensor<&Tensor::add_>, py::arg("other"))
      .def("add_", in_place_scalar<&Tensor::add_>, py::arg("other"))
      .def("sub_", in_place_tensor<&Tensor::sub_>, py::arg("other"))
      .def("sub_", in_place_scalar<&Tensor::sub_>, py::arg("other"))
      .def("mul_", in_place_tensor<&Tensor::mul_>, py::arg("other"))
      .def("mul_", in_place_scalar<&Tensor::mul_>, py::arg("other"))
      .def("div_", in_place_tensor<&Tensor::div_>, py::arg("other"))
      .def("div_", in_place_scalar<&Tensor::div_>, py::arg("other"))
      .def("fill_", method<&Tensor::fill_>, py::arg("value"))
      .def("zero_", method<&Tensor::zero_>)
      .def("pow", with_scalar<&Tensor::pow>, py::arg("exponent"))
      .def("pow", with_tensor<&Tensor::pow>, py::arg("exponent"))
      .def("sqrt", method<&Tensor::sqrt>)
      .def("exp", method<&Tensor::exp>)
      .def("log", method<&Tensor::log>)
      .def("abs", method<&Tensor::abs>)
      .def("neg", method<&Tensor::neg>)
      .def("clamp", method<&Tensor::clamp>, py::arg("min") = -1e300, py::arg("max") = 1e300)
      .def("eq", with_tensor<&Tensor::eq>, py::arg("other"))
      .def("eq", with_scalar<&Tensor::eq>, py::arg("other"))
      .def("ne", with_tensor<&Tensor::ne>, py::arg("other"))
      .def("ne", with_scalar<&Tensor::ne>, py::arg("other"))
      .def("lt", with_tensor<&Tensor::lt>, py::arg("other"))
      .def("lt", with_scalar<&Tensor::lt>, py::arg("other"))
      .def("le", with_tensor<&Tensor::le>, py::arg("other"))
      .def("le", with_scalar<&Tensor::le>, py::arg("other"))
      .def("gt", with_tensor<&Tensor::gt>, py::arg("other"))
      .def("gt", with_scalar<&Tensor::gt>, py::arg("other"))
      .def("ge", with_tensor<&Tensor::ge>, py::arg("other"))
      .def("ge", with_scalar<&Tensor::ge>, py::arg("other"))
      .def("__add__", with_tensor<&Tensor::add>)
      .def("__add__", with_scalar<&Tensor::add>)
      .def("__radd__", with_scalar<&Tensor::add>)
      .def("__iadd__", &augmented<Tensor const&, &Tensor::add_>)
      .def("__iadd__", &augmented<double, &Tensor::add_>)
      .def("__sub__", with_tensor<&Tensor::sub>)
      .def("__sub__", with_scalar<&Tensor::sub>)
      .def("__rsub__", method<&Tensor::rsub>)
      .def("__isub__", &augmented<Tensor const&, &Tensor::sub_>)
      .def("__isub__", &augmented<double, &Tensor::sub_>)
      .def("__mul__", with_tensor<&Tensor::mul>)
      .def("__mul__", with_scalar<&Tensor::mul>)
      .def("__rmul__", with_scalar<&Tensor::mul>)
      .def("__imul__", &augmented<Tensor const&, &Tensor::mul_>)
      .def("__imul__", &augmented<double, &Tensor::mul_>)
      .def("__truediv__", with_tensor<&Tensor::div>)
      .def("__truediv__", with_scalar<&Tensor::div>)
      .def("__itruediv__", &augmented<Tensor const&, &Tensor::div_>)
      .def("__itruediv__", &augmented<double, &Tensor::div_>)
      .def("__pow__", with_scalar<&Tensor::pow>)
      .def("__pow__", with_tensor<&Tensor::pow>)
      .def("__neg__", method<&Tensor::neg>)
      .def("__eq__", with_tensor<&Tensor::eq>)
      .def("__eq__", with_scalar<&Tensor::eq>)
      .def("__ne__", with_tensor<&Tensor::ne>)
      .def("__ne__", with_scalar<&Tensor::ne>)
      .def("__lt__", with_tensor<&Tensor::lt>)
      .def("__lt__", with_scalar<&Tensor::lt>)
      .def("__le__", with_tensor<&Tensor::le>)
      .def("__le__", with_scalar<&Tensor::le>)
      .def("__gt__", with_tensor<&Tensor::gt>)
      .def("__gt__", with_scalar<&Tensor::gt>)
      .def("__ge__", with_tensor<&Tensor::ge>)
      .def("__ge__", with_scalar<&Tensor::ge>)
      .def("__matmul__", method<&Tensor::matmul>, py::arg("other"))
      .def("sum", method<py::overload_cast<>(&Tensor::sum, py::const_)>)
      .def("sum", method<py::overload_cast<long, bool>(&Tensor::sum, py::const_)>, py::arg("dim"),
           py::arg("keepdim") = false)
      .def("mean", method<py::overload_cast<>(&Tensor::mean, py::const_)>)
      .def("mean", method<py::overload_cast<long, bool>(&Tensor::mean, py::const_)>, py::arg("dim"),
           py::arg("keepdim") = false)
      .def("max", method<&Tensor::max>)
      .def("min", method<&Tensor::min>)
      .def("prod", method<&Tensor::prod>)
      .def("var", method<&Tensor::var>, py::arg("unbiased") = true)
      .def("std", method<&Tensor::std>, py::arg("unbiased") = true)
      .def("all", method<&Tensor::all>)
      .def("any", method<&Tensor::any>)
      .def("matmul", method<&Tensor::matmul>, py::arg("other"));
  install_operator_slots(tensor);

  m.def("manual_seed", &manual_seed, py::arg("seed"));
  m.def("cat", &cat, py::arg("tensors"), py::arg("dim") = 0);
  m.def("stack", &stack, py::arg("tensors"), py::arg("dim") = 0);
  m.def("split", &split, py::arg("tensor"), py::arg("split_size_or_sections"), py::arg("dim") = 0);
  m.def("chunk", &chunk, py::arg("tensor"), py::arg("chunks"), py::arg("dim") = 0);
  m.def("where", &where, py::arg("condition"), py::arg("input"), py::arg("other"));
  m.def("empty", &make_empty);
  m.def("zeros", &make_zeros);
  m.def("ones", &make_ones);
  m.def("full", &make_full, py::arg("shape"), py::arg("fill_value"), py::arg("dtype") = DType::Float32);
  m.def("eye", &make_eye, py::arg("n"), py::arg("m") = py::none(), py::arg("dtype") = DType::Float32);
  m.def("arange", &make_arange, py::arg("start"), py::arg("end") = py::none(),
        py::arg("step") = py::none(), py::arg("dtype") = DType::Float32);
  m.def("tensor", &make_tensor, py::arg("data"), py::arg("dtype") = py::none());
  m.def("linspace", &linspace, py::arg("start"), py::arg("end"), py::arg("steps") = 100,
        py::arg("dtype") = DType::Float32);
  m.def("rand", &make_rand);
  m.def("randn", &make_randn);
  m.def("randint", &make_randint);
  m.def("empty_like", &make_empty_like, py::arg("input"), py::arg("dtype") = py::none());
  m.def("zeros_like", &make_zeros_like, py::arg("input"), py::arg("dtype") = py::none());
  m.def("ones_like", &make_ones_like, py::arg("input"), py::arg("dtype") = py::none());
  m.def("full_like", &make_full_like, py::arg("input"), py::arg("fill_value"), py::arg("dtype") = py::none());
}
