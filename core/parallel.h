#pragma once

#include <omp.h>

#include <algorithm>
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

// Where part t of [0, n) begins when the range is cut into `parts` runs in
// order: with q = n / parts, the first n % parts runs take q + 1, the rest q.
constexpr int64_t split_begin(int64_t t, int64_t n, int64_t parts) {
  return t < n % parts ? t * (n / parts + 1) : t * (n / parts) + n % parts;
}

// Runs slice(t, begin, end) for each slice t over [0, n) with the static
// split: with T slices, slice t is part t of split_begin's cut into T. Empty
// slices are passed on too. Returns the number of slices (1 when the loop is
// not split).
template <class Slice>
int parallel_slices(int64_t n, Slice&& slice, int64_t grain) {
  const int slices = n <= grain ? 1 : parallel_threads();
  if (slices <= 1) {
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
        c.slice(t, split_begin(t, c.n, c.slices), split_begin(t + 1, c.n, c.slices));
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

// How a parallel fold groups its range:
// - ByLength: blocks whose number and bounds depend on the range's length
//   alone, so a fold whose rounding depends on the grouping (a floating sum,
//   an int64 sum beyond 2^53, a maximum beside a NaN) gives one result
//   whatever the team size. At most kFoldBlocks of them (divisible by every
//   team size up to 6, and by 8, 10, 12, 15, 16 and 20, so that large folds
//   share out evenly), none shorter than an eighth of the loop's grain but
//   the last (a fold just over its grain still runs on 8 threads), and every
//   bound but the range's end a multiple of kFoldAlign elements, so that
//   blocks start on a cache line and fill their vector lanes.
// - ByTeam: one slice per thread. Fewer partials, so only for folds whose
//   result does not depend on the grouping (an integer maximum, a count).
enum class FoldGrouping { ByLength, ByTeam };
constexpr int64_t kFoldBlocks = 240;
constexpr int64_t kFoldAlign = 64;

// Folds [0, n) in parallel: the range is cut by Grouping (a range up to grain
// is one piece), each piece gives partial(begin, end), and the partials are
// joined with join in range order on the calling thread.
template <FoldGrouping Grouping = FoldGrouping::ByLength, class Acc, class Partial, class Join>
Acc parallel_reduce(int64_t n, Acc init, Partial&& partial, Join&& join,
                    int64_t grain = kParallelGrain) {
  if (n <= grain) return join(init, partial(int64_t{0}, n < 0 ? int64_t{0} : n));
  std::vector<Acc> partials;
  if constexpr (Grouping == FoldGrouping::ByTeam) {
    partials.resize(static_cast<size_t>(parallel_threads()));
    partials.resize(static_cast<size_t>(parallel_slices(
        n, [&](int t, int64_t begin, int64_t end) { partials[t] = partial(begin, end); }, grain)));
  } else {
    const int64_t units = (n + kFoldAlign - 1) / kFoldAlign;
    const int64_t blocks = std::clamp<int64_t>(n / std::max(grain / 8, kFoldAlign), 1, kFoldBlocks);
    partials.resize(static_cast<size_t>(blocks));
    parallel_for(
        blocks,
        [&](int64_t first, int64_t last) {
          for (int64_t b = first; b < last; ++b)
            partials[b] = partial(split_begin(b, units, blocks) * kFoldAlign,
                                  std::min(n, split_begin(b + 1, units, blocks) * kFoldAlign));
        },
        1);
  }
  for (const Acc& p : partials) init = join(init, p);
  return init;
}
