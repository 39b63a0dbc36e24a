// Styles 136..141 and 145..148: the new picture shows through rows of equal
// strips.
//
//   136, 137  blinds: period B = W div S (H div S), strips widen 0 -> B
//   138..141  uneven blinds: period X (Y), growing with P, so the strips
//             both widen and spread apart, many narrow ones first
//   145..148  bands of period B growing about their centre lines, plus the
//             stripes of the uneven blind
//
// Degenerate rows. S is 0 when the longer side times Step is below 45 (tiny
// pictures, small Steps): a row whose period divides by S adds nothing, and
// in 145..148 the stripe row still draws. A period or step of 0 (B = 0 when
// the divided side is shorter than S, X or Y = 0 at small P) comes with a
// strip of width 0, and StripeRegion stops after that one rectangle, so the
// row adds nothing. Such frames show the previous picture where no row drew.
#include "transition/engine/effects/effect_primitives.h"
#include "transition/engine/effects/effects.h"

namespace tovrin::effects {
namespace {

// v·P div 100 and v·P div 200, the product formed without overflow.
int32_t Share(int32_t v, int32_t progress, int32_t divisor) {
  return static_cast<int32_t>(int64_t{v} * progress / divisor);
}

enum class Edge { kLeft, kRight, kTop, kBottom };

// The stripes of the uneven blinds: period X (Y), each strip X·P div 100
// (Y·P div 100) wide, growing from the given edge.
void UnevenStripes(RegionBuilder& g, const FrameGeometry& f, Edge from) {
  const int32_t W = f.w, H = f.h, X = f.x, Y = f.y, P = f.p;
  switch (from) {
    case Edge::kLeft:
      StripeRegion(g, {0, 0, Share(X, P, 100), H}, X, 0, StripeTest::kLeftBelowWidth, W, H);
      break;
    case Edge::kRight:
      StripeRegion(g, {W - Share(X, P, 100), 0, W, H}, -X, 0, StripeTest::kRightNotNegative, W, H);
      break;
    case Edge::kTop:
      StripeRegion(g, {0, 0, W, Share(Y, P, 100)}, 0, Y, StripeTest::kTopBelowHeight, W, H);
      break;
    case Edge::kBottom:
      StripeRegion(g, {0, H - Share(Y, P, 100), W, H}, 0, -Y, StripeTest::kBottomNotNegative, W, H);
      break;
  }
}

void UnevenBlind(Edge from, Bitmap& frame, const Bitmap& picture, const Rect& r, uint16_t step,
                 uint8_t progress) {
  RegionBuilder g;
  UnevenStripes(g, EffectGeometry(r, step, progress), from);
  DrawClipped(frame, picture, TakeRegion(g));
}

// Blinds (136, 137): strips of period B = side div S growing from their
// leading edge.
void Blind(bool vertical, Bitmap& frame, const Bitmap& picture, const Rect& r, uint16_t step,
           uint8_t progress) {
  const FrameGeometry f = EffectGeometry(r, step, progress);
  if (f.s <= 0) return;  // no period: the previous picture only
  RegionBuilder g;
  if (vertical) {
    const int32_t B = f.w / f.s;
    StripeRegion(g, {0, 0, Share(B, f.p, 100), f.h}, B, 0, StripeTest::kLeftBelowWidth, f.w, f.h);
  } else {
    const int32_t B = f.h / f.s;
    StripeRegion(g, {0, 0, f.w, Share(B, f.p, 100)}, 0, B, StripeTest::kTopBelowHeight, f.w, f.h);
  }
  DrawClipped(frame, picture, TakeRegion(g));
}

// Bands of period B = side div S, 2d = 2·(B·P div 200) thick, centred on
// B div 2 + k·B and reaching across the picture (horizontal bands when the
// stripes come from the left or right, vertical bands when they come from
// the top or bottom), then the uneven stripes from `from`.
void Bands(Edge from, Bitmap& frame, const Bitmap& picture, const Rect& r, uint16_t step,
           uint8_t progress) {
  const FrameGeometry f = EffectGeometry(r, step, progress);
  RegionBuilder g;
  if (f.s > 0) {
    if (from == Edge::kLeft || from == Edge::kRight) {
      const int32_t B = f.h / f.s, d = Share(B, f.p, 200);
      StripeRegion(g, {0, B / 2 - d, f.w, B / 2 + d}, 0, B, StripeTest::kTopBelowHeight, f.w, f.h);
    } else {
      const int32_t B = f.w / f.s, d = Share(B, f.p, 200);
      StripeRegion(g, {B / 2 - d, 0, B / 2 + d, f.h}, B, 0, StripeTest::kLeftBelowWidth, f.w, f.h);
    }
  }
  UnevenStripes(g, f, from);
  DrawClipped(frame, picture, TakeRegion(g));
}

}  // namespace

void BlindVertically(Bitmap& frame, const Bitmap& picture, const Rect& r, uint16_t step,
                     uint8_t progress) {
  Blind(true, frame, picture, r, step, progress);
}
void BlindHorizontally(Bitmap& frame, const Bitmap& picture, const Rect& r, uint16_t step,
                       uint8_t progress) {
  Blind(false, frame, picture, r, step, progress);
}
void UnevenBlindLeft(Bitmap& frame, const Bitmap& picture, const Rect& r, uint16_t step,
                     uint8_t progress) {
  UnevenBlind(Edge::kLeft, frame, picture, r, step, progress);
}
void UnevenBlindRight(Bitmap& frame, const Bitmap& picture, const Rect& r, uint16_t step,
                      uint8_t progress) {
  UnevenBlind(Edge::kRight, frame, picture, r, step, progress);
}
void UnevenBlindTop(Bitmap& frame, const Bitmap& picture, const Rect& r, uint16_t step,
                    uint8_t progress) {
  UnevenBlind(Edge::kTop, frame, picture, r, step, progress);
}
void UnevenBlindBottom(Bitmap& frame, const Bitmap& picture, const Rect& r, uint16_t step,
                       uint8_t progress) {
  UnevenBlind(Edge::kBottom, frame, picture, r, step, progress);
}
void BandsFromLeft(Bitmap& frame, const Bitmap& picture, const Rect& r, uint16_t step,
                   uint8_t progress) {
  Bands(Edge::kLeft, frame, picture, r, step, progress);
}
void BandsFromRight(Bitmap& frame, const Bitmap& picture, const Rect& r, uint16_t step,
                    uint8_t progress) {
  Bands(Edge::kRight, frame, picture, r, step, progress);
}
void BandsFromTop(Bitmap& frame, const Bitmap& picture, const Rect& r, uint16_t step,
                  uint8_t progress) {
  Bands(Edge::kTop, frame, picture, r, step, progress);
}
void BandsFromBottom(Bitmap& frame, const Bitmap& picture, const Rect& r, uint16_t step,
                     uint8_t progress) {
  Bands(Edge::kBottom, frame, picture, r, step, progress);
}

}  // namespace tovrin::effects
