// The blurred backdrop: on its own (flat pictures, blurring, odd sizes) and
// through the preparation of a portrait picture for a landscape screen.
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include "transition/control/picture_backdrop.h"
#include "transition/control/picture_loading.h"

using namespace tovrin;

namespace {

constexpr QRgb kRed = 0xffe01010, kBlue = 0xff1010e0, kGreen = 0xff00ff00;

// Left half red, right half blue.
QImage HalvesImage(int w, int h) {
  QImage img(w, h, QImage::Format_RGB888);
  img.fill(QColor(kBlue));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w / 2; ++x) img.setPixel(x, y, kRed);
  return img;
}

Bitmap FlatBitmap(int w, int h, Rgb c) {
  return Bitmap(w, h, c);
}

PictureSource Source(const QString& file) {
  PictureSource source;
  source.fileName = file;
  return source;
}

PrepareParams Screen(int cw, int ch, uint8_t backdropMode) {
  PrepareParams p;
  p.cw = cw;
  p.ch = ch;
  p.color = QColor(kGreen);
  p.backdropMode = backdropMode;
  return p;
}

}  // namespace

class PictureBackdropTest : public QObject {
  Q_OBJECT

 private slots:
  // A flat picture gives a flat backdrop at 60 % of its colour, whatever the
  // sizes; the hole is left for the picture.
  void FlatPictureGivesItsColourDarkened_data() {
    QTest::addColumn<int>("pw");
    QTest::addColumn<int>("ph");
    QTest::addColumn<int>("cw");
    QTest::addColumn<int>("ch");
    QTest::newRow("portrait on 1080p") << 300 << 400 << 1920 << 1080;
    QTest::newRow("one pixel on a small screen") << 1 << 1 << 37 << 23;
    QTest::newRow("a line on 4K") << 4000 << 1 << 3840 << 2160;
    QTest::newRow("a column, screen one pixel high") << 1 << 900 << 640 << 1;
    QTest::newRow("one-pixel screen") << 50 << 50 << 1 << 1;
  }
  void FlatPictureGivesItsColourDarkened() {
    QFETCH(int, pw);
    QFETCH(int, ph);
    QFETCH(int, cw);
    QFETCH(int, ch);
    const Bitmap picture = FlatBitmap(pw, ph, {200, 100, 50});
    const Rect hole{cw / 4, 0, cw / 2, ch};
    const Bitmap out = BlurredBackdrop(RowsOf(picture), cw, ch, hole);
    QCOMPARE(out.Width(), cw);
    QCOMPARE(out.Height(), ch);
    for (int y = 0; y < ch; y += std::max(1, ch / 17)) {
      for (int x = 0; x < cw; x += std::max(1, cw / 31)) {
        const Rgb p = out.Pixel(x, y);
        if (hole.Contains(x, y)) {
          QCOMPARE(p, (Rgb{0, 0, 0}));
        } else {
          QVERIFY2(
              std::abs(p.r - 120) <= 1 && std::abs(p.g - 60) <= 1 && std::abs(p.b - 30) <= 1,
              qPrintable(QString("(%1, %2): %3 %4 %5").arg(x).arg(y).arg(p.r).arg(p.g).arg(p.b)));
        }
      }
    }
  }

  // A sharp edge in the picture is a soft one in the backdrop, a few
  // percent of the width wide, and the ends keep their colours.
  void EdgesAreBlurredOverAFewPercentOfTheWidth() {
    const QImage halves = HalvesImage(400, 400);
    const Bitmap picture = [&] {
      Bitmap b(400, 400);
      for (int y = 0; y < 400; ++y) std::memcpy(b.Row(y), halves.constScanLine(y), 1200);
      return b;
    }();
    const int cw = 1920, ch = 1080;
    const Bitmap out = BlurredBackdrop(RowsOf(picture), cw, ch, {});
    const int y = ch / 2;
    const Rgb nearEdgeLeft = out.Pixel(cw / 2 - cw / 100, y);
    const Rgb nearEdgeRight = out.Pixel(cw / 2 + cw / 100, y);
    // Within 1 % of the width from the edge both colours show.
    QVERIFY(nearEdgeLeft.r > nearEdgeLeft.b && nearEdgeLeft.b > 30);
    QVERIFY(nearEdgeRight.b > nearEdgeRight.r && nearEdgeRight.r > 30);
    // Far from it each side is its own colour, darkened.
    const Rgb left = out.Pixel(cw / 10, y), right = out.Pixel(cw - cw / 10, y);
    QVERIFY(std::abs(left.r - 0xe0 * 154 / 256) <= 2 && left.b < 20);
    QVERIFY(std::abs(right.b - 0xe0 * 154 / 256) <= 2 && right.r < 20);
  }

