#pragma once

#include <cmath>
#include <functional>
#include <limits>
#include <type_traits>

#include "core/dtype.h"

// The operations of the element loops as tiny function objects. The arithmetic
// and comparisons of two values are the standard ones on doubles
// (std::plus<double>, std::less<double>, ...); the rest are here. Every
// operation is defined on doubles; the loops call it on the element type only
// where `exact_in` says that gives the same stored value.

// pow(base, exponent) through the math library.
struct Pow {
  double operator()(double base, double exponent) const { return std::pow(base, exponent); }
};

// value - x: the scalar on the left.
struct ReverseSub {
  double operator()(double x, double value) const { return value - x; }
};

struct Sqrt {
  template <class U>
  U operator()(U v) const { return std::sqrt(v); }
};

struct Exp {
  double operator()(double v) const { return std::exp(v); }
};

struct Log {
  double operator()(double v) const { return std::log(v); }
};

// Sign-bit operations: exact in every floating type.
struct Abs {
  template <class U>
  U operator()(U v) const { return std::fabs(v); }
};

struct Neg {
  template <class U>
  U operator()(U v) const { return -v; }
};

// The upper bound first, then the lower one, so min wins when min > max.
struct Clamp {
  double min, max;
  double operator()(double v) const {
    const double t = v < max ? v : max;
    return t > min ? t : min;
  }
};

template <class Op, class... Ops>
constexpr bool is_one_of = (std::is_same_v<Op, Ops> || ...);

template <class Op>
constexpr bool is_comparison =
    is_one_of<Op, std::equal_to<double>, std::not_equal_to<double>, std::less<double>,
              std::less_equal<double>, std::greater<double>, std::greater_equal<double>>;

template <class Op>
constexpr bool is_arithmetic =
    is_one_of<Op, std::plus<double>, std::minus<double>, std::multiplies<double>,
              std::divides<double>>;

// Whether op computed in the element type T stores the same value as op in
// double stored by T. For float32 one IEEE single operation (+ - * /, sqrt)
// rounds exactly as the double one rounded once; widening to double keeps the
// order of float32 and int32 values, and bool bytes compare as unsigned
// numbers. int64 never qualifies: its elements compare after rounding to
// double.
template <class Op, class T>
constexpr bool exact_in =
    std::is_same_v<T, double> ||
    (std::is_same_v<T, float> &&
     (is_arithmetic<Op> || is_comparison<Op> || is_one_of<Op, Sqrt, Abs, Neg>)) ||
    ((std::is_same_v<T, int32_t> || std::is_same_v<T, bool_byte>) && is_comparison<Op>);

// Whether op of a T element and a scalar that is itself a T value may run in
// T: for float32, since one IEEE single operation rounds as the double one
// rounded once, and the order of float32 values is that of their doubles.
template <class Op, class T>
constexpr bool exact_with_float_scalar =
    std::is_same_v<T, float> && (is_arithmetic<Op> || is_comparison<Op>);

// Whether value is a float32 value (a NaN never is).
inline bool is_float_value(double value) {
  const double magnitude = std::fabs(value);
  return (magnitude <= std::numeric_limits<float>::max() || std::isinf(magnitude)) &&
         static_cast<double>(static_cast<float>(value)) == value;
}

template <class T, template <class> class F>
F<T> rebind(F<double>) {
  return {};
}

// The same operation on values of type T: the standard objects rebound to T,
// the templated ones as they are.
template <class T, class Op>
auto on_type(Op op) {
  if constexpr (is_comparison<Op> || is_arithmetic<Op>)
    return rebind<T>(op);
  else
    return op;
}
