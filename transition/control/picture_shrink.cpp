/*
 * Averages blocks of source pixels into a smaller picture while the rows arrive. ShrinkFactor
 * picks the block size; after that the caller hands rows to AddRow from top to bottom and ends
 * with Finish. Each row is added into one set of column sums, and Flush divides these into an
 * output row and clears them for the next band.
 */
#include "transition/control/picture_shrink.h"

#include <algorithm>

#include "transition/control/picture_decoders.h"

namespace tovrin {

int ShrinkFactor(QSize full, QSize need) {
  // Without this an empty `need` would divide by zero. Otherwise the tighter side decides:
  // 4000x3000 for 1000x1000 gives min(4, 3) = 3, so 1333x1000.
  if (need.width() <= 0 || need.height() <= 0) return 1;
  const int f = std::min(full.width() / need.width(), full.height() / need.height());
  return std::max(f, 1);
}

BoxShrinker::BoxShrinker(int width, int height, int factor, int channels, bool alpha,
                         bool premultiplied)
    : width_(width),
      height_(height),
      factor_(std::max(factor, 1)),
      channels_(channels),
      alpha_(alpha && channels == 4),
      premultiplied_(premultiplied) {
  const int ow = std::max(width / factor_, 1), oh = std::max(height / factor_, 1);
  CheckPictureSize(ow, oh);
  out_ = QImage(ow, oh, alpha_ ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGB888);
  if (out_.isNull()) throw PictureError("out of memory for the picture");
  out_.fill(0);
  sums_.assign(static_cast<size_t>(ow) * 4, 0);
}

void BoxShrinker::AddRow(const uint8_t* row) {
  Add(row, 255);
}

void BoxShrinker::AddRow(const uint16_t* row) {
  Add(row, 65535);
}

template <typename T>
void BoxShrinker::Add(const T* row, uint32_t maxValue) {
  if (y_ >= height_) return;
  // Flush scales the whole band by the last row's maximum, so 8-bit and 16-bit rows must not be
  // mixed within a band.
  maxValue_ = maxValue;
  const int ow = out_.width();
  const int c = channels_;
  uint64_t* s = sums_.data();
  for (int ox = 0; ox < ow; ++ox, s += 4) {
    const int x0 = ox * factor_;
    // Width 10 at factor 3 gives three columns, the last one summing pixels 6 to 9.
    const int x1 = ox + 1 == ow ? width_ : x0 + factor_;
    const T* p = row + static_cast<size_t>(x0) * c;
    uint64_t r = 0, g = 0, b = 0, a = 0;
    if (alpha_ && !premultiplied_) {
      for (int x = x0; x < x1; ++x, p += c) {
        const uint64_t w = p[3];
        r += p[0] * w;
        g += p[1] * w;
        b += p[2] * w;
        a += w;
      }
    } else {
      for (int x = x0; x < x1; ++x, p += c) {
        r += p[0];
        g += p[1];
        b += p[2];
        if (alpha_) a += p[3];
      }
    }
    s[0] += r;
    s[1] += g;
    s[2] += b;
    s[3] += a;
  }
  ++y_;
  ++rowsInBand_;
  const int band = y_ / factor_;  // output rows completed
  // The last output row also takes the rows left over below it.
  if (y_ % factor_ == 0 && band < out_.height()) Flush();
  else if (y_ == height_) Flush();
}

void BoxShrinker::Flush() {
  if (rowsInBand_ == 0) return;
  // Height 10 at factor 3: the last flush comes at y_ = 10 with four rows summed, and 9 / 3 = 3 is
  // cut to row 2.
  const int oy = std::min((y_ - 1) / factor_, out_.height() - 1);
  const int ow = out_.width();
  uint8_t* d = out_.scanLine(oy);
  const uint64_t* s = sums_.data();
  const uint64_t rows = static_cast<uint64_t>(rowsInBand_);
  const uint64_t max = maxValue_;
  for (int ox = 0; ox < ow; ++ox, s += 4) {
    const int x0 = ox * factor_;
    const int x1 = ox + 1 == ow ? width_ : x0 + factor_;
    const uint64_t n = rows * static_cast<uint64_t>(x1 - x0);
    // Averages rounded to the nearest 8-bit value (in double: a sum of
    // 16-bit colours weighted by 16-bit alpha times 255 can pass 64 bits).
    auto average = [&](uint64_t sum, uint64_t den) {
      return static_cast<uint8_t>(static_cast<double>(sum) * 255.0 / static_cast<double>(den) + 0.5);
    };
    if (alpha_) {
      // Weighted colours become premultiplied colours.
      const uint64_t den = premultiplied_ ? n * max : n * max * max;
      for (int k = 0; k < 3; ++k) d[4 * ox + k] = average(s[k], den);
      d[4 * ox + 3] = average(s[3], n * max);
    } else {
      for (int k = 0; k < 3; ++k) d[3 * ox + k] = average(s[k], n * max);
    }
  }
  std::fill(sums_.begin(), sums_.end(), 0);
  rowsInBand_ = 0;
}

QImage BoxShrinker::Finish() {
  // A band cut short is divided by the rows it got, so it keeps its brightness.
  Flush();
  return out_;
}

}  // namespace tovrin
