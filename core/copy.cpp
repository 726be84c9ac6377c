#include <cstring>
#include <stdexcept>

#include "core/element.h"
#include "core/parallel.h"
#include "core/strided.h"
#include "core/tensor.h"

bool Tensor::is_contiguous() const {
  unsigned long expected = 1;
  for (size_t d = dim(); d-- > 0;) {
    if (shape()[d] == 1) continue;
    if (stride()[d] != expected) return false;
    expected *= shape()[d];
  }
  return true;
}

namespace tesmo_internal {

template <class T>
void copy_non_contiguous(Tensor const& src, T* out) {
  const unsigned long n = src.numel();
  if (n == 0) return;
  const Layout layout = coalesce(src.shape(), src.stride());
  const T* in = static_cast<const T*>(src.data());
  parallel_for(static_cast<int64_t>(n), [&](int64_t begin, int64_t end) {
    for_each_run(layout, begin, end,
                 [&](unsigned long i, unsigned long pos, unsigned long count, unsigned long step) {
                   if (step == 1) {
                     std::memcpy(out + i, in + pos, count * sizeof(T));
                   } else {
                     for (unsigned long k = 0; k < count; ++k) out[i + k] = in[pos + k * step];
                   }
                 });
  });
}

template void copy_non_contiguous<float>(Tensor const&, float*);
template void copy_non_contiguous<double>(Tensor const&, double*);
template void copy_non_contiguous<int32_t>(Tensor const&, int32_t*);
template void copy_non_contiguous<int64_t>(Tensor const&, int64_t*);
template void copy_non_contiguous<bool_byte>(Tensor const&, bool_byte*);

}  // namespace tesmo_internal

namespace {

// A row-major copy of t with its own storage.
Tensor row_major_copy(Tensor const& t) {
  Tensor out = empty(t.shape(), t.dtype());
  if (out.numel() == 0 || !out.data()) return out;
  if (t.is_contiguous()) {
    std::memcpy(out.data(), t.data(), out.numel() * out.element_size());
  } else {
    dispatch(t.dtype(), [&](auto tag) {
      using T = typename decltype(tag)::type;
      tesmo_internal::copy_non_contiguous<T>(t, static_cast<T*>(out.data()));
    });
  }
  return out;
}

}  // namespace

Tensor Tensor::contiguous() const { return is_contiguous() ? *this : row_major_copy(*this); }

Tensor Tensor::clone() const {
  Tensor out = row_major_copy(*this);
  return device().type == DeviceType::CPU ? out : out.to(device());
}

double Tensor::item_double() const {
  if (numel() != 1) throw std::runtime_error("item() can only be called for 1-element tensors");
  double value = 0.0;
  dispatch(dtype(), [&](auto tag) {
    using T = typename decltype(tag)::type;
    value = to_double(*static_cast<const T*>(data()));
  });
  return value;
}

Tensor Tensor::to(Device const& device) const {
  if (device.type != this->device().type && device.type == DeviceType::CUDA)
    throw std::runtime_error("CUDA is not enabled in this build.");
  return *this;
}
