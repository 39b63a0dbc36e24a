// Shrinking a picture while it is being decoded, one source row at a time:
// each output pixel is the average of the source area it covers (partly
// covered source pixels count by the part they cover), so fine detail is
// averaged, never skipped. Besides the output only two rows of sums are
// held.
#pragma once

#include <QImage>
#include <QSize>
#include <cstdint>
#include <vector>

namespace tovrin {

// The output size for a `full`-sized picture of which `need` is asked:
// `need` when it is smaller on both sides (and not empty), else `full`.
QSize ShrinkTarget(QSize full, QSize need);

class AreaShrinker {
 public:
  // A source of `width` x `height` pixels with `channels` (3 or 4) samples
  // each, shrunk to `out` (no side larger than the source's). With alpha
  // (4 channels, `alpha` true) colours are weighted by their alpha, as
  // compositing needs; `premultiplied` says the source rows already are.
  // The output is RGB888, or premultiplied RGBA8888 with alpha. Throws
  // PictureError when the output cannot be allocated.
  AreaShrinker(int width, int height, QSize out, int channels, bool alpha, bool premultiplied);

  int RowsAdded() const { return y_; }

  // The next source row, `width` pixels; rows past the height are ignored.
  void AddRow(const uint8_t* row);
  void AddRow(const uint16_t* row);

  // The shrunk picture. Rows never added (a truncated file) stay black, or
  // transparent with alpha.
  QImage Finish();

 private:
  template <typename T>
  void Add(const T* row, double maxValue);
  void Emit(int outRow, const std::vector<double>& sums);

  int width_, height_, channels_;
  bool alpha_, premultiplied_;
  QImage out_;
  int y_ = 0;
  double maxValue_ = 255;
  // Per source column: the output column it starts in and its share of it
  // (the rest goes to the next column), in units where a source pixel is
  // out.width() wide and an output pixel width_.
  std::vector<int32_t> column_;
  std::vector<uint32_t> share_;
  std::vector<double> row_;      // this source row, summed across (4 per output column)
  std::vector<double> current_;  // the output row being summed, and the next
  std::vector<double> next_;
  int currentRow_ = 0;
};

// The same averages for a source whose pixels arrive scattered over
// passes (an interlaced PNG sends every eighth pixel of every eighth row
// first, and so on), each pixel once. Every output row stays open until
// the end, so the sums of the whole output are held, as floats (the
// averages agree with AreaShrinker's to about one step in 255). At full
// size the pixels go straight into the output, the same as AreaShrinker
// gives.
class ScatterShrinker {
 public:
  // As AreaShrinker: `channels` 3 or 4, colours weighted by alpha when
  // `alpha`; the source is never premultiplied.
  ScatterShrinker(int width, int height, QSize out, int channels, bool alpha);

  // Source row `y` from column `x` on, every `step` columns; `row` holds
  // the whole source row (`width` pixels) with those pixels in place.
  void AddPixels(const uint8_t* row, int y, int x, int step);
  void AddPixels(const uint16_t* row, int y, int x, int step);

  QImage Finish();

 private:
  template <typename T>
  void Add(const T* row, int y, int x, int step, double maxValue);

  int width_, height_, channels_;
  bool alpha_, direct_;
  QImage out_;
  // Per source column and row: the output column (row) it starts in, and
  // its weights there and in the next one (fractions of the output pixel).
  std::vector<int32_t> column_, row_;
  std::vector<float> columnShare_[2], rowShare_[2];
  std::vector<float> sums_;  // per output pixel: colours weighted by alpha, alpha
};

}  // namespace tovrin
