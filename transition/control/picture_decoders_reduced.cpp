// The decoders that shrink while they decode: PNG row by row (libspng),
// TIFF strip or tile by strip or tile (libtiff), WebP by its library's own
// scaling (libwebp), HEIF/AVIF (libheif) and JPEG XL (libjxl) into the same
// shrinker. A picture decoded this way is never held whole at full size,
// except where the format leaves no choice (interlaced PNG, HEIF, JPEG XL);
// there the whole-picture limit applies.
#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>
#include <libheif/heif.h>
#include <spng.h>
#include <tiffio.h>
#include <webp/decode.h>

#include <QBuffer>
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "transition/control/picture_decoders.h"
#include "transition/control/picture_shrink.h"

namespace tovrin {
namespace {

const uint8_t* Bytes(const QByteArray& data) {
  return reinterpret_cast<const uint8_t*>(data.constData());
}

uint32_t Be32At(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The size asked for, in the stored orientation of a picture stored as
// w x h that `orientation` (EXIF values) turns upright.
QSize StoredNeed(const DecodeOptions& options, int w, int h, int orientation) {
  const bool turned = orientation >= 5;
  const QSize full = turned ? QSize(h, w) : QSize(w, h);
  QSize need = options.neededSize ? options.neededSize(full) : full;
  if (turned) need.transpose();
  return need;
}

QSize Upright(int w, int h, int orientation) {
  return orientation >= 5 ? QSize(h, w) : QSize(w, h);
}

// ---- PNG --------------------------------------------------------------------

struct SpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

}  // namespace

int64_t MaxStreamedPixels() {
  return 2 * MaxPicturePixels();
}

namespace {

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
  return {DecodeWithQt(data, "png"), {}};
}

}  // namespace

DecodedPicture DecodePng(const QByteArray& data, const DecodeOptions& options) {
  if (data.isEmpty()) throw PictureError("empty PNG file");
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  return DecodePngFrom(buffer, options);
}

DecodedPicture DecodePngFrom(QIODevice& in, const DecodeOptions& options) {
  if (in.size() <= 0) throw PictureError("empty PNG file");
  std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(0));
  if (!ctx) throw PictureError("no PNG decoder");
  spng_set_png_stream(ctx.get(), ReadPng, &in);
  spng_set_image_limits(ctx.get(), kMaxPictureSide, kMaxPictureSide);
  // Ancillary chunks are bounded by the file itself, whatever they claim.
  const auto fileSize = static_cast<size_t>(in.size());
  spng_set_chunk_limits(ctx.get(), fileSize, fileSize);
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

  std::optional<AreaShrinker> shrinker;
  int turn = 1;
  auto add = [&](const uint8_t* row) {
    if (deep) {
      shrinker->AddRow(reinterpret_cast<const uint16_t*>(row));
    } else {
      shrinker->AddRow(row);
    }
  };
  if (ihdr.interlace_method == SPNG_INTERLACE_NONE) {
    if (spng_decode_image(ctx.get(), nullptr, 0, format,
                          SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE) != 0)
      return PngByToolkit(in);
    turn = orientation();
    shrinker.emplace(w, h, ShrinkTarget({w, h}, StoredNeed(options, w, h, turn)), 4, alpha, false);
    std::vector<uint16_t> row((rowBytes + 1) / 2);  // 16-bit aligned
    for (;;) {
      const int rc = spng_decode_row(ctx.get(), row.data(), rowBytes);
      if (rc != 0 && rc != SPNG_EOI) break;  // damaged or truncated: what decoded is shown
      add(reinterpret_cast<const uint8_t*>(row.data()));
      if (rc == SPNG_EOI) break;
    }
  } else {
    // Interlaced rows arrive in seven passes over the whole picture, so it
    // is held whole.
    CheckPictureSize(w, h);
    std::vector<uint8_t> image;
    try {
      image.assign(rowBytes * static_cast<size_t>(h), 0);
    } catch (const std::bad_alloc&) {
      throw PictureError("out of memory for the picture");
    }
    if (spng_decode_image(ctx.get(), image.data(), image.size(), format, SPNG_DECODE_TRNS) != 0)
      return PngByToolkit(in);
    turn = orientation();
    shrinker.emplace(w, h, ShrinkTarget({w, h}, StoredNeed(options, w, h, turn)), 4, alpha, false);
    for (int y = 0; y < h; ++y) add(image.data() + rowBytes * static_cast<size_t>(y));
  }
  if (shrinker->RowsAdded() == 0) throw PictureError("damaged PNG picture");
  return {ApplyExifOrientation(shrinker->Finish(), turn), Upright(w, h, turn)};
}

