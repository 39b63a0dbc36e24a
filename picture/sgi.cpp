// SGI (.sgi .rgb .rgba .bw): our own decoder, verbatim or run-length
// encoded, 8 or 16 bits per channel.
#include <algorithm>
#include <vector>

#include "picture/decoder_util.h"

namespace tovrin {
using namespace decoding;

// Channels are unpacked into separate byte planes and interleaved only at the end, so verbatim and
// run-length data share that last step. A bad header or offset table throws; pixel data that stops
// early does not.
QImage DecodeSgi(const QByteArray& data) {
  const uint8_t* d = Bytes(data);
  const size_t size = static_cast<size_t>(data.size());
  if (size < 512 || Be16(d) != 474 || d[2] > 1 || (d[3] != 1 && d[3] != 2)) {
    throw PictureError("not an SGI picture");
  }
  const bool rle = d[2] == 1;
  const size_t bpc = d[3];
  const int dimension = Be16(d + 4);
  if (dimension < 1 || dimension > 3) throw PictureError("not an SGI picture");
  const int w = Be16(d + 6);
  // Sides and channels beyond the stated dimension count as 1, whatever the header holds there.
  const int h = dimension >= 2 ? Be16(d + 8) : 1;
  const int z = dimension == 3 ? Be16(d + 10) : 1;
  if (z < 1) throw PictureError("damaged SGI picture");
  CheckPictureSize(w, h);
  const int channels = std::min(z, 4);

  // One 8-bit plane per channel, rows bottom-up as stored; 16-bit samples
  // keep their high byte.
  std::vector<uint8_t> planes(static_cast<size_t>(channels) * w * h, 0);
  if (!rle) {
    for (int c = 0; c < channels; ++c) {
      for (int y = 0; y < h; ++y) {
        uint8_t* out = planes.data() + (static_cast<size_t>(c) * h + y) * w;
        // Channels lie one after another behind the 512-byte header: with w 10, h 4 and two-byte
        // samples, row 2 of channel 1 starts at 512 + 6 * 10 * 2 = 632.
        const size_t rowStart = 512 + (static_cast<size_t>(c) * h + y) * w * bpc;
        for (int x = 0; x < w; ++x) {
          const size_t at = rowStart + static_cast<size_t>(x) * bpc;
          if (at >= size) break;  // truncated: the rest stays black
          out[x] = d[at];
        }
      }
    }
  } else {
    // Counted with z, not channels, as the tables also list channels past the fourth, which are
    // not decoded. Two four-byte tables must fit, though only the first, the row offsets, is read.
    const size_t rows = static_cast<size_t>(h) * z;
    if (512 + 8 * rows > size) throw PictureError("damaged SGI picture");
    for (int c = 0; c < channels; ++c) {
      for (int y = 0; y < h; ++y) {
        uint8_t* out = planes.data() + (static_cast<size_t>(c) * h + y) * w;
        size_t at = Be32(d + 512 + 4 * (static_cast<size_t>(c) * h + y));
        // Reads one sample-sized unit, control or pixel. Past the file's end it fails and so ends
        // the row, which also covers a row offset that points outside the file.
        auto item = [&](uint32_t& v) {
          if (at + bpc > size) return false;
          v = bpc == 1 ? d[at] : Be16(d + at);
          at += bpc;
          return true;
        };
        int x = 0;
        uint32_t v = 0;
        while (x < w && item(v)) {
          // Taken before item() reuses v. 0x85 means five literal samples follow, 0x05 that the
          // next sample repeats five times; a count of 0 ends the row.
          const int count = v & 0x7F;
          if (count == 0) break;
          if (v & 0x80) {
            for (int i = 0; i < count && x < w && item(v); ++i)
              out[x++] = static_cast<uint8_t>(bpc == 1 ? v : v >> 8);
          } else {
            if (!item(v)) break;
            for (int i = 0; i < count && x < w; ++i)
              out[x++] = static_cast<uint8_t>(bpc == 1 ? v : v >> 8);
          }
        }
      }
    }
  }

  // Two channels are grey and alpha. The planes start at zero, so alpha samples missing from a
  // short file come out transparent.
  const bool alpha = channels == 2 || channels == 4;
  QImage image = NewImage(w, h, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
  const size_t planeSize = static_cast<size_t>(w) * h;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = image.scanLine(h - 1 - y);
    const size_t base = static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      const size_t i = base + x;
      uint8_t r, g, b, a = 255;
      if (channels <= 2) {
        r = g = b = planes[i];
        if (channels == 2) a = planes[planeSize + i];
      } else {
        r = planes[i];
        g = planes[planeSize + i];
        b = planes[2 * planeSize + i];
        if (channels == 4) a = planes[3 * planeSize + i];
      }
      if (alpha) {
        row[4 * x] = r;
        row[4 * x + 1] = g;
        row[4 * x + 2] = b;
        row[4 * x + 3] = a;
      } else {
        row[3 * x] = r;
        row[3 * x + 1] = g;
        row[3 * x + 2] = b;
      }
    }
  }
  return image;
}

}  // namespace tovrin
