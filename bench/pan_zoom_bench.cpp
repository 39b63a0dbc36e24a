// Renders pan-and-zoom frames of a picture that fills the frame (the largest
// area there is) at 1920×1080 and 3840×2160 and prints each one's time as a
// ratio to one plain full-frame copy timed alongside it, as bench_styles
// does for the transition styles.
//
//   bench_pan_zoom                     both sizes, t = 0.25, 0.5, 0.9, 1
//   bench_pan_zoom --size 2560x1440    one other size
//   bench_pan_zoom --vector 32         the renderer's row loops: 0 (plain), 16 (SSSE3),
//                                      32 (AVX2) or 64 (AVX-512); the default is the
//                                      widest the processor offers
//   bench_pan_zoom --benchmark_filter= (Google Benchmark flags work as usual)
//
// Each case runs five times; the table gives the fastest repetition's time
// and the median over the repetitions of (sum of frame times) / (sum of copy
// times). The goal is a ratio of at most 4.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/copy_ratio.h"
#include "transition/engine/pan_zoom.h"

namespace tovrin {
namespace {

constexpr double kProgress[] = {0.25, 0.5, 0.9, 1.0};

struct Size {
  int w, h;
};
std::vector<Size> gSizes = {{1920, 1080}, {3840, 2160}};

// A picture with detail in every row and column, so no row is a repeat.
Bitmap MakePicture(int w, int h) {
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b.Row(y);
    for (int x = 0; x < w; ++x) {
      row[3 * x] = static_cast<uint8_t>(x * 3 + y);
      row[3 * x + 1] = static_cast<uint8_t>(y * 5 + x / 7);
      row[3 * x + 2] = static_cast<uint8_t>(x ^ y);
    }
  }
  return b;
}

struct Pictures {
  Bitmap picture, frame;
  PanZoomPlan plan;
  PanZoomRenderer renderer;
};
Pictures& Shared(int index) {
  static std::map<int, std::unique_ptr<Pictures>> all;
  auto& p = all[index];
  if (!p) {
    const Size s = gSizes[static_cast<size_t>(index)];
    p = std::make_unique<Pictures>();
    p->picture = MakePicture(s.w, s.h);
    p->frame = Bitmap(s.w, s.h);
    PanZoomRandom rng(2024);
    p->plan = PanZoomPlan::Choose(p->frame.Bounds(), 5000, rng);
  }
  return *p;
}

void BM_PlainCopy(benchmark::State& state) {
  Pictures& p = Shared(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    p.frame.Draw(0, 0, p.picture);
    benchmark::DoNotOptimize(p.frame.Bits());
    benchmark::ClobberMemory();
  }
}

// Each iteration times a plain copy of the frame and one pan-and-zoom frame
// side by side (bench/copy_ratio.h).
void BM_PanZoom(benchmark::State& state) {
  Pictures& p = Shared(static_cast<int>(state.range(0)));
  const double t = kProgress[state.range(1)];
  bench::TimeAgainstCopy(
      state, p.frame.Bits(), [&] { p.frame.Draw(0, 0, p.picture); },
      [&] { p.renderer.Render(p.frame, p.picture, p.picture.Bounds(), p.plan, t); });
}

std::string SizeName(const Size& s) {
  return std::to_string(s.w) + "x" + std::to_string(s.h);
}

}  // namespace
}  // namespace tovrin

int main(int argc, char** argv) {
  using namespace tovrin;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--size" && i + 1 < argc) {
      Size s{};
      if (std::sscanf(argv[++i], "%dx%d", &s.w, &s.h) != 2 || s.w < 1 || s.h < 1 || s.w > 16384 ||
          s.h > 16384) {
        std::fprintf(stderr, "bad size\n");
        return 2;
      }
      gSizes = {s};
    } else if (a == "--vector" && i + 1 < argc) {
      if (!ForcePanZoomVectorBytes(std::atoi(argv[++i]))) {
        std::fprintf(stderr, "this processor has no such vector path\n");
        return 2;
      }
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;

  for (size_t s = 0; s < gSizes.size(); ++s) {
    const std::string size = SizeName(gSizes[s]);
    bench::Configure(benchmark::RegisterBenchmark(("copy/" + size).c_str(), BM_PlainCopy)
                         ->Arg(static_cast<int>(s)));
    for (size_t k = 0; k < std::size(kProgress); ++k) {
      bench::Configure(benchmark::RegisterBenchmark(
                           ("panzoom/" + size + "/" + std::to_string(k)).c_str(), BM_PanZoom)
                           ->Args({static_cast<int>(s), static_cast<int>(k)})
                           ->UseManualTime());
    }
  }
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const int vector = PanZoomVectorBytes();
  const char* loops = vector == 64   ? "AVX-512"
                      : vector == 32 ? "AVX2"
                      : vector == 16 ? "SSSE3"
                                     : "plain";
  std::printf("\nrow loops: %s\nsize         t     time(us)  ratio\n", loops);
  double worst = 0;
  for (const Size& s : gSizes) {
    const std::string size = SizeName(s);
    const auto copy = bench::Results().find("copy/" + size);
    if (copy != bench::Results().end())
      std::printf("%-10s  copy  %10.1f\n", size.c_str(), copy->second.us);
    for (size_t k = 0; k < std::size(kProgress); ++k) {
      const auto it = bench::Results().find("panzoom/" + size + "/" + std::to_string(k));
      if (it == bench::Results().end() || it->second.ratio <= 0) continue;
      worst = std::max(worst, it->second.ratio);
      std::printf("%-10s  %4.2f  %10.1f %6.2f\n", size.c_str(), kProgress[k], it->second.us,
                  it->second.ratio);
    }
  }
  std::printf("worst ratio %.2f (goal: at most 4)\n", worst);
  return 0;
}
