#include <algorithm>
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

namespace {

// Elements per square tile of a transposed copy: a tile's rows in the source
// and in the result stay in the first level cache while it is copied.
constexpr unsigned long kTile = 16;

// Transposed copies of up to this many elements stay on the calling thread:
// each element costs a few times a plain copy's, so the break-even with a
// parallel region (measured on 8 cores) lies near 2^12 elements, against
// 2^15 for copies by runs.
constexpr int64_t kTransposeGrain = 1 << 12;

// A layout whose last two dimensions walk the source column by column (the
// next-to-last one has step 1): a transposed matrix, or a stack of them. Read
// run by run, every element would come from another cache line; the copy
// goes by strips of kTile result rows instead, tile by tile, reading columns
// and writing rows that stay in cache.
template <class T>
bool copy_transposed(Layout const& l, const T* in, T* out) {
  const size_t nd = l.shape.size();
  if (nd < 2 || l.strides[nd - 2] != 1 || l.strides[nd - 1] == 1) return false;
  const unsigned long rows = l.shape[nd - 2], cols = l.shape[nd - 1], step = l.strides[nd - 1];
  if (rows < kTile / 4 || cols < kTile / 4) return false;
  unsigned long outer = 1;
  for (size_t d = 0; d + 2 < nd; ++d) outer *= l.shape[d];
  const unsigned long strips = (rows + kTile - 1) / kTile;
  const int64_t grain = std::max<int64_t>(1, kTransposeGrain / static_cast<int64_t>(kTile * cols));
  parallel_for(
      static_cast<int64_t>(outer * strips),
      [&](int64_t begin, int64_t end) {
        for (unsigned long s = begin; s < static_cast<unsigned long>(end); ++s) {
          const unsigned long o = s / strips, r0 = s % strips * kTile;
          const unsigned long r1 = std::min(rows, r0 + kTile);
          unsigned long base = 0, rem = o;
          for (size_t d = nd - 2; d-- > 0;) {
            base += rem % l.shape[d] * l.strides[d];
            rem /= l.shape[d];
          }
          const T* src = in + base;
          T* dst = out + o * rows * cols;
          for (unsigned long c0 = 0; c0 < cols; c0 += kTile) {
            const unsigned long c1 = std::min(cols, c0 + kTile);
            for (unsigned long c = c0; c < c1; ++c)
              for (unsigned long r = r0; r < r1; ++r) dst[r * cols + c] = src[r + c * step];
          }
        }
      },
      grain);
  return true;
}

}  // namespace

namespace tesmo_internal {

template <class T>
void copy_non_contiguous(Tensor const& src, T* out) {
  const unsigned long n = src.numel();
  if (n == 0) return;
  const Layout layout = coalesce(src.shape(), src.stride());
  const T* in = static_cast<const T*>(src.data());
  if (copy_transposed(layout, in, out)) return;
  parallel_for(
      static_cast<int64_t>(n),
      [&](int64_t begin, int64_t end) {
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
