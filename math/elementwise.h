#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "core/api.h"
#include "core/element.h"
#include "core/parallel.h"
#include "core/stream.h"
#include "core/tensor.h"
#include "math/ops.h"
#include "math/vector_loop.h"

// The element-wise frame: the checks of each group of operations, the kernel
// families and the out-of-place driver every element-wise operation runs
// through. Every kernel runs one parallel_for over the flat range; each result
// element depends only on the operand elements at its own index, so the split
// never changes a byte.

namespace tesmo_internal {

// An operation's result as an element of T: a relation stores 1 or 0, a value
// already of type T is kept, a double goes through the store rule.
template <class T, class R>
inline T to_result(R r) {
  if constexpr (std::is_same_v<R, bool>)
    return r ? T(1) : T(0);
  else if constexpr (std::is_same_v<R, T>)
    return r;
  else
    return to_element<T>(static_cast<double>(r));
}

// Element-wise loops of up to grain_of<Op> elements stay on the calling
// thread: below it, opening a parallel region (a few microseconds when the
// cores are free) costs more than the other threads save. Measured break-even
// on 8 cores: about 2^15 elements for an addition or a comparison, 2^12 for a
// square root or a call into the math library.
template <class Op>
constexpr int64_t grain_of() {
  return is_one_of<Op, Sqrt, Exp, Log, Pow> ? int64_t{1} << 12 : int64_t{1} << 15;
}

// The loops compute n results into out from operands that start at the same
// element. The scalar and pair loops also update a tensor in place, where out
// is an operand, so their pointers are not restrict: each call checks once
// that out is an operand or lies apart from them and then runs the vector
// form.
template <class T, class Op>
TESMO_AVX512_CLONES void scalar_loop(const T* x, double value, T* out, int64_t n, Op op) {
  if (exact_with_float_scalar<Op, T> && is_float_value(value)) {
    const auto typed = on_type<T>(op);
    const T v = static_cast<T>(value);
    for (int64_t i = 0; i < n; ++i) out[i] = to_result<T>(typed(x[i], v));
  } else {
    for (int64_t i = 0; i < n; ++i) out[i] = to_result<T>(op(to_double(x[i]), value));
  }
}

template <class T, class Op>
TESMO_AVX512_CLONES void unary_loop(const T* __restrict x, T* __restrict out, int64_t n, Op op) {
  if constexpr (exact_in<Op, T>) {
    for (int64_t i = 0; i < n; ++i) out[i] = to_result<T>(op(x[i]));
  } else {
    for (int64_t i = 0; i < n; ++i) out[i] = to_result<T>(op(to_double(x[i])));
  }
}

template <class T, class Op>
TESMO_AVX512_CLONES void pair_loop(const T* a, const T* b, T* out, int64_t n, Op op) {
  if constexpr (exact_in<Op, T>) {
    const auto typed = on_type<T>(op);
    for (int64_t i = 0; i < n; ++i) out[i] = to_result<T>(typed(a[i], b[i]));
  } else {
    for (int64_t i = 0; i < n; ++i) out[i] = to_result<T>(op(to_double(a[i]), to_double(b[i])));
  }
}

// Fills out[0, n) in one parallel loop through block(i, count, dst) (see
// write_streaming); a large result is streamed past the cache.
template <class Op, class T, class Block>
void fill_elements(T* out, int64_t n, Block block) {
  const bool stream = static_cast<uint64_t>(n) * sizeof(T) >= kStreamBytes;
  parallel_for(
      n,
      [&](int64_t begin, int64_t end) {
        if (stream)
          write_streaming(out, begin, end, block);
        else
          block(begin, end - begin, out + begin);
      },
      grain_of<Op>());
}

// out[i] = op(x[i], value): the element on the left, the scalar never rounded.
template <class T, class Op>
void scalar_kernel(const T* __restrict x, double value, T* __restrict out, int64_t n, Op op) {
  fill_elements<Op>(out, n, [=](int64_t i, int64_t count, T* dst) {
    scalar_loop(x + i, value, dst, count, op);
  });
}

// out[i] = op(x[i]).
template <class T, class Op>
void unary_kernel(const T* __restrict x, T* __restrict out, int64_t n, Op op) {
  fill_elements<Op>(out, n, [=](int64_t i, int64_t count, T* dst) {
    unary_loop(x + i, dst, count, op);
  });
}

// out[i] = op(a[i], b[i]) for operands and result of one element type.
template <class T, class Op>
void tensor_pair_kernel(const T* __restrict a, const T* __restrict b, T* __restrict out, int64_t n,
                        Op op) {
  fill_elements<Op>(out, n, [=](int64_t i, int64_t count, T* dst) {
    pair_loop(a + i, b + i, dst, count, op);
  });
}

// Reads elements begin .. begin + count - 1 of a buffer of one element type
// as doubles into dst.
using LoadBlock = void (*)(const void* src, int64_t begin, int64_t count, double* dst);
// Stores count doubles into elements begin .. begin + count - 1 of dst.
using StoreBlock = void (*)(const double* src, void* dst, int64_t begin, int64_t count);

// The reader of an element type; a code outside 0..4 reads as 0.0.
LoadBlock loader(DType dtype);

// The writer into elements of type out of results of type via: each double is
// stored by via's rule and that value then converted into out's type, as an
// in-place update keeps self's type for a result of the promoted one. A code
// outside 0..4 as out stores nothing.
StoreBlock storer(DType out, DType via);

// The body of the mixed loops: the element types are looked up once per loop,
// the values pass through blocks of doubles that stay in the first level
// cache and are long enough for the typed block loops to run as vector code.
struct MixedBlock {
  LoadBlock load_a, load_b;
  StoreBlock store;

