// Decoding at the size that will be shown: the shrinking decoders (PNG,
// TIFF, WebP) against the toolkit's full-size decode in every size mode;
// HEIC, AVIF and JPEG XL made by their encoders at test time; very large
// pictures; and hostile files, which are refused without a crash.
#include <tiffio.h>
#include <zlib.h>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "picture/decode.h"
#include "picture/shrink.h"
#include "picture/test_pictures.h"
#include "transition/control/pivrascreen.h"

using namespace tovrin;
using namespace tovrin::test_pictures;

namespace {

QByteArray Encode(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

// A smooth, photo-like picture (slow waves in each channel), with a soft
// alpha ramp when asked.
QImage PhotoLike(int w, int h, bool alpha = false) {
  QImage img(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int r = static_cast<int>(128 + 100 * std::sin(x * 0.031) * std::cos(y * 0.027));
      const int g = static_cast<int>(128 + 100 * std::sin((x + y) * 0.019));
      const int b = static_cast<int>(128 + 100 * std::cos(x * 0.013 - y * 0.023));
      const int a = alpha ? 255 - (x * 200 / std::max(w - 1, 1)) : 255;
      img.setPixel(x, y, qRgba(r, g, b, a));
    }
  return img;
}

QImage ToRgb888(const QImage& image) {
  return image.convertToFormat(QImage::Format_RGB888);
}

// Peak signal-to-noise ratio over the colour channels (infinite when equal).
double Psnr(const QImage& a, const QImage& b) {
  const QImage x = ToRgb888(a), y = ToRgb888(b);
  double sum = 0;
  for (int row = 0; row < x.height(); ++row) {
    const uchar* p = x.constScanLine(row);
    const uchar* q = y.constScanLine(row);
    for (int i = 0; i < 3 * x.width(); ++i) sum += (p[i] - q[i]) * (p[i] - q[i]);
  }
  if (sum == 0) return INFINITY;
  const double mse = sum / (3.0 * x.width() * x.height());
  return 10 * std::log10(255.0 * 255.0 / mse);
}

int MaxDifference(const QImage& a, const QImage& b) {
  const QImage x = ToRgb888(a), y = ToRgb888(b);
  int worst = 0;
  for (int row = 0; row < x.height(); ++row) {
    const uchar* p = x.constScanLine(row);
    const uchar* q = y.constScanLine(row);
    for (int i = 0; i < 3 * x.width(); ++i) worst = std::max(worst, std::abs(p[i] - q[i]));
  }
  return worst;
}

// What the display control prepares from a file for a client size and size mode.
QImage Prepared(const QString& path, QSize client, int mode) {
  TPivrascreen s;
  s.SetAutoSize(false);
  s.resize(client);
  s.SetColor(QColor(0, 160, 0));
  s.SizeMode = static_cast<uint8_t>(mode);
  s.LoadPicture(path);
  return ToRgb888(s.Picture().Graphic());
}

bool HasTool(const char* name) {
  return !QStandardPaths::findExecutable(name).isEmpty();
}

int Run(const QString& program, const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (!p.waitForFinished(120000)) return -1;
  if (p.exitCode() != 0) qWarning("%s: %s", qPrintable(program), p.readAll().constData());
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// A PNG of w x h grey pixels (value `grey`), written a row at a time through
// zlib, so a huge one costs neither memory nor time here.
QByteArray GreyPng(int w, int h, int grey) {
  auto be32 = [](uint32_t v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>(v >> (24 - 8 * i));
    return b;
  };
  auto chunk = [&](const char* type, const QByteArray& body) {
    const QByteArray typed = QByteArray(type, 4) + body;
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(typed.constData()),
                           static_cast<uInt>(typed.size()));
    return be32(static_cast<uint32_t>(body.size())) + typed + be32(static_cast<uint32_t>(crc));
  };
  QByteArray ihdr = be32(static_cast<uint32_t>(w)) + be32(static_cast<uint32_t>(h));
  ihdr += QByteArray("\x08\x00\x00\x00\x00", 5);  // 8-bit grey, not interlaced
  QByteArray idat;
  z_stream z{};
  deflateInit(&z, 1);
  QByteArray row(w + 1, static_cast<char>(grey));
  row[0] = 0;  // no filter
  QByteArray out(1 << 16, '\0');
  for (int y = 0; y <= h; ++y) {
    const bool last = y == h;
    z.next_in = reinterpret_cast<Bytef*>(last ? nullptr : row.data());
    z.avail_in = last ? 0 : static_cast<uInt>(row.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      idat.append(out.constData(), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", idat) +
         chunk("IEND", {});
}

// The PNG header chunk's CRC, after the header was changed.
void FixIhdrCrc(QByteArray& png) {
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(png.constData() + 12), 17);
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
}

// Red top half, blue bottom half of an upright picture of `upright` size,
// stored for EXIF orientation 6 (turned a quarter to the left).
QImage RedTopBlueBottomStoredFor6(QSize upright) {
  QImage stored(upright.height(), upright.width(), QImage::Format_RGB32);
  for (int y = 0; y < stored.height(); ++y)
    for (int x = 0; x < stored.width(); ++x) {
      // Stored (x, y) shows upright (w - 1 - y, x): the upright row is x.
      stored.setPixel(x, y, x < upright.height() / 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    }
  return stored;
}

bool RedOverBlue(const QImage& image) {
  const QImage img = ToRgb888(image);
  const int w = img.width(), h = img.height();
  auto near = [](QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) < 48 && std::abs(qGreen(a) - qGreen(b)) < 48 &&
           std::abs(qBlue(a) - qBlue(b)) < 48;
  };
  return near(img.pixel(w / 2, h / 5), qRgb(255, 0, 0)) &&
         near(img.pixel(w / 2, h * 4 / 5), qRgb(0, 0, 255)) &&
         near(img.pixel(w / 5, h / 4), qRgb(255, 0, 0)) &&
         near(img.pixel(w * 4 / 5, h * 3 / 4), qRgb(0, 0, 255));
}

// A baseline TIFF of w x h, written strip by strip by libtiff.
bool WriteBigTiff(const QString& path, int w, int h) {
  TIFF* t = TIFFOpen(path.toLocal8Bit().constData(), "w8");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 32);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  bool ok = true;
  for (int y = 0; y < h && ok; ++y) {
    for (int x = 0; x < w; ++x) {
      row[3 * x] = static_cast<uint8_t>(y < h / 2 ? 255 : 0);
      row[3 * x + 1] = 0;
      row[3 * x + 2] = static_cast<uint8_t>(y < h / 2 ? 0 : 255);
    }
    ok = TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) == 1;
  }
  TIFFClose(t);
  return ok;
}

}  // namespace

class PictureDecodingTest : public QObject, FixtureFolder {
  Q_OBJECT