// ---- WebP -------------------------------------------------------------------

DecodedPicture DecodeWebp(const QByteArray& data, const DecodeOptions& options) {
  if (data.isEmpty()) throw PictureError("empty WebP file");
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) throw PictureError("no WebP decoder");
  const auto* bytes = Bytes(data);
  const size_t size = static_cast<size_t>(data.size());
  if (WebPGetFeatures(bytes, size, &config.input) != VP8_STATUS_OK)
    throw PictureError("not a WebP picture");
  // An animation shows its first frame, through the toolkit's reader.
  if (config.input.has_animation) return {DecodeWithQt(data, "webp"), {}};
  const int w = config.input.width, h = config.input.height;
  if (w <= 0 || h <= 0) throw PictureError("the picture has no pixels");
  if (int64_t{w} * h > MaxStreamedPixels()) throw PictureError("the picture is too large");
  const int orientation = ExifOrientation(data, ".WEBP");
  const QSize out = ShrinkTarget({w, h}, StoredNeed(options, w, h, orientation));
  // The library's scaler averages the area each output pixel covers, so it
  // scales straight to the size asked for.
  if (out != QSize(w, h)) {
    config.options.use_scaling = 1;
    config.options.scaled_width = out.width();
    config.options.scaled_height = out.height();
  }
  const bool alpha = config.input.has_alpha != 0;
  CheckPictureSize(out.width(), out.height());
  QImage image(out, alpha ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGB888);
  if (image.isNull()) throw PictureError("out of memory for the picture");
  config.output.colorspace = alpha ? MODE_rgbA : MODE_RGB;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = image.bits();
  config.output.u.RGBA.stride = static_cast<int>(image.bytesPerLine());
  config.output.u.RGBA.size = static_cast<size_t>(image.sizeInBytes());
  const VP8StatusCode rc = WebPDecode(bytes, size, &config);
  WebPFreeDecBuffer(&config.output);
  if (rc != VP8_STATUS_OK) throw PictureError("damaged WebP picture");
  return {ApplyExifOrientation(image, orientation), Upright(w, h, orientation)};
}

// ---- TIFF -------------------------------------------------------------------

namespace {

tmsize_t TiffRead(thandle_t h, void* buf, tmsize_t n) {
  auto* in = static_cast<QIODevice*>(h);
  if (n <= 0) return 0;
  const qint64 got = in->read(static_cast<char*>(buf), static_cast<qint64>(n));
  return got < 0 ? 0 : static_cast<tmsize_t>(got);
}
tmsize_t TiffWrite(thandle_t, void*, tmsize_t) {
  return -1;
}
toff_t TiffSeek(thandle_t h, toff_t off, int whence) {
  auto* in = static_cast<QIODevice*>(h);
  const auto base = static_cast<toff_t>(whence == SEEK_CUR   ? in->pos()
                                        : whence == SEEK_END ? in->size()
                                                             : 0);
  if (off > static_cast<toff_t>(INT64_MAX) - base) return static_cast<toff_t>(-1);
  // Seeking past the end is allowed; reads there find nothing.
  if (!in->seek(static_cast<qint64>(base + off))) return static_cast<toff_t>(-1);
  return base + off;
}
int TiffClose(thandle_t) {
  return 0;
}
toff_t TiffSize(thandle_t h) {
  return static_cast<toff_t>(static_cast<QIODevice*>(h)->size());
}
int TiffMap(thandle_t, void**, toff_t*) {
  return 0;
}
void TiffUnmap(thandle_t, void*, toff_t) {}

int TiffQuiet(TIFF*, void*, const char*, const char*, va_list) {
  return 1;  // handled: nothing is printed
}

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

}  // namespace

