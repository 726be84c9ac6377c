#pragma once

#include <cstdint>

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

// Calls run(i, position, count, step) for the runs of sel's elements in
// row-major order: elements i .. i + count - 1 of the selection lie at
// position, position + step, ... from data(). The runs are shared among
// threads by parallel_for; each run belongs to one thread.
template <class Run>
void for_each_selected(Selection const& sel, Run&& run) {
  unsigned long n;
  if (!checked_product(sel.shape, n) || n == 0) return;
  const Layout layout = coalesce(sel.shape, sel.strides);
  parallel_for(static_cast<int64_t>(n), [&](int64_t begin, int64_t end) {
    for_each_run(layout, static_cast<unsigned long>(begin), static_cast<unsigned long>(end),
                 [&](unsigned long i, unsigned long pos, unsigned long count, unsigned long step) {
                   run(i, sel.offset + pos, count, step);
                 });
  });
}

// A fresh contiguous tensor of dtype holding src's selected elements in
// row-major order. Elements of another type are converted through double by
// the store rule; elements of dtype itself are copied unchanged.
TESMO_API Tensor gather(Tensor const& src, Selection const& sel, DType dtype);

// t itself when it is contiguous and of dtype, else gather of all of t.
TESMO_API Tensor contiguous_as(Tensor const& t, DType dtype);

// Writes values (contiguous, dst's element type, one element per selected
// element) into dst's selected elements in row-major order.
TESMO_API void scatter(Tensor const& dst, Selection const& sel, Tensor const& values);

// Stores value by the store rule into every selected element of dst.
TESMO_API void fill_selected(Tensor const& dst, Selection const& sel, double value);

// Copies values into dst's selection by the store rule: a tensor of another
// element type is converted through double, and a value that shares dst's
// storage is copied first so that no write can change what is still to be
// read. Values and selection must hold the same number of elements, else
// std::runtime_error "Shape mismatch".
TESMO_API void assign_selected(Tensor const& dst, Selection const& sel, Tensor const& values);
