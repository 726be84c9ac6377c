/*
 * Holds the guards and the generic driver of element-wise operations on two tensors.
 * apply_binary_op runs the single-type kernel when both inputs and the output share one element
 * type. Otherwise it picks a loader for each input and a storer for the output, which convert
 * through a block of doubles.
 */
#include "math/elementwise.h"

#include <algorithm>
#include <stdexcept>

#include "math/convert.h"

void check_cpu(Tensor const& self) {
  if (self.device().type == DeviceType::CUDA)
    throw std::runtime_error("CUDA is not enabled in this build.");
}

// Shapes must be equal entry by entry, so no broadcasting happens; the promoted type is returned
// to the caller.
DType check_pair(Tensor const& self, Tensor const& other) {
  if (self.shape() != other.shape()) throw std::runtime_error("Shape mismatch");
  if (self.device().type != other.device().type) throw std::runtime_error("Devices must match");
  const DType type = promote_types(self.dtype(), other.dtype());
  check_cpu(self);
  return type;
}

namespace {

template <class T>
TESMO_AVX512_CLONES void load_block(const void* src, int64_t begin, int64_t count, double* dst) {
  const T* in = static_cast<const T*>(src) + begin;
  // Widens count elements starting at element begin into dst, so each reader yields doubles
  // whatever its type.
  for (int64_t k = 0; k < count; ++k) dst[k] = to_double(in[k]);
}

// A code outside 0..4 reads as 0.0 without touching the buffer.
void load_zeros(const void*, int64_t, int64_t count, double* dst) { std::fill_n(dst, count, 0.0); }

template <class T, class Via>
TESMO_AVX512_CLONES void store_block(const double* src, void* dst, int64_t begin, int64_t count) {
  T* out = static_cast<T*>(dst) + begin;
  // The double is first converted to Via, then cast to T; mixed_type_kernel passes the output type
  // for both.
  for (int64_t k = 0; k < count; ++k) out[k] = element_cast<T>(to_element<Via>(src[k]));
}

// A code outside 0..4 stores nothing.
void store_nothing(const double*, void*, int64_t, int64_t) {}

}  // namespace

namespace tesmo_internal {

LoadBlock loader(DType dtype) {
  LoadBlock f = load_zeros;
  // f starts as the fallback and is replaced only when dispatch runs the lambda.
  dispatch(dtype, [&](auto tag) { f = load_block<typename decltype(tag)::type>; });
  return f;
}

StoreBlock storer(DType out, DType via) {
  StoreBlock f = store_nothing;
  dispatch(out, [&](auto out_tag) {
    dispatch(via, [&](auto via_tag) {
      f = store_block<typename decltype(out_tag)::type, typename decltype(via_tag)::type>;
    });
  });
  return f;
}

template <class Op>
void mixed_type_kernel(Tensor const& a, Tensor const& b, Tensor& out, int64_t n, Op op) {
  // The functions are chosen once per call, not per element; each slice then converts through
  // doubles.
  const MixedBlock block{loader(a.dtype()), loader(b.dtype()), storer(out.dtype(), out.dtype())};
  const void* pa = a.data();
  const void* pb = b.data();
  void* po = out.data();
  parallel_for(n, [=](int64_t begin, int64_t end) {
    // All three buffers are offset by the same flat position begin, so each is treated as a dense
    // array of n elements in the same order.
    block.run(pa, begin, pb, begin, po, begin, end - begin, op);
  }, grain_of<Op>());
}

template <class Op>
void apply_binary_op(Tensor const& a, Tensor const& b, Tensor& out, Op op) {
  const int64_t n = a.numel();
  // The type comparisons run first: when a type differs, && stops before dispatch, so the typed
  // kernel never starts; otherwise dispatch runs tensor_pair_kernel, and typed holds dispatch's
  // result.
  const bool typed = a.dtype() == b.dtype() && a.dtype() == out.dtype() &&
                     dispatch(a.dtype(), [&](auto tag) {
                       using T = typename decltype(tag)::type;
                       tensor_pair_kernel(static_cast<const T*>(a.data()),
                                          static_cast<const T*>(b.data()),
                                          static_cast<T*>(out.data()), n, op);
                     });
  // The mixed path also serves equal types for which dispatch returned false.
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
