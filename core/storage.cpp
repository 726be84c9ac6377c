#include "core/storage.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

namespace {

// Large blocks are aligned to a huge page and marked for transparent huge
// pages: a fresh result then costs a few hundred page faults instead of
// hundreds of thousands.
constexpr unsigned long kHugePage = 2ul << 20;
constexpr unsigned long kHugeThreshold = 4ul << 20;

}  // namespace

void check_fits_in_memory(double count, double bytes_each) {
  const double memory = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
  if (count * bytes_each > memory) throw std::bad_alloc();
}

Allocator::~Allocator() = default;

void* CPUAllocator::allocate(unsigned long bytes) {
  if (bytes == 0) return nullptr;
  bool huge = bytes >= kHugeThreshold;
  void* ptr = nullptr;
  if (posix_memalign(&ptr, huge ? kHugePage : 64, bytes) != 0) throw std::bad_alloc();
  if (huge) madvise(ptr, bytes, MADV_HUGEPAGE);
  return ptr;
}

void CPUAllocator::deallocate(void* ptr) {
  if (ptr) free(ptr);
}

CPUAllocator::~CPUAllocator() = default;

Storage::Storage(unsigned long bytes, std::shared_ptr<Allocator> allocator)
    : data_(nullptr), bytes_(bytes), allocator_(std::move(allocator)) {
  data_ = allocator_->allocate(bytes);
}

Storage::~Storage() {
  if (data_) allocator_->deallocate(data_);
}
