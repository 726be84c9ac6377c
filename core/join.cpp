#include "core/join.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "core/element.h"
#include "core/factories.h"
#include "core/parallel.h"
#include "core/selection.h"

namespace {

// Positions [start, start + len) of dimension dim of t.
Selection slab(Tensor const& t, unsigned long dim, unsigned long start, unsigned long len) {
  Selection s = Selection::whole(t);
  s.keep(dim, start, 1, len);
  return s;
}

// Every piece costs memory of its own, even one without elements, so a
// dimension of size 2^40 split by 1 could never be held.
void check_piece_count(unsigned long pieces) {
  constexpr double kBytesPerPiece = 512.0;
  check_fits_in_memory(static_cast<double>(pieces), kBytesPerPiece);
}

}  // namespace

Tensor cat(std::vector<Tensor> const& tensors, long dim) {
  if (tensors.empty()) throw std::runtime_error("cat expects a non-empty list of tensors");
  const unsigned long ndim = tensors[0].dim();
  const unsigned long d = existing_dim(dim, ndim);
  Shape shape = tensors[0].shape();
  unsigned long total = 0;
  for (Tensor const& t : tensors) {
    if (t.dim() != ndim)
      throw std::runtime_error("All tensors must have the same number of dimensions");
    for (unsigned long i = 0; i < ndim; ++i)
      if (i != d && t.shape()[i] != shape[i])
        throw std::runtime_error("Sizes of tensors must match except in cat dimension");
    // Only inputs without elements can get here with sizes this large.
    if (__builtin_add_overflow(total, t.shape()[d], &total)) throw std::bad_alloc();
  }
  shape[d] = total;
  Tensor out = empty(shape, tensors[0].dtype());
  std::vector<Selection> slabs;
  std::vector<Tensor> values;
  unsigned long offset = 0;
  for (Tensor const& t : tensors) {
    const unsigned long s = t.shape()[d];
    slabs.push_back(slab(out, d, offset, s));
    values.push_back(contiguous_as(t, out.dtype()));
    offset += s;
  }
  scatter(out, slabs, values);
  return out;
}

Tensor stack(std::vector<Tensor> const& tensors, long dim) {
  if (tensors.empty()) throw std::runtime_error("stack expects a non-empty list of tensors");
  std::vector<Tensor> views;
  views.reserve(tensors.size());
  for (Tensor const& t : tensors) views.push_back(t.unsqueeze(dim));
  return cat(views, dim);
}

std::vector<Tensor> split(Tensor const& tensor, unsigned long split_size, long dim) {
  const unsigned long d = existing_dim(dim, tensor.dim());
  const unsigned long size = tensor.shape()[d];
  if (size == 0) return {};
  // A size of 0 would never get past the first position.
  if (split_size == 0) throw std::invalid_argument("split expects split_size > 0");
  const unsigned long count = size / split_size + (size % split_size != 0 ? 1 : 0);
  check_piece_count(count);
  std::vector<Selection> slabs;
  slabs.reserve(count);
  for (unsigned long start = 0; start < size; start += slabs.back().shape[d])
    slabs.push_back(slab(tensor, d, start, std::min(split_size, size - start)));
  return gather(tensor, slabs, tensor.dtype());
}

std::vector<Tensor> chunk(Tensor const& tensor, unsigned long chunks, long dim) {
  if (chunks == 0) throw std::invalid_argument("chunk expects number of chunks > 0");
  const unsigned long size = tensor.shape()[existing_dim(dim, tensor.dim())];
  return split(tensor, size / chunks + (size % chunks != 0 ? 1 : 0), dim);
}

Tensor where(Tensor const& condition, Tensor const& input, Tensor const& other) {
  if (input.shape() != condition.shape() || other.shape() != input.shape())
    throw std::runtime_error("shapes of condition, input, and other must match");
  // A condition of a code outside 0..4 has no elements to read; they read as
  // 0.0, so it holds nowhere.
  const Tensor cc = dtype_size(condition.dtype()) != 0 ? condition.contiguous()
                                                       : zeros(condition.shape(), DType::Bool);
  const Tensor ci = input.contiguous();
  // Converting other to input's type first stores the same values as reading
  // it as a double at each chosen element: the store rule is idempotent.
  const Tensor co = contiguous_as(other, input.dtype());
  Tensor out = empty(input.shape(), input.dtype());
  dispatch(cc.dtype(), [&](auto ctag) {
    using C = typename decltype(ctag)::type;
    dispatch(out.dtype(), [&](auto tag) {
      using T = typename decltype(tag)::type;
      const C* c = static_cast<const C*>(cc.data());
      const T* a = static_cast<const T*>(ci.data());
      const T* b = static_cast<const T*>(co.data());
      T* o = static_cast<T*>(out.data());
      parallel_for(static_cast<int64_t>(out.numel()), [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i)
          o[i] = to_element<T>(to_double(c[i] != C(0) ? a[i] : b[i]));
      });
    });
  });
  return out;
}
