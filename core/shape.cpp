/*
 * Counts, strides and dimension checks for shapes, in unsigned 64-bit element units.
 */
#include "core/shape.h"

#include <new>
#include <stdexcept>

bool checked_product(Shape const& sizes, unsigned long& product) {
  // Zeros are checked first, so {0, 2^40, 2^40} gives 0 rather than an overflow.
  for (unsigned long s : sizes)
    if (s == 0) {
      product = 0;
      return true;
    }
  unsigned long p = 1;
  for (unsigned long s : sizes)
    if (__builtin_mul_overflow(p, s, &p)) return false;
  product = p;
  return true;
}

unsigned long allocatable_numel(Shape const& shape) {
  unsigned long n;
  if (!checked_product(shape, n)) throw std::bad_alloc();
  return n;
}

bool is_row_major(Shape const& shape, Shape const& strides) {
  unsigned long expected = 1;
  for (size_t d = shape.size(); d-- > 0;) {
    // A size-1 dimension never moves to another element, so {2,1,3} with strides {3,99,1} counts
    // as row-major.
    if (shape[d] == 1) continue;
    if (strides[d] != expected) return false;
    expected *= shape[d];
  }
  return true;
}

Shape contiguous_strides(Shape const& shape) {
  Shape strides(shape.size());
  if (shape.empty()) return strides;
  strides.back() = 1;
  // For {2,3,4}: strides 12, 4, 1.
  for (size_t i = shape.size() - 1; i-- > 0;) strides[i] = strides[i + 1] * shape[i + 1];
  return strides;
}

unsigned long existing_dim(long dim, unsigned long ndim) {
  const long n = static_cast<long>(ndim);
  // With ndim 3, dim -1 becomes 2; -4 stays negative and throws.
  if (dim < 0) dim += n;
  if (dim < 0 || dim >= n) throw std::out_of_range("dim out of range");
  return static_cast<unsigned long>(dim);
}
