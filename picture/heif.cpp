// HEIC, HEIF and AVIF through libheif, after the file's declared sizes
// were checked here; decoded whole, then shrunk.
#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "picture/decoder_util.h"
#include "picture/shrink.h"

namespace tovrin {
using namespace decoding;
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
    uint64_t length = Be32(d + at);
    size_t header = 8;
    if (length == 1) {
      if (size - at < 16) return;
      length = (uint64_t{Be32(d + at + 8)} << 32) | Be32(d + at + 12);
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
    uint64_t length = Be32(header);
    qint64 headerSize = 8;
    if (length == 1) {
      length = (uint64_t{Be32(header + 8)} << 32) | Be32(header + 12);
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

  std::vector<std::pair<uint32_t, bool>> canvases;  // grid and overlay items (true: overlay)
  std::vector<HeifItemLocation> locations;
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
          const std::vector<HeifItemLocation> items =
              ReadHeifItemLocations(std::string_view(reinterpret_cast<const char*>(body), size), 4);
          locations.insert(locations.end(), items.begin(), items.end());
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
                                    [id = id](const auto& l) { return l.id == id; });
    if (found == locations.end()) continue;
    const int method = found->method;
    QByteArray data;
    for (const HeifItemLocation::Extent& e : found->extents) {
      // An offset into the item data box is read from the file as the
      // library reads it, past the box's end included.
      const uint64_t base = method == 1 && idatAt >= 0 ? static_cast<uint64_t>(idatAt) : 0;
      const uint64_t at = base + e.offset;
      const qint64 want = static_cast<qint64>(std::min<uint64_t>(e.length, 32));
      if ((method == 0 || (method == 1 && idatAt >= 0)) && at >= e.offset &&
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
  const uint32_t offset = Be32(block.data());
  if (offset > size - 4) return 1;
  return OrientationFromTiffBlock(block.data() + 4 + offset, size - 4 - offset);
}

}  // namespace

DecodedPicture DecodeHeif(const QByteArray& data, const DecodeOptions& options) {
  return DecodeBytes(data, options, "empty HEIF file", DecodeHeifFrom);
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

}  // namespace tovrin
