#pragma once

#include <memory>

#include "core/api.h"

class TESMO_API Allocator {
 public:
  virtual void* allocate(unsigned long bytes) = 0;
  virtual void deallocate(void* ptr) = 0;
  virtual ~Allocator();
};

// Host memory: 64-byte aligned, uninitialised; 0 bytes gives a null buffer;
// failure throws std::bad_alloc.
class TESMO_API CPUAllocator : public Allocator {
 public:
  void* allocate(unsigned long bytes) override;
  void deallocate(void* ptr) override;
  ~CPUAllocator() override;
};

// Throws std::bad_alloc when count items of bytes_each bytes would exceed the
// machine's physical memory, so that work whose result could never be held is
// refused before it starts rather than after memory runs out.
TESMO_API void check_fits_in_memory(double count, double bytes_each);

// One byte buffer, owned alone, released through the allocator that made it.
class TESMO_API Storage {
 public:
  Storage(unsigned long bytes, std::shared_ptr<Allocator> allocator);
  ~Storage();
  Storage(Storage const&) = delete;
  Storage& operator=(Storage const&) = delete;

  void* data() const { return data_; }
  unsigned long bytes() const { return bytes_; }

 private:
  void* data_;
  unsigned long bytes_;
  std::shared_ptr<Allocator> allocator_;
};
