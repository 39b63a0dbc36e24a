// Style 142, "Rectangular shred": an (n + 1) × (n + 1) grid of rectangles
// centred on the points (i·cw, j·ch), corners and edges of the picture
// included, each growing from a point into a tile 2·(X div S) wide and
// 2·(Y div S) high.
//
// With S = 0 (the longer side times Step below 45) there is no grid spacing
// and no tile size: the frame shows the previous picture only. While the
// tiles still have no area (X or Y below S) the grid adds nothing either, so
// the loop over it is skipped.
#include "transition/engine/effects/effect_primitives.h"
#include "transition/engine/effects/effects.h"

namespace tovrin::effects {

void RectangularShred(Bitmap& frame, const Bitmap& picture, const Rect& r, uint16_t step,
                      uint8_t progress) {
  const FrameGeometry f = EffectGeometry(r, step, progress);
  const int32_t S = f.s;
  if (S <= 0) return;
  const int32_t hx = f.x / S, hy = f.y / S;
  if (hx <= 0 || hy <= 0) return;
  const int32_t n = S > 1 ? S / 2 : S;
  const int32_t cw = f.w / n, ch = f.h / n;
  RegionBuilder g;
  for (int32_t j = n; j >= 0; --j) {
    for (int32_t i = n; i >= 0; --i) {
      g.Add(Rect{i * cw - hx, j * ch - hy, i * cw + hx, j * ch + hy});
    }
  }
  DrawClipped(frame, picture, TakeRegion(g));
}

}  // namespace tovrin::effects
