// Decoding picture files into images. The decoder is chosen by the file's
// signature through the table of formats (picture/formats.h); the extension
// counts only for a format without one (TGA). One file per format:
//
//   jpeg.cpp   libjpeg-turbo (TurboJPEG), with reduced-size decoding
//   png.cpp    libspng, row by row into an area-averaging shrinker (an
//              interlaced picture pass by pass)
//   tiff.cpp   libtiff, strip by strip (or by rows of tiles), likewise;
//              large strips a row at a time (tiff_rows.cpp reads those
//              from the file a piece at a time)
//   webp.cpp   libwebp, scaled by the library while decoding
//   heif.cpp   libheif (HEIC, HEIF, AVIF), decoded whole, then shrunk
//   jxl.cpp    libjxl, decoded whole, then shrunk
//   gif.cpp    giflib, the first image only
//   stb.cpp    stb_image (TGA with or without the 2.0 footer, PSD)
//   pcx.cpp, sgi.cpp   our own small decoders
//   qt.cpp     Qt's image reader, for the table's formats that Qt reads
//              (BMP, ICO, PBM/PGM/PPM, XPM, XBM)
//
// A photo's EXIF orientation is read by the same reader that captions it
// (picture/metadata.h) and applied after decoding, so the picture and its
// declared size are upright; a malformed EXIF block counts as none.
//
// Every decoder works on the file's bytes and checks the declared
// dimensions before it allocates anything: against kMaxPicturePixels what
// must be held whole, against MaxStreamedPixels() what is shrunk while it
// is decoded, or of which only a region is kept (only the shrunk picture
// or the region and a few source rows are held). And every read is
// bounds-checked: a damaged file is refused with PictureError or shows what
// decodes, it never reads outside its data. A file whose
// signature matches no format of the table is refused whatever its name; a
// signature that lies is refused by the decoder it leads to.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QIODevice>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

#include "picture/formats.h"
#include "picture/metadata.h"
#include "transition/engine/bitmap.h"

