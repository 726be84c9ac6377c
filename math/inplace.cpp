#include "core/element.h"
#include "core/parallel.h"
#include "core/strided.h"
#include "math/elementwise.h"

// In-place forms: the whole result is computed first and then written through
// this tensor's own strides, so an operand that shares storage with it (x.t(),
// x itself) is read with its old values.

namespace {

// Writes value(i) into self's element at flat row-major index i, for every i.
template <class T, class Value>
void write_strided(Tensor& self, Value value) {
  const unsigned long n = self.numel();
  if (n == 0) return;
  const Layout layout = coalesce(self.shape(), self.stride());
  T* out = static_cast<T*>(self.data());
  parallel_for(static_cast<int64_t>(n), [&](int64_t begin, int64_t end) {
    for_each_run(layout, begin, end,
                 [&](unsigned long i, unsigned long pos, unsigned long count, unsigned long step) {
                   T* dst = out + pos;
                   if (step == 1) {
                     for (unsigned long k = 0; k < count; ++k) dst[k] = value(i + k);
                   } else {
                     for (unsigned long k = 0; k < count; ++k) dst[k * step] = value(i + k);
                   }
                 });
  });
}

// Writes r, a contiguous tensor of self's shape, into self by self's type.
Tensor& assign(Tensor& self, Tensor const& r) {
  dispatch(self.dtype(), [&](auto out_tag) {
    using T = typename decltype(out_tag)::type;
    dispatch(r.dtype(), [&](auto in_tag) {
      using U = typename decltype(in_tag)::type;
      const U* src = static_cast<const U*>(r.data());
      write_strided<T>(self, [src](unsigned long i) { return element_cast<T>(src[i]); });
    });
  });
  return self;
}

}  // namespace

Tensor& Tensor::add_(double value) { return assign(*this, add(value)); }
Tensor& Tensor::sub_(double value) { return assign(*this, sub(value)); }
Tensor& Tensor::mul_(double value) { return assign(*this, mul(value)); }
Tensor& Tensor::div_(double value) { return assign(*this, div(value)); }
Tensor& Tensor::add_(Tensor const& other) { return assign(*this, add(other)); }
Tensor& Tensor::sub_(Tensor const& other) { return assign(*this, sub(other)); }
Tensor& Tensor::mul_(Tensor const& other) { return assign(*this, mul(other)); }
Tensor& Tensor::div_(Tensor const& other) { return assign(*this, div(other)); }

// Every element gets value by the store rule of self's type; nothing is
// checked, and a code outside 0..4 writes nothing.
Tensor& Tensor::fill_(double value) {
  dispatch(dtype(), [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T v = to_element<T>(value);
    write_strided<T>(*this, [v](unsigned long) { return v; });
  });
  return *this;
}

Tensor& Tensor::zero_() { return fill_(0.0); }