  // out[io + k] = op(a[ia + k], b[ib + k]) for k below count.
  template <class Op>
  void run(const void* a, int64_t ia, const void* b, int64_t ib, void* out, int64_t io,
           int64_t count, Op op) const {
    constexpr int64_t kBlock = 256;
    double x[kBlock], y[kBlock];
    for (int64_t k = 0; k < count; k += kBlock) {
      const int64_t c = std::min(kBlock, count - k);
      load_a(a, ia + k, c, x);
      load_b(b, ib + k, c, y);
      for (int64_t j = 0; j < c; ++j) x[j] = static_cast<double>(op(x[j], y[j]));
      store(x, out, io + k, c);
    }
  }
};

// out[i] = op(a[i], b[i]) with a, b and out of any element types: each
// operand is read as a double and the result stored by out's type.
template <class Op>
void mixed_type_kernel(Tensor const& a, Tensor const& b, Tensor& out, int64_t n, Op op);

// For each flat index i below a.numel(): out[i] = op(a[i], b[i]). a and b are
// contiguous, out is fresh and all three have a.numel() elements. The typed
// loop runs when the three share one element type, else the mixed one.
template <class Op>
void apply_binary_op(Tensor const& a, Tensor const& b, Tensor& out, Op op);

}  // namespace tesmo_internal

// "CUDA is not enabled in this build." when self is on cuda.
void check_cpu(Tensor const& self);

// The checks of an operation of two tensors, in order: equal shapes, equal
// devices, self not on cuda. Returns the promoted element type.
DType check_pair(Tensor const& self, Tensor const& other);

// self op value for every element, in self's element type, once check_cpu
// passed.
template <class Op>
Tensor scalar_result(Tensor const& self, double value, Op op) {
  const ContiguousRef in(self);
  Tensor out = empty(self.shape(), self.dtype());
  dispatch(in->dtype(), [&](auto tag) {
    using T = typename decltype(tag)::type;
    tesmo_internal::scalar_kernel(static_cast<const T*>(in->data()), value,
                                  static_cast<T*>(out.data()), in->numel(), op);
  });
  return out;
}

template <class Op>
Tensor map_scalar(Tensor const& self, double value, Op op) {
  check_cpu(self);
  return scalar_result(self, value, op);
}

// op of every element, in self's element type.
template <class Op>
Tensor map_unary(Tensor const& self, Op op) {
  check_cpu(self);
  const ContiguousRef in(self);
  Tensor out = empty(self.shape(), self.dtype());
  dispatch(in->dtype(), [&](auto tag) {
    using T = typename decltype(tag)::type;
    tesmo_internal::unary_kernel(static_cast<const T*>(in->data()), static_cast<T*>(out.data()),
                                 in->numel(), op);
  });
  return out;
}

// self op other element by element in type, the promoted element type that
// check_pair returned.
template <class Op>
Tensor pair_result(Tensor const& self, Tensor const& other, DType type, Op op) {
  const ContiguousRef a(self), b(other);
  Tensor out = empty(self.shape(), type);
  tesmo_internal::apply_binary_op(*a, *b, out, op);
  return out;
}

template <class Op>
Tensor map_pair(Tensor const& self, Tensor const& other, Op op) {
  return pair_result(self, other, check_pair(self, other), op);
}
