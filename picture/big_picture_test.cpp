// Big pictures in every picture mode, shown on small fixtures made here: a
// TIFF in one strip decodes as the same picture in many; a region decode
// (what Original Size shows) gives the pixels cut from a whole decode, turned
// pictures included; an interlaced PNG shrinks as its plain twin does; and
// the limits count what is held, not what is streamed past.
#include <spng.h>
#include <tiffio.h>

#include <QBuffer>
#include <QImageWriter>
#include <QProcess>
#include <QTest>
#include <cstdint>
#include <vector>

#include "picture/decode.h"
#include "picture/metadata_fixtures.h"
#include "picture/test_pictures.h"

using namespace tovrin;
using namespace tovrin::test_pictures;

namespace {

// Photo-like: smooth colour with grain, so that a wrong offset, a lost row
// or a changed smoothing of subsampled colour shows. Just over a megapixel,
// so that a single strip is read a row at a time.
constexpr int kW = 1203, kH = 901;

uint32_t Grain(int x, int y) {
  uint32_t v = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
  v ^= v >> 13;
  v *= 0x5bd1e995u;
  return v ^ (v >> 15);
}

// 16-bit samples (RGBA), as the PNG and TIFF writers below take them.
std::vector<uint16_t> Samples(int w, int h) {
  std::vector<uint16_t> s(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t g = Grain(x, y);
      uint16_t* p = &s[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = static_cast<uint16_t>(x * 60000 / w + (g & 0xFFF));
      p[1] = static_cast<uint16_t>(y * 60000 / h + ((g >> 12) & 0xFFF));
      p[2] = static_cast<uint16_t>((x + y) * 30000 / (w + h) + ((g >> 20) & 0x7FF));
      p[3] = static_cast<uint16_t>(20000 + (x * 40000 / w) + (g & 0x3FF));
    }
  return s;
}

QImage Photo() {
  const std::vector<uint16_t> s = Samples(kW, kH);
  QImage img(kW, kH, QImage::Format_RGB888);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint16_t* p = &s[(static_cast<size_t>(y) * kW + x) * 4];
      uint8_t* d = img.scanLine(y) + 3 * x;
      for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(p[c] >> 8);
    }
  return img;
}

// A PNG through libspng's encoder: 8 or 16 bits, RGB or RGBA, plain or
// interlaced.
QByteArray Png(int depth, bool alpha, bool interlaced) {
  const std::vector<uint16_t> s = Samples(kW, kH);
  const int channels = alpha ? 4 : 3, bytes = depth / 8;
  std::string pixels;
  pixels.reserve(static_cast<size_t>(kW) * kH * channels * bytes);
  for (size_t i = 0; i < s.size(); i += 4)
    for (int c = 0; c < channels; ++c) {
      if (bytes == 2) pixels += static_cast<char>(s[i + c] >> 8);  // big-endian
      pixels += static_cast<char>(bytes == 2 ? s[i + c] & 0xFF : s[i + c] >> 8);
    }
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = kW;
  ihdr.height = kH;
  ihdr.bit_depth = static_cast<uint8_t>(depth);
  ihdr.color_type = alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
  ihdr.interlace_method = interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
  spng_set_ihdr(ctx, &ihdr);
  QByteArray out;
  if (spng_encode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) ==
      0) {
    size_t length = 0;
    int error = 0;
    void* data = spng_get_png_buffer(ctx, &length, &error);
    if (data && error == 0) out = QByteArray(static_cast<const char*>(data), qsizetype(length));
    free(data);
  }
  spng_ctx_free(ctx);
  return out;
}

// A TIFF through libtiff: `rowsPerStrip` rows in each strip, samples
// differenced (predictor 2) or not, in either byte order.
bool WriteTiff(const QString& path, int rowsPerStrip, uint16_t compression, int depth, int samples,
               uint16_t orientation = 1, bool differenced = false, bool bigEndian = false) {
  const std::vector<uint16_t> s = Samples(kW, kH);
  TIFF* t = TIFFOpen(path.toLocal8Bit().constData(), bigEndian ? "wb" : "wl");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kW);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, kH);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, depth);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
  TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
  if (differenced) TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  if (samples == 4) {
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  std::vector<uint8_t> row(static_cast<size_t>(kW) * samples * depth / 8);
  bool ok = true;
  for (int y = 0; y < kH && ok; ++y) {
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < samples; ++c) {
        const uint16_t v = s[(static_cast<size_t>(y) * kW + x) * 4 + c];
        const size_t i = static_cast<size_t>(x) * samples + c;
        if (depth == 16) {
          std::memcpy(&row[2 * i], &v, 2);
        } else {
          row[i] = static_cast<uint8_t>(v >> 8);
        }
      }
    ok = TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) == 1;
  }
  TIFFClose(t);
  return ok;
}

