// The control's transitions: event order and counts, Step clamping, stop,
// manual and reverse runs, ClearScreen, destruction with a running worker,
// and the geometry helpers.
#include <QApplication>
#include <QTest>
#include <QThread>
#include <memory>
#include <string>
#include <vector>

#include "transition/control/pivrascreen.h"

using namespace tovrin;

Q_DECLARE_METATYPE(tovrin::Rect)

namespace {

constexpr QRgb kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu, kGreen = 0xFF00FF00u, kYellow = 0xFFFFFF00u;

QImage Solid(int w, int h, QRgb c) {
  QImage img(w, h, QImage::Format_RGB888);
  img.fill(c);
  return img;
}

bool AllPixels(const Bitmap& b, QRgb c) {
  const Rgb want{static_cast<uint8_t>(qRed(c)), static_cast<uint8_t>(qGreen(c)),
                 static_cast<uint8_t>(qBlue(c))};
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (!(b.Pixel(x, y) == want)) return false;
  return !b.IsEmpty();
}

bool AnyPixel(const Bitmap& b, QRgb c) {
  const Rgb want{static_cast<uint8_t>(qRed(c)), static_cast<uint8_t>(qGreen(c)),
                 static_cast<uint8_t>(qBlue(c))};
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (b.Pixel(x, y) == want) return true;
  return false;
}

// A control showing blue, with a red picture to change to, and a log of its
// events ("p<progress>", "complete") that also notes events raised off the
// main thread.
struct Fixture {
  std::unique_ptr<TPivrascreen> screen = std::make_unique<TPivrascreen>();
  std::vector<std::string> log;
  int progressEvents = 0, completeEvents = 0;
  bool offMainThread = false;

  explicit Fixture(bool threaded, int step = 10, int delay = 1) {
    TPivrascreen& s = *screen;
    s.SetAutoSize(false);
    s.resize(64, 48);
    s.SetColor(QColor(kBlue));
    s.SetBgMode(bmNone);
    s.SetStyle(1);
    s.SetThreaded(threaded);
    s.SetStep(step);
    s.SetDelay(static_cast<uint16_t>(delay));
    s.SetPicture(Solid(64, 48, kRed));
    s.OnProgress = [this](TCustomPivrascreen* sender) {
      Note();
      ++progressEvents;
      log.push_back("p" + std::to_string(sender->Progress()));
    };
    s.OnComplete = [this](TCustomPivrascreen*) {
      Note();
      ++completeEvents;
      log.push_back("complete");
    };
  }
  void Note() {
    if (QThread::currentThread() != qApp->thread()) offMainThread = true;
  }
  void WaitUntilIdle() { QTRY_VERIFY_WITH_TIMEOUT(!screen->Running(), 20000); }
};

std::vector<std::string> Expected(int step) {
  std::vector<std::string> v;
  for (int p = step; p < 100; p += step) v.push_back("p" + std::to_string(p));
  v.push_back("p100");
  v.push_back("complete");
  return v;
}

}  // namespace

