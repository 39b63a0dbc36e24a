// GIF through giflib: the first image, on the background colour.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "picture/decoder_util.h"

namespace tovrin {
using namespace decoding;
namespace {

// Draws a GIF's first image onto an RGB888 canvas the size of the logical screen, prefilled with
// the background. giflib pulls its bytes through ReadGifBytes, which advances a GifSource on the
// decoder's stack; it is declared before the handle and so outlives it. Records are walked in file
// order, because a transparent index arrives in an extension ahead of its image.
struct GifSource {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
};

// Returns fewer bytes than asked at the end of the data; pos never exceeds size, so the
// subtraction cannot wrap.
int ReadGifBytes(GifFileType* gif, GifByteType* buf, int len) {
  auto* src = static_cast<GifSource*>(gif->UserData);
  if (len <= 0) return 0;
  const size_t n = std::min(static_cast<size_t>(len), src->size - src->pos);
  std::memcpy(buf, src->data + src->pos, n);
  src->pos += n;
  return static_cast<int>(n);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

}  // namespace

QImage DecodeGifFirstImage(const QByteArray& data, QColor background) {
  if (data.isEmpty()) throw PictureError("empty GIF file");
  GifSource source{Bytes(data), static_cast<size_t>(data.size())};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, ReadGifBytes, &error));
  if (!gif) throw PictureError("not a GIF picture");

  // No pixel index is negative, so -1 means no transparency.
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) break;
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) break;
      // ext[0] is the block's length, so ext[4] is read only when the block holds it.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1)) {
        transparent = ext[4];
      }
      // The remaining sub-blocks must be consumed, until ext is null, before the next record can
      // be read.
      while (ext) {
        if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) throw PictureError("damaged GIF");
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) break;

    const GifImageDesc& d = gif->Image;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || !map->Colors) throw PictureError("GIF without colours");
    // A logical screen of 0 takes the size of the first image.
    const int64_t cw = gif->SWidth > 0 ? gif->SWidth : int64_t{d.Left} + d.Width;
    const int64_t ch = gif->SHeight > 0 ? gif->SHeight : int64_t{d.Top} + d.Height;
    CheckPictureSize(cw, ch);
    QImage image = NewImage(static_cast<int>(cw), static_cast<int>(ch), QImage::Format_RGB888);
    image.fill(background);
    if (d.Width <= 0 || d.Height <= 0) return image;

    std::vector<GifPixelType> line(static_cast<size_t>(d.Width));
    // Interlaced rows arrive in four passes: a height of 10 gives 0, 8, then 4, then 2, 6, then 1,
    // 3, 5, 7, 9.
    static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    const int passes = d.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      const int start = d.Interlace ? kStart[pass] : 0, step = d.Interlace ? kStep[pass] : 1;
      for (int y = start; y < d.Height; y += step) {
        // A truncated file shows the rows decoded so far.
        if (DGifGetLine(gif.get(), line.data(), d.Width) == GIF_ERROR) return image;
        const int64_t ty = int64_t{d.Top} + y;
        // Tested after the read, since giflib delivers rows in sequence and an unread one would
        // shift the rest.
        if (ty < 0 || ty >= ch) continue;
        uint8_t* row = image.scanLine(static_cast<int>(ty));
        for (int x = 0; x < d.Width; ++x) {
          const int64_t tx = int64_t{d.Left} + x;
          if (tx >= cw) break;
          const int index = line[static_cast<size_t>(x)];
          // Skipped pixels keep the background.
          if (index == transparent || index >= map->ColorCount) continue;
          const GifColorType& c = map->Colors[index];
          row[3 * tx] = c.Red;
          row[3 * tx + 1] = c.Green;
          row[3 * tx + 2] = c.Blue;
        }
      }
    }
    return image;
  }
  throw PictureError("GIF without an image");
}

}  // namespace tovrin
