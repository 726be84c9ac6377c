#include <algorithm>
#include <utility>
#include <vector>

#include "core/element.h"
#include "core/parallel.h"
#include "core/strided.h"
#include "math/elementwise.h"

// In-place forms. An update computes each element straight into this tensor,
// through the same loops as the out-of-place form, and stores exactly what
// that form's result would give after conversion into this tensor's type.
// Only an operand that shares memory with the tensor other than element for
// element (x.add_(x.t())) needs the whole result first: it is computed into a
// temporary and then written through the tensor's own strides, so the
// operand is read with its old values.

namespace {

using tesmo_internal::loader;
using tesmo_internal::MixedBlock;
using tesmo_internal::storer;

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

// Where the elements of a tensor with elements lie, counted in elements from
// data().
struct Placement {
  bool distinct;         // surely no two elements share a position
  bool dense;            // they fill positions 0 .. numel() - 1 exactly, in some order
  unsigned long extent;  // the last position + 1
};

Placement placement(Tensor const& t) {
  std::vector<std::pair<unsigned long, unsigned long>> dims;  // (stride, size), size > 1
  for (size_t d = 0; d < t.dim(); ++d)
    if (t.size(d) > 1) dims.emplace_back(t.stride(d), t.size(d));
  std::sort(dims.begin(), dims.end());
  Placement p{true, true, 1};
  for (auto [stride, size] : dims) {
    // No two elements meet when each dimension, in increasing order of
    // stride, steps past all the positions of the ones before it; any other
    // layout counts as repeating elements.
    p.distinct = p.distinct && stride >= p.extent;
    p.dense = p.dense && stride == p.extent;
    p.extent += (size - 1) * stride;
  }
  return p;
}

// Whether a and b (of one shape) step alike along every dimension.
bool same_strides(Tensor const& a, Tensor const& b) {
  for (size_t d = 0; d < a.dim(); ++d)
    if (a.size(d) > 1 && a.stride(d) != b.stride(d)) return false;
  return true;
}

// Whether other shares memory with self other than as the same element at
// each index: then an element of other could change before it is read.
bool overlaps_partially(Tensor const& self, Placement const& p, Tensor const& other) {
  if (self.storage() != other.storage()) return false;
  if (self.data() == other.data() && self.dtype() == other.dtype() && same_strides(self, other))
    return false;
  const char* a = static_cast<const char*>(self.data());
  const char* b = static_cast<const char*>(other.data());
  return a < b + placement(other).extent * other.element_size() &&
         b < a + p.extent * self.element_size();
}

// Elements of a strided run updated per block of a staged copy.
constexpr unsigned long kStage = 256;

// Calls block(i, x, count) over all of self's elements, in parallel: x points
// at count elements of self (or at a staged copy of strided ones) that take
// the operand elements i .. i + count - 1. When flat, self is dense and i is
// the position from data(), so an operand that steps like self follows it;
// else i counts in self's row-major order, which a contiguous operand follows.
// Unlike large out-of-place results, updates are not streamed past the cache:
// their target lines are read anyway, and streaming measured 3 to 5 times
// slower at one thread.
template <class T, class Op, class Block>
void update_elements(Tensor& self, bool flat, Block block) {
  const int64_t n = static_cast<int64_t>(self.numel());
  T* base = static_cast<T*>(self.data());
  if (flat) {
    parallel_for(
        n, [&](int64_t begin, int64_t end) { block(begin, base + begin, end - begin); },
        tesmo_internal::grain_of<Op>());
    return;
  }
  const Layout layout = coalesce(self.shape(), self.stride());
  auto run = [&](unsigned long i, unsigned long pos, unsigned long count, unsigned long step) {
    T* x = base + pos;
    if (step == 1) return block(i, x, count);
    T staged[kStage];
    for (unsigned long k = 0; k < count; k += kStage) {
      const unsigned long m = std::min(kStage, count - k);
      for (unsigned long j = 0; j < m; ++j) staged[j] = x[(k + j) * step];
      block(i + k, staged, m);
      for (unsigned long j = 0; j < m; ++j) x[(k + j) * step] = staged[j];
    }
  };
  parallel_for(
      n, [&](int64_t begin, int64_t end) { for_each_run(layout, begin, end, run); },
      tesmo_internal::grain_of<Op>());
}

// self op= value through the out-of-place scalar form's loop.
template <class Op>
Tensor& update_scalar(Tensor& self, double value, Op op) {
  check_cpu(self);
  if (self.numel() == 0) return self;
  const Placement p = placement(self);
  if (!p.distinct) return assign(self, scalar_result(self, value, op));
  dispatch(self.dtype(), [&](auto tag) {
    using T = typename decltype(tag)::type;
    update_elements<T, Op>(self, p.dense, [=](int64_t, T* x, int64_t count) {
      tesmo_internal::scalar_loop(x, value, x, count, op);
    });
  });
  return self;
}

// self op= other: the typed loop when both have self's type, else the mixed
// one, which stores each result by the promoted type and then by self's.
template <class Op>
Tensor& update_pair(Tensor& self, Tensor const& other, Op op) {
  const DType type = check_pair(self, other);
  if (self.numel() == 0) return self;
  const Placement p = placement(self);
  if (!p.distinct || overlaps_partially(self, p, other))
    return assign(self, pair_result(self, other, type, op));
  const bool flat = p.dense && same_strides(self, other);
  const Tensor b = flat ? other : other.contiguous();
  dispatch(self.dtype(), [&](auto tag) {
    using T = typename decltype(tag)::type;
    if (b.dtype() == self.dtype()) {
      const T* pb = static_cast<const T*>(b.data());
      update_elements<T, Op>(self, flat, [=](int64_t i, T* x, int64_t count) {
        tesmo_internal::pair_loop(x, pb + i, x, count, op);
      });
    } else {
      const MixedBlock mixed{loader(self.dtype()), loader(b.dtype()), storer(self.dtype(), type)};
      const void* pb = b.data();
      update_elements<T, Op>(self, flat, [=](int64_t i, T* x, int64_t count) {
        mixed.run(x, 0, pb, i, x, 0, count, op);
      });
    }
  });
  return self;
}

}  // namespace

Tensor& Tensor::add_(double value) { return update_scalar(*this, value, std::plus<double>{}); }
Tensor& Tensor::sub_(double value) { return update_scalar(*this, value, std::minus<double>{}); }
Tensor& Tensor::mul_(double value) {
  return update_scalar(*this, value, std::multiplies<double>{});
}
Tensor& Tensor::div_(double value) { return update_scalar(*this, value, std::divides<double>{}); }
Tensor& Tensor::add_(Tensor const& other) {
  return update_pair(*this, other, std::plus<double>{});
}
Tensor& Tensor::sub_(Tensor const& other) {
  return update_pair(*this, other, std::minus<double>{});
}
Tensor& Tensor::mul_(Tensor const& other) {
  return update_pair(*this, other, std::multiplies<double>{});
}
Tensor& Tensor::div_(Tensor const& other) {
  return update_pair(*this, other, std::divides<double>{});
}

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
