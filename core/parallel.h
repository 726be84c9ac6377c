#pragma once

#include <omp.h>

#include <atomic>
#include <cstdint>
#include <vector>

// Loops shorter than this run on the calling thread: below it a parallel
// region (about 3 microseconds on 8 free cores) costs more than it saves. The
// measured break-even of a whole-tensor sum or a copy by runs lies near 2^15
// elements; families with dearer elements pass a smaller grain. Every loop body computes each output from
// its own inputs only, so the split never changes a result.
constexpr int64_t kParallelGrain = 1 << 15;

// The number of threads a parallel loop started here would run on.
inline int parallel_threads() { return omp_in_parallel() ? 1 : omp_get_max_threads(); }

// Runs slice(t, begin, end) for each thread t of the team over [0, n) with the
// static split: with T threads, thread t takes q + 1 iterations when t < n % T,
// else q, in thread order. Empty slices are passed on too. Returns the number
// of slices (1 when the loop stays on the calling thread).
template <class Slice>
int parallel_slices(int64_t n, Slice&& slice, int64_t grain) {
  if (n <= grain || omp_in_parallel()) {
    slice(0, int64_t{0}, n);
    return 1;
  }
  int slices = 1;
#pragma omp parallel
  {
    const int64_t threads = omp_get_num_threads();
    const int64_t t = omp_get_thread_num();
    const int64_t q = n / threads, r = n % threads;
    const int64_t begin = t < r ? t * (q + 1) : t * q + r;
    const int64_t end = begin + q + (t < r ? 1 : 0);
    if (t == 0) slices = static_cast<int>(threads);
    slice(static_cast<int>(t), begin, end);
  }
  return slices;
}

// Runs body(begin, end) over [0, n) with the static split of parallel_slices.
template <class Body>
void parallel_for(int64_t n, Body&& body, int64_t grain = kParallelGrain) {
  if (n <= 0) return;
  parallel_slices(
      n, [&](int, int64_t begin, int64_t end) { if (begin < end) body(begin, end); }, grain);
}

// Runs task(thread, i) for every i in [0, n), each task taken by whichever
// thread of the team is free next, so a thread that shares its core with
// other work takes fewer. thread lies in [0, parallel_threads()) and tells
// the scratch space a task may use (made before the call: nothing may throw
// inside a parallel region). Only for tasks that write disjoint outputs:
// which thread runs a task then never changes a result.
template <class Task>
void parallel_tasks(int64_t n, Task&& task, int64_t grain = 0) {
  if (n <= 0) return;
  std::atomic<int64_t> next{0};
  parallel_slices(
      n,
      [&](int thread, int64_t, int64_t) {
        for (int64_t i = next.fetch_add(1, std::memory_order_relaxed); i < n;
             i = next.fetch_add(1, std::memory_order_relaxed))
          task(thread, i);
      },
      grain);
}

// Folds [0, n) in parallel: each thread computes partial(begin, end) of its own
// slice (an empty slice gives partial(x, x)), and the partials are joined with
// join in thread order on the calling thread. The result depends on the number
// of threads only as far as join is not associative.
template <class Acc, class Partial, class Join>
Acc parallel_reduce(int64_t n, Acc init, Partial&& partial, Join&& join,
                    int64_t grain = kParallelGrain) {
  std::vector<Acc> partials(static_cast<size_t>(parallel_threads()));
  const int slices = parallel_slices(
      n < 0 ? 0 : n, [&](int t, int64_t begin, int64_t end) { partials[t] = partial(begin, end); },
      grain);
  for (int t = 0; t < slices; ++t) init = join(init, partials[t]);
  return init;
}