  // ImageMagick converts a Qt-written PNG of `source` with `options`.
  QString Make(const QString& name, const QImage& source, QStringList options) {
    const QString png = Path("source-" + name + ".png");
    if (!source.save(png)) return {};
    const QString path = Path(name);
    QStringList args{png};
    // A last option such as "PNG8:" names the output's form.
    QString prefix;
    if (!options.isEmpty() && options.last().endsWith(':')) prefix = options.takeLast();
    args << options << prefix + path;
    return Run("convert", args) == 0 ? path : QString();
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    // The fixtures are made by these tools; without them the test cannot
    // say anything, so it fails rather than skips.
    for (const char* tool : {"convert", "heif-enc", "avifenc", "cjxl"})
      QVERIFY2(HasTool(tool), qPrintable(QString(tool) + " is missing (scripts/install-deps.sh)"));
  }

  // The shrinker averages the area each output pixel covers, source pixels
  // on a border counting by the part they cover, and weights colours by alpha.
  void shrinkerAveragesTheArea() {
    QCOMPARE(ShrinkTarget({1000, 500}, {300, 100}), QSize(300, 100));
    QCOMPARE(ShrinkTarget({1000, 500}, {1000, 600}), QSize(1000, 500));
    QCOMPARE(ShrinkTarget({1, 97}, {1, 70}), QSize(1, 70));

    // 5 x 3 grey values 10 * (5y + x) into 2 x 1: each output pixel takes
    // two whole columns and half of the middle one, of all three rows.
    AreaShrinker grey(5, 3, {2, 1}, 3, false, false);
    for (int y = 0; y < 3; ++y) {
      uint8_t row[15];
      for (int x = 0; x < 5; ++x)
        row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = uint8_t(10 * (y * 5 + x));
      grey.AddRow(row);
    }
    const QImage g = grey.Finish();
    QCOMPARE(g.size(), QSize(2, 1));
    QCOMPARE(qRed(g.pixel(0, 0)), 58);  // (2*0 + 2*10 + 20) / 5 = 8, then 58, 108
    QCOMPARE(qRed(g.pixel(1, 0)), 82);  // (20 + 2*30 + 2*40) / 5 = 32, then 82, 132

    // An opaque red pixel next to a transparent green one: half-transparent
    // red, no green bleeding in.
    AreaShrinker alpha(2, 1, {1, 1}, 4, true, false);
    const uint8_t row[8] = {255, 0, 0, 255, 0, 255, 0, 0};
    alpha.AddRow(row);
    const QImage a = alpha.Finish();
    QCOMPARE(a.pixelColor(0, 0).alpha(), 128);
    QCOMPARE(a.pixelColor(0, 0).green(), 0);
    QVERIFY(std::abs(a.pixelColor(0, 0).red() - 255) <= 1);

    // 16-bit samples round to the nearest 8-bit value.
    AreaShrinker deep(1, 1, {1, 1}, 4, false, false);
    const uint16_t deepRow[4] = {65535, 32896, 0, 65535};
    deep.AddRow(deepRow);
    QCOMPARE(deep.Finish().pixel(0, 0), qRgb(255, 128, 0));

    // A truncated source: the rows that came are shown, the rest is black.
    AreaShrinker cut(4, 4, {2, 2}, 3, false, false);
    const uint8_t white[12] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    cut.AddRow(white);
    cut.AddRow(white);
    const QImage c = cut.Finish();
    QCOMPARE(c.pixel(1, 0), qRgb(255, 255, 255));
    QCOMPARE(c.pixel(1, 1), qRgb(0, 0, 0));
  }

