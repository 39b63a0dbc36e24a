// Decoding picture files into images, the decoder chosen by the extension:
//
//   .JPG .JPEG   libjpeg-turbo (TurboJPEG), with reduced-size decoding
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
// dimensions against kMaxPicturePixels before it allocates the image, and
// every read is bounds-checked: a damaged file is refused with PictureError
// or shows what decodes, it never reads outside its data. A file whose
// content is not of its extension's format is refused (no guessing from the
// content).
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <stdexcept>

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

// Throws PictureError unless 0 < w, h <= kMaxPictureSide and w*h <=
// MaxPicturePixels().
void CheckPictureSize(int64_t w, int64_t h);

struct DecodeOptions {
  // Fills areas that a GIF leaves transparent or uncovered.
  QColor background = Qt::white;
  // Given the full size a picture declares (upright), the smallest size the caller
  // needs; a JPEG may then be decoded reduced by a scale of 1/2..1/8 as long
  // as both sides stay at least that large. Unset: full size.
  std::function<QSize(QSize)> neededSize;
};

struct DecodedPicture {
  QImage image;
  QSize declaredSize;  // the file's own size, upright (differs after a reduced decode)
};

// The EXIF orientation (1..8, 1 meaning as stored) carried by a JPEG's APP1
// block, a PNG's eXIf chunk or a WebP's EXIF chunk, read by libexif; 1 when
// the format carries none here, there is none, or it is malformed.
int ExifOrientation(const QByteArray& data, const QString& extension);

// The stored image turned upright for that orientation (5 to 8 swap the
// sides); other values leave it as it is.
QImage ApplyExifOrientation(const QImage& image, int orientation);

// ".JPG" style extension (with the dot, any case) → decoder; see above.
// Throws PictureError when the data cannot be decoded.
DecodedPicture DecodePicture(const QByteArray& data, const QString& extension,
                             const DecodeOptions& options = {});

// Reads the whole file (at most kMaxPictureFileBytes) and decodes it.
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

}  // namespace tovrin
