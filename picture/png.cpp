// PNG through libspng, row by row into the shrinker (an interlaced
// picture's passes into one that sums them where they fall), keeping only
// the rows and columns of a region when one is asked; damaged ancillary
// chunks that libspng refuses go to the toolkit's reader.
#include <spng.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "picture/decoder_util.h"
#include "picture/shrink.h"

namespace tovrin {
using namespace decoding;
namespace {

struct SpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// libspng reads the file as it decodes, through this.
int ReadPng(spng_ctx*, void* user, void* dest, size_t length) {
  auto* in = static_cast<QIODevice*>(user);
  char* out = static_cast<char*>(dest);
  while (length > 0) {
    const qint64 n = in->read(out, static_cast<qint64>(std::min<size_t>(length, INT32_MAX)));
    if (n <= 0) return SPNG_IO_EOF;
    out += n;
    length -= static_cast<size_t>(n);
  }
  return 0;
}

// libspng refuses some damaged ancillary chunks (an empty eXIf, say) that
// the toolkit's reader passes over: those pictures go there, held whole as
// before.
DecodedPicture PngByToolkit(QIODevice& in) {
  // The file's size was bounded when it was opened.
  if (!in.seek(0)) throw PictureError("damaged PNG picture");
  const QByteArray data = in.readAll();
  if (PngChunkOverruns(data)) throw PictureError("damaged PNG picture");
  QImage image = DecodeWithQt(data, "png");
  const QSize size = image.size();
  return {std::move(image), size};
}

}  // namespace

// True when a PNG chunk other than image data declares more bytes than the
// file holds. The toolkit's reader would allocate and clear that much first
// (found by fuzzing: 352 bytes claiming a 1 GB text chunk cost seconds and
// a gigabyte); a truncated IDAT still shows what decodes.
bool PngChunkOverruns(const QByteArray& data) {
  const uint8_t* d = Bytes(data);
  const size_t size = static_cast<size_t>(data.size());
  if (size < 16) return false;
  for (size_t at = 8; size - at >= 8;) {
    const size_t length = Be32(d + at);
    const bool imageData = std::memcmp(d + at + 4, "IDAT", 4) == 0;
    if (length > size - at - 8) return !imageData;
    if (std::memcmp(d + at + 4, "IEND", 4) == 0 || size - at - 8 - length < 4) return false;
    at += 12 + length;
  }
  return false;
}

DecodedPicture DecodePng(const QByteArray& data, const DecodeOptions& options) {
  return DecodeBytes(data, options, "empty PNG file", DecodePngFrom);
}

DecodedPicture DecodePngFrom(QIODevice& in, const DecodeOptions& options) {
  if (in.size() <= 0) throw PictureError("empty PNG file");
  std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(0));
  if (!ctx) throw PictureError("no PNG decoder");
  spng_set_png_stream(ctx.get(), ReadPng, &in);
  spng_set_image_limits(ctx.get(), kMaxPictureSide, kMaxPictureSide);
  // Ancillary chunks are bounded by the file itself, whatever they claim;
  // what the library keeps of them (text, EXIF) is at most about as much.
  const auto fileSize = static_cast<size_t>(in.size());
  spng_set_chunk_limits(ctx.get(), fileSize, 2 * fileSize + (size_t{1} << 16));
  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx.get(), &ihdr) != 0) throw PictureError("not a PNG picture");
  const int w = static_cast<int>(ihdr.width), h = static_cast<int>(ihdr.height);
  if (w <= 0 || h <= 0) throw PictureError("the picture has no pixels");
  if (int64_t{w} * h > MaxStreamedPixels()) throw PictureError("the picture is too large");

  spng_trns trns{};
  const bool alpha = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                     ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
                     spng_get_trns(ctx.get(), &trns) == 0;
  const bool deep = ihdr.bit_depth == 16;
  const int format = deep ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
  const size_t rowBytes = static_cast<size_t>(w) * 4 * (deep ? 2 : 1);
  // The EXIF block before the image data.
  auto orientation = [&] {
    spng_exif exif{};
    if (spng_get_exif(ctx.get(), &exif) != 0 || exif.data == nullptr) return 1;
    return OrientationFromTiffBlock(reinterpret_cast<const uint8_t*>(exif.data), exif.length);
  };

  if (spng_decode_image(ctx.get(), nullptr, 0, format,
                        SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE) != 0)
    return PngByToolkit(in);
  const int turn = orientation();
  const QRect region = AskedRegion(options, Upright(w, h, turn));
  const QRect part = region.isNull() ? QRect(0, 0, w, h) : StoredRegion(region, w, h, turn);
  const QSize out =
      region.isNull() ? ShrinkTarget({w, h}, StoredNeed(options, w, h, turn)) : part.size();
  std::vector<uint16_t> row((rowBytes + 1) / 2);  // 16-bit aligned
  // The part's first pixel in the row.
  const size_t left = static_cast<size_t>(part.left()) * 4;
  const uint16_t* deepRow = row.data() + left;
  const uint8_t* row8 = reinterpret_cast<const uint8_t*>(row.data()) + left;
  int decoded = 0;
  QImage image;
  if (ihdr.interlace_method == SPNG_INTERLACE_NONE) {
    AreaShrinker shrinker(part.width(), part.height(), out, 4, alpha, false);
    for (int y = 0; y <= part.bottom(); ++y) {
      const int rc = spng_decode_row(ctx.get(), row.data(), rowBytes);
      if (rc != 0 && rc != SPNG_EOI) break;  // damaged or truncated: what decoded is shown
      ++decoded;
      if (y >= part.top()) {
        if (deep) {
          shrinker.AddRow(deepRow);
        } else {
          shrinker.AddRow(row8);
        }
      }
      if (rc == SPNG_EOI) break;
    }
    image = shrinker.Finish();
  } else {
    // The seven passes each bring every few pixels of every few rows, in
    // place in a whole-width row; they are summed where they belong.
    static constexpr int kFirstColumn[7] = {0, 4, 0, 2, 0, 1, 0};
    static constexpr int kColumnStep[7] = {8, 8, 4, 4, 2, 2, 1};
    ScatterShrinker shrinker(part.width(), part.height(), out, 4, alpha);
    for (;;) {
      spng_row_info info{};
      if (spng_get_row_info(ctx.get(), &info) != 0) break;
      const int rc = spng_decode_row(ctx.get(), row.data(), rowBytes);
      if (rc != 0 && rc != SPNG_EOI) break;
      ++decoded;
      const int y = static_cast<int>(info.row_num);
      if (info.pass >= 0 && info.pass < 7 && y >= part.top() && y <= part.bottom()) {
        const int step = kColumnStep[info.pass];
        // The pass's first column at or after the part's left edge.
        const int first = kFirstColumn[info.pass];
        const int x = first >= part.left() ? first - part.left()
                                           : (step - (part.left() - first) % step) % step;
        if (deep) {
          shrinker.AddPixels(deepRow, y - part.top(), x, step);
        } else {
          shrinker.AddPixels(row8, y - part.top(), x, step);
        }
      }
      if (rc == SPNG_EOI) break;
    }
    image = shrinker.Finish();
  }
  if (decoded == 0) throw PictureError("damaged PNG picture");
  DecodedPicture result(ApplyExifOrientation(image, turn), Upright(w, h, turn));
  result.region = region;
  return result;
}

}  // namespace tovrin
