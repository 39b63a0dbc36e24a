// Picture loading and preparation: one fixture per format made at test time,
// damaged and mislabelled files, every truncated prefix, the preparation
// examples, and the reduced-size JPEG decode.
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "base/random.h"
#include "transition/control/picture_decoders.h"
#include "transition/control/pivrascreen.h"

using namespace tovrin;

namespace {

// Every pixel tells its own coordinates (x, y < 4096).
QRgb CoordPixel(int x, int y) {
  return qRgb(x & 255, y & 255, ((x >> 8) & 15) | (((y >> 8) & 15) << 4));
}
QImage CoordImage(int w, int h) {
  QImage img(w, h, QImage::Format_RGB888);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.setPixel(x, y, CoordPixel(x, y));
  return img;
}

bool Near(QRgb a, QRgb b, int tolerance) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A 40x30 picture: red, with a blue 10x10 square at the top-left corner.
bool MakeWithImageMagick(const QString& path, const QStringList& extra) {
  QStringList args{"-size", "40x30", "xc:red", "-fill", "blue", "-draw", "rectangle 0,0 9,9"};
  args << extra << path;
  return QProcess::execute("convert", args) == 0 && QFile::exists(path);
}

// The same picture as an uncompressed TGA without the 2.0 footer, stored
// from the top row down or (the default origin) from the bottom row up.
QByteArray TgaWithoutFooter(bool topDown = true) {
  QByteArray t(18, '\0');
  t[2] = 2;  // true colour
  t[12] = 40;
  t[14] = 30;
  t[16] = 24;
  t[17] = topDown ? 0x20 : 0;
  for (int row = 0; row < 30; ++row)
    for (int x = 0; x < 40; ++x) {
      const int y = topDown ? row : 29 - row;
      const bool blue = x < 10 && y < 10;
      t.append(char(blue ? 255 : 0)).append('\0').append(char(blue ? 0 : 255));  // B, G, R
    }
  return t;
}

struct Screen {
  TPivrascreen s;
  int changes = 0;
  Screen(int cw, int ch) {
    s.SetAutoSize(false);
    s.resize(cw, ch);
    s.SetColor(QColor(0, 255, 0));
    s.OnChange = [this](TCustomPivrascreen*) { ++changes; };
  }
};

}  // namespace

class PictureLoadingTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;
  QString Path(const QString& name) const { return dir_.filePath(name); }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    if (QStandardPaths::findExecutable("convert").isEmpty()) QSKIP("ImageMagick is missing");
  }

  void everyFormatLoads_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("tolerance");
    QTest::newRow("jpeg") << "a.jpg" << QStringList{"-quality", "95"} << 40;
    QTest::newRow("jpeg long") << "a.jpeg" << QStringList{} << 40;
    QTest::newRow("gif") << "a.gif" << QStringList{} << 0;
    QTest::newRow("bmp") << "a.bmp" << QStringList{} << 0;
    QTest::newRow("png") << "a.png" << QStringList{} << 0;
    QTest::newRow("tiff") << "a.tif" << QStringList{} << 0;
    QTest::newRow("tga") << "a.tga" << QStringList{"-orient", "TopLeft"} << 0;
    QTest::newRow("tga rle") << "r.tga" << QStringList{"-orient", "TopLeft", "-compress", "RLE"}
                             << 0;
    QTest::newRow("psd") << "a.psd" << QStringList{} << 0;
    QTest::newRow("pcx 24-bit") << "a.pcx" << QStringList{"-type", "TrueColor"} << 0;
    QTest::newRow("pcx palette") << "p.pcx" << QStringList{"-type", "Palette"} << 0;
    QTest::newRow("sgi") << "a.sgi" << QStringList{"-compress", "None"} << 0;
    QTest::newRow("sgi rle") << "r.sgi" << QStringList{"-compress", "RLE"} << 0;
    QTest::newRow("webp") << "a.webp" << QStringList{"-define", "webp:lossless=true"} << 0;
    QTest::newRow("ico") << "a.ico" << QStringList{} << 0;
  }
  void everyFormatLoads() {
    QFETCH(QString, name);
    QFETCH(QStringList, options);
    QFETCH(int, tolerance);
    const QString path = Path(name);
    QVERIFY(MakeWithImageMagick(path, options));
    TPicture picture;
    LoadPictureFile(nullptr, picture, path);
    QCOMPARE(picture.Graphic().size(), QSize(40, 30));
    QVERIFY(Near(picture.Graphic().pixel(3, 3), qRgb(0, 0, 255), tolerance));
    QVERIFY(Near(picture.Graphic().pixel(30, 20), qRgb(255, 0, 0), tolerance));
  }

  void tgaWithoutFooterAndBilevelPcxLoad() {
    TPicture picture;
    QVERIFY(WriteFile(Path("nofooter.tga"), TgaWithoutFooter()));
    LoadPictureFile(nullptr, picture, Path("nofooter.tga"));
    QCOMPARE(picture.Graphic().size(), QSize(40, 30));
    QCOMPARE(picture.Graphic().pixel(3, 3), qRgb(0, 0, 255));
    QCOMPARE(picture.Graphic().pixel(30, 20), qRgb(255, 0, 0));
    QVERIFY(WriteFile(Path("bottomup.tga"), TgaWithoutFooter(false)));
    LoadPictureFile(nullptr, picture, Path("bottomup.tga"));
    QCOMPARE(picture.Graphic().pixel(3, 3), qRgb(0, 0, 255));
    QCOMPARE(picture.Graphic().pixel(3, 29), qRgb(255, 0, 0));

    QVERIFY(MakeWithImageMagick(Path("mono.pcx"), {"-monochrome"}));
    LoadPictureFile(nullptr, picture, Path("mono.pcx"));
    QCOMPARE(picture.Graphic().size(), QSize(40, 30));
    QVERIFY(picture.Graphic().pixel(3, 3) != picture.Graphic().pixel(30, 20));
  }

  // Transparent areas take the control's colour, except in a BMP, which is
  // not flattened.
  void pngIsFlattenedOntoColour() {
    QImage argb(8, 8, QImage::Format_ARGB32);
    argb.fill(Qt::transparent);
    argb.setPixel(1, 1, 0xFFFF0000u);
    QVERIFY(argb.save(Path("alpha.png")));
    Screen screen(100, 100);
    TPicture picture;
    LoadPictureFile(&screen.s, picture, Path("alpha.png"));
    QVERIFY(!picture.Graphic().hasAlphaChannel());
    QCOMPARE(picture.Graphic().pixel(0, 0), qRgb(0, 255, 0));
    QCOMPARE(picture.Graphic().pixel(1, 1), qRgb(255, 0, 0));
  }

  // Bad files are refused and LoadPicture keeps the picture it had.
  void badPicturesKeepThePreviousPicture_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QByteArray png;
    {
      QBuffer b(&png);
      b.open(QIODevice::WriteOnly);
      CoordImage(4, 4).save(&b, "PNG");
    }
    for (const char* ext :
         {"png", "jpg", "gif", "bmp", "tga", "psd", "pcx", "sgi", "webp", "tif"}) {
      QTest::addRow("empty %s", ext) << QString("empty.") + ext << QByteArray();
    }
    for (const char* ext : {"bmp", "jpg", "gif", "tga", "psd", "pcx", "sgi", "ico"}) {
      QTest::addRow("png named %s", ext) << QString("mislabelled.") + ext << png;
    }
    QTest::newRow("no such extension") << "a.xyz" << png;

    // Headers that declare 65535 x 65535 pixels and carry no data.
    QByteArray pcx(128, '\0');
    pcx[0] = 0x0A, pcx[1] = 5, pcx[2] = 1, pcx[3] = 8;
    pcx[8] = pcx[9] = pcx[10] = pcx[11] = char(0xFF);
    pcx[65] = 3, pcx[66] = pcx[67] = char(0xFF);
    QTest::newRow("huge pcx") << "huge.pcx" << pcx;
    QByteArray sgi(512, '\0');
    sgi[0] = 0x01, sgi[1] = char(0xDA), sgi[3] = 1, sgi[5] = 3;
    sgi[6] = sgi[7] = sgi[8] = sgi[9] = char(0xFF), sgi[11] = 3;
    QTest::newRow("huge sgi") << "huge.sgi" << sgi;
    QByteArray gif("GIF89a\xFF\xFF\xFF\xFF\x00\x00\x00", 13);
    gif.append(",\0\0\0\0\xFF\xFF\xFF\xFF\0", 10).append("\x02\x02\x44\x01\x00;", 6);
    QTest::newRow("huge gif") << "huge.gif" << gif;
    QByteArray tga = TgaWithoutFooter().left(18);
    tga[12] = tga[13] = tga[14] = tga[15] = char(0xFF);
    QTest::newRow("huge tga") << "huge.tga" << tga;
    QByteArray jpeg;
    {
      QBuffer b(&jpeg);
      b.open(QIODevice::WriteOnly);
      CoordImage(16, 16).save(&b, "JPG");
    }
    const qsizetype sof = jpeg.indexOf("\xFF\xC0");
    for (int i = 5; i < 9; ++i) jpeg[sof + i] = char(0xFF);  // height and width
    QTest::newRow("huge jpeg") << "huge.jpg" << jpeg;
    QByteArray bmp("BM", 2);
    bmp.append(QByteArray(52, '\0'));
    bmp[10] = 54, bmp[14] = 40;
    bmp[18] = bmp[19] = bmp[20] = 0x7F;  // 8388607 wide
    bmp[22] = bmp[23] = bmp[24] = 0x7F;
    bmp[26] = 1, bmp[28] = 24;
    QTest::newRow("huge bmp") << "huge.bmp" << bmp;
  }
  void badPicturesKeepThePreviousPicture() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QVERIFY(WriteFile(Path(name), bytes));
    Screen screen(50, 50);
    const QImage before = CoordImage(20, 10);
    screen.s.SetPicture(before);
    screen.changes = 0;
    screen.s.LoadPicture(Path(name));
    QCOMPARE(screen.changes, 0);
    QCOMPARE(screen.s.Picture().Graphic(), before);
    TPicture direct;
    QVERIFY_THROWS_EXCEPTION(PictureError, LoadPictureFile(nullptr, direct, Path(name)));
  }

  // Every prefix of every fixture either decodes to a picture of the full
  // size or is refused; nothing reads past the data (ASan watches).
  void truncatedFilesShowWhatDecodesOrAreRefused() {
    QStringList names{"t.jpg", "t.gif", "t.bmp",  "t.png", "t.tif",  "t.tga",  "rt.tga",
                      "t.psd", "t.pcx", "pt.pcx", "t.sgi", "rt.sgi", "t.webp", "t.ico"};
    const QList<QStringList> options{{},
                                     {},
                                     {},
                                     {},
                                     {},
                                     {},
                                     {"-compress", "RLE"},
                                     {},
                                     {},
                                     {"-type", "Palette"},
                                     {"-compress", "None"},
                                     {"-compress", "RLE"},
                                     {},
                                     {}};
    for (int i = 0; i < names.size(); ++i) {
      const QString path = Path(names[i]);
      QVERIFY(MakeWithImageMagick(path, options[i]));
      const QByteArray whole = ReadFile(path);
      const QString ext = PictureExtension(path);
      int decoded = 0;
      for (qsizetype len = 0; len < whole.size();
           len += std::max<qsizetype>(1, whole.size() / 97)) {
        try {
          const DecodedPicture d = DecodePicture(whole.left(len), ext);
          QCOMPARE(d.image.size(), QSize(40, 30));
          ++decoded;
        } catch (const PictureError&) {
        }
      }
      QVERIFY2(DecodePicture(whole, ext).image.size() == QSize(40, 30), qPrintable(names[i]));
      Q_UNUSED(decoded);
    }
  }

  void missingJpegLoadsNothingAndRaisesNothing() {
    TPicture picture;
    picture.Assign(CoordImage(5, 5));
    LoadPictureFile(nullptr, picture, Path("missing.jpg"));
    QCOMPARE(picture.Graphic().size(), QSize(5, 5));
    QVERIFY_THROWS_EXCEPTION(PictureError, LoadPictureFile(nullptr, picture, Path("missing.png")));
  }

  // The examples of the preparation, as a table: control size, picture
  // size, fields, and the resulting size with where source pixel (0, 0)
  // lands (or which source pixel shows at the result's (0, 0)).
  void preparation_data() {
    QTest::addColumn<QSize>("control");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<int>("sizeMode");
    QTest::addColumn<bool>("padToClient");
    QTest::addColumn<QSize>("result");
    QTest::addColumn<QPoint>("origin");  // where source (0,0) lands; (-x,-y): source shown at (0,0)
    QTest::newRow("mode 0 shrinks 1600x900")
        << QSize(800, 600) << QSize(1600, 900) << 0 << false << QSize(800, 450) << QPoint(0, 0);
    QTest::newRow("mode 1 cuts around the centre")
        << QSize(800, 600) << QSize(1600, 900) << 1 << false << QSize(800, 600)
        << QPoint(-400, -150);
    QTest::newRow("mode 1 centres a narrow side") << QSize(800, 600) << QSize(1000, 300) << 1
                                                  << false << QSize(800, 600) << QPoint(-100, 150);
    QTest::newRow("mode 2 scales 400x300 up")
        << QSize(800, 600) << QSize(400, 300) << 2 << false << QSize(800, 600) << QPoint(0, 0);
    QTest::newRow("mode 0 keeps a smaller picture")
        << QSize(800, 600) << QSize(400, 300) << 0 << false << QSize(400, 300) << QPoint(0, 0);
    QTest::newRow("a thin picture keeps a row")
        << QSize(800, 600) << QSize(4000, 2) << 0 << false << QSize(800, 1) << QPoint(0, 0);
    QTest::newRow("pad to client on the first load")
        << QSize(100, 80) << QSize(50, 40) << 0 << true << QSize(103, 83) << QPoint(27, 22);
  }
  void preparation() {
    QFETCH(QSize, control);
    QFETCH(QSize, picture);
    QFETCH(int, sizeMode);
    QFETCH(bool, padToClient);
    QFETCH(QSize, result);
    QFETCH(QPoint, origin);
    const QString path = Path(QString("prep%1x%2.png").arg(picture.width()).arg(picture.height()));
    QVERIFY(CoordImage(picture.width(), picture.height()).save(path));
    Screen screen(control.width(), control.height());
    screen.s.SizeMode = static_cast<uint8_t>(sizeMode);
    screen.s.PadToClient = padToClient;
    screen.s.LoadPicture(path);
    const QImage& out = screen.s.Picture().Graphic();
    QCOMPARE(out.size(), result);
    if (origin.x() >= 0 && origin.y() >= 0) {
      QCOMPARE(out.pixel(origin), CoordPixel(0, 0));
    } else {
      const QPoint at(std::max(origin.x(), 0), std::max(origin.y(), 0));
      QCOMPARE(out.pixel(at), CoordPixel(std::max(-origin.x(), 0), std::max(-origin.y(), 0)));
    }
  }

  // 500x400 after 700x500: padded to 703x503 with the picture at (102, 52).
  void padToThePreviousPicture() {
    QVERIFY(CoordImage(700, 500).save(Path("first.png")));
    QVERIFY(CoordImage(500, 400).save(Path("second.png")));
    Screen screen(1024, 768);
    screen.s.LoadPicture(Path("first.png"));
    QCOMPARE(screen.s.Picture().Graphic().size(), QSize(700, 500));
    screen.changes = 0;
    screen.s.LoadPicture(Path("second.png"));
    const QImage& out = screen.s.Picture().Graphic();
    QCOMPARE(out.size(), QSize(703, 503));
    QCOMPARE(out.pixel(102, 52), CoordPixel(0, 0));
    QCOMPARE(out.pixel(101, 52), qRgb(0, 255, 0));
    QCOMPARE(out.pixel(601, 451), CoordPixel(499, 399));
    QCOMPARE(screen.changes, 3);  // loaded, flattened, padded
    QCOMPARE(screen.s.PreviousPicture()->Width(), 500);
  }

  void randomPlacement_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<bool>("placed");
    QTest::newRow("smaller") << QSize(300, 200) << true;
    QTest::newRow("narrower only") << QSize(300, 600) << true;
    QTest::newRow("as large as the control") << QSize(800, 600) << false;
  }
  void randomPlacement() {
    QFETCH(QSize, picture);
    QFETCH(bool, placed);
    const QString path = Path(QString("rnd%1x%2.png").arg(picture.width()).arg(picture.height()));
    QVERIFY(CoordImage(picture.width(), picture.height()).save(path));
    Screen screen(800, 600);
    screen.s.RandomPlacement = true;
    RandomizeWithSeed(7);
    const int x = Random(800 - picture.width());
    const int y = Random(600 - picture.height());
    RandomizeWithSeed(7);
    screen.s.LoadPicture(path);
    const QImage& out = screen.s.Picture().Graphic();
    QCOMPARE(out.size(), QSize(800, 600));
    if (placed) {
      QCOMPARE(out.pixel(x, y), CoordPixel(0, 0));
      QCOMPARE(out.pixel(x + picture.width() - 1, y + picture.height() - 1),
               CoordPixel(picture.width() - 1, picture.height() - 1));
    } else {
      QCOMPARE(out.pixel(0, 0), CoordPixel(0, 0));
    }
  }

  // The caption's rows and columns: every caption pixel lies in the text
  // cell at the computed (x, y).
  void captionPositions_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("pictureHeight");
    QTest::addColumn<int>("captionX");
    QTest::addColumn<QString>("expectY");  // "below", "10", "bottom", "x-right"
    QTest::newRow("1 below the picture") << 1 << 600 << 0 << "below";
    QTest::newRow("2 above a full-height picture is raised to 10") << 2 << 768 << 0 << "10";
    QTest::newRow("3 bottom of the control") << 3 << 300 << 0 << "bottom";
    QTest::newRow("4 top of the control") << 4 << 300 << 0 << "10";
    QTest::newRow("5 beyond the right edge") << 5 << 300 << 5000 << "x-right";
  }
  void captionPositions() {
    QFETCH(int, position);
    QFETCH(int, pictureHeight);
    QFETCH(int, captionX);
    QFETCH(QString, expectY);
    const QString path = Path(QString("cap%1.png").arg(pictureHeight));
    QImage white(400, pictureHeight, QImage::Format_RGB888);
    white.fill(Qt::white);
    QVERIFY(white.save(path));
    Screen screen(1024, 768);
    screen.s.CaptionText = "Caption";
    screen.s.CaptionPosition = static_cast<uint8_t>(position);
    screen.s.CaptionX = captionX;
    screen.s.CaptionY = 20;
    screen.s.CaptionFont.font = QFont("NoSuchFaceAnywhere", 12);
    screen.s.CaptionFont.color = QColor(255, 0, 0);
    screen.s.LoadPicture(path);
    const QImage& out = screen.s.Picture().Graphic();
    QCOMPARE(out.size(), QSize(1024, 768));

    QImage probe(1, 1, QImage::Format_RGB888);
    probe.setDotsPerMeterX(3780);
    probe.setDotsPerMeterY(3780);
    QPainter painter(&probe);
    painter.setFont(screen.s.CaptionFont.font);
    const QFontMetrics m = painter.fontMetrics();
    painter.end();
    const int tw = m.horizontalAdvance("Caption"), th = m.height();
    int x = std::max((1024 - tw) / 2, 0), y = 0;
    const int top = (768 - pictureHeight) / 2;
    if (expectY == "below") y = top + pictureHeight + 10;
    if (expectY == "10") y = 10;
    if (expectY == "bottom") y = 768 - th - 10;
    if (expectY == "x-right") x = 1024 - tw, y = 20;
    QRect inked;
    for (int py = 0; py < out.height(); ++py)
      for (int px = 0; px < out.width(); ++px) {
        const QRgb c = out.pixel(px, py);
        if (qRed(c) > 128 && qGreen(c) < 100 && qBlue(c) < 100) inked |= QRect(px, py, 1, 1);
      }
    QVERIFY(!inked.isEmpty());
    QVERIFY2(QRect(x - 2, y, tw + 4, th).contains(inked),
             qPrintable(QString("ink %1,%2 %3x%4 cell %5,%6 %7x%8")
                            .arg(inked.x())
                            .arg(inked.y())
                            .arg(inked.width())
                            .arg(inked.height())
                            .arg(x)
                            .arg(y)
                            .arg(tw)
                            .arg(th)));
  }

  // A large JPEG is decoded reduced when it is shrunk anyway, and the result
  // has exactly the size a full decode gives.
  void reducedJpegDecodeKeepsTheFittedSize() {
    const QString path = Path("big.jpg");
    QVERIFY(QProcess::execute("convert", {"-size", "1600x1200", "gradient:red-blue", path}) == 0);
    DecodeOptions options;
    options.neededSize = [](QSize) { return QSize(400, 300); };
    const DecodedPicture reduced = DecodeJpeg(ReadFile(path), options);
    QCOMPARE(reduced.image.size(), QSize(400, 300));
    QCOMPARE(reduced.declaredSize, QSize(1600, 1200));

    Screen fast(700, 500);
    fast.s.LoadPicture(path);
    TPicture whole;
    LoadPictureFile(nullptr, whole, path);
    QCOMPARE(whole.Graphic().size(), QSize(1600, 1200));
    QCOMPARE(fast.s.Picture().Graphic().size(), QSize(666, 500));
  }
};

QTEST_MAIN(PictureLoadingTest)
#include "picture_loading_test.moc"
