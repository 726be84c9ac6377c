#include "math/elementwise.h"

// Unary math, powers and clamping: each element read as a double, the function
// applied in double and the result stored in self's element type (the
// promoted one for the power of two tensors).

Tensor Tensor::sqrt() const { return map_unary(*this, Sqrt{}); }
Tensor Tensor::exp() const { return map_unary(*this, Exp{}); }
Tensor Tensor::log() const { return map_unary(*this, Log{}); }
Tensor Tensor::abs() const { return map_unary(*this, Abs{}); }
Tensor Tensor::neg() const { return map_unary(*this, Neg{}); }
Tensor Tensor::clamp(double min, double max) const { return map_unary(*this, Clamp{min, max}); }

// The element is the base; every element calls the math library.
Tensor Tensor::pow(double exponent) const { return map_scalar(*this, exponent, Pow{}); }
Tensor Tensor::pow(Tensor const& exponent) const { return map_pair(*this, exponent, Pow{}); }