  // Prepared for a landscape screen, a portrait picture whose left half is
  // red and right half blue gets a reddish left bar and a bluish right one,
  // both darker than the picture and neither the background colour; the
  // picture itself is the same as without the backdrop, and pan and zoom
  // moves the whole frame.
  void PortraitPictureOnLandscapeScreen() {
    QTemporaryDir dir;
    const QString file = dir.filePath("portrait.png");
    QVERIFY(HalvesImage(600, 800).save(file));
    const int cw = 800, ch = 400;
    const auto plain = PreparePicture(Source(file), Screen(cw, ch, 0), std::nullopt,
                                      [](QSize) { return QPoint(); });
    const auto framed = PreparePicture(Source(file), Screen(cw, ch, kBackdropBlurred), std::nullopt,
                                       [](QSize) { return QPoint(); });
    QVERIFY(plain && framed);
    QCOMPARE(plain->image.size(), QSize(300, 400));  // fitted, no bars of its own
    QCOMPARE(framed->image.size(), QSize(cw, ch));
    const QImage shown = framed->image.convertToFormat(QImage::Format_RGB888);
    const int left = (cw - 300) / 2;
    for (int y = 0; y < ch; y += 7) {
      QVERIFY(std::memcmp(shown.constScanLine(y) + 3 * left,
                          plain->image.convertToFormat(QImage::Format_RGB888).constScanLine(y),
                          300 * 3) == 0);
    }
    for (const int y : {0, ch / 2, ch - 1}) {
      for (const int x : {0, left / 2, left - 1}) {
        const QRgb p = shown.pixel(x, y);
        QVERIFY2(qRed(p) > qBlue(p) + 40 && qRed(p) < qRed(kRed) * 3 / 4 && p != kGreen,
                 qPrintable(QString("left bar (%1, %2): %3").arg(x).arg(y).arg(p, 0, 16)));
      }
      for (const int x : {left + 300, cw - left / 2, cw - 1}) {
        const QRgb p = shown.pixel(x, y);
        QVERIFY2(qBlue(p) > qRed(p) + 40 && qBlue(p) < qBlue(kBlue) * 3 / 4 && p != kGreen,
                 qPrintable(QString("right bar (%1, %2): %3").arg(x).arg(y).arg(p, 0, 16)));
      }
    }
    QCOMPARE(framed->placedRect, (Rect{0, 0, cw, ch}));
    QCOMPARE(plain->placedRect, (Rect{0, 0, 300, 400}));
  }

  // A picture that fills the screen has no bars: the backdrop changes
  // nothing. A random spot still puts the picture there, on the blur.
  void NoBarsNothingChangesAndRandomSpotsStay() {
    QTemporaryDir dir;
    const QString file = dir.filePath("wide.png");
    QVERIFY(HalvesImage(1600, 800).save(file));
    const auto none = [](QSize) { return QPoint(); };
    const auto plain = PreparePicture(Source(file), Screen(800, 400, 0), std::nullopt, none);
    const auto framed =
        PreparePicture(Source(file), Screen(800, 400, kBackdropBlurred), std::nullopt, none);
    QVERIFY(plain && framed);
    QCOMPARE(framed->image, plain->image);
    QCOMPARE(framed->placedRect, plain->placedRect);

    PrepareParams random = Screen(800, 800, kBackdropBlurred);
    random.randomPlacement = true;
    const auto spotted =
        PreparePicture(Source(file), random, std::nullopt, [](QSize) { return QPoint(0, 390); });
    QVERIFY(spotted);
    const QImage shown = spotted->image;
    QCOMPARE(shown.size(), QSize(800, 800));
    QCOMPARE(shown.pixel(10, 400), kRed);  // the picture at the drawn spot
    QVERIFY(shown.pixel(10, 100) != kGreen && qRed(shown.pixel(10, 100)) < qRed(kRed));
  }
};

QTEST_MAIN(PictureBackdropTest)
#include "picture_backdrop_test.moc"
