#pragma once

#include <cstddef>
#include <vector>

#include "core/api.h"

using Shape = std::vector<unsigned long>;

// Product of the sizes (1 for no sizes). Returns false when it does not fit in
// 64 bits; a shape holding a 0 has product 0 whatever its other sizes.
TESMO_API bool checked_product(Shape const& sizes, unsigned long& product);

// The element count of a shape that is about to be allocated: a count that
// does not fit in 64 bits can never be allocated, so it throws std::bad_alloc.
TESMO_API unsigned long allocatable_numel(Shape const& shape);

// Whether elements with these strides lie in row-major order of the shape:
// walking from the last dimension to the first and skipping those of size 1,
// each stride is the product of the sizes after it.
TESMO_API bool is_row_major(Shape const& shape, Shape const& strides);

// Row-major strides of a shape, in elements.
TESMO_API Shape contiguous_strides(Shape const& shape);

// A dimension that must exist among ndim: a negative one counts from the end;
// one outside [0, ndim) then throws std::out_of_range "dim out of range".
TESMO_API unsigned long existing_dim(long dim, unsigned long ndim);
