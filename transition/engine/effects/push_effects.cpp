// Styles 128..135: the new picture enters from one edge and pushes the
// previous picture out at the opposite edge, either moving it unchanged
// (push) or shrinking all of it into the space that remains (squeeze).
//
// Two copies per frame: first the previous picture, read from the frame
// bitmap as it was on entry (the move overlaps itself), then the strip it
// freed, filled from the new picture. With X (Y) = 0 the previous picture
// stays in place and the strip is empty; nothing divides, so every size works.
#include "transition/engine/effects/effect_primitives.h"
#include "transition/engine/effects/effects.h"

namespace tovrin::effects {
namespace {

struct Move {
  Rect oldSource, oldTarget;  // previous picture, copied first
  Rect newSource, newTarget;  // new picture, into the freed strip
};

enum class Push {
  kRight,
  kLeft,
  kSqueezeRight,
  kSqueezeLeft,
  kDown,
  kUp,
  kSqueezeDown,
  kSqueezeUp
};

Move MoveOf(Push kind, const FrameGeometry& g) {
  const int32_t W = g.w, H = g.h, X = g.x, Y = g.y;
  const Rect whole{0, 0, W, H};
  switch (kind) {
    case Push::kRight:
      return {{0, 0, W - X, H}, {X, 0, W, H}, {W - X, 0, W, H}, {0, 0, X, H}};
    case Push::kLeft:
      return {{X, 0, W, H}, {0, 0, W - X, H}, {0, 0, X, H}, {W - X, 0, W, H}};
    case Push::kSqueezeRight:
      return {whole, {X, 0, W, H}, {W - X, 0, W, H}, {0, 0, X, H}};
    case Push::kSqueezeLeft:
      return {whole, {0, 0, W - X, H}, {0, 0, X, H}, {W - X, 0, W, H}};
    case Push::kDown:
      return {{0, 0, W, H - Y}, {0, Y, W, H}, {0, H - Y, W, H}, {0, 0, W, Y}};
    case Push::kUp:
      return {{0, Y, W, H}, {0, 0, W, H - Y}, {0, 0, W, Y}, {0, H - Y, W, H}};
    case Push::kSqueezeDown:
      return {whole, {0, Y, W, H}, {0, H - Y, W, H}, {0, 0, W, Y}};
    case Push::kSqueezeUp:
      return {whole, {0, 0, W, H - Y}, {0, 0, W, Y}, {0, H - Y, W, H}};
  }
  return {};
}

// `previous` is the frame itself (holding the previous picture) or a bitmap
// of its own; the two parts cover the frame either way.
void Draw(Push kind, Bitmap& frame, const Bitmap& previous, const Bitmap& picture, const Rect& r,
          uint16_t step, uint8_t progress) {
  const Move m = MoveOf(kind, EffectGeometry(r, step, progress));
  CopyFrameRect(frame, previous, m.oldSource, m.oldTarget);
  CopyFrameRect(frame, picture, m.newSource, m.newTarget);
}

}  // namespace

#define TOVRIN_PUSH(Name, kind)                                                                \
  void Name(Bitmap& frame, const Bitmap& picture, const Rect& r, uint16_t step,                \
            uint8_t progress) {                                                                \
    Draw(kind, frame, frame, picture, r, step, progress);                                      \
  }                                                                                            \
  void Name##From(Bitmap& frame, const Bitmap& previous, const Bitmap& picture, const Rect& r, \
                  uint16_t step, uint8_t progress) {                                           \
    Draw(kind, frame, previous, picture, r, step, progress);                                   \
  }
TOVRIN_PUSH(PushRight, Push::kRight)
TOVRIN_PUSH(PushLeft, Push::kLeft)
TOVRIN_PUSH(PushSqueezeRight, Push::kSqueezeRight)
TOVRIN_PUSH(PushSqueezeLeft, Push::kSqueezeLeft)
TOVRIN_PUSH(PushDown, Push::kDown)
TOVRIN_PUSH(PushUp, Push::kUp)
TOVRIN_PUSH(PushSqueezeDown, Push::kSqueezeDown)
TOVRIN_PUSH(PushSqueezeUp, Push::kSqueezeUp)
#undef TOVRIN_PUSH

}  // namespace tovrin::effects
