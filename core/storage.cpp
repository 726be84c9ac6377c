#include "core/storage.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

// Large blocks are aligned to a huge page and marked for transparent huge
// pages: a fresh result then costs a few hundred page faults instead of
// hundreds of thousands.
constexpr unsigned long kHugePage = 2ul << 20;
constexpr unsigned long kHugeThreshold = 4ul << 20;

// Freed large blocks are kept for the next request of the same rounded size:
// a loop that makes and drops results of one size then reuses memory that is
// already mapped, instead of paying the page faults and the kernel's zeroing
// of fresh pages on every call (that costs as much as a memory-bound
// element-wise operation). The most recently kept blocks, up to kWarmBytes,
// stay as they are; older ones are marked free for the kernel (MADV_FREE):
// their pages stay mapped and are reused without a fault unless the system
// runs short of memory, in which case the kernel takes them back like any
// free memory. The advice is not given to every block: taking back a block
// that had it costs the kernel about as much as the loop that fills it, which
// halved the speed of a memory-bound loop of large results on 8 threads. The
// pool holds at most a sixteenth of the machine's memory and never more than
// kPoolCap; blocks above kPoolLargest always go back to the system. The
// sanitizer build keeps no blocks, so every use after release is still
// caught.
#ifdef __SANITIZE_ADDRESS__
constexpr unsigned long kPoolCap = 0;
#else
constexpr unsigned long kPoolCap = 512ul << 20;
#endif
constexpr unsigned long kPoolLargest = 256ul << 20;
constexpr unsigned long kWarmBytes = 96ul << 20;

unsigned long pool_bytes() {
  static const unsigned long bytes = std::min<unsigned long>(
      kPoolCap, static_cast<unsigned long>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE) / 16);
  return bytes;
}

// Nothing here allocates on the way back: deallocate runs in destructors,
// where a failed allocation would end the process. The kept blocks sit in a
// fixed array (each is at least kHugeThreshold bytes and they hold at most
// kPoolCap between calls, so kMaxKept places are enough), and only take and
// track, on the way out, add to the map of blocks in use.
constexpr size_t kMaxKept = kPoolCap / kHugeThreshold + 1;

class LargeBlockPool {
 public:
  // A block of exactly `bytes` (a multiple of kHugePage) or null.
  void* take(unsigned long bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = kept_; i-- > 0;) {
      if (kept_blocks_[i].bytes != bytes) continue;
      void* ptr = kept_blocks_[i].ptr;
      live_.emplace(ptr, bytes);
      if (!kept_blocks_[i].advised) warm_ -= bytes;
      std::copy(kept_blocks_ + i + 1, kept_blocks_ + kept_, kept_blocks_ + i);
      --kept_;
      held_ -= bytes;
      return ptr;
    }
    return nullptr;
  }

  void track(void* ptr, unsigned long bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      live_.emplace(ptr, bytes);
    } catch (...) {
      free(ptr);
      throw;
    }
  }

  // Returns every kept block to the system.
  void drain() {
    Block evicted[kMaxKept];
    size_t count;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      count = kept_;
      std::copy(kept_blocks_, kept_blocks_ + kept_, evicted);
      kept_ = 0;
      held_ = 0;
      warm_ = 0;
    }
    for (size_t i = 0; i < count; ++i) free(evicted[i].ptr);
  }

  // Keeps a block that take or track saw; false for any other pointer, which
  // the caller frees. Evicts the oldest blocks beyond the pool's size.
  bool give(void* ptr) {
    unsigned long bytes;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = live_.find(ptr);
      if (it == live_.end()) return false;
      bytes = it->second;
      live_.erase(it);
    }
    if (bytes > kPoolLargest || bytes > pool_bytes()) {
      free(ptr);
      return true;
    }
    Block evicted[kMaxKept];
    size_t drop = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      kept_blocks_[kept_++] = {ptr, bytes, false};
      held_ += bytes;
      warm_ += bytes;
      while (held_ > pool_bytes()) {
        held_ -= kept_blocks_[drop].bytes;
        if (!kept_blocks_[drop].advised) warm_ -= kept_blocks_[drop].bytes;
        evicted[drop] = kept_blocks_[drop];
        ++drop;
      }
      std::copy(kept_blocks_ + drop, kept_blocks_ + kept_, kept_blocks_);
      kept_ -= drop;
      // Under the lock: advice given after a new owner wrote to the block
      // could drop what it wrote.
      for (size_t i = 0; i < kept_ && warm_ > kWarmBytes; ++i) {
        Block& old = kept_blocks_[i];
        if (old.advised) continue;
        madvise(old.ptr, old.bytes, MADV_FREE);
        old.advised = true;
        warm_ -= old.bytes;
      }
    }
    for (size_t i = 0; i < drop; ++i) free(evicted[i].ptr);
    return true;
  }

 private:
  struct Block {
    void* ptr;
    unsigned long bytes;
    bool advised;  // marked free for the kernel
  };
  std::mutex mutex_;
  Block kept_blocks_[kMaxKept];  // oldest first
  size_t kept_ = 0;
  std::unordered_map<void*, unsigned long> live_;
  unsigned long held_ = 0;
  unsigned long warm_ = 0;  // bytes of kept blocks not marked free
};

