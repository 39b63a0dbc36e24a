// The decoders' common part: the limits, the choice of decoder by the
// file's signature, and the orientation fix.
#include "picture/decode.h"

#include <QFile>
#include <QFileInfo>
#include <QTransform>
#include <algorithm>

#include "picture/decoder_util.h"

namespace tovrin {
namespace decoding {

// Checks the size before the pixels are allocated. QImage reports a failed allocation only as a
// null image, which is turned into an exception here.
QImage NewImage(int w, int h, QImage::Format format) {
  CheckPictureSize(w, h);
  QImage image(w, h, format);
  if (image.isNull()) throw PictureError("out of memory for the picture");
  return image;
}

// The callback thinks in upright sizes, the decoder in stored ones. A stored 4000 x 3000 picture
// of orientation 6 is offered as 3000 x 4000; an answer of 750 x 1000 comes back as 1000 x 750.
QSize StoredNeed(const DecodeOptions& options, int w, int h, int orientation) {
  const bool turned = orientation >= 5;
  const QSize full = turned ? QSize(h, w) : QSize(w, h);
  QSize need = options.neededSize ? options.neededSize(full) : full;
  if (turned) need.transpose();
  return need;
}

// A null result means "decode the whole picture". The region is clipped first, so one from (-5,
// -5) that reaches past the far corner counts as the whole too.
QRect AskedRegion(const DecodeOptions& options, QSize full) {
  if (!options.region || full.isEmpty()) return {};
  const QRect whole(QPoint(), full);
  const QRect region = options.region(full) & whole;
  if (region.isEmpty() || region == whole) return {};
  return region;
}

int OrientationOf(FormatId format, const QByteArray& data) {
  const MemorySource source(data.constData(), static_cast<size_t>(data.size()));
  return ReadMetadata(FormatOf(format), source).orientation;
}

}  // namespace decoding

namespace {
// A plain variable without a lock: change it only while no other thread decodes.
int64_t pixelLimit = kMaxPicturePixels;

// The first bytes of a file are enough, as DecodePictureFile shows by passing only its head. Null
// when no format matches.
const PictureFormat* FormatOfBytes(const QByteArray& data, const QString& extension) {
  const QByteArray ext = extension.toLatin1();
  return FormatOfFile(decoding::Bytes(data), static_cast<size_t>(data.size()),
                      std::string_view(ext.constData(), static_cast<size_t>(ext.size())));
}

[[noreturn]] void Refuse() {
  throw PictureError("not a picture of a known format");
}

// The decoder of each row of the table; the compiler warns of a row
// without one.
DecodedPicture DecodeWith(FormatId format, const QByteArray& data, const DecodeOptions& options) {
  switch (format) {
    case FormatId::kJpeg:
      return DecodeJpeg(data, options);
    case FormatId::kPng:
      return DecodePng(data, options);
    case FormatId::kTiff:
      return DecodeTiff(data, options);
    case FormatId::kWebp:
      return DecodeWebp(data, options);
    case FormatId::kHeif:
    case FormatId::kAvif:
      return DecodeHeif(data, options);
    case FormatId::kJxl:
      return DecodeJxl(data, options);
    case FormatId::kGif:
      // The decoders from here on are not given the region; CutRegion takes it from their result.
      return {DecodeGifFirstImage(data, options.background), {}};
    case FormatId::kTga:
      return {DecodeWithStb(data, false), {}};
    case FormatId::kPsd:
      return {DecodeWithStb(data, true), {}};
    case FormatId::kPcx:
      return {DecodePcx(data), {}};
    case FormatId::kSgi:
      return {DecodeSgi(data), {}};
    case FormatId::kBmp:
      return {DecodeWithQt(data, "bmp"), {}};
    case FormatId::kIco:
      return {DecodeWithQt(data, "ico"), {}};
    case FormatId::kPnm: {
      // The toolkit names the three kinds apart; the signature tells which.
      const char kind = data.size() > 1 ? data[1] : '0';
      // "P5" gives "pgm"; '3', '6' and anything else fall to "ppm".
      const char* name = kind == '1' || kind == '4'   ? "pbm"
                         : kind == '2' || kind == '5' ? "pgm"
                                                      : "ppm";
      return {DecodeWithQt(data, name), {}};
    }
    case FormatId::kXpm:
      return {DecodeWithQt(data, "xpm"), {}};
    case FormatId::kXbm:
      return {DecodeWithQt(data, "xbm"), {}};
  }
  // Reached only by a value outside the enumeration.
  Refuse();
}

// A decoder that does not decode a region by itself gives the whole
// picture, and the region is cut from it here. A picture decoded reduced
// is left whole: the region is in full-scale pixels.
void CutRegion(DecodedPicture& decoded, const DecodeOptions& options) {
  // A region already set means the decoder did the cutting; a second cut would take the wrong
  // pixels.
  if (!options.region || !decoded.region.isNull() || decoded.image.isNull()) return;
  const QSize full = decoded.declaredSize.isValid() ? decoded.declaredSize : decoded.image.size();
  if (decoded.image.size() != full) return;
  const QRect region = decoding::AskedRegion(options, full);
  if (region.isNull()) return;
  decoded.image = decoded.image.copy(region);
  if (decoded.image.isNull()) throw PictureError("out of memory for the picture");
  // The decoder's bitmap belongs to the uncut picture, so it must not go along with the cut image.
  decoded.bitmap = nullptr;
  decoded.declaredSize = full;
  decoded.region = region;
}

DecodedPicture DecodeAs(FormatId format, const QByteArray& data, const DecodeOptions& options) {
  DecodedPicture decoded = DecodeWith(format, data, options);
  decoded.format = &FormatOf(format);
  CutRegion(decoded, options);
  return decoded;
}

}  // namespace

int64_t MaxPicturePixels() {
  return pixelLimit;
}

// Follows a lowered limit: 722602 gives 1445204 here, so a picture of 1203 x 901 (1083903 pixels)
// is within this limit though above the one for pictures held whole.
int64_t MaxStreamedPixels() {
  return 2 * MaxPicturePixels();
}

void LowerPictureLimitForFuzzing(int64_t maxPixels) {
  // Zero or less becomes 1, and nothing raises the limit above kMaxPicturePixels; passing that
  // constant restores the default.
  pixelLimit = std::clamp<int64_t>(maxPixels, 1, kMaxPicturePixels);
}

void CheckPictureSize(int64_t w, int64_t h) {
  if (w <= 0 || h <= 0) throw PictureError("the picture has no pixels");
  // The sides are compared first, so the product is only formed from sides within bounds and huge
  // values cannot overflow it.
  if (w > kMaxPictureSide || h > kMaxPictureSide || w * h > MaxPicturePixels()) {
    throw PictureError("the picture is too large");
  }
}

// Keeps the dot and takes the last one: "a.tar.png" gives ".PNG", "README" an empty string. Dots
// in folder names do not count.
QString PictureExtension(const QString& fileName) {
  const QString name = QFileInfo(fileName).fileName();
  const qsizetype dot = name.lastIndexOf('.');
  return dot < 0 ? QString() : name.mid(dot).toUpper();
}

QImage ApplyExifOrientation(const QImage& image, int orientation) {
  // Each orientation names where the stored first row and column belong;
  // the fix is a mirror, then (5..8) a quarter turn clockwise.
  const QTransform quarter = QTransform().rotate(90);
  switch (orientation) {
    case 2:
      return image.mirrored(true, false);
    case 3:
      return image.mirrored(true, true);
    case 4:
      return image.mirrored(false, true);
    // The order matters: the mirror takes stored (x, y) to (x, h - 1 - y), and the turn takes that
    // to (y, x). Turning first would give the picture of orientation 7.
    case 5:
      return image.mirrored(false, true).transformed(quarter);
    case 6:
      return image.transformed(quarter);
    case 7:
      return image.mirrored(true, false).transformed(quarter);
    case 8:
      return image.transformed(QTransform().rotate(270));
    // Orientation 1 and values outside 1..8 leave the picture as stored.
    default:
      return image;
  }
}

// The inverse of ApplyExifOrientation for a rectangle: `w` and `h` are the stored size, `upright`
// lies in the turned picture. Cutting the result from the stored picture and then orienting it
// equals cutting `upright` from the oriented one.
QRect StoredRegion(QRect upright, int w, int h, int orientation) {
  if (upright.isEmpty()) return {};
  // Where the upright pixel (x, y) was stored, for each orientation.
  auto stored = [&](int x, int y) -> QPoint {
    switch (orientation) {
      case 2:
        return {w - 1 - x, y};
      case 3:
        return {w - 1 - x, h - 1 - y};
      case 4:
        return {x, h - 1 - y};
      case 5:
        return {y, x};
      case 6:
        return {y, h - 1 - x};
      case 7:
        return {w - 1 - y, h - 1 - x};
      case 8:
        return {w - 1 - y, x};
      default:
        return {x, y};
    }
  };
  // Two opposite corners fix the rectangle, but a mirror or turn can swap them, hence the min and
  // max. With 7 x 5 stored and orientation 6, upright corners (1, 2) and (2, 6) map to (2, 3) and
  // (6, 2), giving (2, 2) to (6, 3). QRect's right and bottom are inclusive, so nothing is added.
  const QPoint a = stored(upright.left(), upright.top());
  const QPoint b = stored(upright.right(), upright.bottom());
  return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
               QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

int ExifOrientation(const QByteArray& data, const QString& extension) {
  const PictureFormat* format = FormatOfBytes(data, extension);
  // An unknown format counts as upright; unlike decoding, this does not throw for it.
  if (!format) return 1;
  const MemorySource source(data.constData(), static_cast<size_t>(data.size()));
  return ReadMetadata(*format, source).orientation;
}

const PictureFormat* PictureFormatOf(const QByteArray& data, const QString& extension) {
  return FormatOfBytes(data, extension);
}

DecodedPicture DecodePicture(const QByteArray& data, const QString& extension,
                             const DecodeOptions& options) {
  if (data.isEmpty()) throw PictureError("empty picture file");
  const PictureFormat* format = FormatOfBytes(data, extension);
  if (!format) Refuse();
  return DecodeAs(format->id, data, options);
}

// Skips the signature check, so the caller's format decides which decoder gets the bytes.
DecodedPicture DecodePictureAs(FormatId format, const QByteArray& data,
                               const DecodeOptions& options) {
  if (data.isEmpty()) throw PictureError("empty picture file");
  return DecodeAs(format, data, options);
}

DecodedPicture DecodePictureFile(const QString& fileName, const DecodeOptions& options) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) throw PictureError("cannot open the picture file");
  // Checked before anything is read, since the default case below loads the whole file into
  // memory.
  if (file.size() > kMaxPictureFileBytes) throw PictureError("the picture file is too large");
  if (file.size() == 0) throw PictureError("empty picture file");
  // Peeking leaves the file position at the start, where the decoders begin to read.
  const QByteArray head = file.peek(kSignatureBytes);
  const PictureFormat* format = FormatOfBytes(head, PictureExtension(fileName));
  if (!format) Refuse();
  DecodedPicture decoded;
  switch (format->id) {
    case FormatId::kPng:
      decoded = DecodePngFrom(file, options);
      break;
    case FormatId::kTiff:
      decoded = DecodeTiffFrom(file, options);
      break;
    case FormatId::kHeif:
    case FormatId::kAvif:
      decoded = DecodeHeifFrom(file, options);
      break;
    default:
      // DecodeAs sets the format and cuts the region itself, so this case returns past the steps
      // below.
      return DecodeAs(format->id, file.readAll(), options);
  }
  // The decoders that read from the open file bypass DecodeAs, so its last two steps are repeated
  // here.
  decoded.format = format;
  CutRegion(decoded, options);
  return decoded;
}

QImage BitmapImage(std::shared_ptr<const Bitmap> bitmap) {
  if (!bitmap || bitmap->IsEmpty()) return QImage();
  // Taken before the pointer is moved from: `bitmap` is null afterwards, while the object lives on
  // through `keep` and this reference stays valid.
  const Bitmap& b = *bitmap;
  // The image holds its own reference, dropped when its last copy goes.
  auto* keep = new std::shared_ptr<const Bitmap>(std::move(bitmap));
  // Wraps the bitmap's own pixels without copying them; the stride is passed because its rows may
  // be longer than three bytes a pixel.
  return QImage(
      b.Bits(), b.Width(), b.Height(), static_cast<qsizetype>(b.Stride()), QImage::Format_RGB888,
      [](void* info) { delete static_cast<std::shared_ptr<const Bitmap>*>(info); }, keep);
}

}  // namespace tovrin
