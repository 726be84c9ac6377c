#include "core/print.h"

#include <iomanip>
#include <string>
#include <type_traits>

namespace {

const std::string& prefix() {
  static const std::string text = "tensor(";
  return text;
}

template <class T>
void write_element(std::ostream& os, T value) {
  if constexpr (std::is_floating_point_v<T>) {
    os << std::fixed << std::setprecision(4) << static_cast<double>(value);
  } else if constexpr (std::is_same_v<T, bool_byte>) {
    os << (value != 0);
  } else {
    os << value;
  }
}

// Nested rows without recursion, so any number of dimensions prints without
// growing the C stack. Continuation lines line up under the first bracket.
template <class T>
void print_elements(std::ostream& os, const T* p, Shape const& shape, Shape const& strides,
                    size_t indent) {
  const size_t ndim = shape.size();
  if (ndim == 0) {
    write_element(os, p[0]);
    return;
  }
  // Every row prints its brackets even without elements, so a tensor of
  // 2^63 empty rows has a text that could never be held.
  double rows = 1.0;
  for (size_t d = 0; d + 1 < ndim && shape[d] != 0; ++d) rows *= static_cast<double>(shape[d]);
  check_fits_in_memory(rows, 2.0);
  std::vector<unsigned long> idx(ndim, 0), base(ndim + 1, 0);
  size_t d = 0;
  os << '[';
  for (;;) {
    // Print the sub-tensor at dimension d, whose first element is base[d].
    if (shape[d] != 0 && d + 1 < ndim) {
      idx[d] = 0;
      base[d + 1] = base[d];
      ++d;
      os << '[';
      continue;
    }
    if (shape[d] != 0) {
      for (unsigned long i = 0; i < shape[d]; ++i) {
        if (i) os << ", ";
        write_element(os, p[base[d] + i * strides[d]]);
      }
    }
    os << ']';
    // Close finished dimensions and step to the next sibling.
    for (;;) {
      if (d == 0) return;
      --d;
      if (++idx[d] < shape[d]) break;
      os << ']';
    }
    os << ',';
    if (ndim - d > 2) os << '\n';
    os << '\n' << std::string(d + 1 + indent, ' ');
    base[d + 1] = base[d] + idx[d] * strides[d];
    ++d;
    os << '[';
  }
}

}  // namespace

std::ostream& operator<<(std::ostream& os, Tensor const& t) {
  os << prefix();
  dispatch(t.dtype(), [&](auto tag) {
    using T = typename decltype(tag)::type;
    print_elements(os, static_cast<const T*>(t.data()), t.shape(), t.stride(), prefix().size());
  });
  return os << ')';
}
