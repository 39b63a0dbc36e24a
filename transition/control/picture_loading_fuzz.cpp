// Any bytes as a picture file, for one decoder file of picture/ chosen when
// the target is built (TOVRIN_FUZZ_DECODER): the decoder must refuse with
// PictureError or give an image within the size limits, never crash, leak
// or hang. The per-format targets feed their decoder directly, whatever the
// signature; "sniff" goes through the choice by signature (and by extension
// for a format without one); "exif" runs every metadata reader. The first
// input byte picks among the formats the target serves and the reduced size
// asked for; the rest is the file.
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "picture/decode.h"
#include "picture/metadata.h"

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
#define TOVRIN_DECODER_pcx 12
#define TOVRIN_DECODER_sgi 13
#define TOVRIN_DECODER_sniff 14
#define TOVRIN_PICK(name) TOVRIN_DECODER_##name
#define TOVRIN_DECODER_ID(name) TOVRIN_PICK(name)

#if TOVRIN_DECODER_ID(TOVRIN_FUZZ_DECODER) == TOVRIN_DECODER_jpeg
const FormatId kFormats[] = {FormatId::kJpeg};
#elif TOVRIN_DECODER_ID(TOVRIN_FUZZ_DECODER) == TOVRIN_DECODER_gif
const FormatId kFormats[] = {FormatId::kGif};
#elif TOVRIN_DECODER_ID(TOVRIN_FUZZ_DECODER) == TOVRIN_DECODER_stb
const FormatId kFormats[] = {FormatId::kTga, FormatId::kPsd};
#elif TOVRIN_DECODER_ID(TOVRIN_FUZZ_DECODER) == TOVRIN_DECODER_own
const FormatId kFormats[] = {FormatId::kPcx, FormatId::kSgi};
#elif TOVRIN_DECODER_ID(TOVRIN_FUZZ_DECODER) == TOVRIN_DECODER_pcx
const FormatId kFormats[] = {FormatId::kPcx};
#elif TOVRIN_DECODER_ID(TOVRIN_FUZZ_DECODER) == TOVRIN_DECODER_sgi
const FormatId kFormats[] = {FormatId::kSgi};
#elif TOVRIN_DECODER_ID(TOVRIN_FUZZ_DECODER) == TOVRIN_DECODER_qt
// The formats of the table that the toolkit's reader decodes.
const FormatId kFormats[] = {FormatId::kBmp, FormatId::kIco, FormatId::kPnm, FormatId::kXpm,
                             FormatId::kXbm};
#elif TOVRIN_DECODER_ID(TOVRIN_FUZZ_DECODER) == TOVRIN_DECODER_png
const FormatId kFormats[] = {FormatId::kPng};
#elif TOVRIN_DECODER_ID(TOVRIN_FUZZ_DECODER) == TOVRIN_DECODER_tiff
const FormatId kFormats[] = {FormatId::kTiff};
#elif TOVRIN_DECODER_ID(TOVRIN_FUZZ_DECODER) == TOVRIN_DECODER_webp
const FormatId kFormats[] = {FormatId::kWebp};
#elif TOVRIN_DECODER_ID(TOVRIN_FUZZ_DECODER) == TOVRIN_DECODER_heif
const FormatId kFormats[] = {FormatId::kHeif, FormatId::kAvif};
#elif TOVRIN_DECODER_ID(TOVRIN_FUZZ_DECODER) == TOVRIN_DECODER_jxl
const FormatId kFormats[] = {FormatId::kJxl};
#elif TOVRIN_DECODER_ID(TOVRIN_FUZZ_DECODER) == TOVRIN_DECODER_exif || \
    TOVRIN_DECODER_ID(TOVRIN_FUZZ_DECODER) == TOVRIN_DECODER_sniff
// Every format: the extension a file is named with (exif: the reader).
const FormatId kFormats[] = {FormatId::kJpeg, FormatId::kPng, FormatId::kTiff, FormatId::kWebp,
                             FormatId::kHeif, FormatId::kJxl, FormatId::kGif,  FormatId::kTga,
                             FormatId::kPsd,  FormatId::kPcx, FormatId::kSgi,  FormatId::kBmp,
                             FormatId::kIco,  FormatId::kPnm, FormatId::kXpm,  FormatId::kXbm};
#else
#error "TOVRIN_FUZZ_DECODER must name a decoder"
#endif
constexpr size_t kCount = sizeof kFormats / sizeof kFormats[0];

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
  const PictureFormat& format = FormatOf(kFormats[pick % kCount]);
  const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
#if TOVRIN_DECODER_ID(TOVRIN_FUZZ_DECODER) == TOVRIN_DECODER_exif
  const MemorySource source(bytes.constData(), static_cast<size_t>(bytes.size()));
  const PictureMetadata meta = ReadMetadata(format, source);
  Require(meta.orientation >= 1 && meta.orientation <= 8, "orientation out of range");
  Require(meta.Description().size() <= 1000, "description beyond its cap");
  const PictureMetadata any = ReadAnyMetadata(source, 4096);
  Require(any.orientation >= 1 && any.orientation <= 8, "orientation out of range");
  const QImage turned = ApplyExifOrientation(QImage(3, 2, QImage::Format_RGB888), meta.orientation);
  Require(turned.size() == (meta.orientation >= 5 ? QSize(2, 3) : QSize(3, 2)),
          "wrong turned size");
#else
  DecodeOptions options;
  // Upper bits: the share of the declared size the caller needs (1/1..1/8).
  const int divisor = 1 + (pick >> 5);
  options.neededSize = [divisor](QSize full) { return full / divisor; };
  try {
#if TOVRIN_DECODER_ID(TOVRIN_FUZZ_DECODER) == TOVRIN_DECODER_sniff
    const QString extension = "." + QString::fromLatin1(format.extensions.front().data(),
                                                        format.extensions.front().size());
    const DecodedPicture decoded = DecodePicture(bytes, extension, options);
#else
    const DecodedPicture decoded = DecodePictureAs(format.id, bytes, options);
#endif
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
