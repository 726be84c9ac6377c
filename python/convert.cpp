#include <new>
#include <stdexcept>

#include "core/element.h"
#include "python/bindings.h"
#include "python/sequence.h"

namespace {

struct NestedData {
  Shape shape;
  std::vector<double> values;
  bool leaf_seen = false;
};

[[noreturn]] void nested_shape_mismatch() {
  throw std::runtime_error("ValueError: Hesko shape mismatch in nested lists");
}

double leaf_value(py::handle leaf) {
  if (PyFloat_CheckExact(leaf.ptr())) return PyFloat_AS_DOUBLE(leaf.ptr());
  if (PyLong_CheckExact(leaf.ptr())) {
    double v = PyLong_AsDouble(leaf.ptr());
    if (v != -1.0 || !PyErr_Occurred()) return v;
    PyErr_Clear();
  }
  return py::cast<double>(leaf);
}

// Collects the shape and the leaves of nested data, depth first; every
// sequence at one depth must have the length of the first one met there.
// The walk keeps its own stack, so deep data never deepens the C stack, and
// each level counts against Python's recursion limit, so deep or
// self-containing data raises RecursionError.
class NestedWalk {
 public:
  explicit NestedWalk(NestedData& data) : data_(data) {}
  ~NestedWalk() {
    for (size_t i = 0; i < open_.size(); ++i) Py_LeaveRecursiveCall();
  }

  void run(py::handle root) {
    visit(root);
    while (!open_.empty()) {
      Level& level = open_.back();
      if (level.next == level.length) {
        open_.pop_back();
        Py_LeaveRecursiveCall();
        continue;
      }
      visit(sequence_item(level.seq, level.next++));
    }
  }

 private:
  struct Level {
    py::object seq;
    Py_ssize_t length;
    Py_ssize_t next;
  };

  void visit(py::handle node) {
    const size_t depth = open_.size();
    if (!is_sequence(node)) {
      if (depth != data_.shape.size()) nested_shape_mismatch();
      data_.leaf_seen = true;
      data_.values.push_back(leaf_value(node));
      return;
    }
    const Py_ssize_t n = sequence_length(node);
    if (depth == data_.shape.size()) {
      if (data_.leaf_seen) nested_shape_mismatch();
      data_.shape.push_back(static_cast<unsigned long>(n));
      // The leaves the data claims are counted before they are walked, so
      // range(2**62) is refused at once instead of after memory runs out.
      check_fits_in_memory(static_cast<double>(allocatable_numel(data_.shape)), sizeof(double));
    } else if (static_cast<unsigned long>(n) != data_.shape[depth]) {
      nested_shape_mismatch();
    }
    open_.push_back({py::reinterpret_borrow<py::object>(node), n, 0});
    if (Py_EnterRecursiveCall(" while reading nested data")) {
      open_.pop_back();
      throw py::error_already_set();
    }
  }

  NestedData& data_;
  std::vector<Level> open_;
};

}  // namespace

Tensor make_tensor(py::object data, py::object dtype) {
  NestedData nested;
  NestedWalk(nested).run(data);
  const DType type = dtype.is_none() ? DType::Float32 : py::cast<DType>(dtype);
  Tensor t = empty(nested.shape, type);
  dispatch(type, [&](auto tag) {
    using T = typename decltype(tag)::type;
    T* out = static_cast<T*>(t.data());
    for (size_t i = 0; i < nested.values.size(); ++i) out[i] = to_element<T>(nested.values[i]);
  });
  return t;
}

py::object tensor_item(Tensor const& t) {
  const double v = t.item_double();
  if (t.dtype() == DType::Bool) return py::bool_(v != 0.0);
  if (t.dtype() == DType::Int32 || t.dtype() == DType::Int64)
    return py::reinterpret_steal<py::object>(PyLong_FromDouble(v));
  return py::float_(v);
}

// Nested lists of floats, built level by level from the innermost lists out,
// so the number of dimensions never deepens the C stack.
py::object tensor_tolist(Tensor const& t) {
  const ContiguousRef c(t);
  if (c->dim() == 0) return py::float_(c->item_double());
  const Shape& shape = c->shape();
  // lists_before[d]: how many lists the dimensions before d make. Lists and
  // floats that could never be held (the rows of a tensor without elements
  // may number beyond 2^64) are refused before the first one is made.
  std::vector<unsigned long> lists_before(shape.size() + 1, 1);
  double objects = 0.0;
  for (size_t d = 0; d < shape.size(); ++d) {
    if (__builtin_mul_overflow(lists_before[d], shape[d], &lists_before[d + 1])) throw std::bad_alloc();
    objects += static_cast<double>(lists_before[d + 1]);
  }
  constexpr double kBytesPerObject = 32.0;  // a float or an empty list, and its slot in a list
  check_fits_in_memory(objects, kBytesPerObject);

  const unsigned long width = shape.back();
  std::vector<py::object> level(lists_before[shape.size() - 1]);
  auto fill_rows = [&](auto value_at) {
    for (unsigned long j = 0; j < level.size(); ++j) {
      py::list row(width);
      for (unsigned long k = 0; k < width; ++k) {
        PyObject* item = PyFloat_FromDouble(value_at(j * width + k));
        if (!item) throw py::error_already_set();
        PyList_SET_ITEM(row.ptr(), static_cast<Py_ssize_t>(k), item);
      }
      level[j] = std::move(row);
    }
  };
  const bool known = dispatch(c->dtype(), [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* p = static_cast<const T*>(c->data());
    fill_rows([p](unsigned long i) { return to_double(p[i]); });
  });
  if (!known) fill_rows([](unsigned long) { return 0.0; });

  for (size_t d = shape.size() - 1; d-- > 0;) {
    std::vector<py::object> outer(lists_before[d]);
    for (unsigned long j = 0; j < outer.size(); ++j) {
      py::list row(shape[d]);
      for (unsigned long k = 0; k < shape[d]; ++k)
        PyList_SET_ITEM(row.ptr(), static_cast<Py_ssize_t>(k), level[j * shape[d] + k].release().ptr());
      outer[j] = std::move(row);
    }
    level = std::move(outer);
  }
  return level[0];
}
