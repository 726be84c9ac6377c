#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Results at least this large are written with non-temporal stores: they will
// not stay in cache anyway, and streaming them skips reading every output line
// before it is overwritten (a third of the memory traffic of a comparison).
constexpr uint64_t kStreamBytes = 8ull << 20;

// Stores the 16 bytes of v at dst (16-byte aligned) past the cache. Stores
// that fill whole lines one after the other reach memory without the lines
// being read first; finish_streaming makes them visible before returning.
template <class V>
inline void store_streaming(void* dst, V const& v) {
  static_assert(sizeof(V) == 16, "one 16-byte vector");
#if defined(__SSE2__)
  __m128i bits;
  std::memcpy(&bits, &v, sizeof(bits));
  _mm_stream_si128(static_cast<__m128i*>(dst), bits);
#else
  std::memcpy(dst, &v, sizeof(V));
#endif
}

inline void finish_streaming() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

// Fills out[begin, end) through block(i, count, dst), which computes elements
// i .. i + count - 1 into dst[0, count). The elements are staged in a small
// buffer and streamed to memory; only the placement of the bytes differs
// from calling block(begin, end - begin, out + begin).
template <class T, class Block>
void write_streaming(T* out, int64_t begin, int64_t end, Block&& block) {
#if defined(__SSE2__)
  constexpr int64_t kChunk = 4096 / sizeof(T);
  const uintptr_t address = reinterpret_cast<uintptr_t>(out + begin);
  int64_t i = begin;
  const int64_t head = std::min<int64_t>(end - i, ((16 - address % 16) % 16) / sizeof(T));
  block(i, head, out + i);
  i += head;
  alignas(64) T staged[kChunk];
  for (; i + kChunk <= end; i += kChunk) {
    block(i, kChunk, staged);
    char* dst = reinterpret_cast<char*>(out + i);
    const char* src = reinterpret_cast<const char*>(staged);
    for (size_t k = 0; k < sizeof(staged); k += 16)
      store_streaming(dst + k, _mm_load_si128(reinterpret_cast<const __m128i*>(src + k)));
  }
  block(i, end - i, out + i);
  finish_streaming();  // the streamed lines are visible before the slice counts as done
#else
  block(begin, end - begin, out + begin);
#endif
}
