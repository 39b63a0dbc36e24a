// Decoding picture files into images, the decoder chosen by the extension:
//
//   .JPG .JPEG   libjpeg-turbo (TurboJPEG), with reduced-size decoding
//   .PNG         libspng, row by row into an area-averaging shrinker
//   .TIF .TIFF   libtiff, strip by strip (or by rows of tiles), likewise
//   .WEBP        libwebp, scaled by the library while decoding
//   .HEIC .HEIF .AVIF   libheif, decoded whole, then shrunk
//   .JXL         libjxl, decoded whole, then shrunk
//   .GIF         giflib, the first image only
//   .TGA .PSD    stb_image (TGA with or without the 2.0 footer)
//   .PCX .SGI    our own small decoders (.RGB .RGBA .BW are SGI too)
//   .MNG .JNG    refused (the toolkit's reader can be kept busy for long)
//   any other    Qt's image reader with the format of that extension
//
// A photo's EXIF orientation (JPEG, TIFF, PNG, WebP) is applied after
// decoding, so the picture and its declared size are upright; a malformed
// EXIF block counts as none.
//
// Every decoder works on the file's bytes in memory and checks the declared
// dimensions before it allocates anything: against kMaxPicturePixels what
// must be held whole, against MaxStreamedPixels() what is shrunk while it
// is decoded (only the shrunk picture and a few source rows are held). And
// every read is bounds-checked: a damaged file is refused with PictureError
// or shows what decodes, it never reads outside its data. A file whose
// content is not of its extension's format is refused (no guessing from the
// content).
#pragma once

#include <QByteArray>
#include <QColor>
#include <QIODevice>
#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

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
};

struct DecodedPicture {
  DecodedPicture() = default;
  DecodedPicture(QImage i, QSize declared, std::shared_ptr<const Bitmap> b = nullptr)
      : image(std::move(i)), declaredSize(declared), bitmap(std::move(b)) {}

  QImage image;
  QSize declaredSize;  // the file's own size, upright (differs after a reduced decode)
  // The image's pixels as a bitmap when the decoder wrote them into one
  // (the image wraps it), so that fitting reads them without a copy.
  std::shared_ptr<const Bitmap> bitmap;
};

// The EXIF orientation (1..8, 1 meaning as stored) carried by a JPEG's APP1
// block, a PNG's eXIf chunk or a WebP's EXIF chunk, read by libexif; 1 when
// the format carries none here, there is none, or it is malformed.
int ExifOrientation(const QByteArray& data, const QString& extension);

// The orientation in an EXIF block holding the TIFF structure, with or
// without the "Exif\0\0" header in front; 1 when there is none.
int OrientationFromTiffBlock(const uint8_t* bytes, size_t size);

// The stored image turned upright for that orientation (5 to 8 swap the
// sides); other values leave it as it is.
QImage ApplyExifOrientation(const QImage& image, int orientation);

// ".JPG" style extension (with the dot, any case) → decoder; see above.
// Throws PictureError when the data cannot be decoded.
DecodedPicture DecodePicture(const QByteArray& data, const QString& extension,
                             const DecodeOptions& options = {});

// Decodes the file: PNG, TIFF and HEIF/AVIF as they are read, the others read whole
// first (at most kMaxPictureFileBytes).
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

}  // namespace tovrin
