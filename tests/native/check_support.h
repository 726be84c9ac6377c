#pragma once

// Pieces shared by the native checks: the report of "name=value" lines,
// tensors on the cuda device, the message of a call that may throw, and int64
// tensors with exact elements. Each check is one translation unit, so these
// have internal linkage.

#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <sstream>
#include <string>

#include "core/tensor.h"

namespace {

std::ostringstream report;

// A float32 tensor of zeros that claims to live on the cuda device.
Tensor on_cuda(Shape const& shape) {
  Tensor cpu = empty(shape, DType::Float32);
  if (cpu.data()) std::memset(cpu.data(), 0, cpu.numel() * sizeof(float));
  return Tensor(std::make_shared<TensorImpl>(cpu.storage(), shape, DType::Float32,
                                             Device{DeviceType::CUDA}));
}

// Reports the message f throws, or "no error".
template <class F>
void message(std::string const& name, F&& f) {
  std::string what = "no error";
  try {
    f();
  } catch (std::exception const& e) {
    what = e.what();
  }
  report << name << "=" << what << "\n";
}

Tensor int64_tensor(Shape const& shape, std::initializer_list<int64_t> values) {
  Tensor t = empty(shape, DType::Int64);
  std::memcpy(t.data(), values.begin(), values.size() * sizeof(int64_t));
  return t;
}

Tensor int64_tensor(std::initializer_list<int64_t> values) { return int64_tensor({values.size()}, values); }

int64_t int64_at(Tensor const& t, unsigned long i) { return static_cast<const int64_t*>(t.data())[i]; }

// The report as the text run() hands back; it lives until the next run().
const char* report_text() {
  static std::string text;
  text = report.str();
  return text.c_str();
}

}  // namespace
