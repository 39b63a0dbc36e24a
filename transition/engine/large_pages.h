// Memory for the large pixel buffers of a show (pictures and frames of a
// screen's size, megabytes each, made and dropped with every picture) in
// transparent huge pages where the system offers them on request.
//
// A fresh buffer is paid for page by page as it is first written: on a
// virtual machine each 4 KiB fault costs several microseconds, so a 1080p
// picture's 6 MB took longer to come into being than to be drawn. In 2 MiB
// pages it takes three faults. Buffers under LargeBufferBytes, and every
// buffer in a sanitizer build (whose checks see only the usual allocator),
// come from the usual allocator.
#pragma once

#include <cstddef>
#include <new>

namespace tovrin {

inline constexpr size_t kHugePageBytes = size_t{2} << 20;

// The smallest buffer given huge pages (0: none, in sanitizer builds).
size_t LargeBufferBytes();

// Throw std::bad_alloc when no memory is left, as operator new does.
void* AllocateBuffer(size_t bytes);
void FreeBuffer(void* p, size_t bytes) noexcept;

template <class T>
struct LargeBufferAllocator {
  using value_type = T;
  LargeBufferAllocator() = default;
  template <class U>
  LargeBufferAllocator(const LargeBufferAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(AllocateBuffer(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { FreeBuffer(p, n * sizeof(T)); }
  friend bool operator==(const LargeBufferAllocator&, const LargeBufferAllocator&) { return true; }
};

}  // namespace tovrin
