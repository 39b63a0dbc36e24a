// Every format of the table from a small fixture made here (by Qt's
// writers, the encoders' tools, libheif), decoded by its own name and by a
// wrong one; files the table does not know, or whose signature lies, are
// refused. Metadata written into each format that carries it comes out as
// the same caption and the same orientation. Everything that lists formats
// lists the table's.
#include <libheif/heif.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <clocale>
#include <cstdlib>
#include <ctime>

#include "content/picture_caption.h"
#include "picture/decode.h"
#include "picture/metadata_fixtures.h"
#include "picture/test_pictures.h"
#include "shell/personal_start.h"

using namespace tovrin;
using namespace tovrin::test_pictures;
using namespace tovrin::fixtures;

namespace {

// The sides differ so that a quarter turn shows in the size alone.
constexpr int kW = 24, kH = 16;

// Passes the length explicitly, because picture data contains zero bytes that would end a C
// string.
QByteArray Bytes(const std::string& s) {
  return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}
std::string Std(const QByteArray& b) {
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// Red on the left, blue on the right: a wrong turn or mirror shows.
QImage RedBlue(int w = kW, int h = kH) {
  // With the default width, columns 0 to 11 are red and 12 to 23 blue.
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.setPixel(x, y, x < w / 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
  return img;
}

// Allows for the loss of JPEG, WebP and the like. Red and blue differ by 255 in two channels, so
// the tolerance cannot confuse them.
bool Near(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) < 64 && std::abs(qGreen(a) - qGreen(b)) < 64 &&
         std::abs(qBlue(a) - qBlue(b)) < 64;
}

// Returns the exit code, or -1 when the program does not start, crashes or runs longer than a
// minute. `output`, if given, receives standard output and standard error together, and is left
// alone when the wait fails.
int Run(const QString& program, const QStringList& args, QByteArray* output = nullptr) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (!p.waitForFinished(60000)) return -1;
  const QByteArray out = p.readAll();
  if (output) *output = out;
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// HEIC or AVIF through libheif, with EXIF and/or XMP items; empty when the
// library has no encoder for it here.
std::string HeifWith(heif_compression_format compression, const std::string& exif,
                     const std::string& xmp) {
  // The empty string travels through `write` as an empty file name, which makes the caption test
  // skip the row.
  if (!heif_have_encoder_for_format(compression)) return {};
  heif_context* ctx = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  heif_image* image = nullptr;
  heif_image_handle* handle = nullptr;
  std::string out;
  // Each step runs only if the one before succeeded. The pointers start out null so that the
  // releases at the end can tell what was made.
  if (heif_context_get_encoder_for_format(ctx, compression, &encoder).code == heif_error_Ok &&
      heif_image_create(kW, kH, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code ==
          heif_error_Ok &&
      heif_image_add_plane(image, heif_channel_interleaved, kW, kH, 8).code == heif_error_Ok) {
    // The library may pad its rows beyond the 72 bytes that 24 RGB pixels take, so rows are found
    // by the stride it reports.
    int stride = 0;
    uint8_t* p = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    const QImage src = RedBlue();
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const QRgb c = src.pixel(x, y);
        p[y * stride + 3 * x] = static_cast<uint8_t>(qRed(c));
        p[y * stride + 3 * x + 1] = static_cast<uint8_t>(qGreen(c));
        p[y * stride + 3 * x + 2] = static_cast<uint8_t>(qBlue(c));
      }
    heif_encoder_set_lossy_quality(encoder, 90);
    // Metadata is attached to the encoded image's handle, so encoding comes first and writing the
    // file last.
    if (heif_context_encode_image(ctx, image, encoder, nullptr, &handle).code == heif_error_Ok) {
      if (!exif.empty())
        heif_context_add_exif_metadata(ctx, handle, exif.data(), static_cast<int>(exif.size()));
      if (!xmp.empty())
        heif_context_add_XMP_metadata(ctx, handle, xmp.data(), static_cast<int>(xmp.size()));
      // libheif hands the finished file to this callback, which appends it to `out` through the
      // user pointer given to heif_context_write.
      heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* user) {
                           static_cast<std::string*>(user)->append(static_cast<const char*>(data),
                                                                   size);
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                         }};
      heif_context_write(ctx, &writer, &out);
    }
  }
  if (handle) heif_image_handle_release(handle);
  if (image) heif_image_release(image);
  if (encoder) heif_encoder_release(encoder);
  heif_context_free(ctx);
  return out;
}

}  // namespace

