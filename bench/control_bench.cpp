// The display control's pacing and picture loading, on the offscreen
// platform at 1920x1080:
//
//   pacing/delay1_step10   a threaded transition at Delay 1, Step 10
//   pacing/delay30_step10  the same at Delay 30
//       counters: period_ms (mean time from one frame's start to the next),
//       period_max_ms, render_ms (mean time a frame takes on the main
//       thread), frames, transition_ms (StartTransition to OnComplete) and
//       render_total_ms (the frames' render times summed per transition),
//       prepare_ms and prepare_cpu_ms (StartTransition itself: snapshot, new
//       bitmap, first frame; wall and main-thread CPU time)
//   jpeg/load_prepare_1920x1080  LoadPicture of a 4000x3000 JPEG for a
//       1920x1080 control (reduced decode + fit)
//   jpeg/decode_full             decoding the same file at full size
//
// A frame takes max(Delay, render time): at Delay 1 the period is about the
// render time, at Delay 30 about 30 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <ctime>
#include <vector>

#include "picture/decode.h"
#include "transition/control/pivrascreen.h"

using namespace tovrin;

namespace {

constexpr int kW = 1920, kH = 1080;

// CPU time of the calling thread: the machine may be shared, and wall time
// then includes waiting for a core.
double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

QImage MakePicture(int w, int h, int seed) {
  QImage img(w, h, QImage::Format_RGB888);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = img.scanLine(y);
    for (int x = 0; x < w; ++x) {
      row[3 * x] = static_cast<uint8_t>(x / 7 + seed * 40);
      row[3 * x + 1] = static_cast<uint8_t>(y / 5 + seed * 90);
      row[3 * x + 2] = static_cast<uint8_t>(((x ^ y) & 63) + seed);
    }
  }
  return img;
}

void BM_Pacing(benchmark::State& state, int delay, int step) {
  TPivrascreen screen;
  screen.SetAutoSize(false);
  screen.resize(kW, kH);
  screen.SetBgMode(bmNone);
  screen.SetStyle(1);  // expand from right: one stretch copy per frame
  screen.SetStep(step);
  screen.SetDelay(static_cast<uint16_t>(delay));
  screen.SetThreaded(true);
  screen.show();
  const QImage pictures[2] = {MakePicture(kW, kH, 1), MakePicture(kW, kH, 2)};

  QElapsedTimer clock;
  clock.start();
  std::vector<qint64> starts;  // ns at each frame's start
  qint64 frameStart = 0, renderTotal = 0;
  int frames = 0;
  qint64 completedAt = 0;
  screen.OnComplete = [&](TCustomPivrascreen*) { completedAt = clock.nsecsElapsed(); };
  screen.OnBeforeNewFrame = [&](TCustomPivrascreen*, const Bitmap&, Bitmap&) {
    frameStart = clock.nsecsElapsed();
    starts.push_back(frameStart);
  };
  screen.OnProgress = [&](TCustomPivrascreen*) {
    renderTotal += clock.nsecsElapsed() - frameStart;
    ++frames;
  };
  double periodSum = 0, periodMax = 0;
  int periods = 0;
  int which = 0;
  double transitionSum = 0, prepareSum = 0, prepareCpuSum = 0;
  for (auto _ : state) {
    screen.SetPicture(pictures[which]);
    which ^= 1;
    starts.clear();
    const qint64 started = clock.nsecsElapsed();
    const double cpu = ThreadCpuMs();
    screen.StartTransition();
    prepareSum += (clock.nsecsElapsed() - started) / 1e6;
    prepareCpuSum += ThreadCpuMs() - cpu;
    while (screen.Running()) QApplication::processEvents(QEventLoop::AllEvents, 1);
    transitionSum += (completedAt - started) / 1e6;
    // The first frame is rendered while preparing, before the worker runs.
    for (size_t i = 2; i < starts.size(); ++i) {
      const double ms = (starts[i] - starts[i - 1]) / 1e6;
      periodSum += ms;
      periodMax = std::max(periodMax, ms);
      ++periods;
    }
  }
  state.counters["period_ms"] = periods ? periodSum / periods : 0;
  state.counters["period_max_ms"] = periodMax;
  state.counters["render_ms"] = frames ? renderTotal / 1e6 / frames : 0;
  state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
  state.counters["transition_ms"] = transitionSum / static_cast<double>(state.iterations());
  state.counters["prepare_ms"] = prepareSum / static_cast<double>(state.iterations());
  state.counters["prepare_cpu_ms"] = prepareCpuSum / static_cast<double>(state.iterations());
  state.counters["render_total_ms"] = renderTotal / 1e6 / static_cast<double>(state.iterations());
}

QString& JpegPath() {
  static QString path;
  return path;
}

void BM_LoadPrepare(benchmark::State& state) {
  TPivrascreen screen;
  screen.SetAutoSize(false);
  screen.resize(kW, kH);
  for (auto _ : state) {
    screen.LoadPicture(JpegPath());
    benchmark::DoNotOptimize(screen.Picture().Graphic().constBits());
  }
  if (screen.Picture().Graphic().size() != QSize(1440, 1080)) state.SkipWithError("wrong size");
}

void BM_DecodeFull(benchmark::State& state) {
  QFile f(JpegPath());
  f.open(QIODevice::ReadOnly);
  const QByteArray data = f.readAll();
  for (auto _ : state) {
    const DecodedPicture d = DecodeJpeg(data, {});
    benchmark::DoNotOptimize(d.image.constBits());
  }
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  QTemporaryDir dir;
  JpegPath() = dir.filePath("big.jpg");
  if (!MakePicture(4000, 3000, 3).save(JpegPath(), "JPG", 90)) return 1;

  benchmark::RegisterBenchmark("pacing/delay1_step10", BM_Pacing, 1, 10)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(20);
  benchmark::RegisterBenchmark("pacing/delay30_step10", BM_Pacing, 30, 10)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  benchmark::RegisterBenchmark("jpeg/load_prepare_1920x1080", BM_LoadPrepare)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("jpeg/decode_full", BM_DecodeFull)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
