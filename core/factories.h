/*
 * Declares the exported factories that build new tensors, storing values by the element store
 * rule; each _like function takes its input's shape but not its element type.
 */
#pragma once

#include "core/api.h"
#include "core/tensor.h"

TESMO_API Tensor zeros(Shape const& shape, DType dtype);
TESMO_API Tensor ones(Shape const& shape, DType dtype);
TESMO_API Tensor full(Shape const& shape, double fill_value, DType dtype);
TESMO_API Tensor eye(unsigned long n, unsigned long m, DType dtype);
/* Throws std::invalid_argument on a zero or NaN step, non-finite bounds, or a step too small to
   advance. */
TESMO_API Tensor arange(double start, double end, double step, DType dtype);
TESMO_API Tensor linspace(double start, double end, unsigned long steps, DType dtype);
TESMO_API Tensor empty_like(Tensor const& input, DType dtype);
TESMO_API Tensor zeros_like(Tensor const& input, DType dtype);
TESMO_API Tensor ones_like(Tensor const& input, DType dtype);
TESMO_API Tensor full_like(Tensor const& input, double fill_value, DType dtype);
