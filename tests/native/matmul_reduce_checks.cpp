// Checks of the matrix product and the reductions that Python cannot reach:
// tensors on the cuda device, int64 elements that are not doubles, element-type
// codes outside 0..4, and the register-tile loops of every instruction set
// (the module runs only the one its processor picks). Loaded into the test
// process next to the module; run() reports one "name=value" line per check.
// Built with -ffp-contract=off, as the module is.

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/tensor.h"
#include "math/gemm.h"
#include "tests/native/check_support.h"

namespace {

// The plain i-k-j loop: c = b * a + c, each step rounded.
template <class T>
std::vector<T> reference_product(std::vector<T> const& a, std::vector<T> const& b, int64_t m,
                                 int64_t k, int64_t n) {
  std::vector<T> c(m * n, T(0));
  for (int64_t i = 0; i < m; ++i)
    for (int64_t p = 0; p < k; ++p)
      for (int64_t j = 0; j < n; ++j) c[i * n + j] = b[p * n + j] * a[i * k + p] + c[i * n + j];
  return c;
}

using tesmo_internal::GemmRegs;
using tesmo_internal::GemmTile;

template <class T, class Regs>
__attribute__((target("avx512f"))) void tile_avx512(GemmTile<T> const& g, T* a_buf, T* b_buf) {
  tesmo_internal::gemm_tile<T, Regs, 256>(g, a_buf, b_buf);
}

template <class T, class Regs>
__attribute__((target("avx2"))) void tile_avx2(GemmTile<T> const& g, T* a_buf, T* b_buf) {
  tesmo_internal::gemm_tile<T, Regs, 256>(g, a_buf, b_buf);
}

template <class T, class Regs>
void tile_base(GemmTile<T> const& g, T* a_buf, T* b_buf) {
  tesmo_internal::gemm_tile<T, Regs, 256>(g, a_buf, b_buf);
}

// Products of odd sizes cut into tiles that are no multiple of the register
// tile and k deeper than one block: "ok" when every bit matches the loop.
template <class T, class Regs, class Tile>
std::string tiles_match(Tile tile) {
  constexpr int64_t mr = Regs::kRows, nr = Regs::template cols<T>(), tile_rows = 3 * mr + 1,
                    tile_cols = 2 * nr + 5, depth = 256;
  std::mt19937 gen(5);
  std::normal_distribution<double> normal;
  for (auto [m, k, n] : {std::tuple<int64_t, int64_t, int64_t>{1, 1, 1}, {7, 3, 5}, {13, 300, 71},
                         {100, 517, 133}}) {
    std::vector<T> a(m * k), b(k * n), c(m * n, T(0));
    for (T& x : a) x = T(normal(gen) * 1000);
    for (T& x : b) x = T(normal(gen) + 1);
    std::vector<T> a_buf((tile_rows + mr) * depth), b_buf((tile_cols + nr) * depth);
    for (int64_t i0 = 0; i0 < m; i0 += tile_rows)
      for (int64_t j0 = 0; j0 < n; j0 += tile_cols)
        tile(GemmTile<T>{a.data() + i0 * k, k, b.data() + j0, n, c.data() + i0 * n + j0, n, k,
                         std::min(tile_rows, m - i0), std::min(tile_cols, n - j0)},
             a_buf.data(), b_buf.data());
    if (std::memcmp(c.data(), reference_product(a, b, m, k, n).data(), c.size() * sizeof(T)) != 0)
      return "mismatch";
  }
  return "ok";
}

template <class T>
void check_tiles(std::string const& type) {
  using Avx512Regs = GemmRegs<64, 12, 2>;
  using Avx2Regs = GemmRegs<32, 6, 2>;
  using BaseRegs = GemmRegs<16, 4, 2>;
  report << "tiles.base." << type << "=" << tiles_match<T, BaseRegs>(&tile_base<T, BaseRegs>) << "\n";
  report << "tiles.avx2." << type << "="
         << (__builtin_cpu_supports("avx2") ? tiles_match<T, Avx2Regs>(&tile_avx2<T, Avx2Regs>) : "ok")
         << "\n";
  report << "tiles.avx512." << type << "="
         << (__builtin_cpu_supports("avx512f") ? tiles_match<T, Avx512Regs>(&tile_avx512<T, Avx512Regs>)
                                               : "ok")
         << "\n";
}

}  // namespace

