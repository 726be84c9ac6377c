#pragma once

#include <omp.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/api.h"

// The one place where loops go parallel. Every loop is cut into slices, one
// per thread of the OpenMP runtime's default team, by a static split. Which
// threads run the slices is decided in parallel.cpp: the calling
// thread's own team, one shared team on a helper thread, or the calling
// thread alone, one slice after the other. The slices are the same either
// way, so where the work runs never changes a result.
//
// Rules that keep the process alive around these loops:
// - Nothing allocates or throws inside a slice: scratch space, layouts and
//   index vectors are made before the loop, so an allocation failure surfaces
//   as std::bad_alloc on the calling thread. (An exception that leaves a
//   parallel region ends the process.)
// - A forked child inherits no worker threads: after a fork, a child whose
//   parent had started a team runs every loop on the calling thread.
// - However many threads call in, at most two teams of workers exist, and a
//   team is started only after the system has shown it can create its
//   threads; otherwise the loop runs on the calling thread.

// Loops shorter than this run on the calling thread: below it a parallel
// region (about 3 microseconds on 8 free cores) costs more than it saves. The
// measured break-even of a whole-tensor sum or a copy by runs lies near 2^15
// elements; families with dearer elements pass a smaller grain.
constexpr int64_t kParallelGrain = 1 << 15;

// The number of slices a parallel loop started here is cut into: the default
// team's size, or 1 inside a slice (loops do not nest).
inline int parallel_threads() { return omp_in_parallel() ? 1 : omp_get_max_threads(); }

namespace tesmo_internal {

using SliceFn = void (*)(void* context, int slice);

// Runs fn(context, s) once for every s in [0, slices), each on some thread,
// and returns when all have run.
TESMO_API void run_slices(int slices, SliceFn fn, void* context);

}  // namespace tesmo_internal

// Runs slice(t, begin, end) for each slice t over [0, n) with the static
// split: with T slices, slice t takes q + 1 iterations when t < n % T, else
// q, in order. Empty slices are passed on too. Returns the number of slices
// (1 when the loop is not split).
template <class Slice>
int parallel_slices(int64_t n, Slice&& slice, int64_t grain) {
  const int slices = parallel_threads();
  if (n <= grain || slices <= 1) {
    slice(0, int64_t{0}, n);
    return 1;
  }
  struct Context {
    Slice& slice;
    int64_t n, slices;
  } context{slice, n, slices};
  tesmo_internal::run_slices(
      slices,
      [](void* p, int t) {
        Context& c = *static_cast<Context*>(p);
        const int64_t q = c.n / c.slices, r = c.n % c.slices;
        const int64_t begin = t < r ? t * (q + 1) : t * q + r;
        c.slice(t, begin, begin + q + (t < r ? 1 : 0));
      },
      &context);
  return slices;
}

// Runs body(begin, end) over [0, n) with the static split of parallel_slices.
template <class Body>
void parallel_for(int64_t n, Body&& body, int64_t grain = kParallelGrain) {
  if (n <= 0) return;
  parallel_slices(
      n, [&](int, int64_t begin, int64_t end) { if (begin < end) body(begin, end); }, grain);
}

// Runs task(slice, i) for every i in [0, n), each task taken by whichever
// slice is free next, so a thread that shares its core with other work takes
// fewer. slice lies in [0, parallel_threads()) and tells the scratch space a
// task may use (made before the call); no two tasks of one slice run at once.
// Only for tasks that write disjoint outputs: which slice runs a task then
// never changes a result.
template <class Task>
void parallel_tasks(int64_t n, Task&& task, int64_t grain = 0) {
  if (n <= 0) return;
  std::atomic<int64_t> next{0};
  parallel_slices(
      n,
      [&](int slice, int64_t, int64_t) {
        for (int64_t i = next.fetch_add(1, std::memory_order_relaxed); i < n;
             i = next.fetch_add(1, std::memory_order_relaxed))
          task(slice, i);
      },
      grain);
}

// Folds [0, n) in parallel: each slice computes partial(begin, end) of its own
// range (an empty range gives partial(x, x)), and the partials are joined
// with join in slice order on the calling thread. The result depends on the
// number of slices only as far as join is not associative.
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
