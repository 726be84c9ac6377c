#pragma once

#include "core/api.h"
#include "core/tensor.h"

// Random tensors from one generator per thread (a 32-bit Mersenne Twister),
// seeded from the system's random device on its first use in a thread. All
// draws run on the calling thread, element 0 first, so a seed fixes every
// value.

// Re-seeds the calling thread's generator with the low 32 bits of seed.
TESMO_API void manual_seed(unsigned long seed);

// Uniform values in [0, 1); float32 or float64 only.
TESMO_API Tensor rand(Shape const& shape, DType dtype);

// Standard normal values; float32 or float64 only.
TESMO_API Tensor randn(Shape const& shape, DType dtype);

// Uniform integers in [low, high - 1], stored by dtype.
TESMO_API Tensor randint(long low, long high, Shape const& shape, DType dtype);
