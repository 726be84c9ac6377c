#pragma once

#include <vector>

#include "core/api.h"
#include "core/tensor.h"

// Joining, splitting and selecting by a condition. Every result is a fresh
// contiguous tensor; the inputs are never changed.

// The inputs joined along dim, in the first input's element type (inputs of
// another type are converted element by element through double).
TESMO_API Tensor cat(std::vector<Tensor> const& tensors, long dim);

// The inputs joined along a new dimension inserted at dim.
TESMO_API Tensor stack(std::vector<Tensor> const& tensors, long dim);

// Copied pieces of split_size along dim, the last one shorter.
TESMO_API std::vector<Tensor> split(Tensor const& tensor, unsigned long split_size, long dim);

// At most chunks copied pieces of equal size along dim, the last one shorter.
TESMO_API std::vector<Tensor> chunk(Tensor const& tensor, unsigned long chunks, long dim);

// input's element where condition is non-zero, else other's; input's type.
TESMO_API Tensor where(Tensor const& condition, Tensor const& input, Tensor const& other);
