#pragma once

#include <algorithm>
#include <array>

#include "core/shape.h"

// A strided layout with the dimensions of size 1 dropped and neighbours that
// step like one dimension merged, so the innermost runs are as long as they
// can be. Never empty: a layout of one element is {1} with stride {1}.
// Every kept dimension has at least 2 positions and their product is an
// element count below 2^64, so a layout with elements has at most
// kMaxLayoutDims dimensions.
constexpr size_t kMaxLayoutDims = 64;

struct Layout {
  Shape shape;
  Shape strides;
};

inline Layout coalesce(Shape const& shape, Shape const& strides) {
  Layout l;
  for (size_t d = 0; d < shape.size(); ++d) {
    if (shape[d] == 1) continue;
    if (!l.shape.empty() && l.strides.back() == strides[d] * shape[d]) {
      l.shape.back() *= shape[d];
      l.strides.back() = strides[d];
    } else {
      l.shape.push_back(shape[d]);
      l.strides.push_back(strides[d]);
    }
  }
  if (l.shape.empty()) {
    l.shape.push_back(1);
    l.strides.push_back(1);
  }
  return l;
}

// Walks the flat row-major indices [begin, end) of a non-empty layout and
// calls run(index, position, count, stride) for each piece of the innermost
// dimension: elements index .. index + count - 1 lie at position, position +
// stride, ... The index is split into coordinates once; after that the walk
// only counts. Runs inside parallel regions, so it allocates nothing: the
// coordinates live in a fixed array.
template <class Run>
void for_each_run(Layout const& l, unsigned long begin, unsigned long end, Run&& run) {
  const size_t nd = l.shape.size();
  const unsigned long inner = l.shape[nd - 1], inner_stride = l.strides[nd - 1];
  std::array<unsigned long, kMaxLayoutDims> idx{};
  unsigned long rem = begin, pos = 0;
  for (size_t d = nd; d-- > 0;) {
    idx[d] = rem % l.shape[d];
    rem /= l.shape[d];
    pos += idx[d] * l.strides[d];
  }
  unsigned long i = begin;
  while (i < end) {
    const unsigned long count = std::min(inner - idx[nd - 1], end - i);
    run(i, pos, count, inner_stride);
    i += count;
    if (i >= end) break;
    pos -= idx[nd - 1] * inner_stride;
    idx[nd - 1] = 0;
    for (size_t d = nd - 1; d-- > 0;) {
      pos += l.strides[d];
      if (++idx[d] < l.shape[d]) break;
      pos -= idx[d] * l.strides[d];
      idx[d] = 0;
    }
  }
}
