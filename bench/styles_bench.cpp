// Renders every available style on a 1920×1080 frame and prints its time as
// a ratio to one plain full-frame copy measured in the same run.
//
//   bench_styles                      all styles, P = 10, 50, 90, Step 4
//   bench_styles --benchmark_filter=  (Google Benchmark flags work as usual)
//
// Each case runs five times and the fastest run counts. After the benchmarks a
// table "style P time ratio" is printed; the ratio is what the speed goals are
// stated in (the prologue alone is one copy).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/random.h"
#include "transition/engine/render_frame.h"

namespace tovrin {
namespace {

constexpr int kW = 1920, kH = 1080;

Bitmap MakePicture(int seed) {
  Bitmap b(kW, kH);
  for (int y = 0; y < kH; ++y) {
    uint8_t* row = b.Row(y);
    for (int x = 0; x < kW; ++x) {
      row[3 * x] = static_cast<uint8_t>(x * 3 + seed);
      row[3 * x + 1] = static_cast<uint8_t>(y * 5 + seed * 7);
      row[3 * x + 2] = static_cast<uint8_t>((x ^ y) + seed);
    }
  }
  return b;
}

struct Pictures {
  Bitmap oldBmp = MakePicture(1), newBmp = MakePicture(2), frame{kW, kH};
};
Pictures& Shared() {
  static Pictures p;
  return p;
}

std::map<std::string, double>& Results() {
  static std::map<std::string, double> r;
  return r;
}

void BM_PlainCopy(benchmark::State& state) {
  Pictures& p = Shared();
  for (auto _ : state) {
    p.frame.Draw(0, 0, p.oldBmp);
    benchmark::DoNotOptimize(p.frame.Bits());
    benchmark::ClobberMemory();
  }
}

void BM_Style(benchmark::State& state) {
  Pictures& p = Shared();
  const int style = static_cast<int>(state.range(0));
  const int progress = static_cast<int>(state.range(1));
  TransitionBitmaps b{&p.frame, &p.newBmp, &p.oldBmp};
  RenderEvents ev;
  RandomizeWithSeed(42);
  for (auto _ : state) {
    FrameParams fp{static_cast<TShowStyle>(style), 4, static_cast<uint8_t>(progress)};
    RenderFrame(b, fp, ev);
    benchmark::DoNotOptimize(p.frame.Bits());
    benchmark::ClobberMemory();
  }
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Keeps the fastest repetition of each case, in CPU time: on a shared
  // machine these are the figures least disturbed by other work.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred || r.aggregate_name != "min") continue;
      Results()[r.run_name.function_name] = r.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace
}  // namespace tovrin

int main(int argc, char** argv) {
  using namespace tovrin;
  auto setup = [](benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMicrosecond)
        ->MinTime(0.05)
        ->Repetitions(5)
        ->ComputeStatistics(
            "min",
            [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ReportAggregatesOnly(true);
  };
  setup(benchmark::RegisterBenchmark("copy", BM_PlainCopy));
  for (int style = 1; style <= kStyleCount; ++style) {
    if (!StyleAvailable(style)) continue;
    for (int p : {10, 50, 90}) {
      setup(benchmark::RegisterBenchmark(
                ("style/" + std::to_string(style) + "/" + std::to_string(p)).c_str(), BM_Style)
                ->Args({style, p}));
    }
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto& res = Results();
  const auto copy = res.find("copy");
  if (copy == res.end() || copy->second <= 0) return 0;
  std::printf("\nstyle  name                                               P   time(us)  ratio\n");
  double worst = 0;
  int worstStyle = 0;
  for (int style = 1; style <= kStyleCount; ++style) {
    for (int p : {10, 50, 90}) {
      const auto it = res.find("style/" + std::to_string(style) + "/" + std::to_string(p));
      if (it == res.end()) continue;
      const double ratio = it->second / copy->second;
      if (ratio > worst) {
        worst = ratio;
        worstStyle = style;
      }
      std::printf("%5d  %-50.50s %3d %10.1f %6.2f\n", style,
                  std::string(CatalogueEntry(style).name).c_str(), p, it->second, ratio);
    }
  }
  std::printf("plain copy: %.1f us; worst ratio %.2f (style %d)\n", copy->second, worst,
              worstStyle);
  return 0;
}
