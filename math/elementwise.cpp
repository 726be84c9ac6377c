#include "math/elementwise.h"

#include <algorithm>
#include <stdexcept>

#include "math/convert.h"

void check_cpu(Tensor const& self) {
  if (self.device().type == DeviceType::CUDA)
    throw std::runtime_error("CUDA is not enabled in this build.");
}

DType check_pair(Tensor const& self, Tensor const& other) {
  if (self.shape() != other.shape()) throw std::runtime_error("Shape mismatch");
  if (self.device().type != other.device().type) throw std::runtime_error("Devices must match");
  const DType type = promote_types(self.dtype(), other.dtype());
  check_cpu(self);
  return type;
}

namespace {

// Elements per block of the mixed loop: small enough to stay in the first
// level cache, long enough for the typed block loops to run as vector code.
constexpr int64_t kBlock = 256;

using LoadBlock = void (*)(const void* src, int64_t begin, int64_t count, double* dst);
using StoreBlock = void (*)(const double* src, void* dst, int64_t begin, int64_t count);

template <class T>
void load_block(const void* src, int64_t begin, int64_t count, double* dst) {
  const T* in = static_cast<const T*>(src) + begin;
  for (int64_t k = 0; k < count; ++k) dst[k] = to_double(in[k]);
}

// A code outside 0..4 reads as 0.0 without touching the buffer.
void load_zeros(const void*, int64_t, int64_t count, double* dst) { std::fill_n(dst, count, 0.0); }

template <class T>
void store_block(const double* src, void* dst, int64_t begin, int64_t count) {
  T* out = static_cast<T*>(dst) + begin;
  for (int64_t k = 0; k < count; ++k) out[k] = to_element<T>(src[k]);
}

// A code outside 0..4 stores nothing.
void store_nothing(const double*, void*, int64_t, int64_t) {}

LoadBlock loader(DType dtype) {
  LoadBlock f = load_zeros;
  dispatch(dtype, [&](auto tag) { f = load_block<typename decltype(tag)::type>; });
  return f;
}

StoreBlock storer(DType dtype) {
  StoreBlock f = store_nothing;
  dispatch(dtype, [&](auto tag) { f = store_block<typename decltype(tag)::type>; });
  return f;
}

}  // namespace

namespace tesmo_internal {

template <class Op>
void mixed_type_kernel(Tensor const& a, Tensor const& b, Tensor& out, int64_t n, Op op) {
  const LoadBlock load_a = loader(a.dtype()), load_b = loader(b.dtype());
  const StoreBlock store = storer(out.dtype());
  const void* pa = a.data();
  const void* pb = b.data();
  void* po = out.data();
  parallel_for(n, [=](int64_t begin, int64_t end) {
    double x[kBlock], y[kBlock];
    for (int64_t i = begin; i < end; i += kBlock) {
      const int64_t count = std::min(kBlock, end - i);
      load_a(pa, i, count, x);
      load_b(pb, i, count, y);
      for (int64_t k = 0; k < count; ++k) x[k] = static_cast<double>(op(x[k], y[k]));
      store(x, po, i, count);
    }
  }, grain_of<Op>());
}

template <class Op>
void apply_binary_op(Tensor const& a, Tensor const& b, Tensor& out, Op op) {
  const int64_t n = a.numel();
  const bool typed = a.dtype() == b.dtype() && a.dtype() == out.dtype() &&
                     dispatch(a.dtype(), [&](auto tag) {
                       using T = typename decltype(tag)::type;
                       tensor_pair_kernel(static_cast<const T*>(a.data()),
                                          static_cast<const T*>(b.data()),
                                          static_cast<T*>(out.data()), n, op);
                     });
  if (!typed) mixed_type_kernel(a, b, out, n, op);
}

// The ten exported instances: arithmetic and comparisons.
template TESMO_API void apply_binary_op(Tensor const&, Tensor const&, Tensor&, std::plus<double>);
template TESMO_API void apply_binary_op(Tensor const&, Tensor const&, Tensor&, std::minus<double>);
template TESMO_API void apply_binary_op(Tensor const&, Tensor const&, Tensor&,
                                        std::multiplies<double>);
template TESMO_API void apply_binary_op(Tensor const&, Tensor const&, Tensor&, std::divides<double>);
template TESMO_API void apply_binary_op(Tensor const&, Tensor const&, Tensor&,
                                        std::equal_to<double>);
template TESMO_API void apply_binary_op(Tensor const&, Tensor const&, Tensor&,
                                        std::not_equal_to<double>);
template TESMO_API void apply_binary_op(Tensor const&, Tensor const&, Tensor&, std::less<double>);
template TESMO_API void apply_binary_op(Tensor const&, Tensor const&, Tensor&,
                                        std::less_equal<double>);
template TESMO_API void apply_binary_op(Tensor const&, Tensor const&, Tensor&, std::greater<double>);
template TESMO_API void apply_binary_op(Tensor const&, Tensor const&, Tensor&,
                                        std::greater_equal<double>);
// The power of two tensors runs the same scheme but is no exported instance.
template void apply_binary_op(Tensor const&, Tensor const&, Tensor&, Pow);

}  // namespace tesmo_internal
