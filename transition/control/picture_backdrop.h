// The blurred backdrop: where a fitted picture leaves bars, they show the
// picture itself, scaled to cover the screen, blurred and darkened, as a
// photo frame does.
//
//   fitted picture ──area mean──> small cover (about 240 pixels wide)
//                  ──box blur x3, rows then columns, edges clamped──>
//                  ──darkened to 60 %──> bilinear up to the screen, bars only
//
// Everything heavy happens at the small size: the blur's radius is 3 % of
// the width there as on the screen, so its cost does not grow with the
// screen, and the strong blur leaves nothing the upscaling could show as
// blocks. Only the bars are scaled up; the picture is drawn over the hole
// afterwards. Plain C++ on 24-bit RGB rows; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transition/engine/bitmap.h"
#include "transition/engine/geometry.h"

namespace tovrin {

// The control's BackdropMode for a blurred backdrop (1 and 2 are a picture
// tiled and stretched).
inline constexpr uint8_t kBackdropBlurred = 3;

// Width of the small cover the blur works on (less for a narrower screen).
inline constexpr int32_t kBlurWorkWidth = 240;
// Blur radius against the width, and the brightness kept, in 1/256.
inline constexpr double kBlurRadiusShare = 0.03;
inline constexpr uint32_t kBlurBrightness = 154;  // about 60 %

// 24-bit RGB rows somewhere in memory (a Bitmap, a QImage's scan lines).
struct RgbRows {
  const uint8_t* bits = nullptr;
  size_t stride = 0;
  int32_t width = 0, height = 0;
  const uint8_t* Row(int32_t y) const { return bits + static_cast<size_t>(y) * stride; }
};

inline RgbRows RowsOf(const Bitmap& bitmap) {
  return {bitmap.Bits(), bitmap.Stride(), bitmap.Width(), bitmap.Height()};
}

// Whether a picture of pw x ph on a cw x ch control leaves bars to fill.
inline bool LeavesBars(int32_t pw, int32_t ph, int32_t cw, int32_t ch) {
  return cw > 0 && ch > 0 && pw > 0 && ph > 0 && (pw < cw || ph < ch);
}

// A cw x ch bitmap showing `picture` scaled to cover it, blurred and
// darkened; the pixels of `hole` (where the caller draws the picture) are
// left black. An empty picture or control gives a black bitmap of the
// control's size (empty when that is).
Bitmap BlurredBackdrop(const RgbRows& picture, int32_t cw, int32_t ch, Rect hole);

}  // namespace tovrin