namespace tovrin {

class PictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The largest picture decoded: 64 Mi pixels (256 MB at 32 bits per pixel,
// Qt's own allocation limit), no side longer than 65535. A JPEG decoded at a
// reduced size may declare up to four times as many pixels.
inline constexpr int64_t kMaxPicturePixels = int64_t{64} * 1024 * 1024;
inline constexpr int32_t kMaxPictureSide = 65535;
inline constexpr int64_t kMaxPictureFileBytes = int64_t{512} * 1024 * 1024;

// The pixel limit in force: kMaxPicturePixels, unless a fuzz target has
// lowered it so that hostile headers stay cheap while every check still runs.
int64_t MaxPicturePixels();
void LowerPictureLimitForFuzzing(int64_t maxPixels);

// Pictures decoded row by row or strip by strip into a shrinker may declare
// up to twice the whole-picture limit (cameras make 100 megapixels).
int64_t MaxStreamedPixels();

// Throws PictureError unless 0 < w, h <= kMaxPictureSide and w*h <=
// MaxPicturePixels().
void CheckPictureSize(int64_t w, int64_t h);

struct DecodeOptions {
  // Fills areas that a GIF leaves transparent or uncovered.
  QColor background = Qt::white;
  // Given the full size a picture declares (upright), the smallest size the caller
  // needs; the picture may then be decoded reduced as long as both sides stay
  // at least that large (JPEG by a scale of 1/2..1/8, WebP to that size, the
  // others by an integer factor, averaging). Unset: full size.
  std::function<QSize(QSize)> neededSize;
  // Given the full size a picture declares (upright), the part of it that
  // will be seen (a picture shown at its original size on a smaller
  // screen). JPEG, PNG and TIFF then decode only that part, at full scale,
  // and neededSize is not asked; the others decode whole and the part is
  // cut from them. Only the part is held, so it is the streamed limit that
  // bounds the picture. DecodedPicture::region says what the image holds.
  // Unset, or a rectangle covering the picture: all of it.
  std::function<QRect(QSize)> region;
};

struct DecodedPicture {
  DecodedPicture() = default;
  DecodedPicture(QImage i, QSize declared, std::shared_ptr<const Bitmap> b = nullptr)
      : image(std::move(i)), declaredSize(declared), bitmap(std::move(b)) {}

  QImage image;
  QSize declaredSize;  // the file's own size, upright (differs after a reduced decode)
  // After a region decode (DecodeOptions::region), where the image lies in
  // the declared picture; null when it is all of it.
  QRect region;
  // The image's pixels as a bitmap when the decoder wrote them into one
  // (the image wraps it), so that fitting reads them without a copy.
  std::shared_ptr<const Bitmap> bitmap;
  // The table's row the file was decoded as (set by DecodePicture,
  // DecodePictureAs and DecodePictureFile).
  const PictureFormat* format = nullptr;
};

// The EXIF orientation (1..8, 1 meaning as stored) of a picture file's
// data, read as captions read it; 1 when its format carries none here,
// there is none, or it is malformed. `extension` counts only for a format
// without a signature.
int ExifOrientation(const QByteArray& data, const QString& extension);

// The stored image turned upright for that orientation (5 to 8 swap the
// sides); other values leave it as it is.
QImage ApplyExifOrientation(const QImage& image, int orientation);

// The part of a picture stored as `storedW` x `storedH` that
// ApplyExifOrientation turns into `upright` (a rectangle of the upright
// picture): a region decode reads that part as stored, then turns it.
QRect StoredRegion(QRect upright, int storedW, int storedH, int orientation);

// The format `data` is decoded as (see FormatOfFile); null: refused.
const PictureFormat* PictureFormatOf(const QByteArray& data, const QString& extension);

// Decodes `data` by its signature; `extension` (".JPG", any case) counts
// only for a format without one. Throws PictureError when the data matches
// no format or cannot be decoded.
DecodedPicture DecodePicture(const QByteArray& data, const QString& extension,
                             const DecodeOptions& options = {});

// Decodes `data` with the decoder of `format`, whatever its signature says
// (the fuzz targets reach each decoder this way). Throws PictureError.
DecodedPicture DecodePictureAs(FormatId format, const QByteArray& data,
                               const DecodeOptions& options = {});

// Decodes the file by its signature: PNG, TIFF and HEIF/AVIF as they are
// read, the others read whole first (at most kMaxPictureFileBytes).
DecodedPicture DecodePictureFile(const QString& fileName, const DecodeOptions& options = {});

// The upper-case extension with its dot (".JPG"), or empty.
QString PictureExtension(const QString& fileName);

// The individual decoders, exposed for tests and fuzzing.
DecodedPicture DecodeJpeg(const QByteArray& data, const DecodeOptions& options);
QImage DecodeGifFirstImage(const QByteArray& data, QColor background);
QImage DecodeWithStb(const QByteArray& data, bool psd);
QImage DecodePcx(const QByteArray& data);
QImage DecodeSgi(const QByteArray& data);
QImage DecodeWithQt(const QByteArray& data, const QByteArray& format);
DecodedPicture DecodePng(const QByteArray& data, const DecodeOptions& options);
DecodedPicture DecodeWebp(const QByteArray& data, const DecodeOptions& options);
DecodedPicture DecodeTiff(const QByteArray& data, const DecodeOptions& options);
// PNG, TIFF and HEIF read from an open file as they decode: a large file is never
// held whole in memory.
DecodedPicture DecodePngFrom(QIODevice& in, const DecodeOptions& options);
DecodedPicture DecodeTiffFrom(QIODevice& in, const DecodeOptions& options);
DecodedPicture DecodeHeifFrom(QIODevice& in, const DecodeOptions& options);
DecodedPicture DecodeHeif(const QByteArray& data, const DecodeOptions& options);
DecodedPicture DecodeJxl(const QByteArray& data, const DecodeOptions& options);

// True when a PNG chunk other than image data declares more bytes than the
// file holds.
bool PngChunkOverruns(const QByteArray& data);

// The shared bitmap's pixels as a read-only RGB888 image that keeps the
// bitmap alive, without a copy.
QImage BitmapImage(std::shared_ptr<const Bitmap> bitmap);

}  // namespace tovrin
