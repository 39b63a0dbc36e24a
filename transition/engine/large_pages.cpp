#include "transition/engine/large_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace tovrin {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

size_t Rounded(size_t bytes) { return (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1); }

bool Large(size_t bytes) {
  const size_t least = LargeBufferBytes();
  return least != 0 && bytes >= least;
}

}  // namespace

size_t LargeBufferBytes() {
#ifdef MADV_HUGEPAGE
  return kSanitized ? 0 : kHugePageBytes;
#else
  return 0;
#endif
}

void* AllocateBuffer(size_t bytes) {
  if (!Large(bytes)) return ::operator new(bytes);
  const size_t length = Rounded(bytes);
  if (length < bytes || length + kHugePageBytes < length) throw std::bad_alloc();
  // Mapped one huge page longer and cut to a huge page's alignment, so that
  // every 2 MiB of the buffer can be one page.
  void* mapped = mmap(nullptr, length + kHugePageBytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  if (aligned > start) munmap(mapped, aligned - start);
  const size_t tail = kHugePageBytes - (aligned - start);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
  auto* buffer = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  // Advice only: where the system has no huge page to give, 4 KiB pages do.
  madvise(buffer, length, MADV_HUGEPAGE);
#endif
  return buffer;
}

void FreeBuffer(void* p, size_t bytes) noexcept {
  if (p == nullptr) return;
  if (!Large(bytes)) {
    ::operator delete(p);
    return;
  }
  munmap(p, Rounded(bytes));
}

}  // namespace tovrin