DecodedPicture DecodeTiff(const QByteArray& data, const DecodeOptions& options) {
  if (data.isEmpty()) throw PictureError("empty TIFF file");
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  return DecodeTiffFrom(buffer, options);
}

DecodedPicture DecodeTiffFrom(QIODevice& in, const DecodeOptions& options) {
  if (in.size() <= 0) throw PictureError("empty TIFF file");
  std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> opts(TIFFOpenOptionsAlloc(),
                                                                    TIFFOpenOptionsFree);
  if (!opts) throw PictureError("no TIFF decoder");
  TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), TiffQuiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), TiffQuiet, nullptr);
  // No single allocation larger than a whole-held picture.
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), static_cast<tmsize_t>(MaxPicturePixels() * 4));
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt("picture", "rm", &in, TiffRead, TiffWrite,
                                                          TiffSeek, TiffClose, TiffSize, TiffMap,
                                                          TiffUnmap, opts.get()));
  if (!tif) throw PictureError("not a TIFF picture");
  char message[1024] = {};
  // Sample layouts the library cannot turn into colours go to the toolkit's
  // reader, which holds them whole.
  if (!TIFFRGBAImageOK(tif.get(), message)) {
    if (!in.seek(0)) throw PictureError("damaged TIFF picture");
    return {DecodeWithQt(in.readAll(), "tif"), {}};
  }
  TIFFRGBAImage img{};
  if (!TIFFRGBAImageBegin(&img, tif.get(), 0, message))
    throw PictureError("unsupported TIFF picture");
  std::unique_ptr<TIFFRGBAImage, void (*)(TIFFRGBAImage*)> end(&img, TIFFRGBAImageEnd);
  const int w = static_cast<int>(img.width), h = static_cast<int>(img.height);
  if (w <= 0 || h <= 0 || img.width > INT32_MAX || img.height > INT32_MAX)
    throw PictureError("the picture has no pixels");
  if (w > kMaxPictureSide || h > kMaxPictureSide || int64_t{w} * h > MaxStreamedPixels())
    throw PictureError("the picture is too large");
  uint16_t stored = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &stored);
  const int orientation = stored >= 1 && stored <= 8 ? stored : 1;
  // Rows are read as stored and turned upright after shrinking.
  img.orientation = ORIENTATION_TOPLEFT;
  img.req_orientation = ORIENTATION_TOPLEFT;

  // Read a strip (or a row of tiles) at a time: each is decoded once.
  uint32_t band = 0;
  if (TIFFIsTiled(tif.get())) {
    TIFFGetField(tif.get(), TIFFTAG_TILELENGTH, &band);
  } else {
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ROWSPERSTRIP, &band);
  }
  band = std::clamp<uint32_t>(band, 1, static_cast<uint32_t>(h));
  if (int64_t{band} * w > MaxPicturePixels())
    throw PictureError("the picture's strips are too large");
  std::vector<uint32_t> raster;
  try {
    raster.resize(static_cast<size_t>(band) * static_cast<size_t>(w));
  } catch (const std::bad_alloc&) {
    throw PictureError("out of memory for the picture");
  }
  const QSize need = StoredNeed(options, w, h, orientation);
  // The library hands over colours already weighted by alpha.
  AreaShrinker shrinker(w, h, ShrinkTarget({w, h}, need), 4, img.alpha != 0, true);
  for (int y = 0; y < h; y += static_cast<int>(band)) {
    const int rows = std::min<int>(static_cast<int>(band), h - y);
    img.row_offset = y;
    img.col_offset = 0;
    if (!TIFFRGBAImageGet(&img, raster.data(), static_cast<uint32_t>(w),
                          static_cast<uint32_t>(rows)))
      break;  // damaged: what decoded is shown
    for (int r = 0; r < rows; ++r)
      shrinker.AddRow(reinterpret_cast<const uint8_t*>(raster.data() + static_cast<size_t>(r) * w));
  }
  if (shrinker.RowsAdded() == 0) throw PictureError("damaged TIFF picture");
  return {ApplyExifOrientation(shrinker.Finish(), orientation), Upright(w, h, orientation)};
}

