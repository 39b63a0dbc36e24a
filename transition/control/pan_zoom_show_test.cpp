// Pan and zoom on the display control: where the picture lies for each
// layout, the frames written only there with the caption kept still, the
// join with the next transition, and what stops the motion.
#include <QApplication>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>

#include "transition/control/pan_zoom_show.h"
#include "transition/control/pivrascreen.h"

using namespace tovrin;

Q_DECLARE_METATYPE(tovrin::Rect)
Q_DECLARE_METATYPE(QPoint)

namespace {

constexpr int kW = 160, kH = 120;

// Detail everywhere, and no green: a moving copy shows, and a green picture
// is told apart from it pixel by pixel.
QImage Pattern(int w, int h) {
  QImage img(w, h, QImage::Format_RGB888);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.setPixel(x, y, qRgb((x * 255 / w) ^ ((x / 4 + y / 4) % 2 ? 0x40 : 0), 0, y * 255 / h));
  return img;
}

struct Layout {
  QSize picture;
  bool random = false;
  QPoint spot;
  std::optional<QSize> previous;
  uint8_t captionPosition = 0;
};

struct Screen {
  std::unique_ptr<TPivrascreen> s = std::make_unique<TPivrascreen>();
  PreparedPicture prepared;

  Screen() {
    s->SetAutoSize(false);
    s->resize(kW, kH);
    s->SetColor(Qt::black);
    s->SetBgMode(bmNone);
    s->SetCenter(true);
    s->SetThreaded(false);
    s->SetStep(100);  // one frame: StartTransition returns complete
    s->SetStyle(1);
    s->PreparePanZoom = true;
    s->show();
  }
  PrepareParams Params(const Layout& l) const {
    PrepareParams p = s->PreparationParams();
    p.randomPlacement = l.random;
    if (l.captionPosition != 0) {
      p.captionText = "CAPTION";
      p.captionPosition = l.captionPosition;
      p.captionFont.font.setPixelSize(14);
      p.captionFont.font.setBold(true);
      p.captionFont.color = Qt::white;
    }
    return p;
  }
  PreparedPicture Prepare(const Layout& l, const QImage& image) const {
    TPicture fitted;
    fitted.Assign(image);
    return FinishPreparation(fitted, Params(l), l.spot, l.previous);
  }
  // Shows `image` laid out as `l`, its transition complete.
  void Show(const Layout& l, const QImage& image) {
    prepared = Prepare(l, image);
    s->ShowPrepared(prepared);
    s->StartTransition();
  }
};

Bitmap Frame(const TPivrascreen& s) {
  return s.FrameBitmap();
}

bool SameIn(const Bitmap& a, const Bitmap& b, const Rect& r) {
  for (int y = r.top; y < r.bottom; ++y)
    if (std::memcmp(a.Row(y) + 3 * r.left, b.Row(y) + 3 * r.left, 3 * size_t(r.Width())) != 0)
      return false;
  return true;
}

// Same pixels everywhere outside `area`.
bool SameOutside(const Bitmap& a, const Bitmap& b, const Rect& area) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (!(x >= area.left && x < area.right && y >= area.top && y < area.bottom) &&
          !(a.Pixel(x, y) == b.Pixel(x, y)))
        return false;
  return true;
}

}  // namespace

class PanZoomShowTest : public QObject {
  Q_OBJECT

 private slots:
  void aCutPictureMovesWithoutTheBarsBesideIt() {
    // 240x60 cut to the 160x120 control: its middle 160 columns, centred
    // between bars of the colour, which must stay still.
    Screen sc;
    sc.s->SizeMode = 1;
    const PrepareParams params = sc.s->PreparationParams();
    TPicture fitted;
    fitted.Assign(Pattern(240, 60));
    Rect content;
    FitPictureSize(fitted, params, &content);
    QCOMPARE(content, (Rect{0, 30, kW, 90}));
    sc.prepared = FinishPreparation(fitted, params, {}, {}, &content);
    sc.s->ShowPrepared(sc.prepared);
    sc.s->StartTransition();
    QCOMPARE(sc.s->PanZoomArea(), content);
    const Bitmap shown = Frame(*sc.s);
    PanZoomRandom rng(3);
    QVERIFY(sc.s->StartPanZoom(PanZoomPlan::Choose(content, 300, rng)));
    while (sc.s->PanZoomRunning()) QTest::qWait(40);
    QVERIFY(SameOutside(Frame(*sc.s), shown, content));
    QVERIFY(!SameIn(Frame(*sc.s), shown, content));
  }