QByteArray Jpeg(bool progressive) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpg");
  writer.setQuality(90);
  writer.setProgressiveScanWrite(progressive);
  return writer.write(Photo()) ? buffer.data() : QByteArray();
}

QImage Rgba(const QImage& image) {
  return image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

// The largest difference of one channel between two images of one size.
int Difference(const QImage& a, const QImage& b) {
  const QImage x = Rgba(a), y = Rgba(b);
  if (x.size() != y.size()) return 256;
  int most = 0;
  for (int r = 0; r < x.height(); ++r) {
    const uint8_t *p = x.constScanLine(r), *q = y.constScanLine(r);
    for (int i = 0; i < 4 * x.width(); ++i) most = std::max(most, std::abs(p[i] - q[i]));
  }
  return most;
}

DecodeOptions RegionOf(QRect r) {
  DecodeOptions o;
  o.region = [r](QSize) { return r; };
  return o;
}

}  // namespace

class BigPictureTest : public QObject, FixtureFolder {
  Q_OBJECT

  QString Saved(const QString& name, const QByteArray& bytes) {
    return !bytes.isEmpty() && WriteFile(Path(name), bytes) ? Path(name) : QString();
  }

 private slots:
  // One strip or many, whatever the compression and samples: the same
  // picture, whole and reduced.
  void singleStripDecodesAsStriped_data() {
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("samples");
    QTest::addColumn<bool>("differenced");
    QTest::addColumn<bool>("bigEndian");
    QTest::newRow("lzw rgb") << int(COMPRESSION_LZW) << 8 << 3 << false << false;
    QTest::newRow("lzw differenced") << int(COMPRESSION_LZW) << 8 << 3 << true << false;
    QTest::newRow("lzw 16 differenced big-endian")
        << int(COMPRESSION_LZW) << 16 << 4 << true << true;
    QTest::newRow("deflate rgba") << int(COMPRESSION_ADOBE_DEFLATE) << 8 << 4 << false << false;
    QTest::newRow("deflate 16 differenced")
        << int(COMPRESSION_ADOBE_DEFLATE) << 16 << 3 << true << false;
    QTest::newRow("packbits grey") << int(COMPRESSION_PACKBITS) << 8 << 1 << false << false;
    QTest::newRow("none rgb 16 big-endian") << int(COMPRESSION_NONE) << 16 << 3 << false << true;
  }
  void singleStripDecodesAsStriped() {
    QFETCH(int, compression);
    QFETCH(int, depth);
    QFETCH(int, samples);
    QFETCH(bool, differenced);
    QFETCH(bool, bigEndian);
    const QString one = Path("one.tif"), many = Path("many.tif");
    const auto c = static_cast<uint16_t>(compression);
    QVERIFY(WriteTiff(one, kH, c, depth, samples, 1, differenced, bigEndian));
    QVERIFY(WriteTiff(many, 16, c, depth, samples, 1, differenced, bigEndian));
    const DecodedPicture a = DecodePictureFile(one), b = DecodePictureFile(many);
    QCOMPARE(a.image.size(), QSize(kW, kH));
    QCOMPARE(a.image, b.image);
    DecodeOptions reduced;
    reduced.neededSize = [](QSize full) { return full / 3; };
    QCOMPARE(DecodePictureFile(one, reduced).image, DecodePictureFile(many, reduced).image);
  }

  // A single strip larger than a picture held whole (here, with the limit
  // lowered) is streamed, as is a region of a picture too large to hold.
  void limitsCountWhatIsHeld() {
    const QString one = Path("limit.tif"), png = Path("limit.png");
    QVERIFY(WriteTiff(one, kH, COMPRESSION_LZW, 8, 3));
    QVERIFY(WriteFile(png, Png(8, false, false)));
    LowerPictureLimitForFuzzing(kW * kH * 2 / 3);
    struct Restore {
      ~Restore() { LowerPictureLimitForFuzzing(kMaxPicturePixels); }
    } restore;
    DecodeOptions reduced;
    reduced.neededSize = [](QSize full) { return full / 2; };
    QCOMPARE(DecodePictureFile(one, reduced).image.size(), QSize(kW, kH) / 2);
    QVERIFY_THROWS_EXCEPTION(PictureError, DecodePictureFile(png));
    const QRect seen(100, 80, 640, 480);
    QCOMPARE(DecodePictureFile(png, RegionOf(seen)).image.size(), seen.size());
    QCOMPARE(DecodePictureFile(one, RegionOf(seen)).image.size(), seen.size());
  }

