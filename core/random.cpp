#include "core/random.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <type_traits>

namespace {

// The engine's outputs are fixed by the C++ standard; the distributions below
// are written out because the standard library's own are free to differ.
using Engine = std::mt19937;
constexpr uint64_t kEngineMax = 0xFFFFFFFFull;

thread_local Engine generator;
thread_local bool seeded = false;

Engine& get_generator() {
  if (!seeded) {
    std::random_device device("default");
    generator.seed(device());
    seeded = true;
  }
  return generator;
}

// Two draws w1, w2: (w1 + w2 * 2^32) / 2^64, kept below 1.
double canonical(Engine& g) {
  const double w1 = g();
  const double w2 = g();
  const double u = (w1 + w2 * 4294967296.0) / 18446744073709551616.0;
  return u >= 1.0 ? std::nextafter(1.0, 0.0) : u;
}

// The polar method: each accepted pair gives two values, the second kept as
// the spare for the next call.
class PolarNormal {
 public:
  double operator()(Engine& g) {
    if (has_spare_) {
      has_spare_ = false;
      return spare_;
    }
    double x, y, r2;
    do {
      x = 2.0 * canonical(g) - 1.0;
      y = 2.0 * canonical(g) - 1.0;
      r2 = x * x + y * y;
    } while (r2 > 1.0 || r2 == 0.0);
    const double m = std::sqrt(-2.0 * std::log(r2) / r2);
    spare_ = x * m * 1.0 + 0.0;
    has_spare_ = true;
    return y * m * 1.0 + 0.0;
  }

 private:
  bool has_spare_ = false;
  double spare_ = 0.0;
};

// A uniform integer in [0, range] by rejection, in unsigned arithmetic.
uint64_t uniform_up_to(Engine& g, uint64_t range) {
  if (range < kEngineMax) {
    const uint64_t values = range + 1;
    const uint64_t scaling = kEngineMax / values;
    const uint64_t past = values * scaling;
    uint64_t w;
    do w = g();
    while (w >= past);
    return w / scaling;
  }
  if (range == kEngineMax) return g();
  uint64_t high, v;
  do {
    high = (kEngineMax + 1) * uniform_up_to(g, range >> 32);
    v = high + g();
  } while (v > range || v < high);
  return v;
}

// An integer stored by dtype: floating types round to nearest, int32 keeps
// the low 32 bits, bool is v != 0.
template <class T>
T from_integer(int64_t v) {
  if constexpr (std::is_same_v<T, int32_t>) {
    return static_cast<int32_t>(static_cast<uint32_t>(v));
  } else if constexpr (std::is_same_v<T, bool_byte>) {
    return v != 0 ? 1 : 0;
  } else {
    return static_cast<T>(v);
  }
}

// Stores draw(g) into elements 0 .. n - 1 in order, rounded to a float for
// float32; other element types are refused with message after the generator
// is fetched, drawing nothing.
template <class Draw>
Tensor floating(Shape const& shape, DType dtype, const char* message, Draw&& draw) {
  Tensor t = empty(shape, dtype);
  Engine& g = get_generator();
  bool supported = false;
  dispatch(dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    if constexpr (std::is_floating_point_v<T>) {
      supported = true;
      T* out = static_cast<T*>(t.data());
      for (unsigned long i = 0, n = t.numel(); i < n; ++i) out[i] = static_cast<T>(draw(g));
    }
  });
  if (!supported) throw std::invalid_argument(message);
  return t;
}

}  // namespace

void manual_seed(unsigned long seed) {
  get_generator().seed(static_cast<uint32_t>(seed));
}

Tensor rand(Shape const& shape, DType dtype) {
  return floating(shape, dtype, "rand only supports floating point dtypes",
                  [](Engine& g) { return canonical(g); });
}

Tensor randn(Shape const& shape, DType dtype) {
  PolarNormal normal;
  return floating(shape, dtype, "randn only supports floating point dtypes", normal);
}

Tensor randint(long low, long high, Shape const& shape, DType dtype) {
  if (low >= high) throw std::invalid_argument("low must be less than high");
  Tensor t = empty(shape, dtype);
  Engine& g = get_generator();
  const uint64_t range = static_cast<uint64_t>(high) - 1 - static_cast<uint64_t>(low);
  dispatch(dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    T* out = static_cast<T*>(t.data());
    for (unsigned long i = 0, n = t.numel(); i < n; ++i)
      out[i] = from_integer<T>(static_cast<int64_t>(static_cast<uint64_t>(low) + uniform_up_to(g, range)));
  });
  return t;
}