// ---- HEIF / AVIF ------------------------------------------------------------

namespace {
struct HeifPtr {
  void operator()(heif_context* p) const { heif_context_free(p); }
  void operator()(heif_image_handle* p) const { heif_image_handle_release(p); }
  void operator()(heif_image* p) const { heif_image_release(p); }
  void operator()(heif_decoding_options* p) const { heif_decoding_options_free(p); }
};

// Calls `visit(type, body, size)` for each box in [d, d + size); stops at
// the first box that overruns the data.
template <typename Visit>
void ForEachBox(const uint8_t* d, size_t size, Visit visit) {
  for (size_t at = 0; size - at >= 8;) {
    uint64_t length = Be32At(d + at);
    size_t header = 8;
    if (length == 1) {
      if (size - at < 16) return;
      length = (uint64_t{Be32At(d + at + 8)} << 32) | Be32At(d + at + 12);
      header = 16;
    } else if (length == 0) {
      length = size - at;
    }
    if (length < header || length > size - at) return;
    visit(d + at + 4, d + at + header, static_cast<size_t>(length) - header);
    at += static_cast<size_t>(length);
  }
}

// A bounds-checked big-endian reader over one box's body: a read past the
// end gives 0 and leaves it failed.
class BoxReader {
 public:
  BoxReader(const uint8_t* d, size_t size) : d_(d), size_(size) {}
  bool ok() const { return ok_; }
  size_t used() const { return at_; }
  uint64_t Take(int bytes) {  // 0 to 8 bytes
    if (!ok_ || bytes < 0 || bytes > 8 || size_ - at_ < static_cast<size_t>(bytes)) {
      ok_ = false;
      return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | d_[at_++];
    return v;
  }

 private:
  const uint8_t* d_;
  size_t size_;
  size_t at_ = 0;
  bool ok_ = true;
};

// What the file declares, read before libheif sees it. libheif sizes a grid
// or an overlay from the item's own data, not from its ispe property, and
// allocates that canvas whole with a limit of its own far above ours, so a
// file of a few hundred bytes can ask for gigabytes.
struct HeifDeclared {
  // An irot or imir property: the decoder turns the picture then, and an
  // EXIF orientation, which describes the stored picture, no longer applies.
  bool turns = false;
  // Every image extent (ispe) and every grid's and overlay's canvas.
  std::vector<std::pair<int64_t, int64_t>> sizes;
  // A grid or an overlay whose canvas could not be read here: the library
  // might still find one, of a size no one checked.
  bool unreadCanvas = false;
};

// Only the top-level box headers and the meta box are read.
HeifDeclared ReadHeifDeclared(QIODevice& in) {
  HeifDeclared declared;
  QByteArray meta;
  qint64 metaAt = 0;  // where the meta box's body starts in the file
  for (qint64 at = 0; in.size() - at >= 8;) {
    uint8_t header[16];
    if (!in.seek(at) || in.read(reinterpret_cast<char*>(header), 16) < 8) break;
    uint64_t length = Be32At(header);
    qint64 headerSize = 8;
    if (length == 1) {
      length = (uint64_t{Be32At(header + 8)} << 32) | Be32At(header + 12);
      headerSize = 16;
    } else if (length == 0) {
      length = static_cast<uint64_t>(in.size() - at);
    }
    if (length < static_cast<uint64_t>(headerSize) ||
        length > static_cast<uint64_t>(in.size() - at))
      break;
    if (std::memcmp(header + 4, "meta", 4) == 0) {
      // A meta box is small; a huge one is not looked into.
      if (length <= (uint64_t{1} << 24) && in.seek(at + headerSize)) {
        meta = in.read(static_cast<qint64>(length) - headerSize);
        metaAt = at + headerSize;
      }
      break;
    }
    at += static_cast<qint64>(length);
  }
  if (meta.size() < 4) return declared;

  struct Extent {
    int method;  // 0: in the file, 1: in the item data box
    uint64_t offset, length;
  };
  std::vector<std::pair<uint32_t, bool>> canvases;  // grid and overlay items (true: overlay)
  std::vector<std::pair<uint32_t, std::vector<Extent>>> locations;
  qint64 idatAt = -1;  // where the item data box's body starts in the file
  ForEachBox(
      Bytes(meta) + 4, static_cast<size_t>(meta.size()) - 4,
      [&](const uint8_t* type, const uint8_t* body, size_t size) {
        if (std::memcmp(type, "iinf", 4) == 0) {
          BoxReader r(body, size);
          const int version = static_cast<int>(r.Take(1));
          r.Take(3);
          r.Take(version == 0 ? 2 : 4);
          if (!r.ok()) return;
          ForEachBox(body + r.used(), size - r.used(),
                     [&](const uint8_t* t, const uint8_t* b, size_t s) {
                       if (std::memcmp(t, "infe", 4) != 0) return;
                       BoxReader e(b, s);
                       const int v = static_cast<int>(e.Take(1));
                       e.Take(3);
                       if (v < 2) return;  // no item type before version 2
                       const auto id = static_cast<uint32_t>(e.Take(v == 2 ? 2 : 4));
                       e.Take(2);
                       const uint64_t itemType = e.Take(4);
                       if (!e.ok()) return;
                       if (itemType == 0x67726964)  // "grid"
                         canvases.emplace_back(id, false);
                       else if (itemType == 0x696f766c)  // "iovl"
                         canvases.emplace_back(id, true);
                     });
        } else if (std::memcmp(type, "iloc", 4) == 0) {
          BoxReader r(body, size);
          const int version = static_cast<int>(r.Take(1));
          r.Take(3);
          const auto fields = static_cast<int>(r.Take(2));
          const int offsetSize = fields >> 12, lengthSize = (fields >> 8) & 15;
          const int baseSize = (fields >> 4) & 15;
          const int indexSize = version >= 1 ? fields & 15 : 0;
          const uint64_t count = r.Take(version < 2 ? 2 : 4);
          // Every entry takes bytes, so a lying count ends with the box.
          for (uint64_t i = 0; i < count && r.ok(); ++i) {
            const auto id = static_cast<uint32_t>(r.Take(version < 2 ? 2 : 4));
            const int method = version >= 1 ? static_cast<int>(r.Take(2) & 15) : 0;
            r.Take(2);
            const uint64_t base = r.Take(baseSize);
            const uint64_t extents = r.Take(2);
            std::vector<Extent> list;
            for (uint64_t k = 0; k < extents && r.ok(); ++k) {
              r.Take(indexSize);
              const uint64_t offset = r.Take(offsetSize);
              const uint64_t length = r.Take(lengthSize);
              if (list.size() < 4) list.push_back({method, base + offset, length});
            }
            if (r.ok()) locations.emplace_back(id, std::move(list));
          }
        } else if (std::memcmp(type, "idat", 4) == 0) {
          idatAt = metaAt + (body - Bytes(meta));
        } else if (std::memcmp(type, "iprp", 4) == 0) {
          ForEachBox(body, size, [&](const uint8_t* t2, const uint8_t* b2, size_t s2) {
            if (std::memcmp(t2, "ipco", 4) != 0) return;
            ForEachBox(b2, s2, [&](const uint8_t* property, const uint8_t* pb, size_t ps) {
              if (std::memcmp(property, "irot", 4) == 0 || std::memcmp(property, "imir", 4) == 0)
                declared.turns = true;
              if (std::memcmp(property, "ispe", 4) == 0) {
                BoxReader r(pb, ps);
                r.Take(4);
                const auto w = static_cast<int64_t>(r.Take(4));
                const auto h = static_cast<int64_t>(r.Take(4));
                if (r.ok()) declared.sizes.emplace_back(w, h);
              }
            });
          });
        }
      });

  // A canvas's description is the first bytes of its item's data, which
  // may be split over extents in the item data box or in the file.
  for (const auto& [id, overlay] : canvases) {
    const auto found = std::find_if(locations.begin(), locations.end(),
                                    [id = id](const auto& l) { return l.first == id; });
    if (found == locations.end()) continue;
    QByteArray data;
    for (const Extent& e : found->second) {
      // An offset into the item data box is read from the file as the
      // library reads it, past the box's end included.
      const uint64_t base = e.method == 1 && idatAt >= 0 ? static_cast<uint64_t>(idatAt) : 0;
      const uint64_t at = base + e.offset;
      const qint64 want = static_cast<qint64>(std::min<uint64_t>(e.length, 32));
      if ((e.method == 0 || (e.method == 1 && idatAt >= 0)) && at >= e.offset &&
          at < static_cast<uint64_t>(in.size()) && in.seek(static_cast<qint64>(at)))
        data += in.read(want);
      if (data.size() >= 32) break;
    }
    // grid: version, flags, rows - 1, columns - 1; iovl: version, flags,
    // four fill values. Then the canvas's width and height, 32 bits each
    // when the flags' low bit is set, else 16.
    BoxReader r(Bytes(data), static_cast<size_t>(data.size()));
    r.Take(1);
    const int wide = static_cast<int>(r.Take(1) & 1) ? 4 : 2;
    r.Take(overlay ? 8 : 2);
    const auto w = static_cast<int64_t>(r.Take(wide));
    const auto h = static_cast<int64_t>(r.Take(wide));
    if (r.ok())
      declared.sizes.emplace_back(w, h);
    else
      declared.unreadCanvas = true;
  }
  return declared;
}

// libheif reads the file through these as it needs its parts.
int64_t HeifPosition(void* user) {
  return static_cast<QIODevice*>(user)->pos();
}
int HeifRead(void* data, size_t size, void* user) {
  auto* in = static_cast<QIODevice*>(user);
  return size <= static_cast<size_t>(INT64_MAX) &&
                 in->read(static_cast<char*>(data), static_cast<qint64>(size)) ==
                     static_cast<qint64>(size)
             ? 0
             : 1;
}
int HeifSeek(int64_t position, void* user) {
  return static_cast<QIODevice*>(user)->seek(position) ? 0 : 1;
}
heif_reader_grow_status HeifWaitForSize(int64_t size, void* user) {
  return size <= static_cast<QIODevice*>(user)->size() ? heif_reader_grow_status_size_reached
                                                       : heif_reader_grow_status_size_beyond_eof;
}

// The orientation of the primary picture's EXIF block (which starts with
// the offset of its TIFF header); 1 when it has none.
int HeifExifOrientation(heif_image_handle* handle) {
  heif_item_id id = 0;
  if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) < 1) return 1;
  const size_t size = heif_image_handle_get_metadata_size(handle, id);
  if (size < 4 || size > (size_t{1} << 24)) return 1;
  std::vector<uint8_t> block(size);
  if (heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok) return 1;
  const uint32_t offset = Be32At(block.data());
  if (offset > size - 4) return 1;
  return OrientationFromTiffBlock(block.data() + 4 + offset, size - 4 - offset);
}

}  // namespace