// Never destroyed: tensors may outlive static destruction at exit.
LargeBlockPool& pool() {
  static LargeBlockPool* p = new LargeBlockPool();
  return *p;
}

// Small blocks come from malloc, whose per-thread caches serve them in a few
// dozen instructions (posix_memalign takes the slow path every time), and are
// aligned by hand: the block malloc returned is recorded just before the
// aligned address. Blocks from kMidSize up come from posix_memalign, with
// the same record: made and dropped between the other allocations of a
// Python program (a list read into a tensor, NumPy's arrays), hand-aligned
// blocks of a few MiB went back to the system and faulted in again on every
// call, 2000 page faults where posix_memalign's take 100.
constexpr unsigned long kAlign = 64;
constexpr unsigned long kSmallExtra = kAlign + sizeof(void*);
constexpr unsigned long kMidSize = 128ul << 10;

void* allocate_small(unsigned long bytes) {
  void* raw = nullptr;
  uintptr_t aligned;
  if (bytes < kMidSize) {
    raw = malloc(bytes + kSmallExtra);
    if (!raw) throw std::bad_alloc();
    aligned = (reinterpret_cast<uintptr_t>(raw) + kSmallExtra - 1) & ~(kAlign - 1);
  } else {
    if (posix_memalign(&raw, kAlign, bytes + kAlign) != 0) throw std::bad_alloc();
    aligned = reinterpret_cast<uintptr_t>(raw) + kAlign;
  }
  void* ptr = reinterpret_cast<void*>(aligned);
  static_cast<void**>(ptr)[-1] = raw;
  return ptr;
}

void free_small(void* ptr) { free(static_cast<void**>(ptr)[-1]); }

}  // namespace

void check_fits_in_memory(double count, double bytes_each) {
  const double memory = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
  if (count * bytes_each > memory) throw std::bad_alloc();
}

Allocator::~Allocator() = default;

void* CPUAllocator::allocate(unsigned long bytes) {
  if (bytes == 0) return nullptr;
  if (bytes < kHugeThreshold) return allocate_small(bytes);
  const unsigned long rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  if (rounded < bytes) throw std::bad_alloc();
  if (void* ptr = pool().take(rounded)) return ptr;
  void* ptr = nullptr;
  if (posix_memalign(&ptr, kHugePage, rounded) != 0) {
    // The kept blocks may be what stands in the way.
    pool().drain();
    if (posix_memalign(&ptr, kHugePage, rounded) != 0) throw std::bad_alloc();
  }
  madvise(ptr, rounded, MADV_HUGEPAGE);
  pool().track(ptr, rounded);
  return ptr;
}

void CPUAllocator::deallocate(void* ptr) {
  // Only large blocks are huge-page aligned; the rest skip the pool's lock.
  // The pool knows every large block, so any block it refuses is small.
  const bool large = reinterpret_cast<uintptr_t>(ptr) % kHugePage == 0;
  if (ptr && !(large && pool().give(ptr))) free_small(ptr);
}

CPUAllocator::~CPUAllocator() = default;

Storage::Storage(unsigned long bytes, std::shared_ptr<Allocator> allocator)
    : data_(nullptr), bytes_(bytes), allocator_(std::move(allocator)) {
  data_ = allocator_->allocate(bytes);
}

Storage::~Storage() {
  if (data_) allocator_->deallocate(data_);
}
