// Shrinking a picture by an integer factor while it is being decoded, one
// source row at a time: each output pixel is the average of the factor x
// factor source pixels it covers (the last row and column also take the
// leftover pixels), so fine detail is averaged, never skipped. Only one
// output row of sums is held besides the output itself.
#pragma once

#include <QImage>
#include <QSize>
#include <cstdint>
#include <vector>

namespace tovrin {

// The largest integer factor that keeps both sides of a `full`-sized
// picture at least as large as `need` (1 when `need` is not smaller).
int ShrinkFactor(QSize full, QSize need);

class BoxShrinker {
 public:
  // A source of width x height pixels with `channels` (3 or 4) samples each.
  // With alpha (4 channels, `alpha` true) the sums are taken over colours
  // weighted by their alpha, as compositing needs; `premultiplied` says the
  // source rows already are. The output is RGB888, or premultiplied RGBA8888
  // with alpha. Throws PictureError when the output cannot be allocated.
  BoxShrinker(int width, int height, int factor, int channels, bool alpha, bool premultiplied);

  QSize OutputSize() const { return out_.size(); }
  int RowsAdded() const { return y_; }

  // The next source row, `width` pixels; rows past the height are ignored.
  void AddRow(const uint8_t* row);
  void AddRow(const uint16_t* row);

  // The shrunk picture. Rows never added (a truncated file) stay black, or
  // transparent with alpha.
  QImage Finish();

 private:
  template <typename T>
  void Add(const T* row, uint32_t maxValue);
  void Flush();

  int width_, height_, factor_, channels_;
  bool alpha_, premultiplied_;
  int y_ = 0;           // source rows added
  int rowsInBand_ = 0;  // of the output row being summed
  uint32_t maxValue_ = 255;
  std::vector<uint64_t> sums_;  // 4 per output column: colours (weighted) and alpha
  QImage out_;
};

}  // namespace tovrin
