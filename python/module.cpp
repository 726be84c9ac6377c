// The module entry and the whole Python surface, registered top to bottom in
// this order.

#include <pybind11/stl.h>

#include "core/factories.h"
#include "core/join.h"
#include "core/random.h"
#include "python/bindings.h"

namespace {

// The overloads of the element-wise members, picked by their signatures.
using WithTensor = Tensor (Tensor::*)(Tensor const&) const;
using WithScalar = Tensor (Tensor::*)(double) const;
using InPlaceTensor = Tensor& (Tensor::*)(Tensor const&);
using InPlaceScalar = Tensor& (Tensor::*)(double);

// An augmented assignment: the in-place member on self's handle, then a new
// handle on the same tensor for Python to bind the target to.
template <class Arg, Tensor& (Tensor::*in_place)(Arg)>
Tensor augmented(Tensor& self, Arg arg) {
  return (self.*in_place)(arg);
}

}  // namespace

PYBIND11_MODULE(tesmo, m) {
  m.doc() = "Tesmo C++ Tensor Backend";

  py::enum_<DType>(m, "dtype")
      .value("float32", DType::Float32)
      .value("float64", DType::Float64)
      .value("int32", DType::Int32)
      .value("int64", DType::Int64)
      .value("bool", DType::Bool)
      .export_values();
  m.attr("float") = py::cast(DType::Float32);
  m.attr("double") = py::cast(DType::Float64);
  m.attr("int") = py::cast(DType::Int32);
  m.attr("long") = py::cast(DType::Int64);

  py::class_<Device>(m, "device")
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

  py::class_<Tensor>(m, "Tensor")
      .def("__repr__", &tensor_repr)
      .def("__str__", &tensor_repr)
      .def("numel", &Tensor::numel)
      .def_property_readonly("shape", &tensor_shape)
      .def("stride", &tensor_strides)
      .def("offset", [](Tensor const& t) { return t.offset(); })
      .def_property_readonly("dtype", [](Tensor const& t) { return t.dtype(); })
      .def_property_readonly("ndim", [](Tensor const& t) { return t.dim(); })
      .def_property_readonly("device", [](Tensor const& t) { return t.device(); })
      .def("to", [](Tensor const& t, Device const& device) { return t.to(device); })
      .def("to", [](Tensor const& t, std::string const& device) { return t.to(parse_device(device)); })
      .def_property_readonly("is_contiguous", &Tensor::is_contiguous)
      .def("contiguous", &Tensor::contiguous)
      .def("clone", &Tensor::clone)
      .def("element_size", &Tensor::element_size)
      .def("item", &tensor_item)
      .def("tolist", &tensor_tolist)
      .def("__len__", &tensor_len)
      .def("__bool__", &tensor_bool)
      .def("__getitem__", &tensor_getitem)
      .def("__setitem__", &tensor_setitem)
      .def_property_readonly("T", &tensor_T)
      .def("view", &tensor_view_args)
      .def("reshape", &tensor_view_args)
      .def("transpose", &Tensor::transpose, py::arg("dim0"), py::arg("dim1"))
      .def("t", &Tensor::t)
      .def("squeeze", py::overload_cast<>(&Tensor::squeeze, py::const_))
      .def("squeeze", py::overload_cast<long>(&Tensor::squeeze, py::const_), py::arg("dim"))
      .def("unsqueeze", &Tensor::unsqueeze, py::arg("dim"))
      .def("permute", &tensor_permute_args)
      .def("flatten", &Tensor::flatten, py::arg("start_dim") = 0, py::arg("end_dim") = -1)
      .def("add", WithTensor(&Tensor::add), py::arg("other"))
      .def("add", WithScalar(&Tensor::add), py::arg("other"))
      .def("sub", WithTensor(&Tensor::sub), py::arg("other"))
      .def("sub", WithScalar(&Tensor::sub), py::arg("other"))
      .def("mul", WithTensor(&Tensor::mul), py::arg("other"))
      .def("mul", WithScalar(&Tensor::mul), py::arg("other"))
      .def("div", WithTensor(&Tensor::div), py::arg("other"))
      .def("div", WithScalar(&Tensor::div), py::arg("other"))
      .def("add_", InPlaceTensor(&Tensor::add_), py::arg("other"))
      .def("add_", InPlaceScalar(&Tensor::add_), py::arg("other"))
      .def("sub_", InPlaceTensor(&Tensor::sub_), py::arg("other"))
      .def("sub_", InPlaceScalar(&Tensor::sub_), py::arg("other"))
      .def("mul_", InPlaceTensor(&Tensor::mul_), py::arg("other"))
      .def("mul_", InPlaceScalar(&Tensor::mul_), py::arg("other"))
      .def("div_", InPlaceTensor(&Tensor::div_), py::arg("other"))
      .def("div_", InPlaceScalar(&Tensor::div_), py::arg("other"))
      .def("fill_", &Tensor::fill_, py::arg("value"))
      .def("zero_", &Tensor::zero_)
      .def("pow", WithScalar(&Tensor::pow), py::arg("exponent"))
      .def("pow", WithTensor(&Tensor::pow), py::arg("exponent"))
      .def("sqrt", &Tensor::sqrt)
      .def("exp", &Tensor::exp)
      .def("log", &Tensor::log)
      .def("abs", &Tensor::abs)
      .def("neg", &Tensor::neg)
      .def("clamp", &Tensor::clamp, py::arg("min") = -1e300, py::arg("max") = 1e300)
      .def("eq", WithTensor(&Tensor::eq), py::arg("other"))
      .def("eq", WithScalar(&Tensor::eq), py::arg("other"))
      .def("ne", WithTensor(&Tensor::ne), py::arg("other"))
      .def("ne", WithScalar(&Tensor::ne), py::arg("other"))
      .def("lt", WithTensor(&Tensor::lt), py::arg("other"))
      .def("lt", WithScalar(&Tensor::lt), py::arg("other"))
      .def("le", WithTensor(&Tensor::le), py::arg("other"))
      .def("le", WithScalar(&Tensor::le), py::arg("other"))
      .def("gt", WithTensor(&Tensor::gt), py::arg("other"))
      .def("gt", WithScalar(&Tensor::gt), py::arg("other"))
      .def("ge", WithTensor(&Tensor::ge), py::arg("other"))
      .def("ge", WithScalar(&Tensor::ge), py::arg("other"))
      .def("__add__", WithTensor(&Tensor::add))
      .def("__add__", WithScalar(&Tensor::add))
      .def("__radd__", WithScalar(&Tensor::add))
      .def("__iadd__", &augmented<Tensor const&, &Tensor::add_>)
      .def("__iadd__", &augmented<double, &Tensor::add_>)
      .def("__sub__", WithTensor(&Tensor::sub))
      .def("__sub__", WithScalar(&Tensor::sub))
      .def("__rsub__", &Tensor::rsub)
      .def("__isub__", &augmented<Tensor const&, &Tensor::sub_>)
      .def("__isub__", &augmented<double, &Tensor::sub_>)
      .def("__mul__", WithTensor(&Tensor::mul))
      .def("__mul__", WithScalar(&Tensor::mul))
      .def("__rmul__", WithScalar(&Tensor::mul))
      .def("__imul__", &augmented<Tensor const&, &Tensor::mul_>)
      .def("__imul__", &augmented<double, &Tensor::mul_>)
      .def("__truediv__", WithTensor(&Tensor::div))
      .def("__truediv__", WithScalar(&Tensor::div))
      .def("__itruediv__", &augmented<Tensor const&, &Tensor::div_>)
      .def("__itruediv__", &augmented<double, &Tensor::div_>)
      .def("__pow__", WithScalar(&Tensor::pow))
      .def("__pow__", WithTensor(&Tensor::pow))
      .def("__neg__", &Tensor::neg)
      .def("__eq__", WithTensor(&Tensor::eq))
      .def("__eq__", WithScalar(&Tensor::eq))
      .def("__ne__", WithTensor(&Tensor::ne))
      .def("__ne__", WithScalar(&Tensor::ne))
      .def("__lt__", WithTensor(&Tensor::lt))
      .def("__lt__", WithScalar(&Tensor::lt))
      .def("__le__", WithTensor(&Tensor::le))
      .def("__le__", WithScalar(&Tensor::le))
      .def("__gt__", WithTensor(&Tensor::gt))
      .def("__gt__", WithScalar(&Tensor::gt))
      .def("__ge__", WithTensor(&Tensor::ge))
      .def("__ge__", WithScalar(&Tensor::ge))
      .def("__matmul__", &Tensor::matmul, py::arg("other"))
      .def("sum", py::overload_cast<>(&Tensor::sum, py::const_))
      .def("sum", py::overload_cast<long, bool>(&Tensor::sum, py::const_), py::arg("dim"),
           py::arg("keepdim") = false)
      .def("mean", py::overload_cast<>(&Tensor::mean, py::const_))
      .def("mean", py::overload_cast<long, bool>(&Tensor::mean, py::const_), py::arg("dim"),
           py::arg("keepdim") = false)
      .def("max", &Tensor::max)
      .def("min", &Tensor::min)
      .def("prod", &Tensor::prod)
      .def("var", &Tensor::var, py::arg("unbiased") = true)
      .def("std", &Tensor::std, py::arg("unbiased") = true)
      .def("all", &Tensor::all)
      .def("any", &Tensor::any)
      .def("matmul", &Tensor::matmul, py::arg("other"));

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
