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

}  // namespace tovrin
