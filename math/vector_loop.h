#pragma once

#include <type_traits>

// Element loops run as vector code of the widest kind this processor offers
// among the ones compiled. A loop is handed as a function object to one of
// the runners below; each runner is compiled once per instruction set and
// picked at run time, and flatten inlines the loop into every version, so
// each version vectorises it for its own width. A loop called through a
// function pointer carries the same clone attribute itself. The vector forms
// keep every operation as written (the build never contracts to fused
// multiply-add), so each element's value is the same in every version.
//
// AVX-512 (x86-64-v4) pays where elements are converted to or from double:
// a 512-bit vector holds as many doubles as a 256-bit one holds 4-byte
// elements, and only AVX-512 converts int64 in vector form. Measured at one
// thread it runs those loops 1.2 to 2 times faster (int64 up to 6 times),
// while loops that stay in their element type, and folds whose lanes fit in
// one 512-bit register, run as fast or up to 1.5 times slower: those keep to
// AVX2.

#define TESMO_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#define TESMO_AVX512_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))

template <class Loop>
__attribute__((flatten)) TESMO_AVX2_CLONES void run_avx2(Loop loop) {
  loop();
}

template <class Loop>
__attribute__((flatten)) TESMO_AVX512_CLONES void run_avx512(Loop loop) {
  loop();
}

// Whether a loop that reads T elements as doubles, or stores doubles as T,
// converts them: every element type but float64.
template <class T>
constexpr bool widens_to_double = !std::is_same_v<T, double>;

// Runs loop() through the AVX-512 runner when Wide, else through the AVX2 one.
template <bool Wide, class Loop>
void run_vector_loop(Loop loop) {
  if constexpr (Wide)
    run_avx512(loop);
  else
    run_avx2(loop);
}