// The _data functions make the fixtures while they build their rows, and the function of the same
// name then runs once per row. A fixture that could not be made is passed on as an empty file
// name: the decoding test fails on it, the caption test skips it. QObject has to stay the first
// base class for moc.
class PictureFormatsTest : public QObject, FixtureFolder {
  Q_OBJECT

  // The source picture as a PNG, converted by `tool` into `name`.
  QString Convert(const QString& tool, const QString& name, QStringList args = {}) {
    // The source is written on the first call and reused by the later ones.
    const QString png = Path("source.png");
    if (!QFile::exists(png) && !RedBlue().save(png)) return {};
    QStringList all;
    // The tools differ in where they take options and output: convert wants options after the
    // input, heif-enc names its output with -o, and the others take options, input, output. The
    // HEIC row thus runs heif-enc -q 90 source.png -o a.heic, with full paths.
    if (tool == "convert") {
      all << png << args << Path(name);
    } else if (tool == "heif-enc") {
      all << args << png << "-o" << Path(name);
    } else {
      all << args << png << Path(name);
    }
    // Exit code 0 alone is not enough; the output must exist as well.
    return Run(tool, all) == 0 && QFile::exists(Path(name)) ? Path(name) : QString();
  }

  // The writer is named by `format`, not left to the file name. Empty when Qt cannot write it.
  QString Saved(const QString& name, const char* format) {
    return RedBlue().save(Path(name), format) ? Path(name) : QString();
  }

