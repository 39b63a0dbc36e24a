// Durations of the show's main-thread work, for the bench scripts. With
// TOVRIN_TRACE naming a file, every traced event appends one line
// "<event> <microseconds> <cpu microseconds>" to it: the time that passed
// and the time the thread ran (on a loaded machine the first also counts
// the time other processes had the processor); unset, tracing costs one
// branch. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>

namespace tovrin {

bool ShowTraceEnabled();
void ShowTraceRecord(const char* event, int64_t micros, int64_t cpuMicros);

// The calling thread's processor time so far, in microseconds.
int64_t ThreadCpuMicros();

// Records the time from its construction to its end under `event`.
class ShowTraceScope {
 public:
  explicit ShowTraceScope(const char* event)
      : event_(ShowTraceEnabled() ? event : nullptr),
        t0_(std::chrono::steady_clock::now()),
        cpu0_(event_ ? ThreadCpuMicros() : 0) {}
  ~ShowTraceScope();
  ShowTraceScope(const ShowTraceScope&) = delete;
  ShowTraceScope& operator=(const ShowTraceScope&) = delete;

 private:
  const char* event_;
  std::chrono::steady_clock::time_point t0_;
  int64_t cpu0_;
};

}  // namespace tovrin
