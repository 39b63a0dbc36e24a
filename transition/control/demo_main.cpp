// tovrin-control-demo: shows a picture on the control and runs transitions
// on it: one with the worker thread to its end, one in loop mode to its end,
// and one with the worker stopped midway. Prints one line per transition and
// exits with 0 when each behaved (ends, OnComplete count, final frame).
//
//   tovrin-control-demo [--style N] [--hold MS]
//
// --hold keeps the window up for MS milliseconds after the runs, to watch it
// on a real display.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>

#include "transition/control/pivrascreen.h"
#include "transition/engine/catalogue.h"

using namespace tovrin;

namespace {

// A diagonal blend from `a` to `b`, computed here rather than painted, so
// that no drawing helper threads of the toolkit are involved.
QImage MakePicture(int w, int h, QColor a, QColor b) {
  QImage img(w, h, QImage::Format_RGB888);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = img.scanLine(y);
    for (int x = 0; x < w; ++x) {
      const int t = (x + y) * 255 / (w + h - 2);
      row[3 * x] = static_cast<uint8_t>((a.red() * (255 - t) + b.red() * t) / 255);
      row[3 * x + 1] = static_cast<uint8_t>((a.green() * (255 - t) + b.green() * t) / 255);
      row[3 * x + 2] = static_cast<uint8_t>((a.blue() * (255 - t) + b.blue() * t) / 255);
    }
  }
  return img;
}

struct Run {
  int frames = 0, completes = 0;
};

bool Report(const char* what, const Run& run, bool running, bool expectComplete) {
  const bool ok = !running && run.completes == (expectComplete ? 1 : 0) && run.frames > 0;
  std::printf("%-34s frames %3d  OnComplete %d  %s\n", what, run.frames, run.completes,
              ok ? "ok" : "FAILED");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int style = 52, holdMs = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--style") == 0) style = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--hold") == 0) holdMs = std::atoi(argv[i + 1]);
  }
  if (style < 0 || style > kStyleCount || !StyleAvailable(style)) {
    std::fprintf(stderr, "tovrin-control-demo: style %d is not available\n", style);
    return 2;
  }

  TPivrascreen screen;
  screen.SetAutoSize(false);
  screen.resize(320, 240);
  screen.SetBgMode(bmNone);
  screen.SetCenter(true);
  screen.SetColor(Qt::black);
  screen.SetStyle(static_cast<TShowStyle>(style));
  screen.SetStep(5);
  screen.SetDelay(10);
  screen.show();

  Run run;
  screen.OnProgress = [&run](TCustomPivrascreen*) { ++run.frames; };
  screen.OnComplete = [&run](TCustomPivrascreen*) { ++run.completes; };
  auto waitIdle = [&screen] {
    QElapsedTimer t;
    t.start();
    while (screen.Running() && t.elapsed() < 30000) QApplication::processEvents();
  };
  bool ok = true;

  const QImage first = MakePicture(320, 240, Qt::darkBlue, Qt::cyan);
  const QImage second = MakePicture(320, 240, Qt::darkRed, Qt::yellow);
  const QImage third = MakePicture(240, 180, Qt::darkGreen, Qt::white);

  screen.SetPicture(first);
  screen.SetThreaded(true);
  screen.StartTransition();
  waitIdle();
  ok &= Report("threaded, run to the end", run, screen.Running(), true);
  ok &= ImageToBitmap(first).SamePixels(screen.FrameBitmap());

  run = {};
  screen.SetPicture(second);
  screen.SetThreaded(false);
  screen.StartTransition();  // returns at the end
  ok &= Report("loop mode, run to the end", run, screen.Running(), true);
  ok &= ImageToBitmap(second).SamePixels(screen.FrameBitmap());

  run = {};
  screen.SetPicture(third);
  screen.SetThreaded(true);
  screen.SetDelay(30);
  screen.StartTransition();
  QElapsedTimer t;
  t.start();
  while (screen.Progress() < 50 && t.elapsed() < 30000) QApplication::processEvents();
  screen.StopTransition();
  ok &= Report("threaded, stopped midway", run, screen.Running(), false);
  ok &= !screen.HasWorker() && screen.Progress() > 0 && screen.Progress() < 100;

  if (holdMs > 0) {
    QTimer::singleShot(holdMs, &app, &QApplication::quit);
    app.exec();
  }
  std::printf("%s\n", ok ? "demo ok" : "demo FAILED");
  return ok ? 0 : 1;
}
