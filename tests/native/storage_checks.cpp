// Checks of fresh buffers that Python cannot see: their addresses and their
// bounds, for sizes on both sides of the allocator's large-block threshold.
// Loaded into the test process next to the module; run() reports one
// "name=value" line per check.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/tensor.h"
#include "tests/native/check_support.h"

namespace {

bool aligned(const void* p) { return reinterpret_cast<uintptr_t>(p) % 64 == 0; }

// A fresh buffer of n bytes: aligned, of the requested size, and every byte of
// it writable and kept.
std::string fresh_buffer(unsigned long n) {
  Tensor t = empty({n}, DType::Bool);
  if (!aligned(t.data())) return "misaligned";
  if (t.storage()->bytes() != n) return "size " + std::to_string(t.storage()->bytes());
  auto* p = static_cast<unsigned char*>(t.data());
  for (unsigned long i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(i % 251);
  for (unsigned long i = 0; i < n; ++i)
    if (p[i] != i % 251) return "lost";
  return "ok";
}

// Many small buffers alive at once, each filled with its own byte: none
// overlaps another or the bookkeeping of the allocator.
std::string live_buffers() {
  std::vector<Tensor> live;
  for (unsigned long i = 0; i < 600; ++i) {
    live.push_back(empty({i % 300 + 1}, DType::Bool));
    if (!aligned(live.back().data())) return "misaligned";
    std::memset(live.back().data(), static_cast<int>(i % 251), i % 300 + 1);
  }
  for (unsigned long i = 0; i < live.size(); i += 2) live[i] = empty({i % 7 + 1}, DType::Float64);
  for (unsigned long i = 1; i < live.size(); i += 2) {
    const auto* p = static_cast<const unsigned char*>(live[i].data());
    for (unsigned long k = 0; k <= i % 300; ++k)
      if (p[k] != i % 251) return "overwritten";
  }
  return "ok";
}

}  // namespace

extern "C" const char* run() {
  report.str("");
  const unsigned long large = 4ul << 20;
  for (unsigned long n : {1ul, 24ul, 63ul, 64ul, 65ul, 4095ul, large - 1, large, large + 1, 3 * large})
    report << "fresh." << n << "=" << fresh_buffer(n) << "\n";
  report << "live=" << live_buffers() << "\n";
  CPUAllocator allocator;
  report << "zero_bytes=" << (allocator.allocate(0) == nullptr ? "null" : "block") << "\n";
  allocator.deallocate(nullptr);
  Tensor none = empty({2, 0, 3}, DType::Int32);
  report << "no_elements=" << (none.data() == nullptr) << "," << none.storage()->bytes() << "\n";
  return report_text();
}
