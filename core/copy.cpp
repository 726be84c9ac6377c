#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

#include "core/element.h"
#include "core/parallel.h"
#include "core/stream.h"
#include "core/strided.h"
#include "core/tensor.h"

bool Tensor::is_contiguous() const { return is_row_major(shape(), stride()); }

namespace {

// A square tile of N = 16 / sizeof(T) elements a side, transposed in vector
// registers: N loads of N neighbouring source elements, log2 N rounds of
// interleaving, N stores of N neighbouring result elements. Only bits move,
// so the one template serves every element type.
template <class T>
struct Tile {
  static constexpr unsigned long N = 16 / sizeof(T);
  typedef T Vec __attribute__((vector_size(16)));

  // lo = a0 b0 a1 b1 ..., hi the same from the second halves.
  template <size_t... I>
  static void interleave(Vec const& a, Vec const& b, Vec& lo, Vec& hi, std::index_sequence<I...>) {
    lo = __builtin_shufflevector(a, b, (I % 2 ? N + I / 2 : I / 2)...);
    hi = __builtin_shufflevector(a, b, (I % 2 ? N + N / 2 + I / 2 : N / 2 + I / 2)...);
  }

  // Loads v[j] = src[j * step], ..., src[j * step + N - 1], then transposes
  // so that element j of v[i] is src[j * step + i]. Each round interleaves
  // vector k with vector k + N / 2, which turns the bits of (vector, element)
  // as one number left by one place; after log2 N rounds the two indices
  // have changed places.
  static void load_transposed(const T* src, unsigned long step, Vec (&v)[N]) {
    for (unsigned long j = 0; j < N; ++j) std::memcpy(&v[j], src + j * step, sizeof(Vec));
    for (unsigned long round = 1; round < N; round *= 2) {
      Vec t[N];
      for (unsigned long k = 0; k < N / 2; ++k)
        interleave(v[k], v[k + N / 2], t[2 * k], t[2 * k + 1], std::make_index_sequence<N>{});
      std::copy(t, t + N, v);
    }
  }
};

// A transposed copy writes its result by blocks of one cache line across and
// one tile down; a unit of work is a strip one line wide and at most a page
// of source elements long, so that each of its source rows is read in order.
constexpr unsigned long kLineBytes = 64;
constexpr unsigned long kPageBytes = 4096;

// Transposed copies of up to this many bytes stay on the calling thread.
// Within the cache one core copies 10 to 20 bytes a nanosecond this way, and
// a parallel region costs some 9 us on this 8-core machine: measured
// break-evens lie near 2^16 float32 and 2^15 float64 elements, and above
// 2^17 bool ones.
constexpr int64_t kTransposeGrainBytes = 1 << 18;

// Loads W tiles side by side, at result rows [r, r + N) and columns
// [c, c + W N) of one matrix: v[w][i] holds the N elements of result row
// r + i in columns c + w N, ..., read from src[row + column * step].
template <unsigned long W, class T>
void load_tiles(const T* src, unsigned long step, unsigned long r, unsigned long c,
                typename Tile<T>::Vec (&v)[W][Tile<T>::N]) {
  for (unsigned long w = 0; w < W; ++w)
    Tile<T>::load_transposed(src + r + (c + w * Tile<T>::N) * step, step, v[w]);
}

// Writes a piece of a result row one line wide past the cache, when the row
// does not start on a line boundary: its last `lag` elements begin a line
// that the row's next piece completes. The piece stands at scratch + lag, in
// the row's two lines of scratch, whose first `lag` elements are those left
// waiting by the previous piece. The partial lines at either end of a run of
// pieces go through the cache: `fresh` when nothing waits, `last` when the
// next piece will not take what this one leaves.
template <class T>
void stream_offset_piece(T* to, unsigned long lag, T* scratch, bool fresh, bool last) {
  constexpr unsigned long line = kLineBytes / sizeof(T);
  if (fresh) {
    std::memcpy(to, scratch + lag, (line - lag) * sizeof(T));
  } else {
    typename Tile<T>::Vec v;
    for (unsigned long k = 0; k < line; k += Tile<T>::N) {
      std::memcpy(&v, scratch + k, sizeof(v));
      store_streaming(to - lag + k, v);
    }
  }
  if (last)
    std::memcpy(to + line - lag, scratch + line, lag * sizeof(T));
  else
    std::memcpy(scratch, scratch + line, kLineBytes);
}

// Copies result rows [r0, r1) and columns [c0, c1) of one matrix, c1 - c0 at
// most one line: dst[r * cols + c] = src[r + c * step]. Whole tiles go
// through registers; with Stream, pieces a whole line wide go past the cache
// (carried: two lines of scratch per row from r0 on, for rows off line
// boundaries). The rest goes element by element.
template <bool Stream, bool Carry, class T>
void copy_transposed_strip(const T* src, unsigned long step, T* dst, unsigned long cols,
                           unsigned long r0, unsigned long r1, unsigned long c0, unsigned long c1,
                           T* carried, bool fresh, bool last) {
  using Vec = typename Tile<T>::Vec;
  constexpr unsigned long N = Tile<T>::N, line = kLineBytes / sizeof(T);
  const unsigned long tiles = (c1 - c0) / N, rows_in_tiles = r0 + (r1 - r0) / N * N;
  for (unsigned long r = r0; r < rows_in_tiles; r += N) {
    if (tiles * N == line) {
      Vec v[line / N][N];
      load_tiles(src, step, r, c0, v);
      for (unsigned long i = 0; i < N; ++i) {
        T* to = dst + (r + i) * cols + c0;
        const unsigned long lag =
            Carry ? reinterpret_cast<uintptr_t>(to) % kLineBytes / sizeof(T) : 0;
        if (!Stream) {
          for (unsigned long w = 0; w < line / N; ++w)
            std::memcpy(to + w * N, &v[w][i], sizeof(Vec));
        } else if (lag == 0) {
          for (unsigned long w = 0; w < line / N; ++w) store_streaming(to + w * N, v[w][i]);
        } else {
          T* scratch = carried + (r + i - r0) * 2 * line;
          for (unsigned long w = 0; w < line / N; ++w)
            std::memcpy(scratch + lag + w * N, &v[w][i], sizeof(Vec));
          stream_offset_piece(to, lag, scratch, fresh, last);
        }
      }
    } else {
      for (unsigned long c = c0; c < c0 + tiles * N; c += N) {
        Vec v[1][N];
        load_tiles(src, step, r, c, v);
        for (unsigned long i = 0; i < N; ++i)
          std::memcpy(dst + (r + i) * cols + c, &v[0][i], sizeof(Vec));
      }
    }
  }
  auto by_element = [&](unsigned long ra, unsigned long rb, unsigned long ca) {
    for (unsigned long c = ca; c < c1; ++c)
      for (unsigned long r = ra; r < rb; ++r) dst[r * cols + c] = src[r + c * step];
  };
  by_element(r0, rows_in_tiles, c0 + tiles * N);
  by_element(rows_in_tiles, r1, c0);
}

// A layout whose last two dimensions walk the source column by column (the
// next-to-last one has step 1): a transposed matrix, or a stack of them. Read
// run by run, every element would come from another cache line; the copy
// goes by units of one line of result columns (a strip) and a block of at
// most a page of result rows instead, each reading its source rows in order.
// A large result is streamed past the cache, line by line: when its rows
// start on line boundaries, a thread takes the blocks of a strip from top to
// bottom, so that the strip's source rows are read in one run each.
// Otherwise a thread takes the strips of a block from left to right: a
// streamed row carries its unfinished line to the next strip, and threads
// that share a smaller copy get blocks of rows of their own, since two
// threads writing into one line slow each other down.
template <class T>
bool copy_transposed(Layout const& l, const T* in, T* out) {
  const size_t nd = l.shape.size();
  if (nd < 2 || l.strides[nd - 2] != 1 || l.strides[nd - 1] == 1) return false;
  const unsigned long rows = l.shape[nd - 2], cols = l.shape[nd - 1], step = l.strides[nd - 1];
  // Narrower matrices are copied by runs: too few elements share a line.
  if (rows < 4 || cols < 4) return false;
  unsigned long outer = 1;
  for (size_t d = 0; d + 2 < nd; ++d) outer *= l.shape[d];
  constexpr unsigned long N = Tile<T>::N, line = kLineBytes / sizeof(T);
  constexpr unsigned long page = kPageBytes / sizeof(T);
  const unsigned long strips = (cols + line - 1) / line, whole_strips = cols / line;
  const unsigned long bytes = outer * rows * cols * sizeof(T);
  const bool stream = bytes >= kStreamBytes;
  const bool carry =
      stream && (cols % line != 0 || reinterpret_cast<uintptr_t>(out) % kLineBytes != 0);
  const bool across = !stream || carry;
  unsigned long block = page;
  if (!stream && bytes > kTransposeGrainBytes) {
    const unsigned long per_matrix = (parallel_threads() + outer - 1) / outer;
    block = std::min(page, std::max(N, ((rows + per_matrix - 1) / per_matrix + N - 1) / N * N));
  }
  const unsigned long blocks = (rows + block - 1) / block;
  // Left uninitialised: only elements that a piece put there are written out.
  const auto copy_strip = carry    ? copy_transposed_strip<true, true, T>
                          : stream ? copy_transposed_strip<true, false, T>
                                   : copy_transposed_strip<false, false, T>;
  const std::unique_ptr<T[]> scratch(
      carry ? new T[static_cast<size_t>(parallel_threads()) * page * 2 * line] : nullptr);
  const int64_t unit =
      static_cast<int64_t>(std::min(cols, line) * std::min(rows, block) * sizeof(T));
  parallel_slices(
      static_cast<int64_t>(outer * blocks * strips),
      [&](int slice, int64_t begin, int64_t end) {
        T* carried = carry ? scratch.get() + static_cast<size_t>(slice) * page * 2 * line : nullptr;
        for (unsigned long u = begin; u < static_cast<unsigned long>(end); ++u) {
          const unsigned long o = u / strips / blocks;
          const unsigned long s = across ? u % strips : u / blocks % strips;
          const unsigned long r0 = (across ? u / strips % blocks : u % blocks) * block;
          const unsigned long c0 = s * line;
          unsigned long base = 0, rem = o;
          for (size_t d = nd - 2; d-- > 0;) {
            base += rem % l.shape[d] * l.strides[d];
            rem /= l.shape[d];
          }
          const bool fresh = u == static_cast<unsigned long>(begin) || s == 0;
          const bool last = u + 1 == static_cast<unsigned long>(end) || s + 1 == whole_strips;
          const unsigned long r1 = std::min(rows, r0 + block), c1 = std::min(cols, c0 + line);
          copy_strip(in + base, step, out + o * rows * cols, cols, r0, r1, c0, c1, carried, fresh,
                     last);
        }
        if (stream) finish_streaming();
      },
      std::max<int64_t>(1, kTransposeGrainBytes / unit));
  return true;
}

}  // namespace

