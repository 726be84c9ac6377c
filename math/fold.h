#pragma once

// Single-pass folds over a flat typed array, written once and shared by the
// whole-tensor reductions.

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "core/dtype.h"
#include "core/element.h"

namespace tesmo_internal {

// Independent accumulators per fold: one cache line of elements, so the
// lanes run as vector code. int64 sums stay in order (one lane): their double
// total rounds beyond 2^53 and the rounding must not depend on the grouping.
template <class T>
constexpr int fold_lanes() {
  return static_cast<int>(64 / sizeof(T));
}

// Sum in double of map(p[i]) over [0, n), regrouped into `Lanes` lanes.
template <int Lanes, class T, class Map>
double sum_lanes(const T* p, int64_t n, Map map) {
  double acc[Lanes] = {};
  int64_t i = 0;
  for (; i + Lanes <= n; i += Lanes)
    for (int l = 0; l < Lanes; ++l) acc[l] += map(p[i + l]);
  double total = 0.0;
  for (int l = 0; l < Lanes; ++l) total += acc[l];
  for (; i < n; ++i) total += map(p[i]);
  return total;
}

template <class T, class Map>
double sum_as_double(const T* p, int64_t n, Map map) {
  if constexpr (std::is_same_v<T, int64_t>)
    return sum_lanes<1>(p, n, map);
  else
    return sum_lanes<fold_lanes<T>()>(p, n, map);
}

// Product in double of every element, regrouped into lanes; 1 for no elements.
template <class T>
double product_as_double(const T* p, int64_t n) {
  constexpr int L = fold_lanes<T>();
  double acc[L];
  std::fill(acc, acc + L, 1.0);
  int64_t i = 0;
  for (; i + L <= n; i += L)
    for (int l = 0; l < L; ++l) acc[l] *= to_double(p[i + l]);
  double total = 1.0;
  for (int l = 0; l < L; ++l) total *= acc[l];
  for (; i < n; ++i) total *= to_double(p[i]);
  return total;
}

// The element that a scan in flat order ends with when it starts from p[0]
// and takes each further x unless keep(v, x) holds for the current v; n > 0.
// keep is a strict comparison (v > x for the maximum), so among equal
// elements the last one wins. The lanes find the extreme value; where equal
// elements can differ (+0.0 and -0.0) the last zero is looked up afterwards.
template <class T, class Keep>
T last_extreme(const T* p, int64_t n, Keep keep) {
  constexpr int L = fold_lanes<T>();
  T v = p[0];
  int64_t i = 1;
  if (n >= 2 * L) {
    T acc[L];
    std::copy(p, p + L, acc);
    for (i = L; i + L <= n; i += L)
      for (int l = 0; l < L; ++l) acc[l] = keep(acc[l], p[i + l]) ? acc[l] : p[i + l];
    v = acc[0];
    for (int l = 1; l < L; ++l) v = keep(v, acc[l]) ? v : acc[l];
  }
  for (; i < n; ++i) v = keep(v, p[i]) ? v : p[i];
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
bool any_of_elements(const T* p, int64_t n, Pred pred) {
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
