/*
 * Routes each comparison method to map_scalar for a double operand or to map_pair for a second
 * tensor, with the matching standard function object over double as the operation.
 */
#include <functional>

#include "math/elementwise.h"

// Comparisons store 1 or 0 in the operand's element type (the promoted one for
// two tensors), deciding each element between the two values read as doubles.

Tensor Tensor::eq(double value) const { return map_scalar(*this, value, std::equal_to<double>{}); }
Tensor Tensor::ne(double value) const {
  return map_scalar(*this, value, std::not_equal_to<double>{});
}
// The scalar forms compare against value as given, so lt(0.5) on an int32 tensor holding 0 and 1
// yields 1 then 0.
Tensor Tensor::lt(double value) const { return map_scalar(*this, value, std::less<double>{}); }
Tensor Tensor::le(double value) const {
  return map_scalar(*this, value, std::less_equal<double>{});
}
Tensor Tensor::gt(double value) const { return map_scalar(*this, value, std::greater<double>{}); }
Tensor Tensor::ge(double value) const {
  return map_scalar(*this, value, std::greater_equal<double>{});
}

// With NaN in either operand, every comparison is false except ne, which is true, as for doubles.
Tensor Tensor::eq(Tensor const& other) const {
  return map_pair(*this, other, std::equal_to<double>{});
}
Tensor Tensor::ne(Tensor const& other) const {
  return map_pair(*this, other, std::not_equal_to<double>{});
}
Tensor Tensor::lt(Tensor const& other) const { return map_pair(*this, other, std::less<double>{}); }
Tensor Tensor::le(Tensor const& other) const {
  return map_pair(*this, other, std::less_equal<double>{});
}
Tensor Tensor::gt(Tensor const& other) const {
  return map_pair(*this, other, std::greater<double>{});
}
Tensor Tensor::ge(Tensor const& other) const {
  return map_pair(*this, other, std::greater_equal<double>{});
}
