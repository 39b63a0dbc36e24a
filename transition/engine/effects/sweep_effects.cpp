// Styles 143 and 144: a fan from the centre opening from twelve o'clock,
// clockwise or anticlockwise, 3.6 degrees per percent. The fan's last arc
// point stops one step short of the finish angle, so the sector covers
// (P - 1) × 3.6 degrees and the frame at P = 1 shows the previous picture.
// The radius is the half diagonal rounded up, so the fan reaches every
// corner; a 1 × 1 picture has radius 0 and the fan covers nothing.
#include <cmath>
#include <numbers>

#include "transition/engine/effects/effect_primitives.h"
#include "transition/engine/effects/effects.h"

namespace tovrin::effects {
namespace {

// The smallest r with r·r >= v.
int32_t CeilSqrt(int64_t v) {
  int64_t r = static_cast<int64_t>(std::ceil(std::sqrt(static_cast<double>(v))));
  while (r > 0 && (r - 1) * (r - 1) >= v) --r;
  while (r * r < v) ++r;
  return static_cast<int32_t>(r);
}

void Sweep(bool clockwise, Bitmap& frame, const Bitmap& picture, const Rect& r, uint16_t step,
           uint8_t progress) {
  constexpr double kPi = std::numbers::pi, kHalfPi = std::numbers::pi / 2;
  const FrameGeometry f = EffectGeometry(r, step, progress);
  const int32_t cx = f.w / 2, cy = f.h / 2;
  const int32_t radius = CeilSqrt(int64_t{cx} * cx + int64_t{cy} * cy);
  const int32_t P = f.p;
  const double finish = clockwise ? P * kPi / 50 - kHalfPi : -P * kPi / 50 - kHalfPi;
  DrawClipped(frame, picture, BuildSectorRegion({cx, cy}, radius, -kHalfPi, finish, P));
}

}  // namespace

void SweepClockwise(Bitmap& frame, const Bitmap& picture, const Rect& r, uint16_t step,
                    uint8_t progress) {
  Sweep(true, frame, picture, r, step, progress);
}
void SweepAnticlockwise(Bitmap& frame, const Bitmap& picture, const Rect& r, uint16_t step,
                        uint8_t progress) {
  Sweep(false, frame, picture, r, step, progress);
}

}  // namespace tovrin::effects