  // A region decode gives the pixels a whole decode has there, inside the
  // picture and at its far corner, turned pictures included.
  void regionEqualsCutFromWhole_data() {
    QTest::addColumn<QString>("file");
    const std::string jpeg = Jpeg(false).toStdString();
    const std::string turned = fixtures::JpegWith(jpeg, fixtures::ExifTiff({}, {}, 6), {});
    QTest::newRow("jpeg") << Saved("r.jpg", QByteArray::fromStdString(jpeg));
    QTest::newRow("jpeg progressive") << Saved("rp.jpg", Jpeg(true));
    QTest::newRow("jpeg orientation 6") << Saved("r6.jpg", QByteArray::fromStdString(turned));
    const QString cmyk = Path("rc.jpg");
    QTest::newRow("jpeg cmyk") << (QProcess::execute(
                                       "convert", {Path("r.jpg"), "-colorspace", "CMYK", cmyk}) == 0
                                       ? cmyk
                                       : "no convert");
    QTest::newRow("png") << Saved("r.png", Png(8, false, false));
    QTest::newRow("png 16 alpha") << Saved("r16.png", Png(16, true, false));
    QTest::newRow("png interlaced") << Saved("ri.png", Png(8, false, true));
    QTest::newRow("png interlaced 16 alpha") << Saved("ri16.png", Png(16, true, true));
    const QString strips = Path("r.tif"), one = Path("r1.tif"), tiff6 = Path("r6.tif");
    QTest::newRow("tiff strips") << (WriteTiff(strips, 16, COMPRESSION_LZW, 8, 3) ? strips : "");
    QTest::newRow("tiff one strip") << (WriteTiff(one, kH, COMPRESSION_LZW, 8, 4) ? one : "");
    QTest::newRow("tiff orientation 6")
        << (WriteTiff(tiff6, 32, COMPRESSION_LZW, 8, 3, 6) ? tiff6 : "");
    // A format decoded whole, then cut.
    QBuffer bmp;
    bmp.open(QIODevice::WriteOnly);
    QTest::newRow("bmp") << (Photo().save(&bmp, "bmp") ? Saved("r.bmp", bmp.data()) : "");
  }
  void regionEqualsCutFromWhole() {
    QFETCH(QString, file);
    if (file == "no convert") QSKIP("ImageMagick's convert is missing here");
    QVERIFY(!file.isEmpty());
    const DecodedPicture whole = DecodePictureFile(file);
    const QSize full = whole.image.size();
    QVERIFY(full == QSize(kW, kH) || full == QSize(kH, kW));
    for (const QRect seen :
         {QRect(37, 53, 501, 377), QRect(full.width() - 333, full.height() - 211, 333, 211)}) {
      const DecodedPicture part = DecodePictureFile(file, RegionOf(seen));
      QCOMPARE(part.region, seen);
      QCOMPARE(part.declaredSize, full);
      QCOMPARE(Difference(part.image, whole.image.copy(seen)), 0);
    }
    // A region covering the picture is no region.
    const DecodedPicture all = DecodePictureFile(file, RegionOf(QRect(QPoint(-5, -5), full * 2)));
    QVERIFY(all.region.isNull());
    QCOMPARE(all.image.size(), full);
  }

  // Reduced pass by pass, an interlaced PNG shows as its plain twin (within
  // a step of rounding); at full size, exactly.
  void interlacedShrinksAsPlain_data() {
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("alpha");
    QTest::newRow("8 rgb") << 8 << false;
    QTest::newRow("16 rgba") << 16 << true;
  }
  void interlacedShrinksAsPlain() {
    QFETCH(int, depth);
    QFETCH(bool, alpha);
    const QByteArray plain = Png(depth, alpha, false), interlaced = Png(depth, alpha, true);
    QVERIFY(!plain.isEmpty() && !interlaced.isEmpty());
    for (const QSize need : {QSize(401, 300), QSize(97, 64), QSize(kW, kH)}) {
      DecodeOptions o;
      o.neededSize = [need](QSize) { return need; };
      const QImage a = DecodePicture(plain, ".png", o).image;
      const QImage b = DecodePicture(interlaced, ".png", o).image;
      QCOMPARE(b.size(), a.size());
      QVERIFY2(Difference(a, b) <= (need == QSize(kW, kH) ? 0 : 1),
               qPrintable(QString("%1x%2").arg(need.width()).arg(need.height())));
    }
  }

  // Where each orientation stores a part of the upright picture.
  void storedRegionTurnsWithTheOrientation() {
    QImage stored(7, 5, QImage::Format_RGB888);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) stored.setPixel(x, y, qRgb(x * 30, y * 50, 0));
    for (int o = 1; o <= 8; ++o) {
      const QImage upright = ApplyExifOrientation(stored, o);
      const QRect seen(1, 2, upright.width() - 3, upright.height() - 2);
      const QRect part = StoredRegion(seen, 7, 5, o);
      QCOMPARE(ApplyExifOrientation(stored.copy(part), o), upright.copy(seen));
    }
  }
};

QTEST_GUILESS_MAIN(BigPictureTest)
#include "big_picture_test.moc"