  void framesStayInsideThePictureAndKeepTheCaption_data() {
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<Rect>("area");
    QTest::addColumn<bool>("overlap");
    // Centred by the caption step, caption below the picture.
    QTest::newRow("centred, caption beside")
        << Layout{{100, 40}, false, {}, {}, 1} << Rect{30, 40, 130, 80} << false;
    QTest::newRow("random spot") << Layout{{100, 60}, true, {7, 51}, {}, 0} << Rect{7, 51, 107, 111}
                                 << false;
    // Padded to the previous 150x110 picture: 153x113, the picture at +27.
    QTest::newRow("padded to the previous")
        << Layout{{100, 60}, false, {}, QSize(150, 110), 0} << Rect{27, 27, 127, 87} << false;
    QTest::newRow("caption over the picture")
        << Layout{{kW, kH}, false, {}, {}, 3} << Rect{0, 0, kW, kH} << true;
  }
  void framesStayInsideThePictureAndKeepTheCaption() {
    QFETCH(Layout, layout);
    QFETCH(Rect, area);
    QFETCH(bool, overlap);
    Screen sc;
    const QImage image = Pattern(layout.picture.width(), layout.picture.height());
    sc.Show(layout, image);
    QVERIFY(!sc.s->Running());
    QCOMPARE(sc.s->PanZoomArea(), area);
    QCOMPARE(sc.prepared.captionFree.isNull(), !overlap);
    if (overlap) {  // kept only for pan and zoom
      sc.s->PreparePanZoom = false;
      QVERIFY(sc.Prepare(layout, image).captionFree.isNull());
      sc.s->PreparePanZoom = true;
    }
    const Bitmap shown = Frame(*sc.s);
    QVERIFY(shown.SamePixels(ImageToBitmap(sc.prepared.image)));

    // The caption's pixels: where the prepared picture differs from the
    // picture itself.
    const Bitmap plain = ImageToBitmap(image);
    std::vector<QPoint> caption;
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x)
        if (!(shown.Pixel(x, y) == plain.Pixel(x - area.left, y - area.top)))
          caption.push_back({x, y});
    QCOMPARE(!caption.empty(), overlap);

    // What the mirror windows are told to copy: only the picture's area.
    QVERIFY(QTest::qWaitForWindowExposed(sc.s.get()));
    QTest::qWait(50);  // the first paint of the whole control is over
    std::vector<QRect> reported;
    sc.s->OnScreenBufferChanged = [&](TCustomPivrascreen*, const QRect& r) {
      reported.push_back(r);
    };
    const Rect d = sc.s->DisplayRect();
    const QRect onControl(d.left + area.left, d.top + area.top, area.Width(), area.Height());

    PanZoomRandom rng(7);
    const PanZoomPlan plan = PanZoomPlan::Choose(area, 600, rng);
    QVERIFY(sc.s->StartPanZoom(plan));
    QVERIFY(sc.s->PanZoomRunning());
    std::vector<Bitmap> frames;
    while (sc.s->PanZoomRunning()) {
      QTest::qWait(40);
      frames.push_back(Frame(*sc.s));
    }
    QVERIFY(frames.size() >= 3);
    for (const Bitmap& f : frames) {
      QVERIFY(SameOutside(f, shown, area));
      for (const QPoint& p : caption) QVERIFY(f.Pixel(p.x(), p.y()) == shown.Pixel(p.x(), p.y()));
    }
    // The picture moves, in the area, between the first frames and the last.
    QVERIFY(!SameIn(frames.front(), frames.back(), area) || !SameIn(shown, frames.back(), area));

    // The plan's end: the caption-free picture at full zoom with the caption
    // laid over it, drawn here apart.
    Bitmap expected = shown;
    PanZoomRenderer renderer;
    QVERIFY(renderer.Render(expected, plain, plain.Bounds(), plan, 1.0));
    for (const QPoint& p : caption) expected.SetPixel(p.x(), p.y(), shown.Pixel(p.x(), p.y()));
    QVERIFY(Frame(*sc.s).SamePixels(expected));
    QVERIFY(!SameIn(expected, shown, area));