namespace tesmo_internal {

template <class T>
void copy_non_contiguous(Tensor const& src, T* out) {
  const unsigned long n = src.numel();
  if (n == 0) return;
  const Layout layout = coalesce(src.shape(), src.stride());
  const T* in = static_cast<const T*>(src.data());
  if (copy_transposed(layout, in, out)) return;
  parallel_for(
      static_cast<int64_t>(n),
      [&](int64_t begin, int64_t end) {
        for_each_run(layout, begin, end,
                     [&](unsigned long i, unsigned long pos, unsigned long count, unsigned long step) {
                       if (step == 1) {
                         std::memcpy(out + i, in + pos, count * sizeof(T));
                       } else {
                         for (unsigned long k = 0; k < count; ++k) out[i + k] = in[pos + k * step];
                       }
                     });
      });
}

template void copy_non_contiguous<float>(Tensor const&, float*);
template void copy_non_contiguous<double>(Tensor const&, double*);
template void copy_non_contiguous<int32_t>(Tensor const&, int32_t*);
template void copy_non_contiguous<int64_t>(Tensor const&, int64_t*);
template void copy_non_contiguous<bool_byte>(Tensor const&, bool_byte*);

}  // namespace tesmo_internal

namespace {

// A row-major copy of t with its own storage.
Tensor row_major_copy(Tensor const& t) {
  Tensor out = empty(t.shape(), t.dtype());
  if (out.numel() == 0 || !out.data()) return out;
  if (t.is_contiguous()) {
    std::memcpy(out.data(), t.data(), out.numel() * out.element_size());
  } else {
    dispatch(t.dtype(), [&](auto tag) {
      using T = typename decltype(tag)::type;
      tesmo_internal::copy_non_contiguous<T>(t, static_cast<T*>(out.data()));
    });
  }
  return out;
}

}  // namespace

Tensor Tensor::contiguous() const { return is_contiguous() ? *this : row_major_copy(*this); }

Tensor Tensor::clone() const {
  Tensor out = row_major_copy(*this);
  return device().type == DeviceType::CPU ? out : out.to(device());
}

double Tensor::item_double() const {
  if (numel() != 1) throw std::runtime_error("item() can only be called for 1-element tensors");
  double value = 0.0;
  dispatch(dtype(), [&](auto tag) {
    using T = typename decltype(tag)::type;
    value = to_double(*static_cast<const T*>(data()));
  });
  return value;
}

Tensor Tensor::to(Device const& device) const {
  if (device.type != this->device().type && device.type == DeviceType::CUDA)
    throw std::runtime_error("CUDA is not enabled in this build.");
  return *this;
}
