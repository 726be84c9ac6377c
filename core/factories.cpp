#include "core/factories.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "core/element.h"

namespace {

// Writes value, converted once by the store rule, into every element.
void fill_contiguous(Tensor& t, double value) {
  const unsigned long n = t.numel();
  if (n == 0) return;
  dispatch(t.dtype(), [&](auto tag) {
    using T = typename decltype(tag)::type;
    std::fill_n(static_cast<T*>(t.data()), n, to_element<T>(value));
  });
}

// Stores value(i) into element i by the store rule.
template <class Value>
void store_each(Tensor& t, Value&& value) {
  dispatch(t.dtype(), [&](auto tag) {
    using T = typename decltype(tag)::type;
    T* out = static_cast<T*>(t.data());
    for (unsigned long i = 0, n = t.numel(); i < n; ++i) out[i] = to_element<T>(value(i));
  });
}

Tensor like(Tensor const& input, Tensor result) {
  return input.device().type == DeviceType::CPU ? result : result.to(input.device());
}

}  // namespace

Tensor zeros(Shape const& shape, DType dtype) {
  Tensor t = empty(shape, dtype);
  if (t.data()) std::memset(t.data(), 0, t.numel() * t.element_size());
  return t;
}

Tensor ones(Shape const& shape, DType dtype) { return full(shape, 1.0, dtype); }

Tensor full(Shape const& shape, double fill_value, DType dtype) {
  Tensor t = empty(shape, dtype);
  fill_contiguous(t, fill_value);
  return t;
}

Tensor eye(unsigned long n, unsigned long m, DType dtype) {
  Tensor t = zeros({n, m}, dtype);
  dispatch(dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    T* out = static_cast<T*>(t.data());
    for (unsigned long i = 0, k = std::min(n, m); i < k; ++i) out[i * (m + 1)] = T(1);
  });
  return t;
}

Tensor linspace(double start, double end, unsigned long steps, DType dtype) {
  if (steps == 0) throw std::invalid_argument("number of steps must be greater than 0");
  Tensor t = empty({steps}, dtype);
  const double step = steps > 1 ? (end - start) / static_cast<double>(steps - 1) : 0.0;
  // Floating results end exactly at end; integer ones keep the computed value.
  const bool pin_end = steps > 1 && (dtype == DType::Float32 || dtype == DType::Float64);
  store_each(t, [&](unsigned long i) {
    return pin_end && i + 1 == steps ? end : static_cast<double>(i) * step + start;
  });
  return t;
}

Tensor arange(double start, double end, double step, DType dtype) {
  if (step == 0.0 || std::isnan(step)) throw std::invalid_argument("step must be non-zero");
  // The values come from repeated addition; a bound that is not finite, or a
  // step that no longer moves the running value, would never stop.
  if (!std::isfinite(start) || !std::isfinite(end))
    throw std::invalid_argument("arange bounds must be finite");
  const bool up = step > 0;
  auto done = [&](double v) { return up ? v >= end : v <= end; };
  unsigned long count = 0;
  if (!done(start)) {
    const char* stalled = "arange step is too small to advance the range";
    if (start + step == start) throw std::invalid_argument(stalled);
    // More elements than the machine has bytes can never be held. The count
    // is estimated term by term: end - start overflows for finite bounds
    // further apart than the largest double.
    check_fits_in_memory(end / step - start / step,
                         static_cast<double>(std::max<size_t>(dtype_size(dtype), 1)));
    for (double v = start; !done(v); ++count) {
      const double next = v + step;
      if (next == v) throw std::invalid_argument(stalled);
      v = next;
    }
  }
  Tensor t = empty({count}, dtype);
  double v = start;
  store_each(t, [&](unsigned long) {
    const double current = v;
    v += step;
    return current;
  });
  return t;
}

Tensor empty_like(Tensor const& input, DType dtype) { return like(input, empty(input.shape(), dtype)); }

Tensor zeros_like(Tensor const& input, DType dtype) { return like(input, zeros(input.shape(), dtype)); }

Tensor ones_like(Tensor const& input, DType dtype) { return like(input, ones(input.shape(), dtype)); }

Tensor full_like(Tensor const& input, double fill_value, DType dtype) {
  return like(input, full(input.shape(), fill_value, dtype));
}
