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

// Independent accumulators per fold: one cache line of elements, so the
// lanes run as vector code. int64 sums stay in order (one lane): their double
// total rounds beyond 2^53 and the rounding must not depend on the grouping.
template <class T>
constexpr int fold_lanes() {
  return static_cast<int>(64 / sizeof(T));
}

// Sum in double of map(p[i]) over [0, n), regrouped into `Lanes` lanes. Only
// lanes that fill more than one 512-bit register run as AVX-512 code: the
// eight lanes of float64 would be a single chain of additions there where
// AVX2 runs two, and int64's one lane is a chain either way; AVX2 sums those
// 1.5 times faster.
template <int Lanes, class T, class Map>
double sum_lanes(const T* p, int64_t n, Map map) {
  double sum = 0.0;
  run_vector_loop<(Lanes > 8)>([&] {
    double acc[Lanes] = {};
    int64_t i = 0;
    for (; i + Lanes <= n; i += Lanes)
      for (int l = 0; l < Lanes; ++l) acc[l] += map(p[i + l]);
    double total = 0.0;
    for (int l = 0; l < Lanes; ++l) total += acc[l];
    for (; i < n; ++i) total += map(p[i]);
    sum = total;
  });
  return sum;
}

template <class T, class Map>
double sum_as_double(const T* p, int64_t n, Map map) {
  if constexpr (std::is_same_v<T, int64_t>)
    return sum_lanes<1>(p, n, map);
  else
    return sum_lanes<fold_lanes<T>()>(p, n, map);
}

// Product in double of every element, regrouped into lanes; 1 for no
// elements. The eight float64 lanes keep to AVX2 as for sums (1.3 times
// faster); int64's eight gain from AVX-512 all the same, which converts them
// to double in vector form.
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
// so among equal elements the last one wins.
template <bool Largest, class T>
inline bool keeps(T v, T x) {
  if constexpr (Largest)
    return v > x;
  else
    return v < x;
}

// The extreme value of p[0, n), n > 0, found in vector lanes: the value the
// scan ends with, though among equal elements (+0.0 and -0.0) not always the
// one the scan keeps, which last_equal_zero settles.
template <bool Largest, class T>
TESMO_AVX512_CLONES T extreme_value(const T* p, int64_t n) {
  using V = typename VecOf<T, 32>::type;
  constexpr int W = 32 / sizeof(T), NV = 4;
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
    for (int j = 0; j < NV; ++j)
      for (int l = 0; l < W; ++l) v = keeps<Largest>(v, acc[j][l]) ? v : acc[j][l];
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
