#pragma once

// Single-pass folds over a flat typed array, written once and shared by the
// whole-tensor reductions.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/dtype.h"
#include "core/element.h"
#include "math/vector_loop.h"

namespace tesmo_internal {

template <class T, int Bytes>
struct VecOf {
  typedef T type __attribute__((vector_size(Bytes)));
};

// Independent accumulators per fold, so the lanes run as vector code: one
// cache line of elements.
template <class T>
constexpr int fold_lanes() {
  return static_cast<int>(64 / sizeof(T));
}

// Sum in double of map(p[i]) over [0, n), regrouped into `Lanes` lanes. Only
// lanes that fill more than one 512-bit register run as AVX-512 code: int64's
// one lane is a chain of additions either way, which AVX2 sums 1.5 times
// faster.
template <int Lanes, class T, class Map>
double sum_lanes(const T* p, int64_t n, Map map) {
  double sum = 0.0;
  run_vector_loop<(Lanes > 8)>([&] {
    double acc[Lanes] = {};
    int64_t i = 0;
    for (; i + Lanes <= n; i += Lanes)
      for (int l = 0; l < Lanes; ++l) acc[l] += map(p[i + l]);
    // Lanes joined pairwise: a short chain, as parallel_reduce joins one set
    // of lanes per block.
    for (int w = Lanes / 2; w > 0; w /= 2)
      for (int l = 0; l < w; ++l) acc[l] += acc[l + w];
    double total = acc[0];
    for (; i < n; ++i) total += map(p[i]);
    sum = total;
  });
  return sum;
}

// The element read as a double: the map of a plain sum.
struct AsDouble {
  template <class T>
  double operator()(T x) const {
    return to_double(x);
  }
};

// The in-order double sum of int64 elements when it never rounds, found with
// integer additions, which need not wait for one another; false otherwise.
// With every |x| at most 2^w and n * 2^w at most 2^53, every partial sum is
// an integer of at most 2^53, which a double holds exactly, so each addition
// of the in-order sum is exact and it ends with the integer total. (x ^ (x >>
// 63) is |x| for x >= 0 and |x| - 1 below, so its bits give w.)
TESMO_AVX512_CLONES inline bool exact_int64_sum(const int64_t* p, int64_t n, double& sum) {
  uint64_t total = 0, magnitudes = 0;
  for (int64_t i = 0; i < n; ++i) {
    total += static_cast<uint64_t>(p[i]);
    magnitudes |= static_cast<uint64_t>(p[i] ^ (p[i] >> 63));
  }
  const int w = 64 - __builtin_clzll(magnitudes | 1);
  if (w > 53 || static_cast<uint64_t>(n) > (uint64_t{1} << (53 - w))) return false;
  sum = static_cast<double>(static_cast<int64_t>(total));
  return true;
}

// The lanes of a sum: at least 32 doubles, four 512-bit registers, so that
// enough additions are under way to hide each one's wait for the last (float64
// sums 1.3 times faster than with a cache line's eight); a cache line of
// bytes. int64 sums add in order instead (one lane): a double total beyond
// 2^53 rounds at every addition, so it depends on the grouping, which is then
// that of parallel_reduce's blocks alone, fixed by the element count.
template <class T, class Map>
double sum_as_double(const T* p, int64_t n, Map map) {
  if constexpr (std::is_same_v<T, int64_t>) {
    if constexpr (std::is_same_v<Map, AsDouble>) {
      double sum;
      if (exact_int64_sum(p, n, sum)) return sum;
    }
    return sum_lanes<1>(p, n, map);
  } else
    return sum_lanes<std::max(32, fold_lanes<T>())>(p, n, map);
}

// Product in double of every element, regrouped into lanes; 1 for no
// elements. The eight float64 lanes keep to AVX2, which runs them as two
// chains of multiplications where one 512-bit register would make a single
// one (1.3 times faster); int64's eight gain from AVX-512 all the same, which
// converts them to double in vector form.
template <class T>
double product_as_double(const T* p, int64_t n) {
  double product = 1.0;
  run_vector_loop<!std::is_same_v<T, double>>([&] {
    constexpr int L = fold_lanes<T>();
    double acc[L];
    std::fill(acc, acc + L, 1.0);
    int64_t i = 0;
    for (; i + L <= n; i += L)
      for (int l = 0; l < L; ++l) acc[l] *= to_double(p[i + l]);
    double total = 1.0;
    for (int l = 0; l < L; ++l) total *= acc[l];
    for (; i < n; ++i) total *= to_double(p[i]);
    product = total;
  });
  return product;
}

// The scan of max() (Largest) and min(): it starts from the first element
// and takes each further x unless the current v is strictly larger (smaller),
// so among equal elements the last one wins. A NaN is taken when it comes and
// dropped at the next element, as no comparison with it holds.
template <bool Largest, class T>
inline bool keeps(T v, T x) {
  if constexpr (Largest)
    return v > x;
  else
    return v < x;
}

// The extreme value of p[0, n), n > 0, found in vector lanes. Without NaNs
// it is the value the scan ends with, though among equal elements (+0.0 and
// -0.0) not always the one the scan keeps, which last_equal_zero settles.
// With a NaN it is not always the scan's: each lane drops the NaN at its own
// next element. The lanes depend on n alone, so the result is still fixed by
// the elements.
template <bool Largest, class T>
TESMO_AVX512_CLONES T extreme_value(const T* p, int64_t n) {
  using V = typename VecOf<T, 32>::type;
  constexpr int W = 32 / sizeof(T), NV = 8;
  T v = p[0];
  int64_t i = 1;
  if (n >= 2 * NV * W) {
    V acc[NV];
    std::memcpy(acc, p, sizeof(acc));
    for (i = NV * W; i + NV * W <= n; i += NV * W)
      for (int j = 0; j < NV; ++j) {
        V x;
        std::memcpy(&x, p + i + j * W, sizeof(V));
        acc[j] = (Largest ? acc[j] > x : acc[j] < x) ? acc[j] : x;
      }
    // Accumulators, then lanes, joined pairwise: a short chain, as
    // parallel_reduce joins one set per block.
    for (int j = 1; j < NV; ++j) acc[0] = (Largest ? acc[0] > acc[j] : acc[0] < acc[j]) ? acc[0] : acc[j];
    T lanes[W];
    std::memcpy(lanes, acc, sizeof(lanes));
    for (int w = W / 2; w > 0; w /= 2)
      for (int l = 0; l < w; ++l) lanes[l] = keeps<Largest>(lanes[l], lanes[l + w]) ? lanes[l] : lanes[l + w];
    v = lanes[0];
  }
  for (; i < n; ++i) v = keeps<Largest>(v, p[i]) ? v : p[i];
  return v;
}

// The element the scan keeps when the extreme value v is zero: the last zero.
template <class T>
T last_equal_zero(const T* p, int64_t n, T v) {
  if constexpr (std::is_floating_point_v<T>) {
    if (v == T(0))
      for (int64_t j = n; j-- > 0;)
        if (p[j] == T(0)) return p[j];
  }
  return v;
}

// Whether some element satisfies pred, deciding in blocks so that the test
// runs as vector code and the scan still stops soon after the first hit.
template <class T, class Pred>
TESMO_AVX512_CLONES bool any_of_elements(const T* p, int64_t n, Pred pred) {
  constexpr int64_t kBlock = 1024;
  for (int64_t b = 0; b < n; b += kBlock) {
    const int64_t e = std::min(n, b + kBlock);
    bool hit = false;
    for (int64_t i = b; i < e; ++i) hit |= pred(p[i]);
    if (hit) return true;
  }
  return false;
}

}  // namespace tesmo_internal
