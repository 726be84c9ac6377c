// Checks of the element-wise tensor API that Python cannot reach: tensors on
// the cuda device, int64 elements that are not doubles, element-type codes
// outside 0..4 and direct calls of apply_binary_op. Loaded into the test
// process next to the module; run() reports one "name=value" line per check.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "core/tensor.h"
#include "math/elementwise.h"
#include "tests/native/check_support.h"

extern "C" const char* run() {
  report.str("");
  Tensor gpu = on_cuda({2});
  Tensor cpu = empty({2}, DType::Float32);
  cpu.fill_(1.0);
  message("cuda.add_scalar", [&] { gpu.add(1.0); });
  message("cuda.rsub", [&] { gpu.rsub(1.0); });
  message("cuda.eq_scalar", [&] { gpu.eq(1.0); });
  message("cuda.sqrt", [&] { gpu.sqrt(); });
  message("cuda.exp", [&] { gpu.exp(); });
  message("cuda.log", [&] { gpu.log(); });
  message("cuda.abs", [&] { gpu.abs(); });
  message("cuda.neg", [&] { gpu.neg(); });
  message("cuda.pow_scalar", [&] { gpu.pow(2.0); });
  message("cuda.clamp", [&] { gpu.clamp(0.0, 1.0); });
  message("cuda.add_tensor", [&] { gpu.add(on_cuda({2})); });
  message("cuda.lt_tensor", [&] { gpu.lt(on_cuda({2})); });
  message("cuda.pow_tensor", [&] { gpu.pow(on_cuda({2})); });
  message("cuda.add_inplace", [&] { gpu.add_(1.0); });
  message("cuda.mul_inplace_tensor", [&] { gpu.mul_(on_cuda({2})); });
  message("cuda.fill", [&] { gpu.fill_(3.0); });
  message("cuda.zero", [&] { gpu.zero_(); });
  message("devices.cpu_with_cuda", [&] { cpu.add(gpu); });
  message("devices.cuda_with_cpu", [&] { gpu.div(cpu); });
  message("devices.compare", [&] { cpu.ge(gpu); });
  message("devices.pow", [&] { cpu.pow(gpu); });
  message("devices.inplace", [&] { cpu.sub_(gpu); });
  message("devices.shape_first", [&] { cpu.add(on_cuda({3})); });
  message("devices.cuda_shape_first", [&] { gpu.eq(on_cuda({1, 2})); });
  report << "devices.cpu_unchanged=" << static_cast<const float*>(cpu.data())[0] << "\n";

  // int64 elements beyond 2^53 are read as the nearest double.
  const int64_t big = (int64_t{1} << 53) + 1;
  Tensor x = int64_tensor({big});
  Tensor y = int64_tensor({big - 1});
  report << "int64.eq_scalar=" << int64_at(x.eq(9007199254740992.0), 0) << "\n";
  report << "int64.eq_tensor=" << int64_at(x.eq(y), 0) << "\n";
  report << "int64.ne_tensor=" << int64_at(x.ne(y), 0) << "\n";
  report << "int64.lt_tensor=" << int64_at(x.lt(y), 0) << "\n";
  report << "int64.add_zero=" << int64_at(x.add(0.0), 0) << "\n";
  report << "int64.add_tensor=" << int64_at(x.add(int64_tensor({0})), 0) << "\n";
  report << "int64.neg=" << int64_at(x.neg(), 0) << "\n";
  report << "int64.abs=" << int64_at(x.abs(), 0) << "\n";
  Tensor z = int64_tensor({big});
  z.add_(0.0);
  report << "int64.add_inplace=" << int64_at(z, 0) << "\n";

  // The same through the vector loops: every element of a long tensor rounds
  // alike, whichever instruction set converts it.
  const unsigned long many = 1001;
  Tensor row = empty({many}, DType::Int64);
  std::fill_n(static_cast<int64_t*>(row.data()), many, big);
  auto count_of = [&](Tensor const& t, int64_t value) {
    const int64_t* p = static_cast<const int64_t*>(t.data());
    return std::count(p, p + many, value);
  };
  report << "int64.vector_add_zero=" << count_of(row.add(0.0), big - 1) << "\n";
  report << "int64.vector_eq=" << count_of(row.eq(9007199254740992.0), 1) << "\n";
  Tensor zeros = empty({many}, DType::Int64);
  std::fill_n(static_cast<int64_t*>(zeros.data()), many, int64_t{0});
  report << "int64.vector_add_tensor=" << count_of(row.add(zeros), big - 1) << "\n";
  Tensor ramp = empty({many}, DType::Int64);
  int64_t* r = static_cast<int64_t*>(ramp.data());
  for (unsigned long i = 0; i < many; ++i) r[i] = -static_cast<int64_t>(i);
  r[700] = 12345;
  r[300] = -5000;
  report << "int64.vector_max=" << int64_at(ramp.max(), 0) << "," << int64_at(ramp.min(), 0)
         << "\n";
  row.add_(zeros);
  report << "int64.vector_add_inplace=" << count_of(row, big - 1) << "\n";

  // Two float32 operands into a float64 out: the sum is kept in double.
  Tensor a = empty({1}, DType::Float32), b = empty({1}, DType::Float32);
  a.fill_(0.1);
  b.fill_(0.2);
  Tensor out = empty({1}, DType::Float64);
  tesmo_internal::apply_binary_op(a, b, out, std::plus<double>{});
  report.precision(17);
  report << "apply.float32_into_float64=" << *static_cast<const double*>(out.data()) << "\n";

  // Windows into one buffer that no Python view can make: an operand shifted
  // against self by one element, and a self that holds one element twice.
  // Both take the whole result first, so every operand element is read with
  // its old value and the last write to a repeated element wins.
  Tensor base = empty({4}, DType::Float32);
  float* held = static_cast<float*>(base.data());
  auto window = [&](unsigned long offset, Shape const& shape, Shape const& strides) {
    return Tensor(std::make_shared<TensorImpl>(base.storage(), shape, strides, offset,
                                               DType::Float32, Device{DeviceType::CPU}));
  };
  for (int k = 0; k < 4; ++k) held[k] = static_cast<float>(k + 1);
  Tensor later = window(1, {3}, {1});
  later.add_(window(0, {3}, {1}));
  report << "overlap.shifted=" << held[0] << "," << held[1] << "," << held[2] << "," << held[3]
         << "\n";
  Tensor twice = window(0, {2}, {0});
  Tensor steps = empty({2}, DType::Float32);
  static_cast<float*>(steps.data())[0] = 10.0f;
  static_cast<float*>(steps.data())[1] = 20.0f;
  twice.add_(steps);
  report << "overlap.repeated_tensor=" << held[0] << "\n";
  twice.add_(1.0);
  report << "overlap.repeated_scalar=" << held[0] << "\n";

  // A code outside 0..4: no buffer, nothing computed; it reads as 0.0.
  const DType odd = static_cast<DType>(7);
  Tensor strange = empty({2}, odd);
  Tensor s = strange.add(1.0);
  report << "odd.scalar=" << static_cast<int>(s.dtype()) << "," << (s.data() == nullptr) << ","
         << s.numel() << "\n";
  Tensor u = strange.clamp(1.0, 0.0);
  report << "odd.unary=" << static_cast<int>(u.dtype()) << "," << (u.data() == nullptr) << "\n";
  Tensor p = strange.pow(strange);
  report << "odd.pair=" << static_cast<int>(p.dtype()) << ","
         << static_cast<int>(static_cast<const bool_byte*>(p.data())[1]) << "\n";
  Tensor mixed = cpu.add(strange);
  report << "odd.mixed=" << static_cast<int>(mixed.dtype()) << ","
         << static_cast<const float*>(mixed.data())[0] << "\n";
  Tensor promoted = strange.eq(empty({2}, DType::Bool));
  report << "odd.with_bool=" << static_cast<int>(promoted.dtype()) << "\n";
  strange.fill_(1.0);
  strange.add_(1.0);
  report << "odd.inplace=done\n";

  return report_text();
}
