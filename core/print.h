#pragma once

#include <ostream>

#include "core/api.h"
#include "core/tensor.h"

// "tensor(" followed by the elements in nested brackets and ")".
TESMO_API std::ostream& operator<<(std::ostream& os, Tensor const& t);
