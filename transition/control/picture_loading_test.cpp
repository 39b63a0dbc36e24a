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
#include <array>

#include "base/random.h"
#include "picture/decode.h"
#include "picture/test_pictures.h"
#include "transition/control/picture_loading.h"
#include "transition/control/pivrascreen.h"

// After the toolkit: these C headers define macros that clash with its names.
#include <libexif/exif-data.h>
#include <zlib.h>

using namespace tovrin;
using namespace tovrin::test_pictures;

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

// ---- EXIF orientation fixtures ---------------------------------------------

// The upright picture: four quadrants of distinct colours on a 48x32 frame,
// so that each of the eight orientations and the swapped sides show.
constexpr QRgb kQuadrant[2][2] = {{qRgb(255, 0, 0), qRgb(0, 255, 0)},     // top: left, right
                                  {qRgb(0, 0, 255), qRgb(255, 255, 0)}};  // bottom
QRgb UprightPixel(int x, int y, QSize upright) {
  return kQuadrant[y * 2 / upright.height()][x * 2 / upright.width()];
}

// What a camera stores for orientation `o`: for each stored pixel, the
// upright pixel it shows (the tag says where the stored first row and column
// belong on the upright picture).
QImage StoredFor(int o, QSize upright) {
  const int w = upright.width(), h = upright.height();
  const QSize size = o >= 5 ? upright.transposed() : upright;
  QImage stored(size, QImage::Format_RGB888);
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) {
      QPoint u;
      switch (o) {
        case 2:
          u = {w - 1 - x, y};
          break;  // first row top, first column right
        case 3:
          u = {w - 1 - x, h - 1 - y};
          break;  // bottom, right
        case 4:
          u = {x, h - 1 - y};
          break;  // bottom, left
        case 5:
          u = {y, x};
          break;  // first row left, first column top
        case 6:
          u = {w - 1 - y, x};
          break;  // right, top
        case 7:
          u = {w - 1 - y, h - 1 - x};
          break;  // right, bottom
        case 8:
          u = {y, h - 1 - x};
          break;  // left, bottom
        default:
          u = {x, y};
          break;
      }
      stored.setPixel(x, y, UprightPixel(u.x(), u.y(), upright));
    }
  return stored;
}

// "Exif\0\0" and a TIFF structure whose IFD 0 holds the orientation, made
// by libexif.
QByteArray ExifBlock(int orientation, ExifByteOrder order = EXIF_BYTE_ORDER_MOTOROLA) {
  ExifData* data = exif_data_new();
  exif_data_set_byte_order(data, order);
  ExifEntry* entry = exif_entry_new();
  exif_content_add_entry(data->ifd[EXIF_IFD_0], entry);
  exif_entry_initialize(entry, EXIF_TAG_ORIENTATION);
  exif_set_short(entry->data, order, static_cast<ExifShort>(orientation));
  unsigned char* bytes = nullptr;
  unsigned int size = 0;
  exif_data_save_data(data, &bytes, &size);
  QByteArray block(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
  free(bytes);
  exif_entry_unref(entry);
  exif_data_unref(data);
  return block;
}

QByteArray Encode(const QImage& image, const char* format, int quality = -1) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, quality);
  return bytes;
}

QByteArray ByteList(std::initializer_list<unsigned> bytes) {
  QByteArray out;
  for (unsigned b : bytes) out += static_cast<char>(b & 255);
  return out;
}
QByteArray Be32Bytes(quint32 v) {
  return ByteList({v >> 24, v >> 16, v >> 8, v});
}
QByteArray Le32Bytes(quint32 v) {
  return ByteList({v, v >> 8, v >> 16, v >> 24});
}

// A JPEG with `block` as its APP1 segment, right after SOI.
QByteArray JpegWithApp1(const QImage& image, const QByteArray& block) {
  QByteArray jpeg = Encode(image, "JPG", 95);
  const auto length = static_cast<unsigned>(block.size()) + 2;
  jpeg.insert(2, ByteList({0xFF, 0xE1, length >> 8, length}) + block);
  return jpeg;
}