 private slots:
  // Qt Test runs this before the other tests and skips them all if it fails, so a missing tool is
  // reported once, by name.
  void initTestCase() {
    QVERIFY(dir_.isValid());
    for (const char* tool : {"convert", "heif-enc", "avifenc", "cjxl"})
      QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(),
               qPrintable(QString(tool) + " is missing (scripts/install-deps.sh)"));
  }

  // Each row: a fixture of one format. It decodes by its own name and by a
  // wrong one (.jpg, or .png for a JPEG) to the same picture, except TGA,
  // which has no signature: named wrongly, it is refused.
  void everyFormatByItsNameAndByAWrongOne_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("colour");  // false: one bit per pixel, only the size is checked
    QTest::newRow("jpeg") << Saved("a.jpg", "jpg") << int(FormatId::kJpeg) << true;
    QTest::newRow("png") << Saved("a.png", "png") << int(FormatId::kPng) << true;
    QTest::newRow("bmp") << Saved("a.bmp", "bmp") << int(FormatId::kBmp) << true;
    QTest::newRow("ico") << Saved("a.ico", "ico") << int(FormatId::kIco) << true;
    QTest::newRow("ppm") << Saved("a.ppm", "ppm") << int(FormatId::kPnm) << true;
    // A grey map keeps neither red nor blue, so only its format and size are compared.
    QTest::newRow("pgm") << Convert("convert", "a.pgm") << int(FormatId::kPnm) << false;
    QTest::newRow("pbm") << Saved("a.pbm", "pbm") << int(FormatId::kPnm) << false;
    QTest::newRow("xpm") << Saved("a.xpm", "xpm") << int(FormatId::kXpm) << true;
    QTest::newRow("xbm") << Saved("a.xbm", "xbm") << int(FormatId::kXbm) << false;
    QTest::newRow("tiff") << Convert("convert", "a.tif") << int(FormatId::kTiff) << true;
    QTest::newRow("webp") << Convert("convert", "a.webp") << int(FormatId::kWebp) << true;
    QTest::newRow("gif") << Convert("convert", "a.gif") << int(FormatId::kGif) << true;
    QTest::newRow("tga") << Convert("convert", "a.tga") << int(FormatId::kTga) << true;
    QTest::newRow("psd") << Convert("convert", "a.psd") << int(FormatId::kPsd) << true;
    QTest::newRow("pcx") << Convert("convert", "a.pcx") << int(FormatId::kPcx) << true;
    QTest::newRow("sgi") << Convert("convert", "a.sgi") << int(FormatId::kSgi) << true;
    QTest::newRow("heic") << Convert("heif-enc", "a.heic", {"-q", "90"}) << int(FormatId::kHeif)
                          << true;
    QTest::newRow("avif") << Convert("avifenc", "a.avif") << int(FormatId::kAvif) << true;
    QTest::newRow("jxl") << Convert("cjxl", "a.jxl") << int(FormatId::kJxl) << true;
  }
  void everyFormatByItsNameAndByAWrongOne() {
    QFETCH(QString, file);
    QFETCH(int, format);
    QFETCH(bool, colour);
    QVERIFY2(!file.isEmpty(), "the fixture could not be made");
    const FormatId id = static_cast<FormatId>(format);
    // The row's name makes each copy distinct, such as wrong-gif.jpg. QFile::copy does not
    // overwrite, so two rows sharing a name would fail here.
    const QString wrong = Path(QString("wrong-") + QTest::currentDataTag()) +
                          (id == FormatId::kJpeg ? ".png" : ".jpg");
    QVERIFY(QFile::copy(file, wrong));
    for (const QString& path : {file, wrong}) {
      // The .jpg name leads to a format that has signatures, and none matches, so no decoder is
      // chosen.
      if (id == FormatId::kTga && path == wrong) {
        try {
          DecodePictureFile(path);
          QFAIL("a TGA named .jpg was decoded");
        } catch (const PictureError& e) {
          // The message has to fit on one line.
          QVERIFY(QString(e.what()).indexOf('\n') < 0);
        }
        continue;
      }
      DecodedPicture d;
      try {
        d = DecodePictureFile(path);
      } catch (const PictureError& e) {
        QFAIL(qPrintable(path + ": " + e.what()));
      }
      QVERIFY(d.format != nullptr);
      // For the wrongly named copy this shows that the signature, not the name, chose the decoder.
      QCOMPARE(int(d.format->id), format);
      QCOMPARE(d.image.size(), QSize(kW, kH));
      if (colour) {
        // Samples (6, 8) and, below, (18, 8): the middle of each half, well away from the edge at
        // x = 12 where lossy formats blend the colours.
        QVERIFY2(Near(d.image.pixel(kW / 4, kH / 2), qRgb(255, 0, 0)), qPrintable(path));
        QVERIFY2(Near(d.image.pixel(3 * kW / 4, kH / 2), qRgb(0, 0, 255)), qPrintable(path));
      }
      // The same bytes in memory, by a wrong name where the format has a
      // signature.
      const QString name = id == FormatId::kTga ? ".TGA" : ".JPG";
      QCOMPARE(DecodePicture(ReadFile(path), name).image.size(), d.image.size());
    }
  }

  // Unknown signatures are refused whatever the name; a signature that
  // lies leads to a decoder that refuses the rest.
  void unknownAndLyingFilesAreRefused_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    const QByteArray png = ReadFile(Saved("l.png", "png"));
    const QByteArray jpeg = ReadFile(Saved("l.jpg", "jpg"));
    const QByteArray text = "a letter, not a picture: nothing here decodes\n";
    // The first four names belong to formats with signatures, so the text is refused before any
    // decoder runs. For t.tga the extension does select a decoder, and the refusal has to come
    // from there.
    for (const char* name : {"t.jpg", "t.png", "t.heic", "t.bmp", "t.tga"})
      QTest::newRow(name) << text << QString(name);
    // One changed letter and first byte are enough to miss the PNG signature, although real PNG
    // chunks follow. The length is explicit here and below because many of these literals hold
    // zero bytes.
    QTest::newRow("mng") << QByteArray("\x8AMNG\r\n\x1A\n", 8) + png.mid(8) << "m.mng";
    // The first three bytes satisfy the JPEG signature, so the JPEG decoder has to refuse what
    // follows.
    QTest::newRow("jpeg header, png data")
        << QByteArray("\xFF\xD8\xFF\xE0", 4) + png.mid(4) << "j.jpg";
    QTest::newRow("png header, jpeg data")
        << QByteArray("\x89PNG\r\n\x1A\n", 8) + jpeg.mid(8) << "p.png";
    // The declared size of 4 covers just the word WEBP: a consistent container without any image
    // chunk.
    QTest::newRow("riff webp, empty") << QByteArray("RIFF\x04\0\0\0WEBP", 12) << "w.webp";
    // The box length 0x18 is 24, exactly these bytes, so the next box would start inside the PNG
    // data. The literal is split because an f right after \x18 would be read as another hex digit.
    QTest::newRow("heic brand, no boxes") << QByteArray(
                                                 "\0\0\0\x18"
                                                 "ftypheic\0\0\0\0mif1heic",
                                                 24) +
                                                 png
                                          << "h.heic";
    QTest::newRow("jxl codestream, cut") << QByteArray("\xFF\x0A\xFF\x07\x08", 5) << "x.jxl";
    // Ends right after the 16 x 16 screen size, before the rest of the screen descriptor.
    QTest::newRow("gif, cut") << QByteArray("GIF89a\x10\0\x10\0", 10) << "g.gif";
    QTest::newRow("bmp, cut") << QByteArray("BM\x10\0\0\0", 6) << "b.bmp";
  }
  void unknownAndLyingFilesAreRefused() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    // The prefix keeps these files apart from the fixtures in the same folder and leaves the
    // extension as it was.
    const QString path = Path("refuse-" + name);
    QVERIFY(WriteFile(path, bytes));
    // Only a PictureError counts as a refusal. An exception of another type is not caught here.
    bool refused = false;
    try {
      DecodePictureFile(path);
    } catch (const PictureError& e) {
      refused = true;
      QVERIFY(QString(e.what()).indexOf('\n') < 0);
    }
    QVERIFY2(refused, qPrintable(name));
  }

  // The date taken, the description and the orientation written into each
  // format that carries them give one caption and one upright picture.
  void captionsAndOrientationFromEveryFormat_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("turns");  // the decoder applies the EXIF orientation (6)
    // The EXIF and XMP blocks carry the same date and description, so one pair of expected
    // captions serves every row. Only the EXIF block is given an orientation, which is why the XMP
    // rows have `turns` false.
    const std::string exif = ExifTiff("2018:03:04 05:06:07", "Lighthouse at dusk", 6);
    const std::string xmp = XmpPacket("Lighthouse at dusk", "2018-03-04T05:06:07");
    const std::string jpeg = Std(ReadFile(Saved("m.jpg", "jpg")));
    const std::string png = Std(ReadFile(Saved("m.png", "png")));
    const std::string webp =
        Std(ReadFile(Convert("convert", "m.webp", {"-define", "webp:lossless=true"})));
    // Gives an empty name when there are no bytes or the file cannot be written, which turns the
    // row into a skip.
    const auto write = [this](const QString& name, const std::string& bytes) {
      return !bytes.empty() && WriteFile(Path(name), Bytes(bytes)) ? Path(name) : QString();
    };
    QTest::newRow("jpeg exif") << write("c.jpg", JpegWith(jpeg, exif, {})) << true;
    QTest::newRow("jpeg xmp") << write("cx.jpg", JpegWith(jpeg, {}, xmp)) << false;
    QTest::newRow("png exif") << write("c.png", PngWith(png, exif, {})) << true;
    QTest::newRow("png xmp") << write("cx.png", PngWith(png, {}, xmp)) << false;
    QTest::newRow("webp exif") << write("c.webp", WebpWith(webp, kW, kH, exif, {})) << true;
    QTest::newRow("webp xmp") << write("cx.webp", WebpWith(webp, kW, kH, {}, xmp)) << false;
    // A TIFF file stored turned (16 wide, 24 high) that shows 24 x 16.
    QTest::newRow("tiff") << write("c.tif", TiffFileWith(kH, kW, 0xFF0000, "2018:03:04 05:06:07",
                                                         "Lighthouse at dusk", 6))
                          << true;
    // The date and description arguments are empty and the orientation is 1, so the captions can
    // come only from the XMP packet.
    QTest::newRow("tiff xmp") << write("cx.tif", TiffFileWith(kW, kH, 0xFF0000, {}, {}, 1, xmp))
                              << false;
    const QString cjxl = Convert("cjxl", "m.jxl");
    const std::string codestream = Std(ReadFile(cjxl));
    // JxlWith is given a bare codestream, which starts with FF 0A. If cjxl wrote anything else,
    // both JPEG XL rows are skipped.
    const bool bare = codestream.size() > 2 && codestream[0] == '\xFF' && codestream[1] == '\x0A';
    // The EXIF block says 6 here too, yet `turns` is false: the picture is expected at 24 x 16 as
    // stored, and the orientation check at the end is not made.
    QTest::newRow("jxl exif") << (bare ? write("c.jxl", JxlWith(codestream, exif, {})) : "")
                              << false;
    QTest::newRow("jxl xmp") << (bare ? write("cx.jxl", JxlWith(codestream, {}, xmp)) : "")
                             << false;
    QTest::newRow("heic exif") << write("c.heic", HeifWith(heif_compression_HEVC, exif, {}))
                               << true;
    QTest::newRow("heic xmp") << write("cx.heic", HeifWith(heif_compression_HEVC, {}, xmp))
                              << false;
    QTest::newRow("avif exif") << write("c.avif", HeifWith(heif_compression_AV1, exif, {})) << true;
    QTest::newRow("avif xmp") << write("cx.avif", HeifWith(heif_compression_AV1, {}, xmp)) << false;
  }
  void captionsAndOrientationFromEveryFormat() {
    QFETCH(QString, file);
    QFETCH(bool, turns);
    if (file.isEmpty()) QSKIP("no encoder for this format here");
    // The expected date below is in the C locale's form, month first, while QCoreApplication may
    // have taken on the user's locale.
    std::setlocale(LC_TIME, "C");
    const std::string path = file.toStdString();
    QCOMPARE(QString::fromStdString(PictureCaptionText(path, kCaptionDateTaken)),
             QString("03/04/18"));
    QCOMPARE(QString::fromStdString(PictureCaptionText(path, kCaptionDescription)),
             QString("Lighthouse at dusk"));
    DecodedPicture d;
    try {
      d = DecodePictureFile(file);
    } catch (const PictureError& e) {
      QFAIL(e.what());
    }
    // Orientation 6 turns the stored picture a quarter: 24 x 16 stored
    // shows 16 x 24 (the turned TIFF fixture is stored 16 x 24).
    const bool storedUpright = file.endsWith("c.tif");
    // The sides swap when exactly one of the two flags is set. c.jpg turns and is stored 24 x 16,
    // so it shows 16 x 24; c.tif turns but is stored 16 x 24, so it shows 24 x 16; an XMP row has
    // neither flag and stays 24 x 16.
    const QSize shown = turns != storedUpright ? QSize(kH, kW) : QSize(kW, kH);
    QCOMPARE(d.declaredSize, shown);
    QCOMPARE(d.image.size(), shown);
    // No extension is needed, since each of these formats is recognised by its signature.
    if (turns) QCOMPARE(ExifOrientation(ReadFile(file), {}), 6);
  }

  // The personal library and tovrin-pack take every extension of the table.
  void everyListingIsTheTable() {
    const std::vector<std::string> listed = ReadablePictureExtensions();
    for (const std::string& ext : PictureFileExtensions())
      QVERIFY2(std::find(listed.begin(), listed.end(), ext) != listed.end(), ext.c_str());
    // The table's extensions are all different, so containing each of them and having the same
    // count means that the listing holds nothing else.
    QCOMPARE(listed.size(), PictureFileExtensions().size());
    QByteArray help;
    QCOMPARE(Run(TOVRIN_PACK, {"--help"}, &help), 0);
    for (const std::string& ext : PictureFileExtensions())
      QVERIFY2(help.contains(QByteArray(" .") + ext.c_str()), ext.c_str());
    // The sentence must appear exactly as PictureFormatNames builds it, so the help text cannot
    // wrap it over two lines.
    QVERIFY(help.contains(QByteArray::fromStdString(PictureFormatNames())));
  }
};

// Creates a QCoreApplication only, so the test runs without a display; QImage needs no more than
// that.
QTEST_GUILESS_MAIN(PictureFormatsTest)
#include "formats_test.moc"
