// Any bytes as a picture file for one decoder, chosen when the target is
// built (TOVRIN_FUZZ_DECODER): the decoder must refuse with PictureError or
// give an image within the size limits, never crash, leak or hang. The first
// input byte picks among the extensions the decoder serves and the reduced
// size asked for; the rest is the file.
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "transition/control/picture_decoders.h"

using namespace tovrin;

namespace {

// One list per target; the names are the build's TOVRIN_FUZZ_DECODER values.
#define TOVRIN_DECODER_jpeg 1
#define TOVRIN_DECODER_gif 2
#define TOVRIN_DECODER_stb 3
#define TOVRIN_DECODER_own 4
#define TOVRIN_DECODER_qt 5
#define TOVRIN_DECODER_exif 6
#define TOVRIN_DECODER_png 7
#define TOVRIN_DECODER_tiff 8
#define TOVRIN_DECODER_webp 9
#define TOVRIN_DECODER_heif 10
#define TOVRIN_DECODER_jxl 11
#define TOVRIN_PICK(name) TOVRIN_DECODER_##name
#define TOVRIN_DECODER_ID(name) TOVRIN_PICK(name)

#if TOVRIN_DECODER_ID(TOVRIN_FUZZ_DECODER) == TOVRIN_DECODER_jpeg
const char* const kExtensions[] = {".JPG"};
#elif TOVRIN_DECODER_ID(TOVRIN_FUZZ_DECODER) == TOVRIN_DECODER_gif
const char* const kExtensions[] = {".GIF"};
#elif TOVRIN_DECODER_ID(TOVRIN_FUZZ_DECODER) == TOVRIN_DECODER_stb
const char* const kExtensions[] = {".TGA", ".PSD"};
#elif TOVRIN_DECODER_ID(TOVRIN_FUZZ_DECODER) == TOVRIN_DECODER_own
const char* const kExtensions[] = {".PCX", ".SGI"};
#elif TOVRIN_DECODER_ID(TOVRIN_FUZZ_DECODER) == TOVRIN_DECODER_qt
// The formats the show reads through the toolkit's reader.
const char* const kExtensions[] = {".BMP", ".ICO", ".PPM", ".XPM", ".XBM", ".WBMP", ".ICNS"};
#elif TOVRIN_DECODER_ID(TOVRIN_FUZZ_DECODER) == TOVRIN_DECODER_png
const char* const kExtensions[] = {".PNG"};
#elif TOVRIN_DECODER_ID(TOVRIN_FUZZ_DECODER) == TOVRIN_DECODER_tiff
const char* const kExtensions[] = {".TIF"};
#elif TOVRIN_DECODER_ID(TOVRIN_FUZZ_DECODER) == TOVRIN_DECODER_webp
const char* const kExtensions[] = {".WEBP"};
#elif TOVRIN_DECODER_ID(TOVRIN_FUZZ_DECODER) == TOVRIN_DECODER_heif
const char* const kExtensions[] = {".HEIC", ".AVIF"};
#elif TOVRIN_DECODER_ID(TOVRIN_FUZZ_DECODER) == TOVRIN_DECODER_jxl
const char* const kExtensions[] = {".JXL"};
#elif TOVRIN_DECODER_ID(TOVRIN_FUZZ_DECODER) == TOVRIN_DECODER_exif
const char* const kExtensions[] = {".JPG", ".PNG", ".WEBP"};
#else
#error "TOVRIN_FUZZ_DECODER must name a decoder"
#endif
constexpr size_t kCount = sizeof kExtensions / sizeof kExtensions[0];

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "picture fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Image plugins are found through the application's library paths.
  static QCoreApplication app(*argc, *argv);
  // Headers may claim up to the limit for a few bytes; a lower one keeps
  // each run short (the toolkit's reader gets its own).
  LowerPictureLimitForFuzzing(int64_t{1} << 16);
  QImageReader::setAllocationLimit(1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t pick = data[0];
  const QString extension = kExtensions[pick % kCount];
  const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
#if TOVRIN_DECODER_ID(TOVRIN_FUZZ_DECODER) == TOVRIN_DECODER_exif
  const int orientation = ExifOrientation(bytes, extension);
  Require(orientation >= 1 && orientation <= 8, "orientation out of range");
  const QImage turned = ApplyExifOrientation(QImage(3, 2, QImage::Format_RGB888), orientation);
  Require(turned.size() == (orientation >= 5 ? QSize(2, 3) : QSize(3, 2)), "wrong turned size");
#else
  DecodeOptions options;
  // Upper bits: the share of the declared size the caller needs (1/1..1/8).
  const int divisor = 1 + (pick >> 5);
  options.neededSize = [divisor](QSize full) { return full / divisor; };
  try {
    const DecodedPicture decoded = DecodePicture(bytes, extension, options);
    const QImage& image = decoded.image;
    Require(!image.isNull(), "a null image without an error");
    Require(image.width() <= kMaxPictureSide && image.height() <= kMaxPictureSide &&
                int64_t{image.width()} * image.height() <= MaxPicturePixels(),
            "an image beyond the limits");
  } catch (const PictureError&) {
    // Refused: fine.
  }
#endif
  return 0;
}
