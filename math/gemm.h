#pragma once

// Blocked matrix product C += A x B on row-major buffers. Every element of C
// receives its K products in increasing k, each product and each addition
// rounded on its own in the element type (the build never contracts them into
// fused multiply-adds), so the result has the bits of the plain i-k-j loop.
// Blocking only decides which elements are in registers and caches at a time.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "math/fold.h"

namespace tesmo_internal {

// A register tile of kRows rows of C by kVecs vectors of kVecBytes bytes.
template <int VecBytes, int Rows, int Vecs>
struct GemmRegs {
  static constexpr int kVecBytes = VecBytes, kRows = Rows, kVecs = Vecs;
  template <class T>
  static constexpr int cols() {
    return Vecs * VecBytes / static_cast<int>(sizeof(T));
  }
};

// One tile of C: rows x cols elements at c, the product of the same rows of A
// and the same columns of B, over all k.
template <class T>
struct GemmTile {
  const T* a;
  int64_t lda;
  const T* b;
  int64_t ldb;
  T* c;
  int64_t ldc;
  int64_t k, rows, cols;
};

// Panel of rows [0, rows) of a (leading dimension lda), columns [0, kc), stored
// k-major as out[k * mr + r]; rows past `rows` are zeros.
template <class T>
inline void pack_a_panel(const T* a, int64_t lda, int64_t rows, int64_t kc, int mr, T* out) {
  for (int64_t k = 0; k < kc; ++k) {
    for (int64_t r = 0; r < rows; ++r) out[k * mr + r] = a[r * lda + k];
    for (int64_t r = rows; r < mr; ++r) out[k * mr + r] = T(0);
  }
}

// Panel of rows [0, kc) of b, columns [0, cols), stored as out[k * nr + j];
// columns past `cols` are zeros.
template <class T>
inline void pack_b_panel(const T* b, int64_t ldb, int64_t kc, int64_t cols, int nr, T* out) {
  for (int64_t k = 0; k < kc; ++k) {
    std::memcpy(out + k * nr, b + k * ldb, cols * sizeof(T));
    std::fill(out + k * nr + cols, out + (k + 1) * nr, T(0));
  }
}

// C tile (rows x cols, at most the full tile) += packed A panel x packed B
// panel over kc steps of k, in increasing k.
template <class T, class Regs>
__attribute__((always_inline)) inline void gemm_micro(int64_t kc, const T* __restrict a,
                                                      const T* __restrict b, T* c, int64_t ldc,
                                                      int64_t rows, int64_t cols) {
  using V = typename VecOf<T, Regs::kVecBytes>::type;
  constexpr int MR = Regs::kRows, NV = Regs::kVecs;
  constexpr int L = Regs::kVecBytes / static_cast<int>(sizeof(T));
  constexpr int NR = NV * L;
  const bool full = rows == MR && cols == NR;
  T edge[MR * NR];
  T* dst = c;
  int64_t ld = ldc;
  if (!full) {
    std::fill(edge, edge + MR * NR, T(0));
    for (int64_t r = 0; r < rows; ++r) std::memcpy(edge + r * NR, c + r * ldc, cols * sizeof(T));
    dst = edge;
    ld = NR;
  }
  V acc[MR][NV];
#pragma GCC unroll 16
  for (int r = 0; r < MR; ++r)
#pragma GCC unroll 8
    for (int v = 0; v < NV; ++v) std::memcpy(&acc[r][v], dst + r * ld + v * L, sizeof(V));
  for (int64_t k = 0; k < kc; ++k) {
    V bv[NV];
#pragma GCC unroll 8
    for (int v = 0; v < NV; ++v) std::memcpy(&bv[v], b + k * NR + v * L, sizeof(V));
#pragma GCC unroll 16
    for (int r = 0; r < MR; ++r) {
      const T x = a[k * MR + r];
#pragma GCC unroll 8
      for (int v = 0; v < NV; ++v) acc[r][v] += bv[v] * x;
    }
  }
#pragma GCC unroll 16
  for (int r = 0; r < MR; ++r)
#pragma GCC unroll 8
    for (int v = 0; v < NV; ++v) std::memcpy(dst + r * ld + v * L, &acc[r][v], sizeof(V));
  if (!full)
    for (int64_t r = 0; r < rows; ++r) std::memcpy(c + r * ldc, edge + r * NR, cols * sizeof(T));
}

// One tile of C, k taken in blocks of Depth in increasing order. For each
// block the tile's rows of A and columns of B are packed into a_buf and b_buf,
// which hold Depth times the rows and the columns, rounded up to the register
// tile.
template <class T, class Regs, int Depth>
__attribute__((always_inline)) inline void gemm_tile(GemmTile<T> const& g, T* a_buf, T* b_buf) {
  constexpr int MR = Regs::kRows, NR = Regs::template cols<T>();
  for (int64_t k0 = 0; k0 < g.k; k0 += Depth) {
    const int64_t kc = std::min<int64_t>(Depth, g.k - k0);
    for (int64_t ir = 0; ir < g.rows; ir += MR)
      pack_a_panel(g.a + ir * g.lda + k0, g.lda, std::min<int64_t>(MR, g.rows - ir), kc, MR,
                   a_buf + ir * kc);
    for (int64_t jr = 0; jr < g.cols; jr += NR)
      pack_b_panel(g.b + k0 * g.ldb + jr, g.ldb, kc, std::min<int64_t>(NR, g.cols - jr), NR,
                   b_buf + jr * kc);
    for (int64_t jr = 0; jr < g.cols; jr += NR)
      for (int64_t ir = 0; ir < g.rows; ir += MR)
        gemm_micro<T, Regs>(kc, a_buf + ir * kc, b_buf + jr * kc, g.c + ir * g.ldc + jr, g.ldc,
                            std::min<int64_t>(MR, g.rows - ir), std::min<int64_t>(NR, g.cols - jr));
  }
}

}  // namespace tesmo_internal
