#include "slideshow/show_trace.h"

#include <cstdio>
#include <cstdlib>

namespace tovrin {
namespace {

std::FILE* TraceFile() {
  static std::FILE* const file = [] {
    const char* path = std::getenv("TOVRIN_TRACE");
    return path && *path ? std::fopen(path, "a") : nullptr;
  }();
  return file;
}

}  // namespace

bool ShowTraceEnabled() {
  return TraceFile() != nullptr;
}

void ShowTraceRecord(const char* event, int64_t micros) {
  std::FILE* f = TraceFile();
  if (!f) return;
  std::fprintf(f, "%s %lld\n", event, static_cast<long long>(micros));
  std::fflush(f);  // a run ended by a signal keeps what it traced
}

ShowTraceScope::~ShowTraceScope() {
  if (!event_) return;
  ShowTraceRecord(event_, std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now() - t0_)
                              .count());
}

}  // namespace tovrin
