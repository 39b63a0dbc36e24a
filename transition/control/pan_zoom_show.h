// Pan and zoom on the display control: between two transitions the picture
// moves slowly (transition/engine/pan_zoom.h draws the frames).
//
//   transition completes ─> the control notes where the picture lies in the
//                           frame (PanZoomArea) and its caption-free copy
//   StartPanZoom(plan)    ─> the source is the transition's own copy of the
//                           picture (the spare new bitmap, kept for reuse
//                           anyway); where the caption covers the picture,
//                           its pixels are put aside and the caption-free
//                           pixels go into the source instead
//   every display frame   ─> Render at the time since the start (a steady
//                           clock), the caption's pixels copied back over
//                           it, only the picture's area invalidated
//   plan's end, StartTransition, StopTransition, ClearScreen, a resize,
//   the destructor        ─> the motion stops; the frame keeps its last
//                           pixels, and the part not yet painted is composed
//                           into ScreenBuffer, so the next transition's
//                           snapshot is the last frame drawn
//
// So the motion costs no extra full-frame copy: the source is memory the
// control keeps between transitions anyway, and the caption costs only its
// own pixels.
#pragma once

#include <QImage>
#include <QPoint>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "transition/engine/bitmap.h"
#include "transition/engine/geometry.h"
#include "transition/engine/pan_zoom.h"

namespace tovrin {

// Where a fitted picture of `fitted`'s size lies in `image` after the
// preparation steps moved it by `offset` in all: clipped to the image.
Rect PlacedPictureRect(const Rect& fitted, QPoint offset, const QImage& image);

// `beforeCaption` is the picture before the caption step, `captioned` the
// picture after it and any later step, which together moved the picture by
// `offset`; `placed` is where the picture lies in `captioned`. Returns the
// caption-free pixels of `placed` (an RGB888 image of its size) when the
// caption changed any of them, else a null image (nothing to keep).
QImage CaptionFreePicture(const QImage& beforeCaption, QPoint offset, const QImage& captioned,
                          const Rect& placed);

// Pixels of a frame that stay still over the moving picture (the caption's):
// runs of pixels and their values.
class StillPixels {
 public:
  // The pixels of `area` where `shown` differs from `plain` (an RGB888
  // image of the area's size holding the pixels beneath).
  void Collect(const Bitmap& shown, const Rect& area, const QImage& plain);
  void PasteInto(Bitmap& frame) const;
  bool Empty() const { return runs_.empty(); }
  size_t Count() const { return bytes_.size() / 3; }
  void Clear();

 private:
  struct Run {
    int32_t x, y, length;
  };
  std::vector<Run> runs_;
  std::vector<uint8_t> bytes_;
};

// The control's pan-and-zoom state: one per control, kept between plans so
// that the renderer's scratch rows are reused.
struct TPanZoomShow {
  QTimer timer;
  PanZoomRenderer renderer;
  PanZoomPlan plan;
  // The picture without anything drawn over it: the prepared picture
  // itself (shared, never changed) with `from` = plan.area, or, when the
  // caption covers part of it, the picture's area alone without the caption.
  std::shared_ptr<const Bitmap> source;
  Rect from;
  StillPixels caption;
  std::chrono::steady_clock::time_point start;
  bool active = false;
  bool paintPending = false;  // a frame waits for its paint
  int64_t frames = 0;         // frames drawn under the current plan
  PanZoomPlan::Window drawn;  // the part of the picture the last frame shows
};

}  // namespace tovrin