extern "C" const char* run() {
  report.str("");
  Tensor gpu = on_cuda({2, 2});
  Tensor cpu = empty({2, 2}, DType::Float32);
  std::memset(cpu.data(), 0, 4 * sizeof(float));
  message("cuda.matmul_self", [&] { gpu.matmul(cpu); });
  message("cuda.matmul_other", [&] { cpu.matmul(gpu); });
  message("cuda.matmul_shape_first", [&] { on_cuda({4}).matmul(cpu); });
  message("cuda.matmul_inner_first", [&] { gpu.matmul(on_cuda({3, 2})); });
  message("cuda.sum", [&] { gpu.sum(); });
  message("cuda.sum_dim", [&] { gpu.sum(1, false); });
  message("cuda.var", [&] { gpu.var(true); });
  message("cuda.max", [&] { gpu.max(); });

  // int64 elements beyond 2^53: sum() totals in double, sum(dim) adds
  // integers of elements read through a double, max() stores through a double.
  const int64_t big = int64_t{1} << 53;
  Tensor x = int64_tensor({2}, {big, 1});
  report << "int64.sum=" << int64_at(x.sum(), 0) << "\n";
  report << "int64.sum_dim=" << int64_at(x.sum(0, false), 0) << "\n";
  Tensor odd_big = int64_tensor({2, 2}, {big + 1, 1, 1, 1});
  report << "int64.sum_dim_rounded=" << int64_at(odd_big.sum(1, false), 0) << "\n";
  report << "int64.max=" << int64_at(int64_tensor({2}, {big + 1, 0}).max(), 0) << "\n";
  report << "int64.min=" << int64_at(int64_tensor({2}, {-big - 1, 0}).min(), 0) << "\n";
  Tensor product = int64_tensor({1, 1}, {big + 1}).matmul(int64_tensor({1, 1}, {1}));
  report << "int64.matmul=" << int64_at(product, 0) << "\n";

  // An element-type code outside 0..4 reads no element.
  const DType odd = static_cast<DType>(7);
  Tensor strange = Tensor(std::make_shared<TensorImpl>(nullptr, Shape{2, 3}, odd, Device{}));
  Tensor none = Tensor(std::make_shared<TensorImpl>(nullptr, Shape{0}, odd, Device{}));
  report << "odd.all=" << static_cast<int>(*static_cast<const uint8_t*>(strange.all().data())) << "\n";
  report << "odd.any=" << static_cast<int>(*static_cast<const uint8_t*>(strange.any().data())) << "\n";
  message("odd.sum", [&] { report << "odd.sum_type=" << static_cast<int>(strange.sum().dtype()) << "\n"; });
  message("odd.prod", [&] { strange.prod(); });
  message("odd.max", [&] { strange.max(); });
  message("odd.max_empty", [&] { none.max(); });
  message("odd.sum_dim", [&] {
    Tensor s = strange.sum(0, true);
    report << "odd.sum_dim_shape=" << s.size(0) << "," << s.size(1) << "\n";
  });
  message("odd.var", [&] { strange.var(true); });
  message("odd.matmul", [&] {
    Tensor f = empty({3, 1}, DType::Float32);
    std::memset(f.data(), 0, 3 * sizeof(float));
    static_cast<float*>(f.data())[0] = 2.0f;
    Tensor c = strange.matmul(f);
    report << "odd.matmul_value=" << static_cast<const float*>(c.data())[0] << ","
           << static_cast<int>(c.dtype()) << "\n";
  });

  check_tiles<float>("float32");
  check_tiles<double>("float64");
  return report_text();
}
