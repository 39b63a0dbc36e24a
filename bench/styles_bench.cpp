// Renders every available style on a 1920×1080 frame and prints its time as
// a ratio to one plain full-frame copy measured in the same run.
//
//   bench_styles                      all styles, P = 10, 50, 90, Step 4
//   bench_styles --style 76           one style
//   bench_styles --styles 76-79,86    a list of styles and ranges
//   bench_styles --size 3840x2160     another frame size
//   bench_styles --gather 16          the byte shuffle width of the row
//                                     gathers (0, 16 or 64; default: the
//                                     widest the processor offers)
//   bench_styles --benchmark_filter=  (Google Benchmark flags work as usual)
//
// Each case runs five times. After the benchmarks a table "style P time
// ratio" is printed: the time of the fastest repetition, and the median over
// the repetitions of the ratio of the style's frames to plain copies timed
// alongside them (the prologue alone is one copy); the speed goals are stated
// in that ratio. Then how many of the styles run stay within 4× at every P,
// and within their own bound (the fade 3.5×, the pivots 10×, every other
// style 4×).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/random.h"
#include "bench/copy_ratio.h"
#include "transition/engine/column_gather.h"
#include "transition/engine/render_frame.h"

namespace tovrin {
namespace {

int gWidth = 1920, gHeight = 1080;
constexpr int kProgress[] = {10, 50, 90};

Bitmap MakePicture(int seed) {
  Bitmap b(gWidth, gHeight);
  for (int y = 0; y < gHeight; ++y) {
    uint8_t* row = b.Row(y);
    for (int x = 0; x < gWidth; ++x) {
      row[3 * x] = static_cast<uint8_t>(x * 3 + seed);
      row[3 * x + 1] = static_cast<uint8_t>(y * 5 + seed * 7);
      row[3 * x + 2] = static_cast<uint8_t>((x ^ y) + seed);
    }
  }
  return b;
}

struct Pictures {
  Bitmap oldBmp = MakePicture(1), newBmp = MakePicture(2), frame{gWidth, gHeight};
};
Pictures& Shared() {
  static Pictures p;
  return p;
}

void BM_PlainCopy(benchmark::State& state) {
  Pictures& p = Shared();
  for (auto _ : state) {
    p.frame.Draw(0, 0, p.oldBmp);
    benchmark::DoNotOptimize(p.frame.Bits());
    benchmark::ClobberMemory();
  }
}

// Each iteration times a plain copy of the frame and the style's frame side
// by side (bench/copy_ratio.h).
void BM_Style(benchmark::State& state) {
  Pictures& p = Shared();
  const int style = static_cast<int>(state.range(0));
  const int progress = static_cast<int>(state.range(1));
  TransitionBitmaps b{&p.frame, &p.newBmp, &p.oldBmp};
  RenderEvents ev;
  RandomizeWithSeed(42);
  // RenderFrame may change its parameters: each frame gets them afresh.
  bench::TimeAgainstCopy(
      state, p.frame.Bits(), [&] { p.frame.Draw(0, 0, p.oldBmp); },
      [&] {
        FrameParams fp{static_cast<TShowStyle>(style), 4, static_cast<uint8_t>(progress)};
        RenderFrame(b, fp, ev);
      });
}

// The bound each style's ratio is held to: the fade and the pivots touch
// every pixel with arithmetic of their own.
double BoundOf(int style) {
  if (style == 118) return 3.5;
  if (style >= 119 && style <= 122) return 10.0;
  return 4.0;
}

// "76", "76-79" or "60-64,71,86-99" into style numbers 1..150; nullopt when
// the text is not such a list.
std::optional<std::set<int>> ParseStyles(const char* text) {
  std::set<int> out;
  std::string s = text;
  size_t pos = 0;
  while (pos <= s.size()) {
    const size_t comma = std::min(s.find(',', pos), s.size());
    const std::string item = s.substr(pos, comma - pos);
    const size_t dash = item.find('-');
    char* end = nullptr;
    const long first = std::strtol(item.c_str(), &end, 10);
    long last = first;
    if (end == item.c_str()) return std::nullopt;
    if (dash != std::string::npos) {
      const char* rest = item.c_str() + dash + 1;
      last = std::strtol(rest, &end, 10);
      if (end == rest) return std::nullopt;
    }
    if (*end != '\0' || first < 1 || last > kStyleCount || first > last) return std::nullopt;
    for (long v = first; v <= last; ++v) out.insert(static_cast<int>(v));
    pos = comma + 1;
  }
  return out;
}

// Takes this bench's own options out of argv; false on a malformed one.
bool TakeOwnOptions(int& argc, char** argv, std::set<int>& styles) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool list = a == "--styles" || a == "--style";
    if (a == "--gather") {
      if (i + 1 >= argc || !ForceGatherWindowBytes(std::atoi(argv[++i]))) return false;
      continue;
    }
    if (list || a == "--size") {
      if (i + 1 >= argc) return false;
      const char* value = argv[++i];
      if (list) {
        const auto parsed = ParseStyles(value);
        if (!parsed) return false;
        styles.insert(parsed->begin(), parsed->end());
      } else if (std::sscanf(value, "%dx%d", &gWidth, &gHeight) != 2 || gWidth < 1 || gHeight < 1 ||
                 gWidth > 16384 || gHeight > 16384) {
        return false;
      }
      continue;
    }
    argv[kept++] = argv[i];
  }
  argc = kept;
  return true;
}

}  // namespace
}  // namespace tovrin

