#pragma once

#include "core/tensor.h"

namespace tesmo_internal {

// The element type of sums and means: bool elements are counted in int64.
inline DType sum_type(DType dtype) { return dtype == DType::Bool ? DType::Int64 : dtype; }

}  // namespace tesmo_internal
