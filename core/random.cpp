#include "core/random.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "core/parallel.h"

namespace {

// MT19937, the 32-bit Mersenne Twister of the C++ standard (std::mt19937):
// the same seeding and the same outputs, draw for draw. It regenerates and
// tempers its 624 words a whole block at a time, in loops the compiler
// vectorises, so that a draw is a single load. The distributions below are
// written out too, because the standard library's own are free to differ.
class Engine {
 public:
  Engine() { seed(5489u); }

  void seed(uint32_t s) {
    state_[0] = s;
    for (uint32_t i = 1; i < kWords; ++i)
      state_[i] = 1812433253u * (state_[i - 1] ^ (state_[i - 1] >> 30)) + i;
    next_ = kWords;
  }

  uint32_t operator()() {
    if (next_ == kWords) refill();
    return block_[next_++];
  }

 private:
  static constexpr uint32_t kWords = 624, kShift = 397;

  static uint32_t twist(uint32_t current, uint32_t following, uint32_t distant) {
    const uint32_t y = (current & 0x80000000u) | (following & 0x7fffffffu);
    return distant ^ (y >> 1) ^ (0x9908b0dfu & (0u - (y & 1u)));
  }

  void refill() {
    uint32_t i = 0;
    for (; i < kWords - kShift; ++i) state_[i] = twist(state_[i], state_[i + 1], state_[i + kShift]);
    for (; i < kWords - 1; ++i)
      state_[i] = twist(state_[i], state_[i + 1], state_[i + kShift - kWords]);
    state_[kWords - 1] = twist(state_[kWords - 1], state_[0], state_[kShift - 1]);
    for (i = 0; i < kWords; ++i) {
      uint32_t y = state_[i];
      y ^= y >> 11;
      y ^= (y << 7) & 0x9d2c5680u;
      y ^= (y << 15) & 0xefc60000u;
      block_[i] = y ^ (y >> 18);
    }
    next_ = 0;
  }

  uint32_t state_[kWords];
  uint32_t block_[kWords];
  uint32_t next_;
};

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
  // Multiplying by 2^-64 is exact, so it equals the division by 2^64.
  const double u = (w1 + w2 * 4294967296.0) * 0x1p-64;
  return u >= 1.0 ? std::nextafter(1.0, 0.0) : u;
}

// One accepted point of the polar method: x, then y, each 2u - 1 from one
// canonical uniform, both drawn again until 0 < x^2 + y^2 <= 1.
struct PolarPoint {
  double x, y, r2;
};

PolarPoint polar_point(Engine& g) {
  PolarPoint p;
  do {
    p.x = 2.0 * canonical(g) - 1.0;
    p.y = 2.0 * canonical(g) - 1.0;
    p.r2 = p.x * p.x + p.y * p.y;
  } while (p.r2 > 1.0 || p.r2 == 0.0);
  return p;
}

// Points per block of randn, and per thread within a block.
constexpr unsigned long kPolarBlock = 1ul << 19;
constexpr int64_t kPolarGrain = 1 << 12;

// Uniform integers in [0, range] for a range that one draw covers: the
// largest multiple of range + 1 below 2^32 - 1 is the rejection bound, and
// each accepted draw is scaled down by integer division.
class ScaledDraw {
 public:
  explicit ScaledDraw(uint64_t range)
      : whole_(range == kEngineMax),
        scaling_(whole_ ? 1u : static_cast<uint32_t>(kEngineMax / (range + 1))),
        past_(whole_ ? 0u : static_cast<uint32_t>((range + 1) * scaling_)) {}

  uint32_t operator()(Engine& g) const {
    if (whole_) return g();
    uint32_t w;
    do w = g();
    while (w >= past_);
    return w / scaling_;
  }

 private:
  bool whole_;
  uint32_t scaling_, past_;
};

// Uniform integers in [0, range] by rejection, in unsigned arithmetic. A range
// beyond one draw takes its high 32 bits from a scaled draw and its low ones
// from one further draw, and starts again when the sum passes the range.
class UniformInt {
 public:
  explicit UniformInt(uint64_t range)
      : range_(range), draw_(range <= kEngineMax ? range : range >> 32) {}

  uint64_t operator()(Engine& g) const {
    if (range_ <= kEngineMax) return draw_(g);
    uint64_t high, v;
    do {
      high = (kEngineMax + 1) * draw_(g);
      v = high + g();
    } while (v > range_ || v < high);
    return v;
  }

 private:
  uint64_t range_;
  ScaledDraw draw_;
};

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

// A fresh tensor filled by fill(out, n, g) with out typed float or double;
// other element types are refused with message after the generator is
// fetched, drawing nothing.
template <class Fill>
Tensor floating(Shape const& shape, DType dtype, const char* message, Fill&& fill) {
  Tensor t = empty(shape, dtype);
  Engine& g = get_generator();
  bool supported = false;
  dispatch(dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    if constexpr (std::is_floating_point_v<T>) {
      supported = true;
      fill(static_cast<T*>(t.data()), t.numel(), g);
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
                  [](auto* out, unsigned long n, Engine& g) {
                    using T = std::remove_pointer_t<decltype(out)>;
                    for (unsigned long i = 0; i < n; ++i) out[i] = static_cast<T>(canonical(g));
                  });
}

// Point k gives values 2k (y * m) and 2k + 1 (x * m, the spare, dropped at the
// end of an odd count). The draws run in order on this thread, a block of
// points at a time; the logarithms and roots, which depend on nothing but
// their own point, are then shared among threads.
Tensor randn(Shape const& shape, DType dtype) {
  return floating(shape, dtype, "randn only supports floating point dtypes",
                  [](auto* out, unsigned long n, Engine& g) {
                    using T = std::remove_pointer_t<decltype(out)>;
                    const unsigned long points = n / 2 + n % 2;
                    std::vector<PolarPoint> block(std::min(points, kPolarBlock));
                    for (unsigned long first = 0; first < points; first += block.size()) {
                      const unsigned long count = std::min<unsigned long>(block.size(), points - first);
                      for (unsigned long k = 0; k < count; ++k) block[k] = polar_point(g);
                      parallel_for(static_cast<int64_t>(count), [&](int64_t begin, int64_t end) {
                        for (int64_t k = begin; k < end; ++k) {
                          const PolarPoint& p = block[k];
                          const double m = std::sqrt(-2.0 * std::log(p.r2) / p.r2);
                          const unsigned long i = 2 * (first + k);
                          out[i] = static_cast<T>(p.y * m * 1.0 + 0.0);
                          if (i + 1 < n) out[i + 1] = static_cast<T>(p.x * m * 1.0 + 0.0);
                        }
                      }, kPolarGrain);
                    }
                  });
}

Tensor randint(long low, long high, Shape const& shape, DType dtype) {
  if (low >= high) throw std::invalid_argument("low must be less than high");
  Tensor t = empty(shape, dtype);
  Engine& g = get_generator();
  const UniformInt uniform(static_cast<uint64_t>(high) - 1 - static_cast<uint64_t>(low));
  dispatch(dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    T* out = static_cast<T*>(t.data());
    for (unsigned long i = 0, n = t.numel(); i < n; ++i)
      out[i] = from_integer<T>(static_cast<int64_t>(static_cast<uint64_t>(low) + uniform(g)));
  });
  return t;
}