  // Each new decoding path gives what the full-size decode by the toolkit
  // gave, prepared by the control in every size mode and for client sizes
  // that shrink, cut and enlarge: the same size always, and where nothing is
  // shrunk the same pixels (within 1 level: 16-bit samples round where they
  // were cut). Where the decoder shrinks, the old path picked one source
  // pixel per prepared pixel and the new one averages the area, so the two
  // are compared with the area average of the full picture: the new result
  // must be at least as close to it as the old one (PSNR, 0.25 dB of slack
  // for rounding). A mistake in geometry, colour order, alpha or orientation
  // costs far more than that.
  void matchesTheFullSizeDecode_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("png rgb") << "rgb.png" << QSize(331, 211) << false << QStringList{};
    QTest::newRow("png alpha") << "alpha.png" << QSize(331, 211) << true << QStringList{};
    QTest::newRow("png 16-bit") << "deep.png" << QSize(331, 211) << true
                                << QStringList{"-depth", "16"};
    QTest::newRow("png palette") << "palette.png" << QSize(331, 211) << false
                                 << QStringList{"-colors", "200", "PNG8:"};
    QTest::newRow("png grey") << "grey.png" << QSize(331, 211) << false
                              << QStringList{"-colorspace", "Gray"};
    QTest::newRow("png interlaced")
        << "adam7.png" << QSize(331, 211) << false << QStringList{"-interlace", "PNG"};
    QTest::newRow("png 1xN") << "tall.png" << QSize(1, 97) << false << QStringList{};
    QTest::newRow("png Nx1") << "wide.png" << QSize(97, 1) << false << QStringList{};
    QTest::newRow("tiff strips") << "strips.tif" << QSize(331, 211) << false
                                 << QStringList{"-define", "tiff:rows-per-strip=7"};
    QTest::newRow("tiff tiles") << "tiles.tif" << QSize(331, 211) << false
                                << QStringList{"-define", "tiff:tile-geometry=64x64"};
    QTest::newRow("tiff alpha") << "alpha.tif" << QSize(331, 211) << true << QStringList{};
    QTest::newRow("tiff 16-bit") << "deep.tif" << QSize(331, 211) << false
                                 << QStringList{"-depth", "16"};
    QTest::newRow("tiff oriented")
        << "turned.tif" << QSize(331, 211) << false << QStringList{"-orient", "RightTop"};
    QTest::newRow("webp") << "a.webp" << QSize(331, 211) << false
                          << QStringList{"-define", "webp:lossless=true"};
    QTest::newRow("webp alpha") << "alpha.webp" << QSize(331, 211) << true
                                << QStringList{"-define", "webp:lossless=true"};
    QTest::newRow("webp 1xN") << "tall.webp" << QSize(1, 97) << false
                              << QStringList{"-define", "webp:lossless=true"};
  }
  void matchesTheFullSizeDecode() {
    QFETCH(QString, name);
    QFETCH(QSize, size);
    QFETCH(bool, alpha);
    QFETCH(QStringList, options);
    const QString path = Make(name, PhotoLike(size.width(), size.height(), alpha), options);
    QVERIFY(!path.isEmpty());
    // The old path: the toolkit's full-size decode, flattened onto the
    // control's colour as loading does, then prepared as a BMP (decoded at
    // full size and not flattened again).
    const QString format = name.section('.', -1) == "tif" ? "tif" : name.section('.', -1);
    const QImage full = DecodeWithQt(ReadFile(path), format.toLatin1());
    const QString reference = Path("reference-" + name + ".bmp");
    QVERIFY(BitmapToImage(FlattenImage(full, {0, 160, 0})).save(reference));

    for (const QSize client : {QSize(100, 70), QSize(37, 23), QSize(13, 10), QSize(500, 400)})
      for (int mode = 0; mode <= 2; ++mode) {
        const QImage want = Prepared(reference, client, mode);
        const QImage got = Prepared(path, client, mode);
        const QString where = QString("%1 in %2x%3 mode %4")
                                  .arg(name)
                                  .arg(client.width())
                                  .arg(client.height())
                                  .arg(mode);
        QVERIFY2(!got.isNull(), qPrintable(where));
        QVERIFY2(got.size() == want.size(), qPrintable(where));
        const bool shrunk =
            mode != 1 && (full.width() > client.width() || full.height() > client.height());
        if (!shrunk) {
          QVERIFY2(MaxDifference(got, want) <= 1, qPrintable(where));
        } else {
          const QImage ideal =
              ToRgb888(BitmapToImage(FlattenImage(full, {0, 160, 0}))
                           .scaled(got.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
          const double now = Psnr(got, ideal), before = Psnr(want, ideal);
          QVERIFY2(
              now >= before - 0.25,
              qPrintable(
                  where +
                  QString(": %1 dB from the area average, before %2 dB").arg(now).arg(before)));
        }
      }
  }

  // One-pixel stripes shrunk four times become an even grey: the area is
  // averaged, not sampled (sampling shows all black or all white).
  void fineDetailIsAveragedNotSampled_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("png") << "stripes.png" << QStringList{};
    QTest::newRow("tiff") << "stripes.tif" << QStringList{};
    QTest::newRow("webp") << "stripes.webp" << QStringList{"-define", "webp:lossless=true"};
  }
  void fineDetailIsAveragedNotSampled() {
    QFETCH(QString, name);
    QFETCH(QStringList, options);
    QImage stripes(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 400; ++x) stripes.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : 0);
    const QString path = Make(name, stripes, options);
    QVERIFY(!path.isEmpty());
    const QImage got = Prepared(path, {100, 75}, 2);
    QCOMPARE(got.size(), QSize(100, 75));
    QImage grey(got.size(), QImage::Format_RGB888);
    grey.fill(qRgb(128, 128, 128));
    QVERIFY2(MaxDifference(got, grey) <= 12, qPrintable(QString::number(MaxDifference(got, grey))));
  }

