#include <stdexcept>
#include <utility>
#include <vector>

#include "core/selection.h"
#include "python/bindings.h"

namespace {

[[noreturn]] void index_out_of_range() { throw std::out_of_range("index out of range"); }

// The position of index k along a dimension of size n; negative k counts from
// the end.
unsigned long position(long k, unsigned long n) {
  if (k < 0) {
    const unsigned long back = 0ul - static_cast<unsigned long>(k);
    if (back > n) index_out_of_range();
    return n - back;
  }
  if (static_cast<unsigned long>(k) >= n) index_out_of_range();
  return static_cast<unsigned long>(k);
}

struct Span {
  unsigned long start;
  long step;
  unsigned long count;
};

// The positions Python's own slicing selects from a list of length n. The
// bounds are adjusted as PySlice_AdjustIndices does, in 128-bit arithmetic,
// because a dimension of a tensor without elements may exceed Py_ssize_t;
// for the same reason an omitted bound stands for the end itself rather than
// for the largest Py_ssize_t.
Span slice_span(py::handle slice, unsigned long n) {
  Py_ssize_t start, stop, step;
  if (PySlice_Unpack(slice.ptr(), &start, &stop, &step) < 0) throw py::error_already_set();
  const auto* bounds = reinterpret_cast<PySliceObject const*>(slice.ptr());
  using wide = __int128;
  const wide length = n;
  auto adjust = [&](wide i) -> wide {
    if (i < 0) {
      i += length;
      if (i < 0) i = step < 0 ? -1 : 0;
    } else if (i >= length) {
      i = step < 0 ? length - 1 : length;
    }
    return i;
  };
  const wide first = bounds->start == Py_None ? (step < 0 ? length - 1 : 0) : adjust(start);
  const wide last = bounds->stop == Py_None ? (step < 0 ? -1 : length) : adjust(stop);
  wide count = 0;
  if (step < 0) {
    if (last < first) count = (first - last - 1) / -static_cast<wide>(step) + 1;
  } else if (first < last) {
    count = (last - first - 1) / step + 1;
  }
  return {count > 0 ? static_cast<unsigned long>(first) : 0, static_cast<long>(step),
          static_cast<unsigned long>(count)};
}

void apply_int(Selection& sel, size_t dim, py::handle index) {
  sel.pick(dim, position(py::cast<long>(index), sel.shape[dim]));
}

void apply_slice(Selection& sel, size_t dim, py::handle slice) {
  const Span span = slice_span(slice, sel.shape[dim]);
  sel.keep(dim, span.start, span.step, span.count);
}

// The elements of t that an index selects; applied is false when no int or
// slice took effect, so that the selection is t itself.
struct Indexed {
  Selection sel;
  bool applied;
};

Indexed select(Tensor const& t, py::handle index) {
  Selection sel = Selection::whole(t);
  bool applied = true;
  if (PyLong_Check(index.ptr())) {
    const long k = py::cast<long>(index);
    if (t.dim() == 0) index_out_of_range();
    sel.pick(0, position(k, t.shape()[0]));
  } else if (PySlice_Check(index.ptr())) {
    // A tensor without dimensions has no size for the slice to adjust to.
    if (t.dim() == 0) index_out_of_range();
    apply_slice(sel, 0, index);
  } else if (PyTuple_Check(index.ptr())) {
    applied = false;
    size_t d = 0;
    for (py::handle item : py::reinterpret_borrow<py::tuple>(index)) {
      if (d >= sel.shape.size()) break;
      if (PyLong_Check(item.ptr())) {
        apply_int(sel, d, item);
        applied = true;
      } else if (PySlice_Check(item.ptr())) {
        apply_slice(sel, d, item);
        applied = true;
        ++d;
      }
    }
  } else {
    throw std::invalid_argument("Unsupported index type");
  }
  return {std::move(sel), applied};
}

// An int, or a tuple of ints only (the empty tuple included).
bool is_element_index(py::handle index) {
  if (PyLong_Check(index.ptr())) return true;
  if (!PyTuple_Check(index.ptr())) return false;
  for (py::handle item : py::reinterpret_borrow<py::tuple>(index))
    if (!PyLong_Check(item.ptr())) return false;
  return true;
}

// One element: the listed indices, then 0 along every further dimension.
Selection element(Tensor const& t, py::handle index) {
  std::vector<long> indices;
  if (PyLong_Check(index.ptr())) {
    indices.push_back(py::cast<long>(index));
  } else {
    for (py::handle item : py::reinterpret_borrow<py::tuple>(index))
      indices.push_back(py::cast<long>(item));
  }
  if (indices.size() > t.dim()) index_out_of_range();
  Selection sel = Selection::whole(t);
  for (long k : indices) sel.pick(0, position(k, sel.shape[0]));
  sel.shape.clear();
  sel.strides.clear();
  return sel;
}

}  // namespace

Tensor tensor_getitem(Tensor const& t, py::object index) {
  const Indexed indexed = select(t, index);
  return indexed.applied ? gather(t, indexed.sel, t.dtype()) : t;
}

// An int or a tuple of ints writes one element and takes only a number; any
// other index writes every selected element of t itself, from a number or
// from a tensor with one element per selected element.
void tensor_setitem(Tensor& t, py::object index, py::object value) {
  const bool element_form = is_element_index(index);
  const Selection sel = element_form ? element(t, index) : select(t, index).sel;
  // Not even the element at index zero exists to be written.
  if (t.numel() == 0) index_out_of_range();
  if (!element_form && py::isinstance<Tensor>(value)) {
    assign_selected(t, sel, value.cast<Tensor const&>());
  } else {
    fill_selected(t, sel, py::cast<double>(value));
  }
}