class PivrascreenTest : public QObject {
  Q_OBJECT
 private slots:
  void stepIsClampedAndSetsTheFrameCount_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("readBack");
    QTest::addColumn<int>("frames");
    QTest::newRow("0 reads as 1") << 0 << 1 << 100;
    QTest::newRow("4") << 4 << 4 << 25;
    QTest::newRow("6, last step 96 to 100") << 6 << 6 << 17;
    QTest::newRow("10") << 10 << 10 << 10;
    QTest::newRow("100, one frame") << 100 << 100 << 1;
    QTest::newRow("250 reads as 100") << 250 << 100 << 1;
  }
  // Loop mode: StartTransition returns when the transition has ended.
  void stepIsClampedAndSetsTheFrameCount() {
    QFETCH(int, step);
    QFETCH(int, readBack);
    QFETCH(int, frames);
    Fixture f(false, step, 0);
    QCOMPARE(int(f.screen->Step()), readBack);
    f.screen->StartTransition();
    QVERIFY(!f.screen->Running());
    QCOMPARE(f.progressEvents, frames);
    QCOMPARE(f.log, Expected(readBack));
    QVERIFY(AllPixels(f.screen->FrameBitmap(), kRed));
  }

  // Within a frame: OnBeforeNewFrame, OnCustomDraw (style 0 with a
  // handler), OnAfterNewFrame, then OnProgress; OnComplete after the last.
  void frameEventsComeInOrder() {
    Fixture f(false, 50, 0);
    f.screen->SetStyle(0);
    auto note = [&f](const char* what) {
      return [&f, what](TCustomPivrascreen*, const Bitmap&, Bitmap&) { f.log.push_back(what); };
    };
    f.screen->OnBeforeNewFrame = note("before");
    f.screen->OnCustomDraw = note("custom");
    f.screen->OnAfterNewFrame = note("after");
    f.screen->StartTransition();
    QCOMPARE(f.log, (std::vector<std::string>{"before", "custom", "after", "p50", "before",
                                              "custom", "after", "p100", "complete"}));
  }

  void threadedTransitionRunsToTheEnd() {
    Fixture f(true, 10, 1);
    f.screen->show();
    f.screen->StartTransition();
    QVERIFY(f.screen->Running());
    QVERIFY(f.screen->HasWorker());
    f.WaitUntilIdle();
    QCOMPARE(f.log, Expected(10));
    QVERIFY(!f.offMainThread);
    QVERIFY(!f.screen->HasWorker());
    QVERIFY(AllPixels(f.screen->FrameBitmap(), kRed));
  }

  // Smooth motion: the progress only ever moves on, no value comes twice,
  // the first and last frames are the stepped ones, and a slow transition
  // gets more frames than its steps (the clock, not the step, sets them).
  void smoothMotionMovesOnWithMoreFrames_data() {
    QTest::addColumn<bool>("reverse");
    QTest::newRow("forward") << false;
    QTest::newRow("reverse") << true;
  }
  void smoothMotionMovesOnWithMoreFrames() {
    QFETCH(bool, reverse);
    Fixture f(true, 10, 100);  // stepped: 10 frames over 900 ms
    f.screen->SetSmoothMotion(true);
    f.screen->SetReverse(reverse);
    std::vector<int> shown;
    f.screen->OnProgress = [&](TCustomPivrascreen* s) { shown.push_back(s->Progress()); };
    f.screen->show();
    f.screen->StartTransition();
    f.WaitUntilIdle();
    // A reverse run shows the whole new picture first, as when stepping.
    QVERIFY(shown.size() > 2);
    if (reverse) QCOMPARE(shown.front(), 100);
    QCOMPARE(shown[reverse ? 1 : 0], reverse ? 90 : 10);
    QCOMPARE(shown.back(), reverse ? 0 : 100);
    for (size_t i = 1; i < shown.size(); ++i) {
      QVERIFY2(reverse ? shown[i] < shown[i - 1] : shown[i] > shown[i - 1],
               qPrintable(QString("frame %1 after %2").arg(shown[i]).arg(shown[i - 1])));
    }
    QVERIFY2(shown.size() > 15, qPrintable(QString("%1 frames").arg(shown.size())));
    QVERIFY(AllPixels(f.screen->FrameBitmap(), reverse ? kBlue : kRed));
  }

  void startWhileRunningAndStopWhenIdleChangeNothing() {
    Fixture f(true, 10, 5);
    f.screen->StopTransition();  // idle: nothing
    QVERIFY(!f.screen->Running());
    f.screen->StartTransition();
    f.screen->SetPicture(Solid(64, 48, qRgb(0, 255, 0)));
    f.screen->StartTransition();  // running: ignored, the red picture goes on
    f.WaitUntilIdle();
    QCOMPARE(f.log, Expected(10));
    QVERIFY(AllPixels(f.screen->FrameBitmap(), kRed));

    TPivrascreen empty;
    empty.StartTransition();  // no picture: nothing
    QVERIFY(!empty.Running());
  }

  void stopInTheMiddleOfAThreadedTransition() {
    Fixture f(true, 2, 30);
    f.screen->show();
    f.screen->StartTransition();
    QTRY_VERIFY_WITH_TIMEOUT(f.screen->Progress() >= 20, 20000);
    f.screen->StopTransition();
    QVERIFY(!f.screen->Running());
    QVERIFY(!f.screen->HasWorker());
    const int events = f.progressEvents;
    const int progress = f.screen->Progress();
    QVERIFY(progress > 0 && progress < 100);
    QTest::qWait(60);  // nothing more arrives
    QCOMPARE(f.progressEvents, events);
    QCOMPARE(f.completeEvents, 0);
    // The partial frame stays: part old (blue), part new (red).
    QVERIFY(AnyPixel(f.screen->FrameBitmap(), kRed));
    QVERIFY(AnyPixel(f.screen->FrameBitmap(), kBlue));
  }

  // A handler stops the transition: the loop ends at its next check; the
  // worker, which waits for the handler, ends right after the step.
  void stopFromAHandler_data() {
    QTest::addColumn<bool>("threaded");
    QTest::newRow("loop") << false;
    QTest::newRow("worker") << true;
  }
  void stopFromAHandler() {
    QFETCH(bool, threaded);
    Fixture f(threaded, 10, 1);
    bool stopped = false;
    f.screen->OnProgress = [&f, &stopped](TCustomPivrascreen* s) {
      ++f.progressEvents;
      if (s->Progress() == 40 && !stopped) {
        stopped = true;
        s->StopTransition();
      }
    };
    f.screen->StartTransition();
    f.WaitUntilIdle();
    QTRY_VERIFY_WITH_TIMEOUT(!f.screen->HasWorker(), 20000);
    QCOMPARE(f.progressEvents, 4);
    QCOMPARE(f.completeEvents, 0);
    QCOMPARE(int(f.screen->Progress()), 40);
    f.screen->StopTransition();  // idle again: nothing
    f.screen->SetPicture(Solid(64, 48, kBlue));
    f.screen->StartTransition();  // a new transition runs normally
    f.WaitUntilIdle();
    QCOMPARE(f.completeEvents, 1);
  }

  void manualModeIsDrivenByProgress_data() {
    QTest::addColumn<bool>("threaded");
    QTest::newRow("worker") << true;
    QTest::newRow("loop") << false;
  }
  void manualModeIsDrivenByProgress() {
    QFETCH(bool, threaded);
    Fixture f(threaded, 10, 1);
    f.screen->SetManual(true);
    f.screen->StartTransition();
    QVERIFY(f.screen->Running());
    QCOMPARE(int(f.screen->Progress()), 0);
    QCOMPARE(f.progressEvents, 0);  // prepared, no frame yet
    f.screen->SetProgress(50);
    QCOMPARE(f.log, std::vector<std::string>{"p50"});
    f.screen->SetProgress(100);  // the end does not finish a manual transition
    QVERIFY(f.screen->Running());
    QCOMPARE(f.completeEvents, 0);
    f.screen->SetProgress(50);
    f.log.clear();
    f.screen->SetManual(false);  // animates on from 50
    f.WaitUntilIdle();
    QCOMPARE(f.log, (std::vector<std::string>{"p60", "p70", "p80", "p90", "p100", "complete"}));
  }

  // Manual on in the middle leaves the transition active; off again (at
  // once, while the first worker may still be asleep) finishes it once.
  void manualSwitchedOnAndOffDuringAThreadedRun() {
    Fixture f(true, 5, 40);
    f.screen->StartTransition();
    QTRY_VERIFY_WITH_TIMEOUT(f.screen->Progress() >= 10, 20000);
    f.screen->SetManual(true);
    QTRY_VERIFY_WITH_TIMEOUT(!f.screen->HasWorker(), 20000);
    QVERIFY(f.screen->Running());
    const int events = f.progressEvents;
    QTest::qWait(100);
    QCOMPARE(f.progressEvents, events);  // no frames in manual state

    f.screen->SetManual(false);
    f.screen->SetManual(true);
    f.screen->SetManual(false);
    f.WaitUntilIdle();
    QCOMPARE(f.completeEvents, 1);
    QCOMPARE(f.log.back(), std::string("complete"));
    QCOMPARE(int(f.screen->Progress()), 100);
  }

  // Manual on and off again inside one of the worker's steps: the worker
  // never saw it and runs on to the end.
  void manualOnAndOffInsideAWorkerStep() {
    Fixture f(true, 10, 1);
    f.screen->OnProgress = [&f](TCustomPivrascreen* s) {
      f.log.push_back("p" + std::to_string(s->Progress()));
      if (s->Progress() == 30) {
        s->SetManual(true);
        s->SetManual(false);
      }
    };
    f.screen->StartTransition();
    f.WaitUntilIdle();
    QCOMPARE(f.log, Expected(10));
  }

  void reverseRunsFromTheNewPictureToTheSnapshot() {
    Fixture f(false, 25, 0);
    f.screen->SetReverse(true);
    std::vector<bool> wholeNew;
    f.screen->OnAfterNewFrame = [&](TCustomPivrascreen*, const Bitmap&, Bitmap& screen) {
      wholeNew.push_back(AllPixels(screen, kRed));
    };
    f.screen->StartTransition();
    QCOMPARE(f.log, (std::vector<std::string>{"p100", "p75", "p50", "p25", "p0", "complete"}));
    QVERIFY(wholeNew.front());
    QVERIFY(AllPixels(f.screen->FrameBitmap(), kBlue));  // the snapshot of the blue control
  }

  // Style 0 without a handler sets the progress to 100 in every frame, so a
  // reverse run would never reach 0: it ends after its first frame.
  void reverseCustomStyleWithoutHandlerEndsAfterOneFrame() {
    Fixture f(true, 10, 1);
    f.screen->SetStyle(0);
    f.screen->SetReverse(true);
    f.screen->SetProgress(0);   // not running: ignored
    f.screen->SetManual(true);  // idle: puts the progress at 100 for reverse
    f.screen->SetManual(false);
    f.screen->StartTransition();
    f.WaitUntilIdle();
    QCOMPARE(f.log, (std::vector<std::string>{"p100", "complete"}));
    QVERIFY(AllPixels(f.screen->FrameBitmap(), kRed));
  }

  void clearScreenOnlyWhenIdle() {
    Fixture f(true, 10, 60);
    f.screen->StartTransition();
    QTRY_VERIFY_WITH_TIMEOUT(f.progressEvents >= 1, 20000);
    f.screen->ClearScreen();  // running: nothing
    QVERIFY(!f.screen->FrameBitmap().IsEmpty());
    f.WaitUntilIdle();
    f.screen->ClearScreen();
    QVERIFY(f.screen->FrameBitmap().IsEmpty());
    f.screen->ComposeScreenBuffer();
    QVERIFY(AllPixels(f.screen->ScreenBuffer(), kBlue));  // only the colour is left
  }

  // Destroying the control while its worker runs: the worker ends first and
  // no event is raised during the destruction.
  void destroyWhileTheWorkerRuns() {
    Fixture f(true, 2, 20);
    f.screen->StartTransition();
    QTRY_VERIFY_WITH_TIMEOUT(f.progressEvents >= 2, 20000);
    bool destroying = false;
    int eventsWhileDestroying = 0;
    f.screen->OnProgress = [&](TCustomPivrascreen*) { eventsWhileDestroying += destroying; };
    f.screen->OnComplete = [&](TCustomPivrascreen*) { eventsWhileDestroying += destroying; };
    destroying = true;
    f.screen.reset();
    QCOMPARE(eventsWhileDestroying, 0);
    QTest::qWait(20);  // a released worker would be reaped here
  }

  void centerWithAFrameLargerThanTheControl() {
    TPivrascreen s;
    s.SetAutoSize(false);
    s.resize(100, 80);
    s.SetCenter(true);
    s.SetThreaded(false);
    s.SetStep(100);
    s.SetPicture(Solid(300, 200, kRed));
    s.StartTransition();
    QCOMPARE(s.DisplayRect(), (Rect{-100, -60, 200, 140}));
    s.ComposeScreenBuffer();
    QVERIFY(AllPixels(s.ScreenBuffer(), kRed));  // the picture's middle covers the control
  }

  // A shown control paints its frames straight from the frame, and its
  // screen buffer catches up only when read: the next transition's snapshot
  // (the worker's or the main thread's), ScreenBuffer(), and ScreenBuffer()
  // after the frame moved must all find what was painted last.
  void framesPaintedStraightReachTheScreenBuffer_data() {
    QTest::addColumn<bool>("threaded");
    QTest::newRow("loop") << false;
    QTest::newRow("worker") << true;
  }
  void framesPaintedStraightReachTheScreenBuffer() {
    QFETCH(bool, threaded);
    Fixture f(threaded, 25, 1);
    f.screen->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.screen.get()));
    f.screen->StartTransition();  // blue to red, each frame painted
    f.WaitUntilIdle();
    QVERIFY(AllPixels(f.screen->ScreenBuffer(), kRed));
    f.screen->SetPicture(Solid(64, 48, kGreen));
    f.screen->StartTransition();
    f.WaitUntilIdle();

    // A smaller picture in the corner, run in reverse: it ends on its
    // snapshot, the green the screen showed there, and the rest of the
    // screen, not painted since, still shows green too.
    f.screen->SetPicture(Solid(32, 24, kYellow));
    f.screen->SetReverse(true);
    f.screen->StartTransition();
    f.WaitUntilIdle();
    QVERIFY(AllPixels(f.screen->FrameBitmap(), kGreen));
    QCOMPARE(f.screen->ScreenBuffer().Pixel(40, 30), (Rgb{0, 255, 0}));

    // Forward, then centred: until the next paint the screen buffer holds
    // the yellow where it was painted, in the corner.
    f.screen->SetReverse(false);
    f.screen->StartTransition();
    f.WaitUntilIdle();
    f.screen->repaint(0, 0, 32, 24);
    f.screen->SetCenter(true);
    const Bitmap& buffer = f.screen->ScreenBuffer();
    QCOMPARE(buffer.Pixel(0, 0), (Rgb{255, 255, 0}));
    QCOMPARE(buffer.Pixel(31, 23), (Rgb{255, 255, 0}));
    QCOMPARE(buffer.Pixel(40, 30), (Rgb{0, 255, 0}));
  }

  void mouseEventsAreRaised() {
    TPivrascreen s;
    s.show();
    std::vector<std::string> seen;
    s.OnMouseDown = [&](TCustomPivrascreen*, QMouseEvent*) { seen.push_back("down"); };
    s.OnMouseUp = [&](TCustomPivrascreen*, QMouseEvent*) { seen.push_back("up"); };
    s.OnClick = [&](TCustomPivrascreen*) { seen.push_back("click"); };
    s.OnDblClick = [&](TCustomPivrascreen*) { seen.push_back("double"); };
    QTest::mouseClick(&s, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(seen, (std::vector<std::string>{"down", "up", "click"}));
    QTest::mouseClick(&s, Qt::RightButton, {}, QPoint(10, 10));  // no click
    QCOMPARE(seen.size(), size_t{5});
    QTest::mouseDClick(&s, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(std::count(seen.begin(), seen.end(), std::string("double")), 1);
  }

  void fitRectExamples_data() {
    QTest::addColumn<Rect>("picture");
    QTest::addColumn<Rect>("bounds");
    QTest::addColumn<Rect>("fit");
    QTest::newRow("400x300 in 1000x500")
        << Rect{0, 0, 400, 300} << Rect{0, 0, 1000, 500} << Rect{166, 0, 833, 500};
    QTest::newRow("tall in wide, offset")
        << Rect{0, 0, 100, 400} << Rect{10, 20, 210, 220} << Rect{85, 20, 135, 220};
    QTest::newRow("same ratio") << Rect{0, 0, 40, 30} << Rect{0, 0, 80, 60} << Rect{0, 0, 80, 60};
    QTest::newRow("empty picture") << Rect{0, 0, 0, 30} << Rect{0, 0, 80, 60} << Rect{0, 0, 0, 0};
  }
  void fitRectExamples() {
    QFETCH(Rect, picture);
    QFETCH(Rect, bounds);
    QFETCH(Rect, fit);
    QCOMPARE(FitRect(picture, bounds), fit);
  }

  void tileGraphicExample() {
    std::vector<std::pair<int, int>> at;
    TileGraphic(Rect{0, 0, 200, 100}, 64, 64, [&](int x, int y) { at.emplace_back(x, y); });
    const std::vector<std::pair<int, int>> want{{0, 0},  {64, 0},  {128, 0},  {192, 0},
                                                {0, 64}, {64, 64}, {128, 64}, {192, 64}};
    QCOMPARE(at, want);
  }

  // The tiled background reaches the screen buffer, cut at the edges.
  void tiledBackgroundIsPainted() {
    TPivrascreen s;
    s.SetAutoSize(false);
    s.resize(200, 100);
    QImage tile(64, 64, QImage::Format_RGB888);
    tile.fill(kBlue);
    tile.setPixel(0, 0, kRed);
    s.SetBgPicture(tile);
    s.SetBgMode(bmTiled);
    s.ComposeScreenBuffer();
    for (int y : {0, 64})
      for (int x : {0, 64, 128, 192}) QCOMPARE(s.ScreenBuffer().Pixel(x, y), (Rgb{255, 0, 0}));
    QCOMPARE(s.ScreenBuffer().Pixel(199, 99), (Rgb{0, 0, 255}));
  }

  // A painted frame reaches the screen buffer where DisplayRect puts it;
  // with Stretch and StretchFine it fills FitRect.
  void stretchFineShowsTheFrameOnFitRect() {
    TPivrascreen s;
    s.SetAutoSize(false);
    s.resize(1000, 500);
    s.SetColor(QColor(kBlue));
    s.SetStretch(true);
    s.SetStretchFine(true);
    s.SetThreaded(false);
    s.SetStep(100);
    s.SetPicture(Solid(400, 300, kRed));
    s.StartTransition();
    s.ComposeScreenBuffer();
    const Bitmap& b = s.ScreenBuffer();
    QCOMPARE(b.Pixel(165, 250), (Rgb{0, 0, 255}));
    QCOMPARE(b.Pixel(166, 250), (Rgb{255, 0, 0}));
    QCOMPARE(b.Pixel(832, 499), (Rgb{255, 0, 0}));
    QCOMPARE(b.Pixel(833, 250), (Rgb{0, 0, 255}));
  }
};

QTEST_MAIN(PivrascreenTest)
#include "pivrascreen_test.moc"
