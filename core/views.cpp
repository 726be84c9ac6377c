/*
 * Builds the view operations of Tensor: each computes a new shape and stride list and wraps them,
 * with the source's Storage and offset, in a fresh TensorImpl, so transpose, permute, squeeze and
 * unsqueeze move no element. view and flatten compute a target shape and go through reshaped,
 * which first copies a strided source into contiguous order.
 */
#include <stdexcept>

#include "core/tensor.h"

namespace {

// The view holds src's Storage through a shared pointer, which keeps the buffer alive as long as
// any view of it, and it keeps src's offset.
Tensor make_view(Tensor const& src, Shape shape, Shape strides) {
  return Tensor(std::make_shared<TensorImpl>(src.storage(), std::move(shape), std::move(strides),
                                             src.offset(), src.dtype(), Device{DeviceType::CPU}));
}

// src's elements in their logical order under a shape of the same element
// count; a strided source is made contiguous first.
Tensor reshaped(Tensor const& src, Shape shape) {
  Shape strides = contiguous_strides(shape);
  // The temporary ContiguousRef lives until the end of the full expression, long enough for
  // make_view to take the copy's Storage, which the new view then keeps alive.
  return make_view(*ContiguousRef(src), std::move(shape), std::move(strides));
}

}  // namespace

Tensor Tensor::transpose(unsigned long dim0, unsigned long dim1) const {
  // Checking the larger index covers both; equal indices give a view identical to the source.
  if (std::max(dim0, dim1) >= dim()) throw std::out_of_range("Dimension out of range for transpose");
  Shape shape = this->shape(), strides = stride();
  std::swap(shape[dim0], shape[dim1]);
  std::swap(strides[dim0], strides[dim1]);
  return make_view(*this, std::move(shape), std::move(strides));
}

Tensor Tensor::t() const {
  if (dim() > 2) throw std::runtime_error("t() expects a tensor with <= 2 dimensions");
  return dim() < 2 ? *this : transpose(0, 1);
}

Tensor Tensor::permute(std::vector<long> const& dims) const {
  if (dims.size() != dim()) throw std::runtime_error("number of dims doesn't match tensor dimension");
  Shape shape(dims.size()), strides(dims.size());
  std::vector<bool> seen(dims.size(), false);
  for (size_t i = 0; i < dims.size(); ++i) {
    unsigned long d = existing_dim(dims[i], dim());
    // A repeated dimension would drop another one and reach past the buffer.
    if (seen[d]) throw std::runtime_error("permute: repeated dim in dims");
    seen[d] = true;
    // Example: shape {2,3,4} with strides {12,4,1} and dims {2,0,1} gives shape {4,2,3} and
    // strides {1,12,4}.
    shape[i] = this->shape()[d];
    strides[i] = stride()[d];
  }
  return make_view(*this, std::move(shape), std::move(strides));
}

Tensor Tensor::squeeze() const {
  Shape shape, strides;
  for (size_t d = 0; d < dim(); ++d) {
    // Example: shape {1,3,1} with strides {3,1,1} gives shape {3} with stride {1}; if every size
    // is 1, the result has no dimensions.
    if (this->shape()[d] == 1) continue;
    shape.push_back(this->shape()[d]);
    strides.push_back(stride()[d]);
  }
  return make_view(*this, std::move(shape), std::move(strides));
}

Tensor Tensor::squeeze(long dim) const {
  unsigned long d = existing_dim(dim, this->dim());
  if (shape()[d] != 1) return *this;
  Shape shape = this->shape(), strides = stride();
  shape.erase(shape.begin() + d);
  strides.erase(strides.begin() + d);
  return make_view(*this, std::move(shape), std::move(strides));
}

Tensor Tensor::unsqueeze(long dim) const {
  long n = static_cast<long>(this->dim());
  // Negative positions count from one past the end: with 2 dimensions, -1 becomes 2 and appends
  // the new dimension.
  if (dim < 0) dim += n + 1;
  if (dim < 0 || dim > n) throw std::out_of_range("dim out of range");
  Shape shape = this->shape(), strides = stride();
  // The new size-1 dimension copies the stride of the dimension it lands before, or takes 1 at the
  // end; its index is always 0, so the value never moves an address.
  unsigned long new_stride = dim < n ? strides[dim] : 1;
  shape.insert(shape.begin() + dim, 1);
  strides.insert(strides.begin() + dim, new_stride);
  return make_view(*this, std::move(shape), std::move(strides));
}

Tensor Tensor::view(std::vector<long> const& sizes) const {
  const unsigned long n = numel();
  Shape shape(sizes.size());
  size_t inferred = sizes.size();
  for (size_t i = 0; i < sizes.size(); ++i) {
    if (sizes[i] == -1) {
      if (inferred != sizes.size()) throw std::runtime_error("Only one dimension can be -1");
      inferred = i;
    } else if (sizes[i] < 0) {
      throw std::runtime_error("Dimension cannot be negative (except -1)");
    } else {
      shape[i] = static_cast<unsigned long>(sizes[i]);
    }
  }
  if (inferred == sizes.size()) {
    unsigned long product;
    if (!checked_product(shape, product) || product != n)
      throw std::runtime_error("Shape size must match tensor size");
  } else {
    // The placeholder 1 leaves the product of the known sizes: n = 24 with {2, -1, 3} gives known
    // 6 and an inferred size of 4; a known product of 0 is refused before the division.
    shape[inferred] = 1;
    unsigned long known;
    if (!checked_product(shape, known) || known == 0 || n % known != 0)
      throw std::runtime_error("Invalid shape for view");
    shape[inferred] = n / known;
  }
  return reshaped(*this, std::move(shape));
}

Tensor Tensor::flatten(long start_dim, long end_dim) const {
  if (dim() == 0) return *this;
  long n = static_cast<long>(dim());
  if (start_dim < 0) start_dim += n;
  if (end_dim < 0) end_dim += n;
  if (start_dim < 0 || start_dim >= n || end_dim < 0 || end_dim >= n || start_dim > end_dim)
    throw std::out_of_range("invalid start_dim or end_dim");
  // The sizes stay unsigned: a dimension of a tensor without elements may
  // exceed the range of a view's signed sizes.
  Shape sizes(shape().begin(), shape().begin() + start_dim);
  unsigned long merged;
  // Example: shape {2,3,4,5} with start 1 and end 2 merges 3 and 4 into {2,12,5}.
  if (!checked_product(Shape(shape().begin() + start_dim, shape().begin() + end_dim + 1), merged))
    throw std::runtime_error("Shape size must match tensor size");
  sizes.push_back(merged);
  sizes.insert(sizes.end(), shape().begin() + end_dim + 1, shape().end());
  return reshaped(*this, std::move(sizes));
}
