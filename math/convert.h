#pragma once

#include "core/element.h"
#include "core/tensor.h"

// The element type of an operation of two tensors: float64 over float32 over
// int64 over int32 over bool. Codes outside 0..4 combine as bool.
inline DType promote_types(DType a, DType b) {
  for (DType d : {DType::Float64, DType::Float32, DType::Int64, DType::Int32})
    if (a == d || b == d) return d;
  return DType::Bool;
}

// Stores v into element i of t's flat buffer by t's element type.
inline void store_from_double(Tensor& t, unsigned long i, double v) {
  dispatch(t.dtype(), [&](auto tag) {
    using T = typename decltype(tag)::type;
    static_cast<T*>(t.data())[i] = to_element<T>(v);
  });
}
