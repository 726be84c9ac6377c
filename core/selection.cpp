/*
 * Copies elements between tensors and strided selections: gather reads selected elements into
 * fresh contiguous tensors, scatter and fill_selected write into a destination's selected
 * elements, and assign_selected joins the two. Every walk goes through for_each_selected, whose
 * callbacks use memcpy or fill_n when a run has step 1 and an element loop otherwise. Results are
 * made before any walk starts, so the parallel slices only read and write.
 */
#include "core/selection.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "core/element.h"
#include "core/factories.h"

namespace {

// Writes the selected elements of src into outs[0 .. n), fresh tensors of one
// element type.
void gather_into(Tensor const& src, Selection const* parts, Tensor* outs, size_t n) {
  dispatch(src.dtype(), [&](auto from) {
    using S = typename decltype(from)::type;
    dispatch(outs[0].dtype(), [&](auto to) {
      using D = typename decltype(to)::type;
      const S* in = static_cast<const S*>(src.data());
      for_each_selected(parts, n, [&](size_t j, unsigned long i, unsigned long pos,
                                      unsigned long count, unsigned long step) {
        D* o = static_cast<D*>(outs[j].data()) + i;
        if constexpr (std::is_same_v<S, D>) {
          if (step == 1) {
            // A run of step 1 of the same type is count neighbouring elements, so one byte copy
            // matches the element loop.
            std::memcpy(o, in + pos, count * sizeof(D));
            return;
          }
        }
        for (unsigned long k = 0; k < count; ++k) o[k] = element_cast<D>(in[pos + k * step]);
      });
    });
  });
}

// A result for the elements of sel: written over by gather_into, except that
// a source of a code outside 0..4 has no elements to read, which read as 0.0.
Tensor gather_target(Tensor const& src, Selection const& sel, DType dtype) {
  return dtype_size(src.dtype()) != 0 ? empty(sel.shape, dtype) : zeros(sel.shape, dtype);
}

}  // namespace

std::vector<Tensor> gather(Tensor const& src, std::vector<Selection> const& parts, DType dtype) {
  std::vector<Tensor> outs;
  outs.reserve(parts.size());
  for (Selection const& sel : parts) outs.push_back(gather_target(src, sel, dtype));
  // gather_into reads outs[0] for the result type, so an empty list must not reach it.
  if (!parts.empty()) gather_into(src, parts.data(), outs.data(), parts.size());
  return outs;
}

Tensor gather(Tensor const& src, Selection const& sel, DType dtype) {
  Tensor out = gather_target(src, sel, dtype);
  gather_into(src, &sel, &out, 1);
  return out;
}

Tensor contiguous_as(Tensor const& t, DType dtype) {
  return t.dtype() == dtype && t.is_contiguous() ? t : gather(t, Selection::whole(t), dtype);
}

void scatter(Tensor const& dst, std::vector<Selection> const& parts,
             std::vector<Tensor> const& values) {
  dispatch(dst.dtype(), [&](auto tag) {
    using T = typename decltype(tag)::type;
    T* out = static_cast<T*>(dst.data());
    // values[j] is indexed by part number and read from element i on, so each must be contiguous
    // and hold one element per selected element.
    for_each_selected(parts.data(), parts.size(), [&](size_t j, unsigned long i, unsigned long pos,
                                                      unsigned long count, unsigned long step) {
      const T* in = static_cast<const T*>(values[j].data()) + i;
      if (step == 1) {
        std::memcpy(out + pos, in, count * sizeof(T));
      } else {
        for (unsigned long k = 0; k < count; ++k) out[pos + k * step] = in[k];
      }
    });
  });
}

void fill_selected(Tensor const& dst, Selection const& sel, double value) {
  dispatch(dst.dtype(), [&](auto tag) {
    using T = typename decltype(tag)::type;
    T* out = static_cast<T*>(dst.data());
    // Converted once, before the walk, so every selected element gets the same stored value.
    const T v = to_element<T>(value);
    for_each_selected(&sel, 1, [&](size_t, unsigned long, unsigned long pos, unsigned long count,
                                   unsigned long step) {
      if (step == 1) {
        std::fill_n(out + pos, count, v);
      } else {
        for (unsigned long k = 0; k < count; ++k) out[pos + k * step] = v;
      }
    });
  });
}

void assign_selected(Tensor const& dst, Selection const& sel, Tensor const& values) {
  unsigned long n;
  // A selection whose count overflows 64 bits matches no tensor, so it is reported as a mismatch
  // too.
  if (!checked_product(sel.shape, n) || n != values.numel())
    throw std::runtime_error("Shape mismatch");
  // With shared storage, contiguous_as could return values itself, and scatter would then read
  // elements it has already overwritten; a full gather always copies first.
  const bool shared = values.storage() == dst.storage();
  scatter(dst, {sel},
          {shared ? gather(values, Selection::whole(values), dst.dtype())
                  : contiguous_as(values, dst.dtype())});
}
