#pragma once

#include <pybind11/pybind11.h>

#include <vector>

#include "core/storage.h"

namespace py = pybind11;

// Python's sequence protocol, with str never counting as a sequence.
inline bool is_sequence(py::handle obj) {
  return PySequence_Check(obj.ptr()) && !PyUnicode_Check(obj.ptr());
}

// The length of a sequence; a failure raises the pending Python error.
inline Py_ssize_t sequence_length(py::handle seq) {
  Py_ssize_t n = PySequence_Size(seq.ptr());
  if (n < 0) throw py::error_already_set();
  return n;
}

// Item i of a sequence; a failure raises the pending Python error.
inline py::object sequence_item(py::handle seq, Py_ssize_t i) {
  PyObject* item = PySequence_GetItem(seq.ptr(), i);
  if (!item) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(item);
}

// Every item of a sequence converted to T, in order. A length that could
// never be held (range(2**62) as a shape) is refused before the first item.
template <class T>
std::vector<T> sequence_values(py::handle seq) {
  const Py_ssize_t n = sequence_length(seq);
  check_fits_in_memory(static_cast<double>(n), sizeof(T));
  std::vector<T> out;
  for (Py_ssize_t i = 0; i < n; ++i) out.push_back(py::cast<T>(sequence_item(seq, i)));
  return out;
}

// Every item of a tuple converted to T, in order.
template <class T>
std::vector<T> tuple_values(py::tuple const& items) {
  std::vector<T> out;
  for (py::handle item : items) out.push_back(py::cast<T>(item));
  return out;
}
