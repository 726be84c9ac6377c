#pragma once

#include "core/element.h"
#include "core/parallel.h"
#include "core/tensor.h"

namespace tesmo_internal {

// The element type of sums and means: bool elements are counted in int64.
inline DType sum_type(DType dtype) { return dtype == DType::Bool ? DType::Int64 : dtype; }

// Element i of a fresh contiguous tensor becomes f(element i), computed in
// double and stored by its type, as an element-wise step would store it.
template <class F>
void map_in_place(Tensor& t, F f) {
  dispatch(t.dtype(), [&](auto tag) {
    using T = typename decltype(tag)::type;
    T* p = static_cast<T*>(t.data());
    parallel_for(static_cast<int64_t>(t.numel()), [&](int64_t begin, int64_t end) {
      for (int64_t i = begin; i < end; ++i) p[i] = to_element<T>(f(to_double(p[i])));
    });
  });
}

inline void divide_in_place(Tensor& t, double divisor) {
  map_in_place(t, [divisor](double x) { return x / divisor; });
}

}  // namespace tesmo_internal