// A PNG with an eXIf chunk (the TIFF structure without "Exif\0\0") after IHDR.
QByteArray PngWithExif(const QImage& image, const QByteArray& block) {
  QByteArray png = Encode(image, "PNG");
  const QByteArray typed = "eXIf" + block.mid(6);
  const auto crc =
      crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), static_cast<uInt>(typed.size()));
  png.insert(33, Be32Bytes(static_cast<quint32>(typed.size() - 4)) + typed +
                     Be32Bytes(static_cast<quint32>(crc)));
  return png;
}

// A lossless WebP turned into the extended form: VP8X announcing EXIF, the
// image chunk, then an EXIF chunk.
QByteArray WebpWithExif(const QImage& image, const QByteArray& block) {
  const QByteArray simple = Encode(image, "WEBP", 100);
  const QByteArray imageChunks = simple.mid(12);
  const auto w = static_cast<unsigned>(image.width() - 1);
  const auto h = static_cast<unsigned>(image.height() - 1);
  QByteArray vp8x = "VP8X" + Le32Bytes(10);
  vp8x += ByteList({0x08, 0, 0, 0, w, w >> 8, w >> 16, h, h >> 8, h >> 16});
  QByteArray exif = "EXIF" + Le32Bytes(static_cast<quint32>(block.size() - 6)) + block.mid(6);
  if (exif.size() % 2) exif += '\0';
  const QByteArray body = "WEBP" + vp8x + imageChunks + exif;
  return "RIFF" + Le32Bytes(static_cast<quint32>(body.size())) + body;
}

