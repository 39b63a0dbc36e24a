// RenderFrame: composes one frame of a running transition for the current
// style and progress.
//
// Every frame starts again from the previous picture: the frame bitmap gets a
// copy of OldBitmap, OnBeforeNewFrame may draw over it, the style draws
// (stretch copies, a clip region, pixels, or an effect procedure), the changed
// area is reported, and OnAfterNewFrame may draw over the result.
//
//   prologue          style step                       epilogue
//   Old -> Frame  ->  OnBefore  ->  T/U | region | px  ->  P=100: whole New
//                                                        P=0:   nothing
//                                                        else:  by family
//                                   -> report T -> OnAfter -> repaint
//
// Nothing is kept between frames; the random styles draw fresh numbers from
// the process-wide generator each frame.
#pragma once

#include <cstdint>
#include <functional>

#include "transition/engine/bitmap.h"
#include "transition/engine/catalogue.h"

namespace tovrin {

// The three bitmaps of a running transition, all W by H. The control owns
// them; RenderFrame writes only `frame`.
struct TransitionBitmaps {
  Bitmap* frame = nullptr;
  const Bitmap* newBitmap = nullptr;
  const Bitmap* oldBitmap = nullptr;
};

// (Picture, Screen): Picture is NewBitmap, Screen is FrameBitmap. The control
// binds its own Sender when it installs the handler.
using TCustomDrawEvent = std::function<void(const Bitmap& picture, Bitmap& screen)>;

struct RenderEvents {
  TCustomDrawEvent onBeforeNewFrame;
  TCustomDrawEvent onCustomDraw;  // style 0 only
  TCustomDrawEvent onAfterNewFrame;
  // A rectangle of the frame bitmap whose pixels changed.
  std::function<void(const Rect&)> invalidateFrameArea;
  // Called at the end of a computed frame (styles 0..127) so the control can
  // repaint its invalid area at once; the control skips it while it paints.
  std::function<void()> repaintNow;
};

// The control's state that a frame reads; `progress` may be set to 100 by
// style 0 without a custom-draw handler.
struct FrameParams {
  TShowStyle style = 0;
  uint16_t step = 4;     // 1..100
  uint8_t progress = 0;  // 0..100
};

// REQUIRES: the three bitmaps exist and have the same size. A style that is
// not available (or out of range) draws nothing of the new picture until the
// frame at P = 100. Errors of handlers and effect procedures propagate; the
// bitmap locks taken on the effect path are released on the way out.
void RenderFrame(TransitionBitmaps& bitmaps, FrameParams& params, const RenderEvents& events);

}  // namespace tovrin
