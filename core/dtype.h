#pragma once

#include <cstddef>
#include <cstdint>

enum class DType : int32_t { Float32 = 0, Float64 = 1, Int32 = 2, Int64 = 3, Bool = 4 };

// A bool element is one byte read as a plain unsigned byte, so a stored byte
// other than 0 or 1 can never be undefined behaviour.
using bool_byte = uint8_t;

template <class T>
struct TypeTag {
  using type = T;
};

// The one place that turns a runtime element type into a compile-time one.
// Codes outside 0..4 call nothing and return false.
template <class F>
bool dispatch(DType dtype, F&& f) {
  switch (dtype) {
    case DType::Float32: f(TypeTag<float>{}); return true;
    case DType::Float64: f(TypeTag<double>{}); return true;
    case DType::Int32: f(TypeTag<int32_t>{}); return true;
    case DType::Int64: f(TypeTag<int64_t>{}); return true;
    case DType::Bool: f(TypeTag<bool_byte>{}); return true;
  }
  return false;
}

template <class T> constexpr DType dtype_of();
template <> constexpr DType dtype_of<float>() { return DType::Float32; }
template <> constexpr DType dtype_of<double>() { return DType::Float64; }
template <> constexpr DType dtype_of<int32_t>() { return DType::Int32; }
template <> constexpr DType dtype_of<int64_t>() { return DType::Int64; }
template <> constexpr DType dtype_of<bool_byte>() { return DType::Bool; }

// Bytes per element: 0 for a code outside 0..4.
inline size_t dtype_size(DType dtype) {
  size_t size = 0;
  dispatch(dtype, [&](auto tag) { size = sizeof(typename decltype(tag)::type); });
  return size;
}
