// Copying one pixel row through a fixed column map, the inner loop of every
// horizontal stretch and squeeze: target pixel j takes the three bytes at a
// source offset of its own. The map is the same for every row of a copy, so
// it is cut once into a list of moves: a block takes the next target pixels
// whose sources lie within one shuffle window (16 or 64 bytes) with one load,
// one byte shuffle and one store, any other pixel is copied alone. A squeeze
// of the whole picture by 10 % moves about 5 pixels per 16-byte block and 19
// per 64-byte block, by 50 % about 3 and 10.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tovrin {

// The width in bytes of the byte shuffle the gathers use: 64 (AVX-512 VBMI)
// or 16 (SSSE3) where the processor offers one, else 0 (pixel by pixel).
// Chosen once from the processor; ForceGatherWindowBytes lets tests run every
// path that the processor supports and returns false (changing nothing) for
// any other. A gather keeps the width it was made with.
int GatherWindowBytes();
bool ForceGatherWindowBytes(int bytes);

// FromLine reads a row of its own (another bitmap's, or a saved copy) that
// has kSlack readable bytes after its last pixel, as every bitmap's last row
// has; the moves go left to right and a store may run past its own pixels
// onto the next ones, which are written afterwards.
//
// InPlace reads and writes the same row. When every source lies at or right
// of its target, the moves go left to right, a store may run on to the right
// only where no source still to be read lies, and loads stay inside the row;
// when every source lies at or left of its target, mirrored: right to left,
// each store ending at its block's last pixel and running on to the left.
class ColumnGather {
 public:
  static constexpr size_t kSlack = 64;

  // src: byte offsets in the source row, in any order; target pixel j goes
  // to byte 3j.
  static ColumnGather FromLine(const std::vector<int32_t>& src);

  // src: byte offsets in the row, non-decreasing; target pixel j goes to byte
  // dst0 + 3j.
  // rowBytes: the bytes of pixels in the row. Nothing when sources lie on
  // both sides of their targets.
  static std::optional<ColumnGather> InPlace(const std::vector<int32_t>& src, int32_t dst0,
                                             int32_t rowBytes);

  // Stores go to dst + store offset, loads come from src + load offset.
  void Run(uint8_t* dst, const uint8_t* src) const;

 private:
  struct Move {
    int32_t load, store;
    int32_t mask;  // offset of the block's shuffle indices in masks_; -1: one pixel
  };

  ColumnGather() : window_(GatherWindowBytes()) {}
  // Left to right. rowBytes < 0: reading a row of its own, no limits.
  void Forward(const std::vector<int32_t>& src, int32_t dst0, int32_t rowBytes);
  // Right to left, in place.
  void Backward(const std::vector<int32_t>& src, int32_t dst0);
  void Run16(uint8_t* dst, const uint8_t* src) const;
  void Run64(uint8_t* dst, const uint8_t* src) const;

  int window_;
  std::vector<Move> moves_;     // in the order they run
  std::vector<uint8_t> masks_;  // one window of shuffle indices per block
};

}  // namespace tovrin