int main(int argc, char** argv) {
  using namespace tovrin;
  std::set<int> chosen;
  if (!TakeOwnOptions(argc, argv, chosen)) {
    std::fprintf(
        stderr,
        "usage: bench_styles [--style N | --styles A-B,C,...] [--size WxH] [--gather 0|16|64] "
        "[benchmark flags]\n");
    return 2;
  }
  std::vector<int> styles;
  for (int style = 1; style <= kStyleCount; ++style)
    if (StyleAvailable(style) && (chosen.empty() || chosen.count(style))) styles.push_back(style);

  bench::Configure(benchmark::RegisterBenchmark("copy", BM_PlainCopy));
  for (int style : styles) {
    for (int p : kProgress) {
      bench::Configure(
          benchmark::RegisterBenchmark(
              ("style/" + std::to_string(style) + "/" + std::to_string(p)).c_str(), BM_Style)
              ->Args({style, p})
              ->UseManualTime());
    }
  }
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto& res = bench::Results();
  const auto copy = res.find("copy");
  std::printf(
      "\n%dx%d\nstyle  name                                               P   time(us)  ratio\n",
      gWidth, gHeight);
  double worst = 0;
  int worstStyle = 0, measured = 0, within4 = 0, withinBound = 0;
  std::string outside;
  for (int style : styles) {
    double styleWorst = 0;
    int found = 0;
    for (int p : kProgress) {
      const auto it = res.find("style/" + std::to_string(style) + "/" + std::to_string(p));
      if (it == res.end() || it->second.ratio <= 0) continue;
      ++found;
      const double ratio = it->second.ratio;
      styleWorst = std::max(styleWorst, ratio);
      if (ratio > worst) {
        worst = ratio;
        worstStyle = style;
      }
      std::printf("%5d  %-50.50s %3d %10.1f %6.2f\n", style,
                  std::string(CatalogueEntry(style).name).c_str(), p, it->second.us, ratio);
    }
    if (found != static_cast<int>(std::size(kProgress))) continue;  // filtered out in part
    ++measured;
    if (styleWorst <= 4.0) ++within4;
    if (styleWorst <= BoundOf(style)) {
      ++withinBound;
    } else {
      char buf[48];
      std::snprintf(buf, sizeof buf, " %d (%.2f×)", style, styleWorst);
      outside += buf;
    }
  }
  std::printf("plain copy: %.1f us; worst ratio %.2f (style %d)\n",
              copy == res.end() ? 0.0 : copy->second.us, worst, worstStyle);
  std::printf("%d of %d styles within 4× at every P\n", within4, measured);
  std::printf(
      "%d of %d styles within their bound at every P (fade 3.5×, pivots 10×, others 4×)%s%s\n",
      withinBound, measured, outside.empty() ? "" : "; outside:", outside.c_str());
  return 0;
}
