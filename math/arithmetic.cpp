#include <functional>

#include "math/elementwise.h"

// Arithmetic of a tensor with a scalar keeps the tensor's element type; of two
// tensors it runs in the promoted type. Everything is computed in double.

Tensor Tensor::add(double value) const { return map_scalar(*this, value, std::plus<double>{}); }
Tensor Tensor::sub(double value) const { return map_scalar(*this, value, std::minus<double>{}); }
Tensor Tensor::mul(double value) const {
  return map_scalar(*this, value, std::multiplies<double>{});
}
Tensor Tensor::div(double value) const { return map_scalar(*this, value, std::divides<double>{}); }
Tensor Tensor::rsub(double value) const { return map_scalar(*this, value, ReverseSub{}); }

Tensor Tensor::add(Tensor const& other) const {
  return map_pair(*this, other, std::plus<double>{});
}
Tensor Tensor::sub(Tensor const& other) const {
  return map_pair(*this, other, std::minus<double>{});
}
Tensor Tensor::mul(Tensor const& other) const {
  return map_pair(*this, other, std::multiplies<double>{});
}
Tensor Tensor::div(Tensor const& other) const {
  return map_pair(*this, other, std::divides<double>{});
}
