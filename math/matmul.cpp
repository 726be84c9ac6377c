#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "core/factories.h"
#include "core/parallel.h"
#include "math/convert.h"
#include "math/gemm.h"

namespace {

using tesmo_internal::GemmRegs;
using tesmo_internal::GemmTile;

// k is taken in blocks of kDepth; a tile of C is at most kTileRows x kTileCols,
// so that its packed blocks of A and B stay in a core's own cache.
constexpr int kDepth = 256;
constexpr int64_t kTileRows = 120;
constexpr int64_t kTileCols = 128;

// A product below this many multiply-adds runs on the calling thread.
constexpr int64_t kGemmGrain = int64_t{1} << 18;

// One loop compiled for three instruction sets, picked at run time. None of
// the targets adds fused multiply-add to the build's -ffp-contract=off, so
// every product and every sum is rounded on its own in each of them.
using Avx512Regs = GemmRegs<64, 12, 2>;
using Avx2Regs = GemmRegs<32, 6, 2>;
using BaseRegs = GemmRegs<16, 4, 2>;

template <class T>
using TileFn = void (*)(GemmTile<T> const&, T*, T*);

template <class T>
__attribute__((target("avx512f"))) void tile_avx512(GemmTile<T> const& g, T* a_buf, T* b_buf) {
  tesmo_internal::gemm_tile<T, Avx512Regs, kDepth>(g, a_buf, b_buf);
}

template <class T>
__attribute__((target("avx2"))) void tile_avx2(GemmTile<T> const& g, T* a_buf, T* b_buf) {
  tesmo_internal::gemm_tile<T, Avx2Regs, kDepth>(g, a_buf, b_buf);
}

template <class T>
void tile_base(GemmTile<T> const& g, T* a_buf, T* b_buf) {
  tesmo_internal::gemm_tile<T, BaseRegs, kDepth>(g, a_buf, b_buf);
}

// The register tile and its compiled loop for the instruction set of this
// processor, chosen once.
template <class T>
struct GemmKernel {
  int64_t rows, cols;
  TileFn<T> tile;
};

template <class T>
GemmKernel<T> const& gemm_kernel() {
  static const GemmKernel<T> kernel =
      __builtin_cpu_supports("avx512f")
          ? GemmKernel<T>{Avx512Regs::kRows, Avx512Regs::cols<T>(), &tile_avx512<T>}
      : __builtin_cpu_supports("avx2")
          ? GemmKernel<T>{Avx2Regs::kRows, Avx2Regs::cols<T>(), &tile_avx2<T>}
          : GemmKernel<T>{BaseRegs::kRows, BaseRegs::cols<T>(), &tile_base<T>};
  return kernel;
}

int64_t round_up(int64_t x, int64_t step) { return (x + step - 1) / step * step; }

// c (m x n, holding zeros) += a (m x k) x b (k x n), all row-major. Tiles of c
// are spread over the threads; each is computed whole by one thread.
template <class T>
void gemm(const T* a, const T* b, T* c, int64_t m, int64_t k, int64_t n) {
  if (m == 0 || k == 0 || n == 0) return;
  GemmKernel<T> const& kernel = gemm_kernel<T>();
  const int64_t mr = kernel.rows, nr = kernel.cols;
  const bool serial = m * k <= kGemmGrain / n;  // m * k * n could overflow
  // Enough tiles for every thread to take several, so that the last ones to
  // finish are short; rows in whole register tiles.
  const int64_t tiles_wanted = 4 * (serial ? 1 : parallel_threads());
  const int64_t tile_cols = std::min(round_up(n, nr), kTileCols);
  const int64_t col_tiles = (n + tile_cols - 1) / tile_cols;
  const int64_t row_tiles_wanted = (tiles_wanted + col_tiles - 1) / col_tiles;
  const int64_t tile_rows = std::min(kTileRows, round_up((m + row_tiles_wanted - 1) / row_tiles_wanted, mr));
  const int64_t row_tiles = (m + tile_rows - 1) / tile_rows;
  // Per thread, room for one tile's packed blocks of A and of B.
  const int64_t depth = std::min<int64_t>(k, kDepth);
  const int64_t a_room = round_up(tile_rows, mr) * depth, room = a_room + round_up(tile_cols, nr) * depth;
  const std::unique_ptr<T[]> scratch(new T[room * (serial ? 1 : parallel_threads())]);
  parallel_tasks(
      row_tiles * col_tiles,
      [&](int thread, int64_t t) {
        const int64_t i0 = t / col_tiles * tile_rows, j0 = t % col_tiles * tile_cols;
        const GemmTile<T> tile{a + i0 * k, k, b + j0, n, c + i0 * n + j0, n, k,
                               std::min(tile_rows, m - i0), std::min(tile_cols, n - j0)};
        T* own = scratch.get() + thread * room;
        kernel.tile(tile, own, own + a_room);
      },
      serial ? row_tiles * col_tiles : 1);
}

// Elements of a contiguous tensor read as doubles (0.0 for a code outside 0..4).
std::vector<double> load_all_as_double(Tensor const& t) {
  std::vector<double> out(t.numel());
  dispatch(t.dtype(), [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* p = static_cast<const T*>(t.data());
    for (size_t i = 0; i < out.size(); ++i) out[i] = to_double(p[i]);
  });
  return out;
}

// Operands of different types: each partial sum is computed in double and
// stored into c by c's type before the next product is added.
template <class R>
void mixed_matmul(const double* a, const double* b, R* c, int64_t m, int64_t k, int64_t n) {
  if (k == 0 || n == 0) return;
  parallel_for(
      m,
      [&](int64_t i0, int64_t i1) {
        for (int64_t i = i0; i < i1; ++i) {
          R* row = c + i * n;
          for (int64_t p = 0; p < k; ++p) {
            const double x = a[i * k + p];
            const double* brow = b + p * n;
            for (int64_t j = 0; j < n; ++j) row[j] = to_element<R>(brow[j] * x + to_double(row[j]));
          }
        }
      },
      std::max<int64_t>(1, kParallelGrain / (k * n)));
}

}  // namespace

Tensor Tensor::matmul(Tensor const& other) const {
  if (dim() != 2 || other.dim() != 2) throw std::runtime_error("matmul expects 2D tensors");
  if (size(1) != other.size(0)) throw std::runtime_error("Matrix inner dimensions must match");
  const int64_t m = size(0), k = size(1), n = other.size(1);
  const DType result_type = promote_types(dtype(), other.dtype());
  if (device().type == DeviceType::CUDA) throw std::runtime_error("CUDA is not enabled in this build.");
  Tensor c = zeros({size(0), other.size(1)}, result_type);
  const Tensor a = contiguous(), b = other.contiguous();
  bool typed = false;
  if (a.dtype() == b.dtype())
    dispatch(a.dtype(), [&](auto tag) {
      using T = typename decltype(tag)::type;
      if constexpr (std::is_floating_point_v<T>) {
        gemm(static_cast<const T*>(a.data()), static_cast<const T*>(b.data()),
             static_cast<T*>(c.data()), m, k, n);
        typed = true;
      }
    });
  if (typed) return c;
  const std::vector<double> ad = load_all_as_double(a), bd = load_all_as_double(b);
  if (result_type == DType::Float64) {
    // Partial sums stored as float64 are the plain double product.
    gemm(ad.data(), bd.data(), static_cast<double*>(c.data()), m, k, n);
    return c;
  }
  dispatch(result_type, [&](auto tag) {
    using R = typename decltype(tag)::type;
    mixed_matmul(ad.data(), bd.data(), static_cast<R*>(c.data()), m, k, n);
  });
  return c;
}