  // The decoders hand over a reduced picture with the full declared size.
  void decodesReducedWithTheFullDeclaredSize_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("png") << "r.png" << QStringList{};
    QTest::newRow("tiff") << "r.tif" << QStringList{};
    QTest::newRow("webp") << "r.webp" << QStringList{};
  }
  void decodesReducedWithTheFullDeclaredSize() {
    QFETCH(QString, name);
    QFETCH(QStringList, options);
    const QString path = Make(name, PhotoLike(1203, 801), options);
    QVERIFY(!path.isEmpty());
    DecodeOptions decode;
    decode.neededSize = [](QSize full) { return full / 4; };
    const DecodedPicture d = DecodePictureFile(path, decode);
    QCOMPARE(d.declaredSize, QSize(1203, 801));
    QCOMPARE(d.image.size(), QSize(1203, 801) / 4);
  }

  // Pictures of 100 megapixels load when they are shown smaller: a PNG (row
  // by row) and a TIFF of 8000 x 6000 (strip by strip), beyond what may be
  // held whole.
  void hundredMegapixelsLoadShrunk() {
    const QString png = Path("huge.png");
    QVERIFY(WriteFile(png, GreyPng(12500, 8000, 90)));
    const QImage p = Prepared(png, {1920, 1080}, 0);
    QCOMPARE(p.size(), QSize(1687, 1080));
    QCOMPARE(p.pixel(800, 500), qRgb(90, 90, 90));

    const QString tif = Path("camera.tif");
    QVERIFY(WriteBigTiff(tif, 8000, 6000));
    const QImage t = Prepared(tif, {1920, 1080}, 0);
    QCOMPARE(t.size(), QSize(1440, 1080));
    QVERIFY(RedOverBlue(t));
  }

  // HEIC (orientation in EXIF), AVIF (rotated by its irot box) and JPEG XL
  // (orientation in its header), each made by its encoder from a picture
  // whose upright form is red over blue and shown upright by the tool.
  void newFormatsShowUpright_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("heic") << "a.heic"
                          << "heif-enc" << QStringList{"-q", "90"};
    QTest::newRow("heif") << "a.heif"
                          << "heif-enc" << QStringList{"-q", "90"};
    QTest::newRow("avif") << "a.avif"
                          << "avifenc" << QStringList{"-s", "8"};
    QTest::newRow("jxl") << "a.jxl"
                         << "cjxl" << QStringList{};
  }
  void newFormatsShowUpright() {
    QFETCH(QString, name);
    QFETCH(QString, tool);
    QFETCH(QStringList, options);
    const QSize upright(96, 64);
    QString source;
    if (tool == "avifenc") {
      // irot 1 turns the stored picture a quarter to the left when shown,
      // as EXIF orientation 8 does; stored: red on the right.
      QImage stored(64, 96, QImage::Format_RGB32);
      for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 64; ++x)
          stored.setPixel(x, y, x >= 32 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
      source = Path("stored-" + name + ".png");
      QVERIFY(stored.save(source));
      options << "--irot"
              << "1";
    } else {
      // A JPEG whose EXIF says orientation 6.
      source = Path("stored-" + name + ".jpg");
      QByteArray jpeg = Encode(RedTopBlueBottomStoredFor6(upright), "JPG");
      const QByteArray app1(
          "\xff\xe1\x00\x22"
          "Exif\0\0MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0",
          36);
      jpeg.insert(2, app1);
      QVERIFY(WriteFile(source, jpeg));
    }
    const QString path = Path(name);
    QStringList args = options;
    if (tool == "heif-enc") {
      args << source << "-o" << path;
    } else {
      args << source << path;
    }
    QCOMPARE(Run(tool, args), 0);

    const DecodedPicture d = DecodePictureFile(path);
    QCOMPARE(d.image.size(), upright);
    QVERIFY(RedOverBlue(d.image));

    // tovrin-render prepare, as a user runs it, shrinking by two.
    const QString out = Path(name + ".png");
    QCOMPARE(Run(TOVRIN_RENDER, {"prepare", "--client", "48x48", "--in", path, "--out", out}), 0);
    const QImage shown(out);
    QCOMPARE(shown.size(), QSize(48, 32));
    QVERIFY(RedOverBlue(shown));
  }

  // Hostile and damaged files of every format: each is refused with an
  // error or gives a picture within the limits; none crashes or hangs
  // (ASan and UBSan watch the reads). Time and memory of each are measured
  // by bench/decode_bench.sh.
  void badInput_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("refused");  // always refused (else: may show what decodes)
    for (const char* ext : {"png", "tif", "webp", "heic", "avif", "jxl"}) {
      QTest::addRow("%s truncated", ext) << QString("t.") + ext << "truncate" << false;
      QTest::addRow("%s corrupt", ext) << QString("c.") + ext << "corrupt" << false;
      QTest::addRow("%s lying size", ext) << QString("l.") + ext << "size" << true;
      QTest::addRow("%s garbage", ext) << QString("g.") + ext << "garbage" << true;
    }
    QTest::newRow("png 30000x30000") << "giant.png"
                                     << "giant" << true;
    QTest::newRow("jxl bomb") << "bomb.jxl"
                              << "bomb" << true;
    QTest::newRow("png interlaced 30000x30000") << "giant7.png"
                                                << "giant7" << true;
    QTest::newRow("heic grid of 2x2 tiles holding 1") << "grid.heic"
                                                      << "grid" << true;
    QTest::newRow("heic grid of 256x256 tiles holding 1") << "gridmax.heic"
                                                          << "gridmax" << true;
    // The grid stays one tile of 64x48 and its ispe says so; only the
    // canvas in the grid's own data is 60000x2048, which the library
    // would allocate whole.
    QTest::newRow("heic 1x1 grid on a 60000x2048 canvas") << "canvas.heic"
                                                          << "canvas" << true;
    // A fuzzer's find: a 1x17 grid of one tile on a 62717x2048 canvas.
    QTest::newRow("heic grid canvas, fuzzer's file") << "fuzz-canvas.heic"
                                                     << "file:heif-grid-canvas.heic" << true;
    // Another: the grid's description starts one byte into the 8-byte item
    // data box, so its canvas (11776x39424) is read partly from past the box.
    QTest::newRow("heic grid read past its data box, fuzzer's file")
        << "fuzz-overrun.heic"
        << "file:heif-grid-idat-overrun.heic" << true;
  }
  void badInput() {
    QFETCH(QString, name);
    QFETCH(QString, damage);
    QFETCH(bool, refused);
    const QString ext = name.section('.', -1);
    QByteArray bytes;
    if (damage == "giant" || damage == "giant7") {
      // 30000 x 30000 grey declared, four rows of data.
      bytes = GreyPng(30000, 4, 0);
      bytes[20] = 0, bytes[21] = 0, bytes[22] = char(0x75), bytes[23] = char(0x30);
      if (damage == "giant7") bytes[28] = 1;  // interlaced
      FixIhdrCrc(bytes);
    } else if (damage.startsWith("file:")) {
      bytes = ReadFile(QStringLiteral(TOVRIN_TESTDATA "/") + damage.mid(5));
      QVERIFY(!bytes.isEmpty());
    } else if (damage == "bomb") {
      // A uniform 8200 x 8200 picture: a few hundred bytes that would
      // decode to 67 megapixels, past what may be held whole.
      const QString pgm = Path("bomb.pgm");
      QFile f(pgm);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("P5\n8200 8200\n255\n");
      const QByteArray row(8200, '\x40');
      for (int y = 0; y < 8200; ++y) f.write(row);
      f.close();
      QCOMPARE(Run("cjxl", {pgm, Path(name), "-e", "1", "-d", "0"}), 0);
      QFile::remove(pgm);
      bytes = ReadFile(Path(name));
      QVERIFY(bytes.size() < 20000);
    } else {
      const QString good = Path("good." + ext);
      const QImage photo = PhotoLike(64, 48);
      const QString png = Path("good-source.png");
      QVERIFY(photo.save(png));
      if (ext == "heic") {
        QCOMPARE(Run("heif-enc", {"-q", "50", png, "-o", good}), 0);
      } else if (ext == "avif") {
        QCOMPARE(Run("avifenc", {"-s", "8", png, good}), 0);
      } else if (ext == "jxl") {
        QCOMPARE(Run("cjxl", {png, good}), 0);
      } else {
        QCOMPARE(Run("convert", {png, good}), 0);
      }
      bytes = ReadFile(good);
      QVERIFY(!bytes.isEmpty());
      if (damage == "truncate") {
        bytes.truncate(bytes.size() * 2 / 3);
      } else if (damage == "corrupt") {
        for (qsizetype i = bytes.size() / 3; i < bytes.size(); i += 7)
          bytes[i] = char(bytes[i] ^ 0x5A);
      } else if (damage == "grid" || damage == "gridmax" || damage == "canvas") {
        // heif-enc stores a picture whose sides are not whole coding
        // blocks as a 1x1 grid of one tile, its grid description in the
        // item data box: version, flags, rows - 1, columns - 1, then the
        // output width and height (16 bits each). The grid is made to
        // name more tiles than the file holds, the output size to match.
        const qsizetype at = bytes.indexOf("idat");
        QVERIFY2(at > 0, "heif-enc made no grid item");
        QCOMPARE(bytes.mid(at + 4, 4), QByteArray(4, '\0'));
        const int tiles = damage == "grid" ? 2 : damage == "gridmax" ? 256 : 1;
        bytes[at + 6] = bytes[at + 7] = char(tiles - 1);
        const int w = damage == "canvas" ? 60000 : 64 * tiles;
        const int h = damage == "canvas" ? 2048 : 48 * tiles;
        bytes[at + 8] = char(w >> 8), bytes[at + 9] = char(w & 0xFF);
        bytes[at + 10] = char(h >> 8), bytes[at + 11] = char(h & 0xFF);
      } else if (damage == "garbage") {
        bytes = QByteArray(3000, '\x77');
      } else {  // the declared size made huge
        if (ext == "png") {
          bytes[17] = bytes[21] = char(0x7F);  // 8323072 x 8323072 and more
          FixIhdrCrc(bytes);
        } else if (ext == "tif") {
          // ImageMagick writes little-endian; ImageWidth (256) and
          // ImageLength (257) as LONG or SHORT entries of the first IFD.
          const auto* d = reinterpret_cast<const uint8_t*>(bytes.constData());
          const uint32_t ifd = d[4] | (d[5] << 8) | (d[6] << 16) | (uint32_t(d[7]) << 24);
          const int count = d[ifd] | (d[ifd + 1] << 8);
          for (int i = 0; i < count; ++i) {
            const uint32_t e = ifd + 2 + 12 * i;
            const int tag = d[e] | (d[e + 1] << 8);
            if (tag == 256 || tag == 257) bytes[e + 8] = bytes[e + 9] = char(0xFF);
          }
        } else if (ext == "webp") {
          // The frame header's 14-bit sides of a lossy VP8 frame.
          const qsizetype at = bytes.indexOf("\x9d\x01\x2a");
          QVERIFY(at > 0);
          bytes[at + 3] = bytes[at + 5] = char(0xFF);
          bytes[at + 4] = bytes[at + 6] = char(0x3F);
        } else if (ext == "heic" || ext == "avif") {
          // ispe: version and flags, then 32-bit width and height.
          const qsizetype at = bytes.indexOf("ispe");
          QVERIFY(at > 0);
          for (int i = 8; i < 16; ++i) bytes[at + i] = char(0x7F);
        } else {
          // JPEG XL: a fresh codestream declaring 2^30 x 2^30 pixels:
          // signature, not div8, height 1 + u(30), ratio 0, width likewise.
          // The bits are read from the lowest of each byte up; then the
          // metadata says "all default".
          bytes = QByteArray::fromHex("ff0afefffffff1ffffff1f") + QByteArray(64, '\0');
        }
      }
    }
    const QString path = Path(name);
    QVERIFY(WriteFile(path, bytes));
    bool threw = false;
    try {
      DecodeOptions options;
      options.neededSize = [](QSize) { return QSize(1920, 1080); };
      const DecodedPicture d = DecodePicture(bytes, "." + ext.toUpper(), options);
      QVERIFY(!d.image.isNull());
      QVERIFY(int64_t{d.image.width()} * d.image.height() <= MaxPicturePixels());
    } catch (const PictureError&) {
      threw = true;
    }
    if (refused) QVERIFY2(threw, qPrintable(name + " was not refused"));
    // The control keeps showing what it had.
    TPivrascreen s;
    s.SetAutoSize(false);
    s.resize(64, 64);
    const QImage before = PhotoLike(20, 10).convertToFormat(QImage::Format_RGB888);
    s.SetPicture(before);
    s.LoadPicture(path);
    if (threw) QCOMPARE(s.Picture().Graphic(), before);
  }
};

QTEST_MAIN(PictureDecodingTest)
#include "picture_decoding_test.moc"