    // The mirrors follow: each paint reported part of the area, and the
    // screen buffer they copy from ends with the last frame.
    QTest::qWait(50);
    QVERIFY(reported.size() >= 2);
    for (const QRect& r : reported)
      QVERIFY2(
          onControl.contains(r),
          qPrintable(QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())));
    for (int y = 0; y < area.Height(); ++y)
      QVERIFY(std::memcmp(sc.s->ScreenBuffer().Row(onControl.top() + y) + 3 * onControl.left(),
                          expected.Row(area.top + y) + 3 * area.left,
                          3 * size_t(area.Width())) == 0);
  }

  // The next transition starts from the frame on screen: its snapshot is the
  // last pan-and-zoom frame, and its first frame keeps that frame wherever
  // it has not drawn the new picture yet.
  void nextTransitionStartsFromTheLastFrame() {
    Screen sc;
    const Layout layout{{kW, kH}, false, {}, {}, 3};
    sc.Show(layout, Pattern(kW, kH));
    const Bitmap shown = Frame(*sc.s);
    PanZoomRandom rng(11);
    QVERIFY(sc.s->StartPanZoom(PanZoomPlan::Choose(sc.s->PanZoomArea(), 1500, rng)));
    QTest::qWait(600);
    QVERIFY(sc.s->PanZoomRunning());
    sc.s->PanZoomFrame();  // the last frame, not painted yet
    const Bitmap last = Frame(*sc.s);
    QVERIFY(!last.SamePixels(shown));

    QImage green(kW, kH, QImage::Format_RGB888);
    green.fill(QColor(0, 255, 0));
    const PreparedPicture next = sc.Prepare(layout, green);
    sc.s->ShowPrepared(next);
    sc.s->SetStyle(58);  // a clip-region style: new pixels where they belong
    sc.s->SetManual(true);
    sc.s->StartTransition();
    QVERIFY(!sc.s->PanZoomRunning());
    // The snapshot the transition draws its old picture from.
    const Rect d = sc.s->DisplayRect();
    for (int y = 0; y < kH; ++y)
      QVERIFY(std::memcmp(sc.s->ScreenBuffer().Row(d.top + y) + 3 * d.left, last.Row(y),
                          3 * size_t(kW)) == 0);
    sc.s->SetProgress(30);
    const Bitmap first = Frame(*sc.s);
    const Bitmap nextBitmap = ImageToBitmap(next.image);
    int kept = 0, drawn = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const Rgb p = first.Pixel(x, y);
        if (p == last.Pixel(x, y)) {
          ++kept;
        } else {
          QVERIFY2(p == nextBitmap.Pixel(x, y), qPrintable(QString("%1,%2").arg(x).arg(y)));
          ++drawn;
        }
      }
    QVERIFY(kept > 0 && drawn > 0);
    QVERIFY(sc.s->PanZoomArea().IsEmpty());  // the new picture arrives unzoomed
    sc.s->SetManual(false);
    QTRY_VERIFY_WITH_TIMEOUT(!sc.s->Running(), 20000);
    QVERIFY(Frame(*sc.s).SamePixels(nextBitmap));
    QCOMPARE(sc.s->PanZoomArea(), (Rect{0, 0, kW, kH}));
  }

  void whatStopsTheMotion_data() {
    QTest::addColumn<int>("action");
    QTest::newRow("StopTransition") << 0;
    QTest::newRow("ClearScreen") << 1;
    QTest::newRow("resize") << 2;
    QTest::newRow("destructor") << 3;
  }
  void whatStopsTheMotion() {
    QFETCH(int, action);
    Screen sc;
    sc.Show({{100, 60}, false, {}, {}, 1}, Pattern(100, 60));
    PanZoomRandom rng(3);
    QVERIFY(sc.s->StartPanZoom(PanZoomPlan::Choose(sc.s->PanZoomArea(), 5000, rng)));
    QTest::qWait(100);
    switch (action) {
      case 0:
        sc.s->StopTransition();
        break;
      case 1:
        sc.s->ClearScreen();
        QVERIFY(sc.s->FrameBitmap().IsEmpty());
        break;
      case 2:
        sc.s->resize(kW + 20, kH);
        break;
      default:
        sc.s.reset();
        QTest::qWait(100);  // no timer fires into the destroyed control
        return;
    }
    QVERIFY(!sc.s->PanZoomRunning());
    const Bitmap stopped = Frame(*sc.s);
    QTest::qWait(100);
    QVERIFY(Frame(*sc.s).SamePixels(stopped));
  }

  // One plan per completed transition, for a picture fully shown.
  void plansThatAreRefused() {
    Screen sc;
    sc.Show({{100, 60}, false, {}, {}, 1}, Pattern(100, 60));
    const Rect area = sc.s->PanZoomArea();
    PanZoomRandom rng(5);
    QVERIFY(!sc.s->StartPanZoom(PanZoomPlan::Choose(area.Offset(1, 0), 1000, rng)));
    QVERIFY(!sc.s->StartPanZoom(PanZoomPlan::Choose(area, 0, rng)));
    QVERIFY(sc.s->StartPanZoom(PanZoomPlan::Choose(area, 1000, rng)));
    QVERIFY(!sc.s->StartPanZoom(PanZoomPlan::Choose(area, 1000, rng)));  // it would jump back
    QVERIFY(!sc.s->PanZoomRunning());

    // A reverse run ends on the old picture, not on the new one.
    Screen rev;
    rev.s->SetReverse(true);
    rev.Show({{100, 60}, false, {}, {}, 1}, Pattern(100, 60));
    QVERIFY(!rev.s->Running());
    QVERIFY(rev.s->PanZoomArea().IsEmpty());
  }
};

QTEST_MAIN(PanZoomShowTest)
#include "pan_zoom_show_test.moc"
