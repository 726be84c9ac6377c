#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/api.h"
#include "core/parallel.h"
#include "core/strided.h"
#include "core/tensor.h"

// A strided window into the elements of one tensor: the elements that index
// results, split pieces and join targets are read from or written to. Unlike a
// view it can step backwards along a dimension (a negative slice step), so it
// is never handed out as a TensorImpl: the functions below copy through it.
//
// A backward stride is held modulo 2^64. Every position is computed in
// unsigned arithmetic from offset, so the wrap-around cancels and each element
// position comes out as its true, non-negative distance from data().
struct Selection {
  Shape shape;
  Shape strides;
  unsigned long offset = 0;  // the first element, counted from the tensor's data()

  // Every element of t, in t's own order.
  static Selection whole(Tensor const& t) { return {t.shape(), t.stride(), 0}; }

  // Keeps position index of dimension dim and removes the dimension.
  void pick(size_t dim, unsigned long index) {
    offset += index * strides[dim];
    shape.erase(shape.begin() + static_cast<long>(dim));
    strides.erase(strides.begin() + static_cast<long>(dim));
  }

  // Keeps count positions of dimension dim: start, start + step, ...
  void keep(size_t dim, unsigned long start, long step, unsigned long count) {
    if (count > 0) offset += start * strides[dim];
    if (count > 1) strides[dim] *= static_cast<unsigned long>(step);
    shape[dim] = count;
  }
};

// Calls run(part, i, position, count, step) for the runs of the elements of
// every selection in parts[0 .. n): elements i .. i + count - 1 of
// parts[part] lie at position, position + step, ... from data(). The elements
// of all parts are numbered one after the other and shared among threads by
// one parallel_for, so joining or splitting many pieces costs one parallel
// region, not one per piece.
template <class Run>
void for_each_selected(Selection const* parts, size_t n, Run&& run) {
  auto walk = [&](size_t j, Layout const& layout, unsigned long begin, unsigned long end) {
    for_each_run(layout, begin, end,
                 [&](unsigned long i, unsigned long pos, unsigned long count, unsigned long step) {
                   run(j, i, parts[j].offset + pos, count, step);
                 });
  };
  unsigned long size;
  if (n == 1) {  // the common case of indexing, without the numbering of parts
    if (!checked_product(parts[0].shape, size) || size == 0) return;
    // One block of neighbouring elements, as a row or a run of rows is: a
    // single run, cut among threads only when it is long.
    if (is_row_major(parts[0].shape, parts[0].strides)) {
      parallel_for(static_cast<int64_t>(size), [&](int64_t begin, int64_t end) {
        run(0, begin, parts[0].offset + begin, end - begin, 1);
      });
      return;
    }
    const Layout layout = coalesce(parts[0].shape, parts[0].strides);
    parallel_for(static_cast<int64_t>(size),
                 [&](int64_t begin, int64_t end) { walk(0, layout, begin, end); });
    return;
  }
  std::vector<Layout> layouts;
  std::vector<unsigned long> first{0};  // first[j]: the number of part j's first element
  for (size_t j = 0; j < n; ++j) {
    if (!checked_product(parts[j].shape, size)) size = 0;  // only sizes of a tensor without elements
    layouts.push_back(size ? coalesce(parts[j].shape, parts[j].strides) : Layout{});
    first.push_back(first.back() + size);
  }
  parallel_for(static_cast<int64_t>(first.back()), [&](int64_t begin, int64_t end) {
    const unsigned long b = static_cast<unsigned long>(begin), e = static_cast<unsigned long>(end);
    size_t j = static_cast<size_t>(std::upper_bound(first.begin(), first.end(), b) - first.begin()) - 1;
    for (; j < n && first[j] < e; ++j) {
      if (first[j + 1] == first[j]) continue;
      walk(j, layouts[j], std::max(b, first[j]) - first[j], std::min(e, first[j + 1]) - first[j]);
    }
  });
}

// Fresh contiguous tensors of dtype, one per selection, holding src's
// selected elements in row-major order. Elements of another type are
// converted through double by the store rule; elements of dtype itself are
// copied unchanged.
TESMO_API std::vector<Tensor> gather(Tensor const& src, std::vector<Selection> const& parts,
                                     DType dtype);
TESMO_API Tensor gather(Tensor const& src, Selection const& sel, DType dtype);

// t itself when it is contiguous and of dtype, else gather of all of t.
TESMO_API Tensor contiguous_as(Tensor const& t, DType dtype);

// Writes values[j] (contiguous, dst's element type, one element per selected
// element) into the elements of dst that parts[j] selects, in row-major order.
TESMO_API void scatter(Tensor const& dst, std::vector<Selection> const& parts,
                       std::vector<Tensor> const& values);

// Stores value by the store rule into every selected element of dst.
TESMO_API void fill_selected(Tensor const& dst, Selection const& sel, double value);

// Copies values into dst's selection by the store rule: a tensor of another
// element type is converted through double, and a value that shares dst's
// storage is copied first so that no write can change what is still to be
// read. Values and selection must hold the same number of elements, else
// std::runtime_error "Shape mismatch".
TESMO_API void assign_selected(Tensor const& dst, Selection const& sel, Tensor const& values);
