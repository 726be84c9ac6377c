#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

#include "core/dtype.h"

// Conversions between one element and a double. Every value that enters or
// leaves a tensor through arithmetic, a factory or Python passes through here.

template <class T>
inline double to_double(T x) {
  return static_cast<double>(x);
}

// Store rule: float32 rounds to nearest, integers truncate toward zero, bool is
// v != 0. NaN, infinities and out-of-range values stored into an integer give
// the type's minimum (as the hardware conversion does) instead of undefined
// behaviour.
template <class T>
inline T to_element(double v);

template <>
inline float to_element<float>(double v) {
  return static_cast<float>(v);
}
template <>
inline double to_element<double>(double v) {
  return v;
}
template <>
inline int32_t to_element<int32_t>(double v) {
  return (v > -2147483649.0 && v < 2147483648.0) ? static_cast<int32_t>(v)
                                                  : std::numeric_limits<int32_t>::min();
}
template <>
inline int64_t to_element<int64_t>(double v) {
  return (v >= -9223372036854775808.0 && v < 9223372036854775808.0)
             ? static_cast<int64_t>(v)
             : std::numeric_limits<int64_t>::min();
}
template <>
inline bool_byte to_element<bool_byte>(double v) {
  return v != 0.0 ? 1 : 0;
}

// One element converted to To: unchanged within one type, else through double.
template <class To, class From>
inline To element_cast(From x) {
  if constexpr (std::is_same_v<To, From>)
    return x;
  else
    return to_element<To>(to_double(x));
}
