// Styles 149 and 150: a rectangle X by Y, or a star whose four long points
// reach 2X and 2Y from the centre between four short ones, centred on the
// picture, growing with P and turning one full turn clockwise over the
// transition (3.6 degrees per percent). Shapes too small to enclose a pixel
// (tiny pictures, small P) give an empty polygon: the previous picture only.
#include <array>
#include <numbers>

#include "transition/engine/effects/effect_primitives.h"
#include "transition/engine/effects/effects.h"

namespace tovrin::effects {
namespace {

void DrawTurned(std::span<Point> shape, const FrameGeometry& f, Bitmap& frame,
                const Bitmap& picture) {
  RotatePoints(shape, {f.w / 2, f.h / 2}, f.p * std::numbers::pi / 50);
  DrawClipped(frame, picture, Region::Polygon(shape));
}

}  // namespace

void RotationalRectangle(Bitmap& frame, const Bitmap& picture, const Rect& r, uint16_t step,
                         uint8_t progress) {
  const FrameGeometry f = EffectGeometry(r, step, progress);
  const int32_t cx = f.w / 2, cy = f.h / 2, hx = f.x / 2, hy = f.y / 2;
  std::array<Point, 4> shape{
      {{cx - hx, cy - hy}, {cx + hx, cy - hy}, {cx + hx, cy + hy}, {cx - hx, cy + hy}}};
  DrawTurned(shape, f, frame, picture);
}

void RotationalStar(Bitmap& frame, const Bitmap& picture, const Rect& r, uint16_t step,
                    uint8_t progress) {
  const FrameGeometry f = EffectGeometry(r, step, progress);
  const int32_t cx = f.w / 2, cy = f.h / 2, hx = f.x / 2, hy = f.y / 2, X = f.x, Y = f.y;
  std::array<Point, 8> shape{{{cx - 2 * X, cy},
                              {cx - hx, cy - hy},
                              {cx, cy - 2 * Y},
                              {cx + hx, cy - hy},
                              {cx + 2 * X, cy},
                              {cx + hx, cy + hy},
                              {cx, cy + 2 * Y},
                              {cx - hx, cy + hy}}};
  DrawTurned(shape, f, frame, picture);
}

}  // namespace tovrin::effects
