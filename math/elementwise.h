#pragma once

#include <cstdint>
#include <type_traits>

#include "core/api.h"
#include "core/element.h"
#include "core/parallel.h"
#include "core/tensor.h"
#include "math/ops.h"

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

// out[i] = op(x[i], value): the element on the left, the scalar never rounded.
template <class T, class Op>
void scalar_kernel(const T* __restrict x, double value, T* __restrict out, int64_t n, Op op) {
  parallel_for(n, [=](int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i) out[i] = to_result<T>(op(to_double(x[i]), value));
  });
}

// out[i] = op(x[i]).
template <class T, class Op>
void unary_kernel(const T* __restrict x, T* __restrict out, int64_t n, Op op) {
  parallel_for(n, [=](int64_t begin, int64_t end) {
    if constexpr (exact_in<Op, T>) {
      for (int64_t i = begin; i < end; ++i) out[i] = to_result<T>(op(x[i]));
    } else {
      for (int64_t i = begin; i < end; ++i) out[i] = to_result<T>(op(to_double(x[i])));
    }
  });
}

// out[i] = op(a[i], b[i]) for operands and result of one element type.
template <class T, class Op>
void tensor_pair_kernel(const T* __restrict a, const T* __restrict b, T* __restrict out, int64_t n,
                        Op op) {
  parallel_for(n, [=](int64_t begin, int64_t end) {
    if constexpr (exact_in<Op, T>) {
      const auto typed = on_type<T>(op);
      for (int64_t i = begin; i < end; ++i) out[i] = to_result<T>(typed(a[i], b[i]));
    } else {
      for (int64_t i = begin; i < end; ++i)
        out[i] = to_result<T>(op(to_double(a[i]), to_double(b[i])));
    }
  });
}

// out[i] = op(a[i], b[i]) with a, b and out of any element types: each
// operand is read as a double and the result stored by out's type. The types
// are looked up once per loop; the values go through small blocks of doubles.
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

// self op value for every element, in self's element type.
template <class Op>
Tensor map_scalar(Tensor const& self, double value, Op op) {
  check_cpu(self);
  const Tensor in = self.contiguous();
  Tensor out = empty(self.shape(), self.dtype());
  dispatch(in.dtype(), [&](auto tag) {
    using T = typename decltype(tag)::type;
    tesmo_internal::scalar_kernel(static_cast<const T*>(in.data()), value,
                                  static_cast<T*>(out.data()), in.numel(), op);
  });
  return out;
}

// op of every element, in self's element type.
template <class Op>
Tensor map_unary(Tensor const& self, Op op) {
  check_cpu(self);
  const Tensor in = self.contiguous();
  Tensor out = empty(self.shape(), self.dtype());
  dispatch(in.dtype(), [&](auto tag) {
    using T = typename decltype(tag)::type;
    tesmo_internal::unary_kernel(static_cast<const T*>(in.data()), static_cast<T*>(out.data()),
                                 in.numel(), op);
  });
  return out;
}

// self op other element by element, in the promoted element type.
template <class Op>
Tensor map_pair(Tensor const& self, Tensor const& other, Op op) {
  const DType type = check_pair(self, other);
  const Tensor a = self.contiguous();
  const Tensor b = other.contiguous();
  Tensor out = empty(self.shape(), type);
  tesmo_internal::apply_binary_op(a, b, out, op);
  return out;
}
