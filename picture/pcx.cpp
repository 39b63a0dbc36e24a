// PCX: our own decoder (1 to 8 bits per pixel in up to four planes, or
// 24-bit colour in three planes; run-length encoded or not).
#include <algorithm>
#include <vector>

#include "picture/decoder_util.h"

namespace tovrin {
using namespace decoding;

QImage DecodePcx(const QByteArray& data) {
  const uint8_t* d = Bytes(data);
  const size_t size = static_cast<size_t>(data.size());
  if (size < 128 || d[0] != 0x0A || d[2] > 1) throw PictureError("not a PCX picture");
  const bool rle = d[2] == 1;
  const int bpp = d[3];
  const int xmin = Le16(d + 4), ymin = Le16(d + 6), xmax = Le16(d + 8), ymax = Le16(d + 10);
  const int planes = d[65];
  const int bytesPerLine = Le16(d + 66);
  const bool trueColour = bpp == 8 && (planes == 3 || planes == 4);
  const bool indexed =
      (bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8) && planes >= 1 && bpp * planes <= 8;
  if (xmax < xmin || ymax < ymin || !(trueColour || indexed)) {
    throw PictureError("unsupported PCX picture");
  }
  const int w = xmax - xmin + 1, h = ymax - ymin + 1;
  CheckPictureSize(w, h);
  if (int64_t{bytesPerLine} * 8 < int64_t{w} * bpp) throw PictureError("damaged PCX picture");

  // A 256-colour picture keeps its palette after the pixel data.
  size_t end = size;
  const uint8_t* vgaPalette = nullptr;
  if (bpp == 8 && planes == 1 && size >= 128 + 769 && d[size - 769] == 0x0C) {
    vgaPalette = d + size - 768;
    end = size - 769;
  }
  QRgb palette[256];
  for (int i = 0; i < 256; ++i) {
    if (vgaPalette) {
      palette[i] = qRgb(vgaPalette[3 * i], vgaPalette[3 * i + 1], vgaPalette[3 * i + 2]);
    } else if (i < 16) {
      palette[i] = qRgb(d[16 + 3 * i], d[17 + 3 * i], d[18 + 3 * i]);
    } else {
      palette[i] = qRgb(i, i, i);
    }
  }
  if (bpp == 1 && planes == 1 && palette[0] == palette[1]) {
    palette[0] = qRgb(0, 0, 0);  // a two-colour picture with no palette of its own
    palette[1] = qRgb(255, 255, 255);
  }

  QImage image = NewImage(w, h, QImage::Format_RGB888);
  const size_t lineBytes = static_cast<size_t>(bytesPerLine) * planes;
  std::vector<uint8_t> line(lineBytes);
  size_t pos = 128;
  int runLeft = 0;
  uint8_t runValue = 0;
  // A line may be declared far longer than the picture needs (up to 256 KiB
  // for one pixel). Once the data is used up every further line is black, so
  // the work stays bounded by the file's size and the pixel count, not by
  // lines times their declared length (found by fuzzing, which kept the
  // decoder busy for minutes: 196 bytes, 50433 lines of 192 KiB).
  bool dataLeft = true, zeroed = false;
  for (int y = 0; y < h; ++y) {
    if (!dataLeft && !zeroed) {
      std::fill(line.begin(), line.end(), uint8_t{0});
      zeroed = true;
    }
    // Runs may cross line ends; a truncated file decodes as black.
    for (size_t i = 0; dataLeft && i < lineBytes; ++i) {
      if (!rle) {
        line[i] = pos < end ? d[pos++] : 0;
        continue;
      }
      while (runLeft == 0 && pos < end) {
        const uint8_t c = d[pos++];
        if ((c & 0xC0) == 0xC0) {
          runLeft = c & 0x3F;
          runValue = pos < end ? d[pos++] : 0;
        } else {
          runLeft = 1;
          runValue = c;
        }
      }
      if (runLeft == 0) {
        line[i] = 0;
      } else {
        line[i] = runValue;
        --runLeft;
      }
    }
    dataLeft = dataLeft && (pos < end || runLeft > 0);
    uint8_t* row = image.scanLine(y);
    for (int x = 0; x < w; ++x) {
      QRgb c;
      if (trueColour) {
        c = qRgb(line[x], line[bytesPerLine + x], line[2 * static_cast<size_t>(bytesPerLine) + x]);
      } else {
        int index = 0;
        const int bit = x * bpp;
        for (int k = 0; k < planes; ++k) {
          const uint8_t byte = line[static_cast<size_t>(k) * bytesPerLine + bit / 8];
          const int v = (byte >> (8 - bpp - bit % 8)) & ((1 << bpp) - 1);
          index |= v << (k * bpp);
        }
        c = palette[index];
      }
      row[3 * x] = static_cast<uint8_t>(qRed(c));
      row[3 * x + 1] = static_cast<uint8_t>(qGreen(c));
      row[3 * x + 2] = static_cast<uint8_t>(qBlue(c));
    }
  }
  return image;
}

}  // namespace tovrin