DecodedPicture DecodeHeif(const QByteArray& data, const DecodeOptions& options) {
  if (data.isEmpty()) throw PictureError("empty HEIF file");
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  return DecodeHeifFrom(buffer, options);
}

DecodedPicture DecodeHeifFrom(QIODevice& in, const DecodeOptions& options) {
  if (in.size() <= 0) throw PictureError("empty HEIF file");
  const HeifDeclared declared = ReadHeifDeclared(in);
  if (declared.unreadCanvas) throw PictureError("damaged HEIF picture");
  for (const auto& [w, h] : declared.sizes) CheckPictureSize(w, h);
  if (!in.seek(0)) throw PictureError("damaged HEIF picture");
  std::unique_ptr<heif_context, HeifPtr> ctx(heif_context_alloc());
  if (!ctx) throw PictureError("no HEIF decoder");
  heif_context_set_maximum_image_size_limit(ctx.get(), kMaxPictureSide);
  static const heif_reader reader{1, HeifPosition, HeifRead, HeifSeek, HeifWaitForSize};
  heif_error err = heif_context_read_from_reader(ctx.get(), &reader, &in, nullptr);
  if (err.code != heif_error_Ok) throw PictureError(std::string("HEIF: ") + err.message);
  heif_image_handle* rawHandle = nullptr;
  err = heif_context_get_primary_image_handle(ctx.get(), &rawHandle);
  // Owned before the check: whatever the library hands out is released on
  // every way out, an error included.
  std::unique_ptr<heif_image_handle, HeifPtr> handle(rawHandle);
  if (err.code != heif_error_Ok || !handle) throw PictureError(std::string("HEIF: ") + err.message);
  // Decoding applies the file's rotation and mirroring; a file without them
  // may still carry an EXIF orientation. The picture is decoded whole.
  const int w = heif_image_handle_get_width(handle.get());
  const int h = heif_image_handle_get_height(handle.get());
  CheckPictureSize(w, h);
  const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
  std::unique_ptr<heif_decoding_options, HeifPtr> decoding(heif_decoding_options_alloc());
  if (!decoding) throw PictureError("no HEIF decoder");
  decoding->convert_hdr_to_8bit = 1;
  heif_image* rawImage = nullptr;
  err = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                          decoding.get());
  std::unique_ptr<heif_image, HeifPtr> image(rawImage);
  if (err.code != heif_error_Ok || !image) throw PictureError(std::string("HEIF: ") + err.message);
  const int iw = heif_image_get_width(image.get(), heif_channel_interleaved);
  const int ih = heif_image_get_height(image.get(), heif_channel_interleaved);
  int stride = 0;
  const uint8_t* pixels =
      heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  if (!pixels || iw <= 0 || ih <= 0 ||
      heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8 ||
      stride < iw * (alpha ? 4 : 3))
    throw PictureError("unsupported HEIF picture");
  CheckPictureSize(iw, ih);
  const int orientation = declared.turns ? 1 : HeifExifOrientation(handle.get());
  const QSize need = StoredNeed(options, iw, ih, orientation);
  AreaShrinker shrinker(iw, ih, ShrinkTarget({iw, ih}, need), alpha ? 4 : 3, alpha, false);
  for (int y = 0; y < ih; ++y) shrinker.AddRow(pixels + static_cast<size_t>(y) * stride);
  return {ApplyExifOrientation(shrinker.Finish(), orientation), Upright(iw, ih, orientation)};
}

