#include "core/storage.h"

#include <sys/mman.h>
#include <unistd.h>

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
// element-wise operation). The pool holds at most kPoolBytes; blocks above
// kPoolLargest always go back to the system. The sanitizer build keeps no
// blocks, so every use after release is still caught.
#ifdef __SANITIZE_ADDRESS__
constexpr unsigned long kPoolBytes = 0;
#else
constexpr unsigned long kPoolBytes = 512ul << 20;
#endif
constexpr unsigned long kPoolLargest = 256ul << 20;

class LargeBlockPool {
 public:
  // A block of exactly `bytes` (a multiple of kHugePage) or null.
  void* take(unsigned long bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = free_.size(); i-- > 0;) {
      if (free_[i].bytes != bytes) continue;
      void* ptr = free_[i].ptr;
      free_.erase(free_.begin() + static_cast<long>(i));
      held_ -= bytes;
      live_[ptr] = bytes;
      return ptr;
    }
    return nullptr;
  }

  void track(void* ptr, unsigned long bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    live_[ptr] = bytes;
  }

  // Returns every kept block to the system.
  void drain() {
    std::vector<Block> kept;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      kept.swap(free_);
      held_ = 0;
    }
    for (Block const& b : kept) free(b.ptr);
  }

  // Keeps a block that take or track saw; false for any other pointer, which
  // the caller frees. Evicts the oldest blocks beyond the pool's size.
  bool give(void* ptr) {
    std::vector<void*> evicted;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = live_.find(ptr);
      if (it == live_.end()) return false;
      const unsigned long bytes = it->second;
      live_.erase(it);
      if (bytes > kPoolLargest || bytes > kPoolBytes) {
        evicted.push_back(ptr);
      } else {
        free_.push_back({ptr, bytes});
        held_ += bytes;
        size_t drop = 0;
        while (held_ > kPoolBytes) held_ -= free_[drop++].bytes;
        for (size_t i = 0; i < drop; ++i) evicted.push_back(free_[i].ptr);
        free_.erase(free_.begin(), free_.begin() + static_cast<long>(drop));
      }
    }
    for (void* p : evicted) free(p);
    return true;
  }

 private:
  struct Block {
    void* ptr;
    unsigned long bytes;
  };
  std::mutex mutex_;
  std::vector<Block> free_;  // oldest first
  std::unordered_map<void*, unsigned long> live_;
  unsigned long held_ = 0;
};

// Never destroyed: tensors may outlive static destruction at exit.
LargeBlockPool& pool() {
  static LargeBlockPool* p = new LargeBlockPool();
  return *p;
}

// Small blocks come from malloc, whose per-thread caches serve them in a few
// dozen instructions (posix_memalign takes the slow path every time), and are
// aligned by hand: the block malloc returned is recorded just before the
// aligned address.
constexpr unsigned long kAlign = 64;
constexpr unsigned long kSmallExtra = kAlign + sizeof(void*);

void* allocate_small(unsigned long bytes) {
  void* raw = malloc(bytes + kSmallExtra);
  if (!raw) throw std::bad_alloc();
  const uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + kSmallExtra - 1) & ~(kAlign - 1);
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
