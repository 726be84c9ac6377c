#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "core/api.h"
#include "core/device.h"
#include "core/dtype.h"
#include "core/shape.h"
#include "core/storage.h"

// The description of one tensor over a shared Storage; never changed after
// construction (views and copies make new ones).
class TESMO_API TensorImpl {
 public:
  TensorImpl(std::shared_ptr<Storage> storage, Shape const& shape, Shape const& strides,
             unsigned long offset, DType dtype, Device device);
  // The same, taking over shape and strides that the caller made for it.
  TensorImpl(std::shared_ptr<Storage> storage, Shape&& shape, Shape&& strides,
             unsigned long offset, DType dtype, Device device);
  TensorImpl(std::shared_ptr<Storage> storage, Shape const& shape, DType dtype, Device device);

  void compute_stride();

  Shape const& shape() const { return shape_; }
  Shape const& stride() const { return strides_; }
  void* data() const {
    if (!storage_ || !storage_->data()) return nullptr;
    return static_cast<char*>(storage_->data()) + offset_ * dtype_size(dtype_);
  }
  unsigned long offset() const { return offset_; }
  std::shared_ptr<Storage> storage() const { return storage_; }
  unsigned long numel() const;
  unsigned long dim() const { return shape_.size(); }
  unsigned long size(unsigned long i) const { return shape_[i]; }
  DType dtype() const { return dtype_; }
  Device device() const { return device_; }

 private:
  std::shared_ptr<Storage> storage_;
  Shape shape_;
  Shape strides_;
  unsigned long offset_;
  DType dtype_;
  Device device_;
};

// A handle on a shared TensorImpl: copies share the description and the data.
class TESMO_API Tensor {
 public:
  explicit Tensor(std::shared_ptr<TensorImpl> impl) : impl_(std::move(impl)) {}

  std::shared_ptr<TensorImpl> impl() const { return impl_; }
  unsigned long numel() const { return impl_->numel(); }
  void* data() const { return impl_->data(); }
  unsigned long dim() const { return impl_->dim(); }
  unsigned long size(unsigned long i) const { return impl_->size(i); }
  Shape const& shape() const { return impl_->shape(); }
  Shape const& stride() const { return impl_->stride(); }
  unsigned long stride(unsigned long i) const { return impl_->stride()[i]; }
  DType dtype() const { return impl_->dtype(); }
  std::shared_ptr<Storage> storage() const { return impl_->storage(); }
  unsigned long offset() const { return impl_->offset(); }
  Device device() const { return impl_->device(); }
  unsigned long element_size() const { return dtype_size(dtype()); }

  // Contiguity, copies and device moves.
  bool is_contiguous() const;
  Tensor contiguous() const;
  Tensor clone() const;
  double item_double() const;
  Tensor to(Device const& device) const;

  // Views: new descriptions over the same Storage.
  Tensor transpose(unsigned long dim0, unsigned long dim1) const;
  Tensor t() const;
  Tensor permute(std::vector<long> const& dims) const;
  Tensor squeeze() const;
  Tensor squeeze(long dim) const;
  Tensor unsqueeze(long dim) const;
  Tensor view(std::vector<long> const& sizes) const;
  Tensor flatten(long start_dim, long end_dim) const;

  // Element-wise math (math/). Out-of-place forms return a fresh contiguous
  // tensor; the forms with a trailing underscore write into this tensor's own
  // elements and return it.
  Tensor add(double value) const;
  Tensor sub(double value) const;
  Tensor mul(double value) const;
  Tensor div(double value) const;
  Tensor rsub(double value) const;  // value - x for every element x
  Tensor add(Tensor const& other) const;
  Tensor sub(Tensor const& other) const;
  Tensor mul(Tensor const& other) const;
  Tensor div(Tensor const& other) const;

  Tensor& add_(double value);
  Tensor& sub_(double value);
  Tensor& mul_(double value);
  Tensor& div_(double value);
  Tensor& add_(Tensor const& other);
  Tensor& sub_(Tensor const& other);
  Tensor& mul_(Tensor const& other);
  Tensor& div_(Tensor const& other);
  Tensor& fill_(double value);
  Tensor& zero_();

  Tensor eq(double value) const;
  Tensor ne(double value) const;
  Tensor lt(double value) const;
  Tensor le(double value) const;
  Tensor gt(double value) const;
  Tensor ge(double value) const;
  Tensor eq(Tensor const& other) const;
  Tensor ne(Tensor const& other) const;
  Tensor lt(Tensor const& other) const;
  Tensor le(Tensor const& other) const;
  Tensor gt(Tensor const& other) const;
  Tensor ge(Tensor const& other) const;

  Tensor sqrt() const;
  Tensor exp() const;
  Tensor log() const;
  Tensor abs() const;
  Tensor neg() const;
  Tensor pow(double exponent) const;
  Tensor pow(Tensor const& exponent) const;
  Tensor clamp(double min, double max) const;

  // Matrix product and reductions (math/).
  Tensor matmul(Tensor const& other) const;
  Tensor all() const;
  Tensor any() const;
  Tensor prod() const;
  Tensor sum() const;
  Tensor mean() const;
  Tensor var(bool unbiased) const;
  Tensor std(bool unbiased) const;
  Tensor max() const;
  Tensor min() const;
  Tensor sum(long dim, bool keepdim) const;
  Tensor mean(long dim, bool keepdim) const;

 private:
  std::shared_ptr<TensorImpl> impl_;
};

// A tensor's elements in row-major order, for reading: the tensor itself when
// it is contiguous (no handle is copied, so no reference count is touched),
// else the contiguous copy that contiguous() makes, held here.
class ContiguousRef {
 public:
  explicit ContiguousRef(Tensor const& t)
      : copy_(t.is_contiguous() ? std::nullopt : std::optional<Tensor>(t.contiguous())),
        tensor_(copy_ ? *copy_ : t) {}
  ContiguousRef(ContiguousRef const&) = delete;
  ContiguousRef& operator=(ContiguousRef const&) = delete;

  Tensor const& operator*() const { return tensor_; }
  Tensor const* operator->() const { return &tensor_; }

 private:
  std::optional<Tensor> copy_;
  Tensor const& tensor_;
};

// A fresh contiguous tensor on the cpu with uninitialised contents.
TESMO_API Tensor empty(Shape const& shape, DType dtype);

namespace tesmo_internal {

// Writes src's elements into out in row-major order of src's shape.
template <class T>
TESMO_API void copy_non_contiguous(Tensor const& src, T* out);

}  // namespace tesmo_internal
