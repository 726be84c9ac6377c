#include "core/tensor.h"

#include <new>

TensorImpl::TensorImpl(std::shared_ptr<Storage> storage, Shape const& shape, Shape const& strides,
                       unsigned long offset, DType dtype, Device device)
    : storage_(std::move(storage)),
      shape_(shape),
      strides_(strides),
      offset_(offset),
      dtype_(dtype),
      device_(device) {}

TensorImpl::TensorImpl(std::shared_ptr<Storage> storage, Shape&& shape, Shape&& strides,
                       unsigned long offset, DType dtype, Device device)
    : storage_(std::move(storage)),
      shape_(std::move(shape)),
      strides_(std::move(strides)),
      offset_(offset),
      dtype_(dtype),
      device_(device) {}

TensorImpl::TensorImpl(std::shared_ptr<Storage> storage, Shape const& shape, DType dtype,
                       Device device)
    : storage_(std::move(storage)), shape_(shape), offset_(0), dtype_(dtype), device_(device) {
  compute_stride();
}

void TensorImpl::compute_stride() { strides_ = contiguous_strides(shape_); }

unsigned long TensorImpl::numel() const {
  unsigned long n = 1;
  for (unsigned long s : shape_) n *= s;
  return n;
}

namespace {

// One allocator serves every Storage: it has no state, so a fresh one per
// tensor would only cost an allocation and its reference counting. The
// pointer owns nothing (no control block), so copying it touches no counter,
// and the allocator is never destroyed: tensors may outlive static
// destruction at exit.
std::shared_ptr<Allocator> const& cpu_allocator() {
  static CPUAllocator* const allocator = new CPUAllocator();
  static const std::shared_ptr<Allocator> shared(std::shared_ptr<Allocator>(), allocator);
  return shared;
}

}  // namespace

Tensor empty(Shape const& shape, DType dtype) {
  unsigned long n = allocatable_numel(shape);
  unsigned long bytes;
  if (__builtin_mul_overflow(n, dtype_size(dtype), &bytes)) throw std::bad_alloc();
  auto storage = std::make_shared<Storage>(bytes, cpu_allocator());
  return Tensor(std::make_shared<TensorImpl>(std::move(storage), shape, dtype, Device{}));
}
