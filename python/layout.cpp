#include <sstream>
#include <stdexcept>

#include "core/print.h"
#include "python/bindings.h"

namespace {

py::tuple to_tuple(Shape const& values) {
  py::tuple out(values.size());
  for (size_t i = 0; i < values.size(); ++i) out[i] = py::int_(values[i]);
  return out;
}

}  // namespace

std::string tensor_repr(Tensor const& t) {
  std::ostringstream os;
  os << t;
  return os.str();
}

py::tuple tensor_shape(Tensor const& t) { return to_tuple(t.shape()); }

py::tuple tensor_strides(Tensor const& t) { return to_tuple(t.stride()); }

unsigned long tensor_len(Tensor const& t) {
  if (t.dim() == 0) throw py::type_error("len() of a 0-d tensor");
  return t.shape()[0];
}

// The truth of the one value; any other element count is ambiguous.
bool tensor_bool(Tensor const& t) {
  if (t.numel() != 1)
    throw std::runtime_error("Boolean value of Tensor with more than one value is ambiguous");
  return t.item_double() != 0.0;
}

// All dimensions reversed; t() for two dimensions or fewer.
Tensor tensor_T(Tensor const& t) {
  if (t.dim() <= 2) return t.t();
  std::vector<long> dims;
  for (long d = static_cast<long>(t.dim()) - 1; d >= 0; --d) dims.push_back(d);
  return t.permute(dims);
}
