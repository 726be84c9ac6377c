#include "core/factories.h"
#include "core/random.h"
#include "python/bindings.h"
#include "python/sequence.h"

namespace {

struct ShapeArgs {
  Shape shape;
  DType dtype;
};

// An exact int is a size and never a dtype; the general instance test would
// call the metaclass's __instancecheck__ for it.
bool is_dtype(py::handle obj) { return !PyLong_CheckExact(obj.ptr()) && py::isinstance<DType>(obj); }

// Sizes as free arguments or as one sequence, optionally followed by a dtype;
// a trailing positional dtype wins over the keyword.
ShapeArgs parse_shape_args(py::args const& args, DType dtype) {
  size_t n = args.size();
  if (n > 0 && is_dtype(args[n - 1])) {
    dtype = py::cast<DType>(args[n - 1]);
    --n;
  }
  if (n == 1 && is_sequence(args[0])) return {sequence_values<unsigned long>(args[0]), dtype};
  Shape shape(n);
  for (size_t i = 0; i < n; ++i) shape[i] = py::cast<unsigned long>(args[i]);
  return {std::move(shape), dtype};
}

DType keyword_dtype(py::kwargs const& kwargs, DType fallback) {
  return !kwargs.empty() && kwargs.contains("dtype") ? py::cast<DType>(kwargs["dtype"]) : fallback;
}

template <class Factory>
Tensor from_shape_args(py::args const& args, py::kwargs const& kwargs, Factory&& factory) {
  ShapeArgs parsed = parse_shape_args(args, keyword_dtype(kwargs, DType::Float32));
  return factory(parsed.shape, parsed.dtype);
}

DType dtype_or(py::object const& dtype, Tensor const& input) {
  return dtype.is_none() ? input.dtype() : py::cast<DType>(dtype);
}

// A dimension list given as free arguments or as one sequence.
std::vector<long> dims_from_args(py::args const& args, bool str_is_sequence) {
  if (args.size() == 1 && PySequence_Check(args[0].ptr()) &&
      (str_is_sequence || !PyUnicode_Check(args[0].ptr())))
    return sequence_values<long>(args[0]);
  return tuple_values<long>(args);
}

}  // namespace

Tensor make_empty(py::args args, py::kwargs kwargs) { return from_shape_args(args, kwargs, empty); }

Tensor make_zeros(py::args args, py::kwargs kwargs) { return from_shape_args(args, kwargs, zeros); }

Tensor make_ones(py::args args, py::kwargs kwargs) { return from_shape_args(args, kwargs, ones); }

// rand also names the C library's function, so the overload is picked by type.
Tensor make_rand(py::args args, py::kwargs kwargs) {
  return from_shape_args(args, kwargs, static_cast<Tensor (*)(Shape const&, DType)>(rand));
}

Tensor make_randn(py::args args, py::kwargs kwargs) { return from_shape_args(args, kwargs, randn); }

// randint(high, size), randint(high, (sizes...)), randint(low, high, sizes...)
// or randint(low, high, (sizes...)); int64 unless the keyword dtype says
// otherwise. A positional dtype is not recognised: it converts as a number.
Tensor make_randint(py::args args, py::kwargs kwargs) {
  const DType dtype = keyword_dtype(kwargs, DType::Int64);
  if (args.empty()) throw std::invalid_argument("randint requires at least high or (low, high)");
  if (args.size() == 1) throw std::invalid_argument("randint requires size parameter");
  long low = 0, high;
  Shape size;
  if (is_sequence(args[1])) {
    high = py::cast<long>(args[0]);
    size = sequence_values<unsigned long>(args[1]);
  } else if (args.size() > 2) {
    low = py::cast<long>(args[0]);
    high = py::cast<long>(args[1]);
    if (is_sequence(args[2])) {
      size = sequence_values<unsigned long>(args[2]);
    } else {
      for (size_t i = 2; i < args.size(); ++i) size.push_back(py::cast<unsigned long>(args[i]));
    }
  } else {
    high = py::cast<long>(args[0]);
    size = {py::cast<unsigned long>(args[1])};
  }
  return randint(low, high, size, dtype);
}

Tensor make_full(py::object shape, py::object fill_value, DType dtype) {
  Shape sizes = is_sequence(shape) ? sequence_values<unsigned long>(shape)
                                   : Shape{py::cast<unsigned long>(shape)};
  return full(sizes, py::cast<double>(fill_value), dtype);
}

Tensor make_eye(unsigned long n, py::object m, DType dtype) {
  return eye(n, m.is_none() ? n : py::cast<unsigned long>(m), dtype);
}

Tensor make_arange(double start, py::object end, py::object step, DType dtype) {
  const double begin = end.is_none() ? 0.0 : start;
  const double stop = end.is_none() ? start : py::cast<double>(end);
  return arange(begin, stop, step.is_none() ? 1.0 : py::cast<double>(step), dtype);
}

Tensor make_empty_like(Tensor const& input, py::object dtype) {
  return empty_like(input, dtype_or(dtype, input));
}

Tensor make_zeros_like(Tensor const& input, py::object dtype) {
  return zeros_like(input, dtype_or(dtype, input));
}

Tensor make_ones_like(Tensor const& input, py::object dtype) {
  return ones_like(input, dtype_or(dtype, input));
}

Tensor make_full_like(Tensor const& input, double fill_value, py::object dtype) {
  return full_like(input, fill_value, dtype_or(dtype, input));
}

Tensor tensor_view_args(Tensor const& self, py::args args) {
  return self.view(dims_from_args(args, false));
}

Tensor tensor_permute_args(Tensor const& self, py::args args) {
  return self.permute(dims_from_args(args, true));
}
