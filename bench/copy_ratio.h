// What the frame benches share: a frame's time as a ratio to one plain
// full-frame copy timed alongside it, five repetitions a case, and a reporter
// that keeps each case's fastest repetition and median ratio for the table a
// bench prints after the run.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace tovrin::bench {

// CPU time of the calling thread: the machine may be shared, and wall time
// then includes waiting for a core.
inline double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Each iteration times one `copy()` and then one `frame()`, both in this
// thread's CPU time, so both see the same load from the rest of the machine,
// which a copy measured once at the start does not. The iteration's time is
// the frame's; the counter "ratio" is the sum of the frames' times over the
// sum of the copies'. `touched` is the memory both write, kept from the
// optimiser.
template <typename Copy, typename Frame>
void TimeAgainstCopy(benchmark::State& state, const void* touched, Copy copy, Frame frame) {
  double copyTotal = 0, frameTotal = 0;
  for (auto _ : state) {
    // The timed copy follows another one, so that it finds the caches as a
    // copy repeated on its own does, whatever the frame left in them.
    copy();
    benchmark::ClobberMemory();
    const double t0 = ThreadSeconds();
    copy();
    benchmark::DoNotOptimize(touched);
    benchmark::ClobberMemory();
    const double t1 = ThreadSeconds();
    frame();
    benchmark::DoNotOptimize(touched);
    benchmark::ClobberMemory();
    const double t2 = ThreadSeconds();
    copyTotal += t1 - t0;
    frameTotal += t2 - t1;
    state.SetIterationTime(t2 - t1);
  }
  state.counters["ratio"] = copyTotal > 0 ? frameTotal / copyTotal : 0;
}

// Five repetitions, reported as their aggregates, "min" among them.
inline void Configure(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMicrosecond)
      ->MinTime(0.05)
      ->Repetitions(5)
      ->ComputeStatistics(
          "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
      ->ReportAggregatesOnly(true);
}

// Per case: the fastest repetition's time and the median repetition's ratio.
struct Result {
  double us = 0, ratio = 0;
};
inline std::map<std::string, Result>& Results() {
  static std::map<std::string, Result> r;
  return r;
}

// Fills Results() as the console shows the runs. The cases whose names begin
// with "copy" time plain copies (CPU time); the others are timed by hand.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const std::string name = r.run_name.function_name;
      Result& out = Results()[name];
      if (r.aggregate_name == "min")
        out.us = name.rfind("copy", 0) == 0 ? r.GetAdjustedCPUTime() : r.GetAdjustedRealTime();
      if (r.aggregate_name == "median") {
        const auto c = r.counters.find("ratio");
        if (c != r.counters.end()) out.ratio = c->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace tovrin::bench
