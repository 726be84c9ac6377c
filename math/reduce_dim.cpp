#include <algorithm>
#include <stdexcept>
#include <type_traits>

#include "core/element.h"
#include "core/factories.h"
#include "core/parallel.h"
#include "math/reduce.h"

namespace {

// Element x counted into an accumulator of type R: read as a double and
// stored by R (which changes an int64 beyond 2^53), except where that is
// plainly x itself.
template <class R, class T>
inline R as_addend(T x) {
  if constexpr (std::is_same_v<T, R> && !std::is_same_v<T, int64_t>)
    return x;
  else
    return to_element<R>(to_double(x));
}

// Addition in R; integers wrap instead of overflowing.
template <class R>
inline R add_in(R acc, R x) {
  if constexpr (std::is_integral_v<R>) {
    using U = std::make_unsigned_t<R>;
    return static_cast<R>(static_cast<U>(acc) + static_cast<U>(x));
  } else {
    return acc + x;
  }
}

// Sums of whole rows: out[o] = sum over r of src[o * len + r] for o in
// [begin, end), several rows side by side so that their additions overlap.
template <class T, class R>
__attribute__((target_clones("avx2", "default"))) void sum_rows(const T* src, R* out, int64_t begin,
                                                                 int64_t end, int64_t len) {
  constexpr int64_t kRows = 8;
  int64_t o = begin;
  for (; o + kRows <= end; o += kRows) {
    R acc[kRows] = {};
    for (int64_t r = 0; r < len; ++r)
      for (int64_t l = 0; l < kRows; ++l) acc[l] = add_in(acc[l], as_addend<R>(src[(o + l) * len + r]));
    std::copy(acc, acc + kRows, out + o);
  }
  for (; o < end; ++o) {
    R acc = 0;
    for (int64_t r = 0; r < len; ++r) acc = add_in(acc, as_addend<R>(src[o * len + r]));
    out[o] = acc;
  }
}

// Sums of columns: dst[i] += row_r[i] for every row r in increasing order,
// for i in [i0, i1); rows are `stride` elements apart.
template <class T, class R>
__attribute__((target_clones("avx2", "default"))) void sum_columns(const T* src, R* dst, int64_t i0,
                                                                    int64_t i1, int64_t len,
                                                                    int64_t stride) {
  for (int64_t r = 0; r < len; ++r) {
    const T* row = src + r * stride;
    for (int64_t i = i0; i < i1; ++i) dst[i] = add_in(dst[i], as_addend<R>(row[i]));
  }
}

// src viewed as [outer, len, inner]: out[o * inner + i] is the sum over r in
// increasing order, starting from zero, of src[(o * len + r) * inner + i].
// Each thread takes a range of outputs; every output is summed by one thread
// in the same order, so the split never changes a bit.
template <class T, class R>
void sum_along(const T* src, R* out, int64_t outer, int64_t len, int64_t inner) {
  constexpr int64_t kChunk = 8192;  // outputs kept in cache while len rows pass
  parallel_for(
      outer * inner,
      [&](int64_t begin, int64_t end) {
        if (inner == 1) return sum_rows(src, out, begin, end, len);
        for (int64_t b = begin; b < end;) {
          const int64_t o = b / inner, i0 = b % inner;
          const int64_t i1 = std::min({inner, i0 + kChunk, i0 + (end - b)});
          sum_columns(src + o * len * inner, out + o * inner, i0, i1, len, inner);
          b += i1 - i0;
        }
      },
      std::max<int64_t>(1, kParallelGrain / std::max<int64_t>(1, len)));
}

}  // namespace

Tensor Tensor::sum(long dim, bool keepdim) const {
  const unsigned long d = existing_dim(dim, this->dim());
  Shape shape;
  for (unsigned long i = 0; i < this->dim(); ++i) {
    if (i != d)
      shape.push_back(size(i));
    else if (keepdim)
      shape.push_back(1);
  }
  Tensor out = zeros(shape, tesmo_internal::sum_type(dtype()));
  const Tensor src = contiguous();
  int64_t outer = 1, inner = 1;
  for (unsigned long i = 0; i < d; ++i) outer *= size(i);
  for (unsigned long i = d + 1; i < this->dim(); ++i) inner *= size(i);
  dispatch(src.dtype(), [&](auto tag) {
    using T = typename decltype(tag)::type;
    using R = std::conditional_t<std::is_same_v<T, bool_byte>, int64_t, T>;
    sum_along(static_cast<const T*>(src.data()), static_cast<R*>(out.data()), outer,
              static_cast<int64_t>(size(d)), inner);
  });
  return out;
}

Tensor Tensor::mean(long dim, bool keepdim) const {
  const Tensor s = sum(dim, keepdim);
  return s.div(static_cast<double>(size(existing_dim(dim, this->dim()))));
}