// The quadrant colours of `image`, sampled at each quadrant's centre, match
// the upright picture's.
bool ShowsUpright(const QImage& image, int tolerance) {
  const int w = image.width(), h = image.height();
  for (int qy = 0; qy < 2; ++qy)
    for (int qx = 0; qx < 2; ++qx) {
      if (!Near(image.pixel(w / 4 + qx * w / 2, h / 4 + qy * h / 2), kQuadrant[qy][qx], tolerance))
        return false;
    }
  return true;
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
    for (const char* ext :
         {"png", "jpg", "gif", "bmp", "tga", "psd", "pcx", "sgi", "webp", "tif"}) {
      QTest::addRow("empty %s", ext) << QString("empty.") + ext << QByteArray();
    }
    // The content decides, not the name: text is no picture whatever it is
    // called (a PNG named so would show).
    const QByteArray text("just some words, no picture at all\n");
    for (const char* ext : {"bmp", "jpg", "gif", "tga", "psd", "pcx", "sgi", "ico", "xyz"}) {
      QTest::addRow("text named %s", ext) << QString("mislabelled.") + ext << text;
    }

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
    // Found by fuzzing: the toolkit's MNG reader spent many seconds on these
    // 245 bytes (a frame of 2332033036 x 12 pixels); MNG is refused.
    QTest::newRow("slow mng")
        << "slow.mng"
        << QByteArray::fromHex(
               "8a4d4e470d0a1a0a0000001c4d4844520000000c00000008000000000000000000000000"
               "000000000000000923a0a8fa000000064241434bffffffffffffa12900810000000d4948"
               "44528b00000c000000081002000000121655e50000000774494d4507ea0c0f14383a2c24"
               "01f6000000634944415428cfad92bb0dc03008440f29a3e061c82ece30ce2e6418bc0b29"
               "dc38c2f948f175a0a7e315903ba6842c035c2614a901c26d1076578bd05189d6f45cb4d4"
               "ad33d2317461ee8a2c0369ef3612a1c0bc1ad918fa62445cdac5bf210098f10227fd411d"
               "e28e626c980000000049454e44ae426082000080004d454e442120f7d5");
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

  // Inputs found by fuzzing that kept a decoder busy for seconds to minutes:
  // a PCX of 1 x 50433 pixels whose lines claim 192 KiB each (decodes, black
  // where the data ends) and a PNG with a text chunk claiming 1 GB after its
  // image data (decodes: the rows are whole and nothing is allocated for the
  // chunk).
  void fuzzFindingsDecodeOrAreRefused() {
    const QByteArray pcx = QByteArray::fromHex(
        "0a05010800000000000000c5000000000000000000000000000000000000000000000000"
        "000000000000000000000000000000000000000000000000000000000003ffffffffffff"
        "fffffffffffffffffffffffffffffffffff6ffffffffffff01ffffffffffffffffffffff"
        "fffffffffffffffffffffffffffffffffffffffffffffcffffffffffffffffffffffffff"
        "ffffffffffffffff00000000ffff0900ffffffffffffffffc4ffffffffff00ffc600c2b6"
        "c4ffc6b6cc24cc00ccdbcc00cc00ccff");
    const DecodedPicture decoded = DecodePicture(pcx, ".PCX");
    QCOMPARE(decoded.image.size(), QSize(1, 50433));
    const QByteArray png = QByteArray::fromHex(
        "89504e470d0a1a0a0000000d494844520000000c000000081002000000121655e5000000"
        "0467414d410000b18f0bfc6105000000206348524d00007a26000080840000fa00000080"
        "e8000075300000ea6000003a98000017709cba513c00000006624b4744ffffffffffff09"
        "58f7dc0000000774494d4507ea0c0f15181063d986b5000000634944415428cfad92bb0d"
        "c03008440f29a3e061c82ece30ce2e6418bc0b29dc38c2f948f175a0a7e315903ba6842c"
        "035c2614a901c26d1076578bd05189d6f45cb4d4ad33d2317461ee8a2c0369ef3612a1c0"
        "bc1ad918fa62445cdac5bf210098f10227fd411de28e626c980000002574455874646174"
        "653a63726561746500323032362d3100000c000000081002000000121655e50000000467"
        "414d4100002574455874646174653a6d6f6469667900323032362d31322d31355432313a"
        "32343a31362b30303a303021199e1b0000000049454e44ae426082");
    QCOMPARE(DecodePicture(png, ".PNG").image.size(), QSize(12, 8));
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
      // A shrunk picture averages the source area: the corner is within a
      // few pixels of source (0, 0).
      QVERIFY(Near(out.pixel(origin), CoordPixel(0, 0), picture.width() > result.width() ? 2 : 0));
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
    QCOMPARE(screen.s.PreviousPictureSize(), QSize(500, 400));
  }

  // Preparing apart from the control (as the slideshow's worker does) gives
  // the pictures the control's own LoadPicture gives, draw for draw, over a
  // sequence that places at random, captions, pads to the previous picture
  // and uses a backdrop.
  void preparedApartMatchesLoadPicture_data() {
    QTest::addColumn<int>("backdropMode");
    QTest::addColumn<bool>("padToClient");
    QTest::newRow("padding to the previous picture") << 0 << false;
    QTest::newRow("padding to the control") << 0 << true;
    QTest::newRow("tiled backdrop") << 1 << false;
  }
  void preparedApartMatchesLoadPicture() {
    QFETCH(int, backdropMode);
    QFETCH(bool, padToClient);
    const QList<QSize> sizes{{300, 200}, {500, 150}, {900, 700}, {120, 560}, {640, 480}};
    QStringList files;
    for (const QSize& size : sizes) {
      files << Path(QString("seq%1x%2.png").arg(size.width()).arg(size.height()));
      QVERIFY(CoordImage(size.width(), size.height()).save(files.last()));
    }
    auto setUp = [&](Screen& screen) {
      screen.s.RandomPlacement = true;
      screen.s.PadToClient = padToClient;
      screen.s.BackdropMode = static_cast<uint8_t>(backdropMode);
      if (backdropMode) screen.s.Backdrop.Assign(CoordImage(37, 23));
      screen.s.CaptionPosition = 1;
      screen.s.CaptionFont.color = QColor(255, 0, 0);
    };
    Screen control(640, 480), apart(640, 480);
    setUp(control);
    setUp(apart);
    for (int i = 0; i < 2 * files.size(); ++i) {
      const QString& file = files[i % files.size()];
      control.s.CaptionText = apart.s.CaptionText = QString("picture %1").arg(i);
      RandomizeWithSeed(100 + i);
      control.s.LoadPicture(file);
      RandomizeWithSeed(100 + i);
      const PrepareParams params = apart.s.PreparationParams();
      const auto prepared =
          PreparePicture({file, 0}, params, apart.s.PreviousPictureSize(), [&](QSize size) {
            const int x = Random(params.cw - size.width());
            return QPoint(x, Random(params.ch - size.height()));
          });
      QVERIFY(prepared);
      apart.s.ShowPrepared(*prepared);
      // The control shows the prepared bitmap itself, not a copy of it.
      QVERIFY(prepared->bitmap);
      QCOMPARE(apart.s.Picture().Graphic().constBits(), prepared->bitmap->Bits());
      QCOMPARE(apart.s.Picture().Graphic().convertToFormat(QImage::Format_RGB888),
               control.s.Picture().Graphic().convertToFormat(QImage::Format_RGB888));
      QCOMPARE(apart.s.PreviousPictureSize(), control.s.PreviousPictureSize());
      QCOMPARE(apart.s.PictureRect(), control.s.PictureRect());
    }
  }

  // A picture assigned as a bitmap wraps its memory; drawing on a copy of
  // the graphic copies first, so the bitmap a transition reads never
  // changes under it.
  void sharedBitmapIsNeverChanged() {
    TPicture picture;
    int changes = 0;
    picture.OnChange = [&] { ++changes; };
    Bitmap b(4, 3, {10, 20, 30});
    picture.Assign(std::move(b));
    QCOMPARE(changes, 1);
    QVERIFY(picture.SharedBitmap());
    QCOMPARE(picture.Graphic().constBits(), picture.SharedBitmap()->Bits());
    QImage copy = picture.Graphic();
    copy.setPixel(0, 0, qRgb(9, 9, 9));
    {
      QPainter p(&copy);
      p.fillRect(1, 1, 2, 2, Qt::red);
    }
    QCOMPARE(picture.SharedBitmap()->Pixel(0, 0), (Rgb{10, 20, 30}));
    QCOMPARE(picture.SharedBitmap()->Pixel(1, 1), (Rgb{10, 20, 30}));
    QCOMPARE(picture.Graphic().pixel(1, 1), qRgb(10, 20, 30));
    // The pixels outlive the picture while someone holds them.
    const std::shared_ptr<const Bitmap> held = picture.SharedBitmap();
    const QImage image = picture.Graphic();
    picture.Assign(QImage());
    QVERIFY(!picture.SharedBitmap());
    QCOMPARE(image.pixel(3, 2), qRgb(10, 20, 30));
    QCOMPARE(held->Pixel(3, 2), (Rgb{10, 20, 30}));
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

  // Every orientation, in each format that carries one, comes out upright;
  // TIFF's own tag is written by ImageMagick, the others' EXIF by libexif.
  void exifOrientation_data() {
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QString>("format");
    for (const char* format : {"jpg", "png", "webp", "tif"})
      for (int o = 1; o <= 8; ++o) QTest::addRow("%s %d", format, o) << o << QString(format);
  }
  void exifOrientation() {
    QFETCH(int, orientation);
    QFETCH(QString, format);
    const QSize upright(48, 32);
    const QImage stored = StoredFor(orientation, upright);
    const QByteArray exif =
        ExifBlock(orientation, orientation % 2 ? EXIF_BYTE_ORDER_INTEL : EXIF_BYTE_ORDER_MOTOROLA);
    const QString path = Path("oriented." + format);
    if (format == "tif") {
      static const char* kNames[] = {"TopLeft", "TopRight", "BottomRight", "BottomLeft",
                                     "LeftTop", "RightTop", "RightBottom", "LeftBottom"};
      const QString png = Path("stored.png");
      QVERIFY(WriteFile(png, Encode(stored, "PNG")));
      QCOMPARE(QProcess::execute("convert", {png, "-orient", kNames[orientation - 1], path}), 0);
    } else if (format == "jpg") {
      QVERIFY(WriteFile(path, JpegWithApp1(stored, exif)));
    } else if (format == "png") {
      QVERIFY(WriteFile(path, PngWithExif(stored, exif)));
    } else {
      QVERIFY(WriteFile(path, WebpWithExif(stored, exif)));
    }
    const DecodedPicture decoded = DecodePictureFile(path);
    QCOMPARE(decoded.image.size(), upright);
    QVERIFY(ShowsUpright(decoded.image, format == "jpg" ? 40 : 0));
    if (format == "jpg") QCOMPARE(decoded.declaredSize, upright);
  }

  // Fitting works on the upright picture in every size mode, also when the
  // JPEG is decoded reduced: the needed size is asked for the upright sides
  // and the decoder swaps it back for the stored ones.
  void exifOrientationBeforeFitting_data() {
    QTest::addColumn<int>("sizeMode");
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QSize>("prepared");
    QTest::newRow("shrink") << 0 << QSize(240, 240) << QSize(240, 160);
    QTest::newRow("cut") << 1 << QSize(200, 300) << QSize(200, 300);
    QTest::newRow("stretch") << 2 << QSize(960, 960) << QSize(960, 640);
    QTest::newRow("shrink reduced") << 0 << QSize(100, 100) << QSize(100, 66);
  }
  void exifOrientationBeforeFitting() {
    QFETCH(int, sizeMode);
    QFETCH(QSize, client);
    QFETCH(QSize, prepared);
    const QSize upright(480, 320);
    const QString path = Path("turned.jpg");
    for (int o : {6, 8, 5}) {
      QVERIFY(WriteFile(path, JpegWithApp1(StoredFor(o, upright), ExifBlock(o))));
      Screen screen(client.width(), client.height());
      screen.s.SizeMode = static_cast<uint8_t>(sizeMode);
      screen.s.LoadPicture(path);
      const QImage& picture = screen.s.Picture().Graphic();
      QCOMPARE(picture.size(), prepared);
      if (sizeMode != 1) QVERIFY(ShowsUpright(picture, 40));
      // Cut: the centre 200 of the 480-wide upright picture, rows 10..309.
      if (sizeMode == 1) {
        QVERIFY(Near(picture.pixel(50, 50), kQuadrant[0][0], 40));
        QVERIFY(Near(picture.pixel(150, 250), kQuadrant[1][1], 40));
      }
    }

    QSize asked;
    DecodeOptions options;
    options.neededSize = [&asked](QSize full) {
      asked = full;
      return QSize(120, 80);
    };
    const DecodedPicture reduced =
        DecodeJpeg(JpegWithApp1(StoredFor(6, upright), ExifBlock(6)), options);
    QCOMPARE(asked, upright);
    QCOMPARE(reduced.declaredSize, upright);
    QCOMPARE(reduced.image.size(), QSize(120, 80));
    QVERIFY(ShowsUpright(reduced.image, 40));
  }

  // A malformed EXIF block is ignored: the picture shows as stored.
  void malformedExifIsIgnored_data() {
    QTest::addColumn<QByteArray>("block");
    const QByteArray good = ExifBlock(6);
    QTest::newRow("truncated") << good.left(good.size() - 6);
    QTest::newRow("ifd offset beyond") << QByteArray("Exif\0\0MM\0*\x7f\xff\xff\xf0", 14);
    QByteArray badValue = good;
    badValue.replace(QByteArray("\x01\x12\0\x03\0\0\0\x01\0\x06", 10),
                     QByteArray("\x01\x12\0\x03\0\0\0\x01\0\x09", 10));
    QTest::newRow("value 9") << badValue;
    QByteArray wrongType = good;
    wrongType.replace(QByteArray("\x01\x12\0\x03", 4), QByteArray("\x01\x12\0\x02", 4));
    QTest::newRow("text type") << wrongType;
    QTest::newRow("only a header") << QByteArray("Exif\0\0", 6);
  }
  void malformedExifIsIgnored() {
    QFETCH(QByteArray, block);
    const QImage stored = StoredFor(1, QSize(48, 32));
    for (const auto& [name, bytes] : {std::pair{QString("bad.jpg"), JpegWithApp1(stored, block)},
                                      std::pair{QString("bad.png"), PngWithExif(stored, block)}}) {
      QVERIFY(WriteFile(Path(name), bytes));
      const DecodedPicture decoded = DecodePictureFile(Path(name));
      QCOMPARE(decoded.image.size(), stored.size());
      QVERIFY(ShowsUpright(decoded.image, 40));
    }
  }
};

QTEST_MAIN(PictureLoadingTest)
#include "picture_loading_test.moc"
