#include "transition/control/pan_zoom_show.h"

#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "transition/control/picture.h"
#include "transition/control/pivrascreen.h"

namespace tovrin {
namespace {

// The display's frame interval; 60 Hz where the screen does not say.
constexpr double kPanZoomLeastShift = 0.25;

int FrameIntervalMs(const QWidget& w) {
  const QScreen* screen = w.screen();
  const double hz = screen && screen->refreshRate() > 1 ? screen->refreshRate() : 60.0;
  return std::clamp(static_cast<int>(std::floor(1000.0 / hz)), 5, 40);
}

}  // namespace

Rect PlacedPictureRect(const Rect& fitted, QPoint offset, const QImage& image) {
  return fitted.Offset(offset.x(), offset.y()).Intersect({0, 0, image.width(), image.height()});
}

QImage CaptionFreePicture(const QImage& beforeCaption, QPoint offset, const QImage& captioned,
                          const Rect& placed) {
  if (placed.IsEmpty() || beforeCaption.isNull() || captioned.isNull()) return {};
  if (beforeCaption.cacheKey() == captioned.cacheKey()) return {};  // no step drew anything
  const Rect before = placed.Offset(-offset.x(), -offset.y());
  if (before.Intersect({0, 0, beforeCaption.width(), beforeCaption.height()}) != before) return {};
  QImage plain = beforeCaption.copy(before.left, before.top, before.Width(), before.Height())
                     .convertToFormat(QImage::Format_RGB888);
  const QImage shown = captioned.convertToFormat(QImage::Format_RGB888);
  const size_t bytes = 3 * static_cast<size_t>(placed.Width());
  for (int32_t y = 0; y < placed.Height(); ++y) {
    if (std::memcmp(plain.constScanLine(y), shown.constScanLine(placed.top + y) + 3 * placed.left,
                    bytes) != 0) {
      return plain;
    }
  }
  return {};
}

void StillPixels::Collect(const Bitmap& shown, const Rect& area, const QImage& plain) {
  Clear();
  for (int32_t y = 0; y < area.Height(); ++y) {
    const uint8_t* a = shown.Row(area.top + y) + 3 * static_cast<size_t>(area.left);
    const uint8_t* b = plain.constScanLine(y);
    for (int32_t x = 0; x < area.Width();) {
      if (std::memcmp(a + 3 * x, b + 3 * x, 3) == 0) {
        ++x;
        continue;
      }
      const int32_t first = x;
      while (x < area.Width() && std::memcmp(a + 3 * x, b + 3 * x, 3) != 0) ++x;
      runs_.push_back({area.left + first, area.top + y, x - first});
      bytes_.insert(bytes_.end(), a + 3 * first, a + 3 * x);
    }
  }
}

void StillPixels::PasteInto(Bitmap& frame) const {
  const uint8_t* from = bytes_.data();
  for (const Run& r : runs_) {
    const size_t n = 3 * static_cast<size_t>(r.length);
    std::memcpy(frame.Row(r.y) + 3 * static_cast<size_t>(r.x), from, n);
    from += n;
  }
}

void StillPixels::Clear() {
  runs_.clear();
  bytes_.clear();
}

bool TCustomPivrascreen::StartPanZoom(const PanZoomPlan& plan) {
  StopPanZoom();
  const Rect area = PanZoomArea();
  if (running_ || area.IsEmpty() || plan.area != area || plan.durationMs <= 0 ||
      area.Intersect(frameBitmap_.Bounds()) != area) {
    return false;
  }
  if (!panZoom_) {
    panZoom_ = std::make_unique<TPanZoomShow>();
    panZoom_->timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&panZoom_->timer, &QTimer::timeout, this, [this] { PanZoomFrame(); });
  }
  TPanZoomShow& show = *panZoom_;
  // The source is the prepared picture itself, which nothing changes (the
  // frame holds it now, as the transition left it): no copy. A picture set
  // by other means is copied from the frame.
  std::shared_ptr<const Bitmap> source = picture_.SharedBitmap();
  Rect from = area;
  if (!source || source->Width() != frameBitmap_.Width() ||
      source->Height() != frameBitmap_.Height()) {
    source = std::make_shared<const Bitmap>(frameBitmap_);
  }
  show.caption.Clear();
  if (!shownCaptionFree_.isNull() && shownCaptionFree_.width() == area.Width() &&
      shownCaptionFree_.height() == area.Height()) {
    // The caption covers part of the picture: its pixels are put aside to
    // be laid over every frame, and the motion draws from the picture's
    // area as it was beneath the caption (the area's size, not a frame).
    // RGB888 already, so this shares it rather than copying.
    const QImage plain = shownCaptionFree_.convertToFormat(QImage::Format_RGB888);
    show.caption.Collect(frameBitmap_, area, plain);
    source = std::make_shared<const Bitmap>(ImageToBitmap(plain));
    from = {0, 0, area.Width(), area.Height()};
  }
  // One plan per completion: a second one would start again from 100 %.
  shownCaptionFree_ = QImage();
  pictureShown_ = false;
  show.source = std::move(source);
  show.from = from;
  show.plan = plan;
  show.start = std::chrono::steady_clock::now();
  show.active = true;
  show.frames = 0;
  show.timer.start(FrameIntervalMs(*this));
  return true;
}

void TCustomPivrascreen::StopPanZoom() {
  if (!panZoom_ || !panZoom_->active) return;
  TPanZoomShow& show = *panZoom_;
  show.timer.stop();
  show.active = false;
  show.source.reset();
  show.caption.Clear();
  // The part not painted yet goes into ScreenBuffer now, so that a
  // transition's snapshot is the last frame drawn (its paint still comes).
  if (!destroying_) {
    for (const QRect& r : dirty_) Compose({r.left(), r.top(), r.right() + 1, r.bottom() + 1});
  }
}

bool TCustomPivrascreen::PanZoomRunning() const {
  return panZoom_ && panZoom_->active;
}

void TCustomPivrascreen::PanZoomFrame() {
  if (!PanZoomRunning() || running_ || destroying_) return;
  TPanZoomShow& show = *panZoom_;
  const int64_t elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - show.start)
                                .count();
  const double t = show.plan.ProgressAt(elapsedMs);
  // A frame only once the picture has moved by a quarter of a pixel: a slow
  // motion over a long interval costs what it moves, not the display's rate.
  const PanZoomPlan::Window window = show.plan.VisibleAt(t);
  if (show.frames > 0 && t < 1 &&
      PanZoomShift(show.drawn, window, show.plan.area.Width(), show.plan.area.Height()) <
          kPanZoomLeastShift) {
    return;
  }
  show.drawn = window;
  bool drawn;
  {
    std::lock_guard lock(frameBitmap_.CanvasLock());
    drawn = show.renderer.Render(frameBitmap_, *show.source, show.from, show.plan, t);
    if (drawn) show.caption.PasteInto(frameBitmap_);
  }
  if (!drawn) return StopPanZoom();
  ++show.frames;
  show.paintPending = true;
  InvalidateFrameArea(show.plan.area);
  if (t >= 1) StopPanZoom();  // at rest until the next transition
}

void TCustomPivrascreen::PanZoomPainted() {
  TPanZoomShow& show = *panZoom_;
  show.paintPending = false;
  if (OnPanZoomFramePainted) {
    OnPanZoomFramePainted(this, std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - show.start)
                                    .count());
  }
}

}  // namespace tovrin
