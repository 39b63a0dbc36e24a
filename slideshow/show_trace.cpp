/*
 * Appends trace lines to one file, opened on the first query and kept open from then on; each line
 * is flushed as it is written.
 */
#include "slideshow/show_trace.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace tovrin {
namespace {

std::FILE* TraceFile() {
  // The environment is read once, so changing the variable later does nothing; an empty value or a
  // failed open leaves tracing off.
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

int64_t ThreadCpuMicros() {
  timespec t{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
  return int64_t{t.tv_sec} * 1000000 + t.tv_nsec / 1000;
}

void ShowTraceRecord(const char* event, int64_t micros, int64_t cpuMicros) {
  std::FILE* f = TraceFile();
  if (!f) return;
  std::fprintf(f, "%s %lld %lld\n", event, static_cast<long long>(micros),
               static_cast<long long>(cpuMicros));
  std::fflush(f);  // a run ended by a signal keeps what it traced
}

ShowTraceScope::~ShowTraceScope() {
  if (!event_) return;
  // Taken before the record call, so the cost of writing is left out.
  const int64_t cpu = ThreadCpuMicros() - cpu0_;
  ShowTraceRecord(
      event_,
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0_)
          .count(),
      cpu);
}

}  // namespace tovrin
