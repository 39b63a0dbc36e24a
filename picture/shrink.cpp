/*
 * Averages source pixels into a smaller picture as they arrive, in two ways. Both lay source and
 * output on one integer grid per axis, where a source pixel is as long as the output's pixel count
 * and an output pixel as long as the source's, so a source pixel touches at most two output pixels
 * per axis. AreaShrinker needs its rows from top to bottom and writes an output row once it is
 * full; ScatterShrinker takes rows in any order and converts its sums in Finish, which comes after
 * the last pixels.
 */
#include "picture/shrink.h"

#include <algorithm>

#include "picture/decode.h"

namespace tovrin {

// Each side is capped on its own: a full size of 100 x 50 with a need of 80 x 60 gives 80 x 50.
QSize ShrinkTarget(QSize full, QSize need) {
  if (need.width() <= 0 || need.height() <= 0) return full;
  if (need.width() >= full.width() && need.height() >= full.height()) return full;
  return need.boundedTo(full);
}

AreaShrinker::AreaShrinker(int width, int height, QSize out, int channels, bool alpha,
                           bool premultiplied)
    : width_(width),
      height_(height),
      channels_(channels),
      alpha_(alpha && channels == 4),
      premultiplied_(premultiplied) {
  // Never enlarging keeps a source pixel within two output columns and two output rows; share_ and
  // the current_ and next_ pair rely on it.
  const int ow = std::clamp(out.width(), 1, width), oh = std::clamp(out.height(), 1, height);
  CheckPictureSize(ow, oh);
  out_ = QImage(ow, oh, alpha_ ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGB888);
  if (out_.isNull()) throw PictureError("out of memory for the picture");
  out_.fill(0);
  column_.resize(static_cast<size_t>(width));
  share_.resize(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) {
    // Source pixel x spans [x * ow, (x + 1) * ow); output pixel i spans
    // [i * width, (i + 1) * width).
    const int64_t start = int64_t{x} * ow;
    // With width 5 and ow 3, source column 1 spans [3, 6): it starts in output column 0 with share
    // 2, and the remaining 1 goes to output column 1.
    const int32_t i = static_cast<int32_t>(start / width);
    column_[x] = i;
    share_[x] = static_cast<uint32_t>(std::min<int64_t>(int64_t{i + 1} * width - start, ow));
  }
  // Four sums per column even without alpha, since Add writes the fourth regardless.
  row_.assign(static_cast<size_t>(ow + 1) * 4, 0);
  current_.assign(row_.size(), 0);
  next_.assign(row_.size(), 0);
}

void AreaShrinker::AddRow(const uint8_t* row) {
  Add(row, 255);
}

void AreaShrinker::AddRow(const uint16_t* row) {
  Add(row, 65535);
}

template <typename T>
void AreaShrinker::Add(const T* row, double maxValue) {
  if (y_ >= height_) return;
  // Emit scales by the range of the last row added, so one picture's rows must all have the same
  // sample type.
  maxValue_ = maxValue;
  const int ow = out_.width(), oh = out_.height();
  const int c = channels_;
  const bool weigh = alpha_ && !premultiplied_;
  std::fill(row_.begin(), row_.end(), 0.0);
  double* sums = row_.data();
  for (int x = 0; x < width_; ++x, row += c) {
    double r = row[0], g = row[1], b = row[2], a = alpha_ ? row[3] : 0;
    if (weigh) {
      r *= a;
      g *= a;
      b *= a;
    }
    double* s = sums + 4 * column_[x];
    const double first = share_[x], second = ow - first;
    s[0] += r * first;
    s[1] += g * first;
    s[2] += b * first;
    s[3] += a * first;
    if (second > 0) {
      s[4] += r * second;
      s[5] += g * second;
      s[6] += b * second;
      s[7] += a * second;
    }
  }
  // Source row y spans [y * oh, (y + 1) * oh); output row j [j * height_, ...).
  const int64_t start = int64_t{y_} * oh, end = start + oh;
  // With height_ 5 and three output rows, source row 1 spans [3, 6) and the boundary is 5: weight
  // 2 goes to current_ and 1 to next_.
  const int64_t boundary = int64_t{currentRow_ + 1} * height_;
  const double first = static_cast<double>(std::min(end, boundary) - start);
  const double second = static_cast<double>(end - std::min(end, boundary));
  const size_t n = static_cast<size_t>(ow) * 4;
  for (size_t i = 0; i < n; ++i) current_[i] += row_[i] * first;
  if (second > 0)
    for (size_t i = 0; i < n; ++i) next_[i] += row_[i] * second;
  ++y_;
  // The output row is full, and what next_ gathered becomes the start of the following one. The
  // last source row ends exactly on a boundary, so the final output row is emitted here too.
  if (end >= boundary) {
    Emit(currentRow_, current_);
    std::swap(current_, next_);
    std::fill(next_.begin(), next_.end(), 0.0);
    ++currentRow_;
  }
}

void AreaShrinker::Emit(int outRow, const std::vector<double>& sums) {
  if (outRow >= out_.height()) return;
  const int ow = out_.width();
  uint8_t* d = out_.scanLine(outRow);
  // Every output pixel gathers weights adding up to width_ * height_.
  const double whole = static_cast<double>(width_) * height_ * maxValue_;
  // Colours that Add weighted by alpha carry one more factor of maxValue_, divided out here; they
  // stay premultiplied. Opaque 8-bit white sums to 255 * 255 per unit of weight and comes out as
  // 255.
  const double colour = 255.0 / (alpha_ && !premultiplied_ ? whole * maxValue_ : whole);
  const double grey = 255.0 / whole;
  auto to8 = [](double v) { return static_cast<uint8_t>(std::clamp(v + 0.5, 0.0, 255.0)); };
  const double* s = sums.data();
  for (int x = 0; x < ow; ++x, s += 4) {
    if (alpha_) {
      d[4 * x] = to8(s[0] * colour);
      d[4 * x + 1] = to8(s[1] * colour);
      d[4 * x + 2] = to8(s[2] * colour);
      d[4 * x + 3] = to8(s[3] * grey);
    } else {
      d[3 * x] = to8(s[0] * grey);
      d[3 * x + 1] = to8(s[1] * grey);
      d[3 * x + 2] = to8(s[2] * grey);
    }
  }
}

QImage AreaShrinker::Finish() {
  // A truncated source leaves the output row it was in partly summed.
  if (y_ > 0 && y_ < height_) Emit(currentRow_, current_);
  return out_;
}

namespace {

// Source pixel i spans [i * out, (i + 1) * out), output pixel j spans
// [j * source, (j + 1) * source): each source pixel's first output pixel
// and its two shares, as fractions of an output pixel.
void Shares(int source, int out, std::vector<int32_t>& start, std::vector<float> (&share)[2]) {
  start.resize(static_cast<size_t>(source));
  share[0].resize(static_cast<size_t>(source));
  share[1].resize(static_cast<size_t>(source));
  // With source 5 and out 3, pixel 1 gives 2/5 to output 0 and 1/5 to output 1. Pixel 0 gives
  // output 0 the other 3/5, so its weights add up to 1.
  for (int i = 0; i < source; ++i) {
    const int64_t from = int64_t{i} * out;
    const auto j = static_cast<int32_t>(from / source);
    const int64_t first = std::min<int64_t>(int64_t{j + 1} * source - from, out);
    start[i] = j;
    share[0][i] = static_cast<float>(static_cast<double>(first) / source);
    share[1][i] = static_cast<float>(static_cast<double>(out - first) / source);
  }
}

uint8_t To8(double v) {
  return static_cast<uint8_t>(std::clamp(v + 0.5, 0.0, 255.0));
}

}  // namespace

ScatterShrinker::ScatterShrinker(int width, int height, QSize out, int channels, bool alpha)
    : width_(width), height_(height), channels_(channels), alpha_(alpha && channels == 4) {
  const int ow = std::clamp(out.width(), 1, width), oh = std::clamp(out.height(), 1, height);
  CheckPictureSize(ow, oh);
  out_ = QImage(ow, oh, alpha_ ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGB888);
  if (out_.isNull()) throw PictureError("out of memory for the picture");
  out_.fill(0);
  direct_ = ow == width && oh == height;
  // The share tables and sums stay empty in this case, so Add and Finish must test direct_ before
  // touching them.
  if (direct_) return;
  try {
    Shares(width, ow, column_, columnShare_);
    Shares(height, oh, row_, rowShare_);
    sums_.assign(static_cast<size_t>(ow) * static_cast<size_t>(oh) * (alpha_ ? 4 : 3), 0.0f);
  } catch (const std::bad_alloc&) {
    throw PictureError("out of memory for the picture");
  }
}

void ScatterShrinker::AddPixels(const uint8_t* row, int y, int x, int step) {
  Add(row, y, x, step, 255);
}

void ScatterShrinker::AddPixels(const uint16_t* row, int y, int x, int step) {
  Add(row, y, x, step, 65535);
}

template <typename T>
void ScatterShrinker::Add(const T* row, int y, int x, int step, double maxValue) {
  // A negative x would read before the row, and a step that does not advance would never end the
  // loop; an x past the width adds nothing.
  if (y < 0 || y >= height_ || x < 0 || step <= 0) return;
  const int c = channels_;
  if (direct_) {
    // The formulas AreaShrinker's come to at full size.
    uint8_t* d = out_.scanLine(y);
    const double colour = 255.0 / (alpha_ ? maxValue * maxValue : maxValue);
    const double grey = 255.0 / maxValue;
    for (; x < width_; x += step) {
      const T* p = row + static_cast<size_t>(x) * c;
      if (alpha_) {
        const double a = p[3];
        d[4 * x] = To8(p[0] * a * colour);
        d[4 * x + 1] = To8(p[1] * a * colour);
        d[4 * x + 2] = To8(p[2] * a * colour);
        d[4 * x + 3] = To8(a * grey);
      } else {
        d[3 * x] = To8(p[0] * grey);
        d[3 * x + 1] = To8(p[1] * grey);
        d[3 * x + 2] = To8(p[2] * grey);
      }
    }
    return;
  }
  const int ow = out_.width(), n = alpha_ ? 4 : 3;
  // Sums in units of the full value: colours times alpha over maxValue
  // squared, so that every sum stays within 0..1.
  const double scale = 1.0 / maxValue;
  const int32_t j = row_[y];
  const float rowWeight[2] = {rowShare_[0][y], rowShare_[1][y]};
  for (; x < width_; x += step) {
    const T* p = row + static_cast<size_t>(x) * c;
    float v[4];
    const double a = alpha_ ? p[3] * scale : 1.0;
    v[0] = static_cast<float>(p[0] * scale * a);
    v[1] = static_cast<float>(p[1] * scale * a);
    v[2] = static_cast<float>(p[2] * scale * a);
    v[3] = static_cast<float>(a);
    const int32_t i = column_[x];
    for (int dy = 0; dy < 2; ++dy) {
      // The last source row has no second share, so this skip also keeps j + 1 from pointing below
      // the last output row. The weight test in the inner loop does the same for columns.
      if (rowWeight[dy] <= 0.0f) continue;
      float* s = sums_.data() + (static_cast<size_t>(j + dy) * ow + i) * n;
      for (int dx = 0; dx < 2; ++dx, s += n) {
        const float weight = rowWeight[dy] * columnShare_[dx][x];
        if (weight <= 0.0f) continue;
        for (int k = 0; k < n; ++k) s[k] += v[k] * weight;
      }
    }
  }
}

QImage ScatterShrinker::Finish() {
  if (direct_) return out_;
  const int ow = out_.width(), oh = out_.height(), n = alpha_ ? 4 : 3;
  const float* s = sums_.data();
  for (int y = 0; y < oh; ++y) {
    uint8_t* d = out_.scanLine(y);
    // An output pixel's weights add up to 1, so only the scale to 255 is left; source pixels that
    // never came count as zero.
    for (int x = 0; x < ow; ++x, s += n, d += n)
      for (int k = 0; k < n; ++k) d[k] = To8(s[k] * 255.0);
  }
  // The sums are released here, so a shrunk picture can be finished only once.
  sums_ = {};
  return out_;
}

}  // namespace tovrin