// ---- JPEG XL ----------------------------------------------------------------

namespace {
struct JxlPtr {
  void operator()(JxlDecoder* p) const { JxlDecoderDestroy(p); }
};
struct JxlRunnerPtr {
  void operator()(void* p) const { JxlThreadParallelRunnerDestroy(p); }
};
}  // namespace

DecodedPicture DecodeJxl(const QByteArray& data, const DecodeOptions& options) {
  if (data.isEmpty()) throw PictureError("empty JPEG XL file");
  const auto* bytes = Bytes(data);
  const size_t size = static_cast<size_t>(data.size());
  const JxlSignature signature = JxlSignatureCheck(bytes, size);
  if (signature != JXL_SIG_CODESTREAM && signature != JXL_SIG_CONTAINER)
    throw PictureError("not a JPEG XL picture");
  std::unique_ptr<JxlDecoder, JxlPtr> dec(JxlDecoderCreate(nullptr));
  if (!dec) throw PictureError("no JPEG XL decoder");
  std::unique_ptr<void, JxlRunnerPtr> runner(
      JxlThreadParallelRunnerCreate(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads()));
  if (runner) JxlDecoderSetParallelRunner(dec.get(), JxlThreadParallelRunner, runner.get());
  if (JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) !=
          JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(dec.get(), bytes, size) != JXL_DEC_SUCCESS)
    throw PictureError("no JPEG XL decoder");
  JxlDecoderCloseInput(dec.get());
  // The decoder turns the picture upright itself (the header's orientation).
  JxlDecoderSetKeepOrientation(dec.get(), JXL_FALSE);

  JxlBasicInfo info{};
  JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  std::vector<uint8_t> pixels;
  int w = 0, h = 0;
  bool alpha = false;
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(dec.get());
    if (status == JXL_DEC_ERROR) throw PictureError("damaged JPEG XL picture");
    if (status == JXL_DEC_NEED_MORE_INPUT) throw PictureError("truncated JPEG XL picture");
    if (status == JXL_DEC_BASIC_INFO) {
      if (JxlDecoderGetBasicInfo(dec.get(), &info) != JXL_DEC_SUCCESS)
        throw PictureError("damaged JPEG XL picture");
      const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
      w = static_cast<int>(std::min<uint32_t>(turned ? info.ysize : info.xsize, INT32_MAX));
      h = static_cast<int>(std::min<uint32_t>(turned ? info.xsize : info.ysize, INT32_MAX));
      CheckPictureSize(w, h);  // decoded whole
      alpha = info.alpha_bits > 0;
      format.num_channels = alpha ? 4 : 3;
    } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
      size_t bufferSize = 0;
      if (JxlDecoderImageOutBufferSize(dec.get(), &format, &bufferSize) != JXL_DEC_SUCCESS ||
          bufferSize != static_cast<size_t>(w) * h * format.num_channels)
        throw PictureError("damaged JPEG XL picture");
      try {
        pixels.resize(bufferSize);
      } catch (const std::bad_alloc&) {
        throw PictureError("out of memory for the picture");
      }
      if (JxlDecoderSetImageOutBuffer(dec.get(), &format, pixels.data(), pixels.size()) !=
          JXL_DEC_SUCCESS)
        throw PictureError("damaged JPEG XL picture");
    } else if (status == JXL_DEC_FULL_IMAGE) {
      break;  // an animation shows its first frame
    } else if (status == JXL_DEC_SUCCESS) {
      throw PictureError("JPEG XL without an image");
    }
  }
  if (pixels.empty()) throw PictureError("JPEG XL without an image");
  const QSize need = options.neededSize ? options.neededSize({w, h}) : QSize(w, h);
  AreaShrinker shrinker(w, h, ShrinkTarget({w, h}, need), format.num_channels, alpha, false);
  const size_t rowBytes = static_cast<size_t>(w) * format.num_channels;
  for (int y = 0; y < h; ++y) shrinker.AddRow(pixels.data() + rowBytes * static_cast<size_t>(y));
  return {shrinker.Finish(), QSize(w, h)};
}

}  // namespace tovrin
