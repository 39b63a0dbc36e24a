// The path from a drawn frame to the X server, per frame, on the screen the
// program finds (bench/screen_path_bench.sh runs it on a private Xvfb at
// 1920x1080 and 3840x2160). Each case runs over many frames and gives the
// fastest frame's wall time (the flush's work happens in the X server, which
// this thread's CPU time does not see) and the median frame's CPU time of
// this thread, each with its ratio to one plain copy of the frame's 24-bit
// rows timed in the same run:
//
//   copy       one plain frame copy (the reference)
//   compose    the control's composition of its whole area into its screen
//              buffer (ComposeScreenBuffer): the frame covers the control,
//              so this is the copy a paint made before painting
//   convert    the frame's rows drawn into the window's backing store in the
//              paint's bands (Qt converts RGB888 to the store's format)
//   from32     the same from a 32-bit frame in the store's own format: what
//              the conversion costs above a plain blit
//   flush      the backing store sent to the X server, with a round trip so
//              that the server has done its part (MIT-SHM or not, below)
//   repaint    the control's own paint of its whole area and the flush, as
//              a frame reaches the screen (with a mirror: `repaint_mirror`,
//              where the screen buffer is kept up to date at every paint)
//
// It also prints the platform and the backing store's image format.
#include <QApplication>
#include <QBackingStore>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "transition/control/pivrascreen.h"

using namespace tovrin;

namespace {

QImage MakePicture(int w, int h) {
  QImage img(w, h, QImage::Format_RGB888);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = img.scanLine(y);
    for (int x = 0; x < w; ++x) {
      row[3 * x] = static_cast<uint8_t>(x / 7 + 40);
      row[3 * x + 1] = static_cast<uint8_t>(y / 5 + 90);
      row[3 * x + 2] = static_cast<uint8_t>(((x ^ y) & 63) + 1);
    }
  }
  return img;
}

// Per frame, in microseconds: the fastest run's wall time (what the path
// costs when the machine leaves it alone; other agents' builds make the
// median wander) and the median of this thread's CPU time (which leaves out
// the X server's work). A few runs first warm the caches and the server up.
struct Timing {
  double wall = 0, cpu = 0;
};

double ThreadCpuUs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

Timing Time(int frames, const std::function<void()>& f) {
  for (int i = 0; i < 3; ++i) f();
  std::vector<double> wall, cpu;
  QElapsedTimer t;
  for (int i = 0; i < frames; ++i) {
    const double c0 = ThreadCpuUs();
    t.start();
    f();
    wall.push_back(t.nsecsElapsed() / 1e3);
    cpu.push_back(ThreadCpuUs() - c0);
  }
  std::nth_element(cpu.begin(), cpu.begin() + cpu.size() / 2, cpu.end());
  return {*std::min_element(wall.begin(), wall.end()), cpu[cpu.size() / 2]};
}

// The frame's rows handed to the painter as the control's paint does: bands
// of about 64 K pixels.
void DrawBands(QPainter& p, const Bitmap& b) {
  const int w = b.Width(), h = b.Height();
  const int bandRows = std::clamp(65536 / w, 1, h);
  for (int top = 0; top < h; top += bandRows) {
    const QImage band(b.Row(top), w, std::min(bandRows, h - top),
                      static_cast<qsizetype>(b.Stride()), QImage::Format_RGB888);
    p.drawImage(QPoint(0, top), band);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int frames = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect geometry = screen->geometry();
  const int w = geometry.width(), h = geometry.height();

  TPivrascreen control;
  control.SetAutoSize(false);
  control.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  control.setGeometry(geometry);
  control.SetBgMode(bmNone);
  control.SetThreaded(false);
  control.SetStep(100);
  control.show();
  control.SetPicture(MakePicture(w, h));
  control.StartTransition();  // the frame now covers the control
  for (int i = 0; i < 20; ++i) {
    QApplication::processEvents();
    QGuiApplication::sync();
  }
  if (control.FrameBitmap().Width() != w || control.FrameBitmap().Height() != h) {
    std::fprintf(stderr, "the frame does not cover the control\n");
    return 1;
  }

  QBackingStore* store = control.backingStore();
  QWindow* window = control.windowHandle();
  const QRegion whole(0, 0, w, h);
  store->beginPaint(whole);
  QPaintDevice* device = store->paintDevice();
  const QImage::Format storeFormat = device->devType() == QInternal::Image
                                         ? static_cast<QImage*>(device)->format()
                                         : QImage::Format_Invalid;
  store->endPaint();

  Bitmap copyTarget(w, h);
  const Bitmap& frame = control.FrameBitmap();
  const Timing copyUs = Time(frames, [&] { copyTarget.Draw(0, 0, frame); });
  const Timing composeUs = Time(frames, [&] { control.ComposeScreenBuffer(); });
  const Timing convertUs = Time(frames, [&] {
    store->beginPaint(whole);
    QPainter p(store->paintDevice());
    DrawBands(p, frame);
    p.end();
    store->endPaint();
  });
  Timing from32Us;
  if (storeFormat != QImage::Format_Invalid) {
    const QImage frame32 = MakePicture(w, h).convertToFormat(storeFormat);
    from32Us = Time(frames, [&] {
      store->beginPaint(whole);
      QPainter p(store->paintDevice());
      p.setCompositionMode(QPainter::CompositionMode_Source);
      p.drawImage(QPoint(0, 0), frame32);
      p.end();
      store->endPaint();
    });
  }
  const Timing flushUs = Time(frames, [&] {
    store->flush(whole, window);
    QGuiApplication::sync();
  });
  const auto repaint = [&] {
    control.repaint();
    QGuiApplication::sync();
  };
  const Timing repaintUs = Time(frames, repaint);
  int mirrored = 0;
  control.OnScreenBufferChanged = [&](TCustomPivrascreen*, const QRect&) { ++mirrored; };
  const Timing repaintMirrorUs = Time(frames, repaint);
  control.OnScreenBufferChanged = nullptr;

  const std::string platform = QGuiApplication::platformName().toStdString();
  std::printf("# %dx%d on %s, backing store format %d (QImage::Format), %d frames a case\n", w, h,
              platform.c_str(), int(storeFormat), frames);
  std::printf("%-16s %10s %8s %10s %8s\n", "case", "us/frame", "ratio", "cpu us", "ratio");
  const auto row = [&](const char* name, const Timing& t) {
    std::printf("%-16s %10.0f %8.2f %10.0f %8.2f\n", name, t.wall,
                copyUs.wall > 0 ? t.wall / copyUs.wall : 0.0, t.cpu,
                copyUs.cpu > 0 ? t.cpu / copyUs.cpu : 0.0);
  };
  row("copy", copyUs);
  row("compose", composeUs);
  row("convert", convertUs);
  if (from32Us.wall > 0) row("from32", from32Us);
  row("flush", flushUs);
  row("repaint", repaintUs);
  row("repaint_mirror", repaintMirrorUs);
  return mirrored > 0 ? 0 : 1;
}
