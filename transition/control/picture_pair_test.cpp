// Two pictures on one screen, as the worker prepares them: the halves and
// each picture's place in its half for every orientation, monitor shape
// and fit mode; a partner of the wrong orientation passed over; a broken
// partner; a caption in each half; a blurred backdrop of each picture.
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include "transition/control/picture_backdrop.h"
#include "transition/control/picture_pair.h"

using namespace tovrin;

namespace {

const QColor kBackground(0, 160, 0), kFirst(220, 20, 20), kSecond(20, 20, 220);

// The bounding box of the pixels of exactly `color`, as (x, y, w, h).
QRect BoxOf(const QImage& image, QColor color) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  QRect box;
  for (int y = 0; y < rgb.height(); ++y)
    for (int x = 0; x < rgb.width(); ++x)
      if (rgb.pixelColor(x, y) == color) box = box.united(QRect(x, y, 1, 1));
  return box;
}

}  // namespace

class PicturePairTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

  QString Picture(const QString& name, QSize size, QColor color) {
    QImage image(size, QImage::Format_RGB888);
    image.fill(color);
    const QString path = dir_.filePath(name);
    image.save(path);
    return path;
  }
  static PrepareParams Screen(QSize size, uint8_t sizeMode) {
    PrepareParams p;
    p.cw = size.width();
    p.ch = size.height();
    p.color = kBackground;
    p.sizeMode = sizeMode;
    return p;
  }
  static PairPartner Partner(const QString& file, int32_t index, QString caption = {}) {
    PairPartner partner;
    partner.source = std::make_shared<const PictureSource>(file, 0);
    partner.index = index;
    partner.captionText = std::move(caption);
    return partner;
  }
  static std::optional<PreparedPicture> Prepare(const QString& file, const PrepareParams& params) {
    return PreparePictureOrPair(PictureSource(file, 0), params, std::nullopt,
                                [](QSize) { return QPoint(); });
  }

 private slots:
  void halvesSplitTheLongSide() {
    const auto wide = SplitForPair(400, 200);
    QVERIFY(wide);
    QCOMPARE(wide->first, (Rect{0, 0, 198, 200}));
    QCOMPARE(wide->second, (Rect{202, 0, 400, 200}));
    const auto tall = SplitForPair(1080, 1922);  // gap 19, and the odd pixel
    QVERIFY(tall);
    QCOMPARE(tall->first, (Rect{0, 0, 1080, 951}));
    QCOMPARE(tall->second, (Rect{0, 971, 1080, 1922}));
    QVERIFY(!SplitForPair(300, 300));
    QVERIFY(!SplitForPair(2, 1));
    QVERIFY(HasOtherOrientation({3, 4}, 400, 200));
    QVERIFY(!HasOtherOrientation({4, 3}, 400, 200));
    QVERIFY(HasOtherOrientation({4, 3}, 200, 400));
    QVERIFY(!HasOtherOrientation({4, 4}, 400, 200));
    QVERIFY(!HasOtherOrientation({3, 4}, 300, 300));
  }

  // Where each picture lands: its box in the prepared picture, or an empty
  // second box when the first is shown alone (then the box of the first is
  // where it lies in the picture the control centres).
  void layout_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("mode");  // 0 shrink only, 1 original size, 2 fit
    QTest::addColumn<QSize>("first");
    QTest::addColumn<QSize>("second");
    QTest::addColumn<QRect>("firstBox");
    QTest::addColumn<QRect>("secondBox");
    const QSize wide(400, 200), tall(200, 400);
    // Halves of the wide screen: x 0..197 and 202..399; of the tall one:
    // y 0..197 and 202..399.
    QTest::newRow("portrait pair, fit") << wide << 2 << QSize(60, 120) << QSize(90, 150)
                                        << QRect(49, 0, 100, 200) << QRect(241, 0, 120, 200);
    QTest::newRow("portrait pair, shrink only")
        << wide << 0 << QSize(60, 120) << QSize(300, 500) << QRect(69, 40, 60, 120)
        << QRect(241, 0, 120, 200);
    QTest::newRow("portrait pair, original size")
        << wide << 1 << QSize(60, 300) << QSize(250, 400) << QRect(69, 0, 60, 200)
        << QRect(202, 0, 198, 200);
    QTest::newRow("landscape pair, fit") << tall << 2 << QSize(120, 60) << QSize(150, 90)
                                         << QRect(0, 49, 200, 100) << QRect(0, 241, 200, 120);
    QTest::newRow("landscape pair, original size")
        << tall << 1 << QSize(300, 60) << QSize(400, 250) << QRect(0, 69, 200, 60)
        << QRect(0, 202, 200, 198);
    QTest::newRow("landscape on a wide screen: alone")
        << wide << 2 << QSize(120, 60) << QSize(60, 120) << QRect(0, 0, 400, 200) << QRect();
    QTest::newRow("square picture: alone")
        << wide << 2 << QSize(50, 50) << QSize(60, 120) << QRect(0, 0, 200, 200) << QRect();
    QTest::newRow("square screen: alone") << QSize(300, 300) << 2 << QSize(60, 120)
                                          << QSize(60, 120) << QRect(0, 0, 150, 300) << QRect();
  }
  void layout() {
    QFETCH(QSize, screen);
    QFETCH(int, mode);
    QFETCH(QSize, first);
    QFETCH(QSize, second);
    QFETCH(QRect, firstBox);
    QFETCH(QRect, secondBox);
    PrepareParams params = Screen(screen, static_cast<uint8_t>(mode));
    params.partners = {Partner(Picture("second.png", second, kSecond), 7)};
    const auto prepared = Prepare(Picture("first.png", first, kFirst), params);
    QVERIFY(prepared);
    QCOMPARE(BoxOf(prepared->image, kFirst), firstBox);
    if (secondBox.isNull()) {
      QCOMPARE(prepared->partnerIndex, -1);
      QVERIFY(BoxOf(prepared->image, kSecond).isNull());
      return;
    }
    QCOMPARE(prepared->partnerIndex, 7);
    QCOMPARE(prepared->image.size(), screen);
    QCOMPARE(BoxOf(prepared->image, kSecond), secondBox);
    // Bars inside each half and the gap are the background; the pair moves
    // as one under pan and zoom.
    QCOMPARE(prepared->image.pixelColor(199, 199 * screen.height() / 400), kBackground);
    QCOMPARE(prepared->placedRect, (Rect{0, 0, screen.width(), screen.height()}));
  }

  // A partner of the screen's own orientation is passed over (it comes
  // later on its own); one that cannot be decoded ends the search, and the
  // first is shown alone, the broken one named for the runner to skip.
  void partnersTriedInTheirOrder() {
    PrepareParams params = Screen({400, 200}, 2);
    const QString first = Picture("first.png", {60, 120}, kFirst);
    params.partners = {Partner(Picture("wide.png", {120, 60}, Qt::yellow), 1),
                       Partner(Picture("tall.png", {60, 120}, kSecond), 2),
                       Partner(Picture("other.png", {60, 120}, Qt::cyan), 3)};
    auto prepared = Prepare(first, params);
    QVERIFY(prepared);
    QCOMPARE(prepared->partnerIndex, 2);
    QCOMPARE(prepared->refusedPartner, -1);

    const QString broken = dir_.filePath("broken.png");
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("\x89PNG\r\n\x1a\n not really");
    file.close();
    params.partners.insert(params.partners.begin() + 1, Partner(broken, 9));
    prepared = Prepare(first, params);
    QVERIFY(prepared);
    QCOMPARE(prepared->partnerIndex, -1);
    QCOMPARE(prepared->refusedPartner, 9);
    QCOMPARE(prepared->image.size(), QSize(100, 200));
  }

  // Each caption is drawn within its own half, at the caption position.
  void aCaptionInEachHalf() {
    PrepareParams params = Screen({400, 200}, 2);
    params.captionPosition = 3;  // bottom
    params.captionText = "First";
    params.captionFont.color = Qt::white;
    params.captionFont.font.setPixelSize(16);
    params.panZoom = true;
    params.partners = {Partner(Picture("b.png", {60, 120}, kSecond), 1, "Second")};
    const auto prepared = Prepare(Picture("a.png", {60, 120}, kFirst), params);
    QVERIFY(prepared);
    const QImage& image = prepared->image;
    const QRect firstText = BoxOf(image, Qt::white);
    QVERIFY(!firstText.isNull());
    QRect left, right;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y) == QColor(Qt::white))
          (x < 200 ? left : right) = (x < 200 ? left : right).united(QRect(x, y, 1, 1));
    QVERIFY(!left.isNull() && !right.isNull());
    QVERIFY(left.right() < 198 && right.left() >= 202);
    QVERIFY(left.top() > 150 && right.top() > 150);  // at the bottom of each half
    // Each centred in its half: the two texts are as long, so their middles
    // lie half a screen apart.
    QVERIFY(std::abs(left.center().x() - 99) < 12);
    QVERIFY(std::abs(right.center().x() - 301) < 12);
    // Pan and zoom keeps the pair without the captions, to move under them.
    QCOMPARE(prepared->captionFree.size(), QSize(400, 200));
    QVERIFY(BoxOf(prepared->captionFree, Qt::white).isNull());
  }

  // With the blurred backdrop, each half's bars show its own picture.
  void eachHalfHasItsOwnBlurredBackdrop() {
    PrepareParams params = Screen({400, 200}, 2);
    params.backdropMode = kBackdropBlurred;
    params.partners = {Partner(Picture("b.png", {60, 120}, kSecond), 1)};
    const auto prepared = Prepare(Picture("a.png", {60, 120}, kFirst), params);
    QVERIFY(prepared);
    const QColor leftBar = prepared->image.pixelColor(10, 100);
    const QColor rightBar = prepared->image.pixelColor(390, 100);
    QVERIFY(leftBar != kBackground && rightBar != kBackground);
    QVERIFY(leftBar.red() > leftBar.blue() && leftBar.red() < kFirst.red());
    QVERIFY(rightBar.blue() > rightBar.red() && rightBar.blue() < kSecond.blue());
    QCOMPARE(prepared->image.pixelColor(200, 100), kBackground);  // the gap
  }
};

QTEST_MAIN(PicturePairTest)
#include "picture_pair_test.moc"
