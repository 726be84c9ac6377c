#pragma once

// Element loops run as vector code of the widest kind this processor offers
// among the ones compiled: a loop function carries TESMO_AVX512_CLONES and is
// compiled for AVX-512 (x86-64-v4), AVX2 and the baseline, picked at run
// time. The vector forms keep every operation as written (the build never
// contracts to fused multiply-add), so each element's value is the same in
// every version.
//
// Measured at one thread, AVX-512 runs the loops that convert elements to or
// from double 1.2 to 2 times faster (int64, which only AVX-512 converts in
// vector form, 3 to 6 times). Loops that stay in their element type run
// within a few percent either way while their data fits the caches, and about
// 5 percent faster on data from memory. Folds whose lanes fit in one 512-bit
// register are the exception: they keep to AVX2 through run_vector_loop.

#define TESMO_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#define TESMO_AVX512_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))

// Runners for a loop whose instruction sets depend on its element type: the
// loop is handed over as a function object, and flatten inlines it into every
// version of the runner, so each version vectorises it for its own width.
template <class Loop>
__attribute__((flatten)) TESMO_AVX2_CLONES void run_avx2(Loop loop) {
  loop();
}

template <class Loop>
__attribute__((flatten)) TESMO_AVX512_CLONES void run_avx512(Loop loop) {
  loop();
}

// Runs loop() through the AVX-512 runner when Wide, else through the AVX2 one.
template <bool Wide, class Loop>
void run_vector_loop(Loop loop) {
  if constexpr (Wide)
    run_avx512(loop);
  else
    run_avx2(loop);
}
