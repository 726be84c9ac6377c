#pragma once

#include <omp.h>

#include <cstdint>

// Loops shorter than this run on the calling thread: below it a parallel
// region costs more than it saves. Every loop body computes each output from
// its own inputs only, so the split never changes a result.
constexpr int64_t kParallelGrain = 1 << 15;

// Runs body(begin, end) over [0, n) with the static split: with T threads,
// thread t takes q + 1 iterations when t < n % T, else q, in thread order.
template <class Body>
void parallel_for(int64_t n, Body&& body, int64_t grain = kParallelGrain) {
  if (n <= 0) return;
  if (n <= grain || omp_in_parallel()) {
    body(int64_t{0}, n);
    return;
  }
#pragma omp parallel
  {
    const int64_t threads = omp_get_num_threads();
    const int64_t t = omp_get_thread_num();
    const int64_t q = n / threads, r = n % threads;
    const int64_t begin = t < r ? t * (q + 1) : t * q + r;
    const int64_t end = begin + q + (t < r ? 1 : 0);
    if (begin < end) body(begin, end);
  }
}
