#include "transition/control/pivrascreen.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/qt/main_thread_calls.h"
#include "transition/control/pan_zoom_show.h"
#include "transition/engine/motion_pace.h"
#include "transition/engine/raster.h"
#include "transition/engine/render_frame.h"

namespace tovrin {
namespace {

// The millisecond tick count; differences are taken unsigned, wrapping.
uint32_t TickCount() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

QRect ToQRect(const Rect& r) {
  return QRect(r.left, r.top, r.Width(), r.Height());
}

// Draws `src` unscaled with its top-left corner at (x, y), only inside `clip`.
void DrawClipped(Bitmap& dst, int32_t x, int32_t y, const Bitmap& src, const Rect& clip) {
  const Rect placed{x, y, x + src.Width(), y + src.Height()};
  const Rect visible = placed.Intersect(clip).Intersect(dst.Bounds());
  if (visible.IsEmpty()) return;
  const size_t bytes = static_cast<size_t>(visible.Width()) * 3;
  for (int32_t row = visible.top; row < visible.bottom; ++row) {
    std::memcpy(dst.Row(row) + 3 * visible.left, src.Row(row - y) + 3 * (visible.left - x), bytes);
  }
}

// Stretches the whole of `src` onto `t`, only inside `clip`, sampling as the
// engine's stretch copy does: target column t.left + i shows source column
// floor(i * width(src) / width(t)), likewise for rows.
void StretchClipped(Bitmap& dst, const Rect& t, const Bitmap& src, const Rect& clip) {
  const Rect visible = t.Intersect(clip).Intersect(dst.Bounds());
  if (visible.IsEmpty() || src.IsEmpty()) return;
  const int64_t tw = t.Width(), th = t.Height();
  std::vector<int32_t> column(static_cast<size_t>(visible.Width()));
  for (int32_t i = 0; i < visible.Width(); ++i) {
    column[i] = static_cast<int32_t>((visible.left + i - t.left) * int64_t{src.Width()} / tw);
  }
  for (int32_t y = visible.top; y < visible.bottom; ++y) {
    const uint8_t* from = src.Row(static_cast<int32_t>((y - t.top) * int64_t{src.Height()} / th));
    uint8_t* to = dst.Row(y) + 3 * visible.left;
    for (int32_t i = 0; i < visible.Width(); ++i) std::memcpy(to + 3 * i, from + 3 * column[i], 3);
  }
}

}  // namespace

// Paces the frames of one transition. Runs on its own thread; each step
// runs on the main thread and the worker blocks until it is done.
class TAnimateThread final : public platform::WorkerThread {
 public:
  // `frameUs`: with smooth motion, the display's refresh period; 0 steps
  // one frame per Delay.
  TAnimateThread(TCustomPivrascreen& screen, int64_t frameUs)
      : screen_(screen), frameUs_(frameUs), step_(screen.Step()) {
    OnTerminate = [this] { screen_.FinishTransition(this); };
    StartWorker(screen.ThreadPriority());
  }

 protected:
  void Execute() override {
    try {
      screen_.TakeSnapshot();
    } catch (...) {
      // No memory for it: the first frame finds none and ends the transition.
    }
    try {
      Step([this] {
        if (!screen_.startFramePending_) return;
        screen_.startFramePending_ = false;
        screen_.DrawFrame();
      });
    } catch (...) {
      // As any failed step: the frames go on.
    }
    if (frameUs_ > 0) return Glide();
    while (Running()) {
      try {
        const uint32_t t0 = TickCount();
        Step([this] { screen_.StepFrame(); });
        const uint32_t elapsed = TickCount() - t0;
        if (screen_.TransitionDone()) {
          Terminate();
        } else {
          const uint16_t delay = screen_.delay_.load();
          if (elapsed < delay) SleepMs(delay - elapsed);
        }
      } catch (...) {
        // A failed step is skipped; the progress has moved on regardless.
      }
    }
  }

 private:
  bool Running() const {
    return !Terminated() && !screen_.manual_.load() && !screen_.stopping_.load();
  }

  void Step(const std::function<void()>& step) {
    Synchronize([this, &step] {
      screen_.workerStepping_ = true;
      struct Done {
        bool& flag;
        ~Done() { flag = false; }
      } done{screen_.workerStepping_};
      step();
    });
  }

  // Smooth motion: a frame whenever the progress the clock gives has moved
  // and the display can show one, never two of the same progress.
  void Glide() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    Clock::time_point lastFrame = start - std::chrono::microseconds(frameUs_);
    int shown = screen_.progress_.load();
    while (Running()) {
      try {
        const bool reverse = screen_.reverse_.load();
        const int delay = screen_.delay_.load();
        const Clock::time_point now = Clock::now();
        const int64_t elapsed =
            std::chrono::duration_cast<std::chrono::microseconds>(now - start).count();
        const int progress = SmoothProgress(elapsed, step_, delay, reverse);
        if (progress != shown) {
          lastFrame = now;
          Step([this, progress] { screen_.SetProgress(progress); });
          shown = screen_.progress_.load();
        }
        if (screen_.TransitionDone()) {
          Terminate();
          break;
        }
        const int64_t due = NextProgressDueUs(shown, step_, delay, reverse);
        const Clock::time_point wake =
            std::max(start + std::chrono::microseconds(std::max<int64_t>(due, 0)),
                     lastFrame + std::chrono::microseconds(frameUs_));
        SleepUntil(wake);
      } catch (...) {
        // As above: the clock moves the progress on regardless.
      }
    }
  }

  TCustomPivrascreen& screen_;
  const int64_t frameUs_;
  const int step_;
};

Rect FitRect(const Rect& p, const Rect& b) {
  const int32_t pw = p.Width(), ph = p.Height(), bw = b.Width(), bh = b.Height();
  if (pw <= 0 || ph <= 0) return {b.left, b.top, b.left, b.top};
  int32_t w, h;
  if (static_cast<double>(bh) / ph > static_cast<double>(bw) / pw) {
    w = bw;
    h = MulDiv(ph, bw, pw);
  } else {
    h = bh;
    w = MulDiv(pw, bh, ph);
  }
  return Rect{0, 0, w, h}.Offset(b.left + (bw - w) / 2, b.top + (bh - h) / 2);
}

void TileGraphic(const Rect& r, int gw, int gh, const std::function<void(int, int)>& draw) {
  if (gw <= 0 || gh <= 0) return;
  const int rows = r.Height() / gh, columns = r.Width() / gw;
  for (int i = 0; i <= rows; ++i) {
    for (int j = 0; j <= columns; ++j) draw(r.left + gw * j, r.top + gh * i);
  }
}

TCustomPivrascreen::TCustomPivrascreen(QWidget* parent) : QWidget(parent) {
  color_ = palette().color(QPalette::Base);
  transparentColor_ = color_;
  // The control paints every pixel of its area itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  resize(100, 100);
  picture_.OnChange = [this] { PictureChanged(); };
  bgPicture_.OnChange = [this] { BgPictureChanged(); };
}

TCustomPivrascreen::~TCustomPivrascreen() {
  destroying_ = true;
  if (panZoom_) panZoom_->timer.stop();
  if (thread_) EndWorker();
}

void TCustomPivrascreen::EndWorker() {
  // Owned here while waiting, so that the end handler (which runs inside
  // the wait) finds the worker awaited rather than current.
  std::unique_ptr<TAnimateThread> t = std::move(thread_);
  awaited_ = t.get();
  t->Terminate();
  t->WaitFor();
  awaited_ = nullptr;
}

// ---- properties --------------------------------------------------------------

void TCustomPivrascreen::SetBgMode(TBackgroundMode mode) {
  if (mode == bgMode_) return;
  bgMode_ = mode;
  if (bgPicture_.HasGraphic() && !painting_) update();
}

void TCustomPivrascreen::SetStep(int step) {
  step_ = static_cast<uint16_t>(std::clamp(step, 1, 100));
}

void TCustomPivrascreen::SetStretch(bool on) {
  if (on == stretch_) return;
  stretch_ = on;
  InvalidateIfShowing();
}

void TCustomPivrascreen::SetStretchFine(bool on) {
  if (on == stretchFine_) return;
  stretchFine_ = on;
  InvalidateIfShowing();
}

void TCustomPivrascreen::SetCenter(bool on) {
  if (on == center_) return;
  center_ = on;
  if (picture_.HasGraphic()) {
    UpdateDisplayRect();
    InvalidateIfShowing();
  }
}

void TCustomPivrascreen::SetAutoSize(bool on) {
  if (on == autoSize_) return;
  autoSize_ = on;
  if (on) FitControlToPicture();
}

void TCustomPivrascreen::SetAlign(TAlign align) {
  if (align == align_) return;
  align_ = align;
  if (QWidget* p = parentWidget()) {
    if (align_ == alClient) {
      p->installEventFilter(this);
      setGeometry(p->rect());
    } else {
      p->removeEventFilter(this);
    }
  }
}

void TCustomPivrascreen::SetColor(const QColor& color) {
  color_ = color;
  bgBitmap_ = Bitmap();  // a transparent background picture is flattened onto it
  if (!painting_) update();
}

void TCustomPivrascreen::SetTransparent(bool on) {
  transparent_ = on;
  // Left-out pixels must show the parent, which Qt then paints beneath.
  setAttribute(Qt::WA_OpaquePaintEvent, !on);
  setAttribute(Qt::WA_NoSystemBackground, !on);
  if (!painting_) update();
}

void TCustomPivrascreen::SetTransparentColor(const QColor& color) {
  transparentColor_ = color;
  if (transparent_ && !painting_) update();
}

void TCustomPivrascreen::SetManual(bool on) {
  if (on == manual_.load()) return;
  if (!on && thread_ && workerStepping_) {
    // Off again within the worker's own step (from an event handler): the
    // worker has not seen the switch and simply goes on.
    manual_.store(false);
    return;
  }
  if (!on && thread_) {
    // A worker that is still winding down from the last switch to manual
    // ends first, so that its end handler finds the transition in manual
    // state and leaves it active instead of finishing it under the new one.
    EndWorker();
  }
  manual_.store(on);
  if (!running_) {
    progress_.store(reverse_.load() ? 100 : 0);
  } else if (!on) {
    Animate();
  } else if (thread_ && !workerStepping_) {
    thread_->Terminate();  // cut its sleep short; it ends after this step
  }
}

void TCustomPivrascreen::InvalidateIfShowing() {
  if (!frameBitmap_.IsEmpty() && !painting_) update();
}

// ---- transition --------------------------------------------------------------

void TCustomPivrascreen::StartTransition() {
  if (running_ || !picture_.HasGraphic()) return;
  // The motion stops on the frame on screen, which the snapshot then takes.
  StopPanZoom();
  running_ = true;
  try {
    PrepareTransition();
    if (!manual_.load()) Animate();
  } catch (...) {
    ReleaseTransitionBitmaps();
    running_ = false;
    throw;
  }
}

void TCustomPivrascreen::PrepareTransition() {
  const int32_t pw = picture_.Width(), ph = picture_.Height();
  const Rgb fill = ToRgb(color_);
  // The snapshot below reads the screen buffer, and the frame is about to
  // change: what was painted straight from it goes into the buffer now.
  SettleScreenBuffer();
  if (frameBitmap_.Width() != pw || frameBitmap_.Height() != ph) frameBitmap_.Resize(pw, ph, fill);
  UpdateDisplayRect();
  pictureShown_ = false;
  shownPlaced_ = placedRect_.Intersect(frameBitmap_.Bounds());
  // Taken, not shared: it is needed once, and is a whole picture's memory.
  shownCaptionFree_ = std::exchange(captionFree_, QImage());

  // The snapshot comes from the last painted image; a control that has not
  // been painted at its size yet is composed now.
  const Rect client = ClientRect();
  if (screenBuffer_.Width() != client.Width() || screenBuffer_.Height() != client.Height()) {
    Compose(client);
  }
  Rect source = client;
  if (!stretch_) {
    source = displayRect_;
  } else if (stretchFine_) {
    source = FitRect(displayRect_, client);
  }
  {
    std::lock_guard lock(snapshotMutex_);
    snapshotPending_ = true;
    snapshotSource_ = source;
    snapshotFill_ = fill;
    snapshotWidth_ = pw;
    snapshotHeight_ = ph;
  }
  if (!threaded_ || manual_.load()) TakeSnapshot();
  if (picture_.SharedBitmap()) {
    newBitmap_ = picture_.SharedBitmap();
  } else {
    auto copy = std::make_unique<Bitmap>(pw, ph);
    CopyImageInto(*copy, picture_.Graphic());
    newBitmap_ = std::move(copy);
  }
  completedEarly_.store(false);
  // The first frame (the snapshot again, at the start's progress) is the
  // worker's first step, so the start itself draws nothing.
  const int start = reverse_.load() ? 100 : 0;
  if (!threaded_ || manual_.load()) {
    SetProgress(start);
  } else if (start != progress_.load()) {
    // The progress is the start's at once; its frame is the worker's.
    if (start < progress_.load() && !painting_) InvalidateFrameArea(frameBitmap_.Bounds());
    progress_.store(static_cast<uint8_t>(start));
    startFramePending_ = true;
  }
}

void TCustomPivrascreen::TakeSnapshot() {
  std::lock_guard lock(snapshotMutex_);
  if (!snapshotPending_) return;
  snapshotPending_ = false;
  // Where the source reaches beyond the screen buffer, the snapshot shows
  // the control's colour.
  oldBitmap_ = TakeSpare(spareOld_, snapshotWidth_, snapshotHeight_);
  oldBitmap_->Fill(snapshotFill_);
  std::lock_guard canvas(screenBuffer_.CanvasLock());
  StretchCopy(*oldBitmap_, oldBitmap_->Bounds(), screenBuffer_, snapshotSource_);
}

void TCustomPivrascreen::Animate() {
  if (threaded_) {
    platform::WorkerThread::ReleaseWhenEnded(std::move(thread_));
    int64_t frameUs = 0;
    if (smoothMotion_) {
      // Where the screen does not tell its rate, 60 Hz is the common one.
      const qreal hz = screen() != nullptr ? screen()->refreshRate() : 0;
      frameUs = static_cast<int64_t>(1e6 / (hz >= 20 && hz <= 1000 ? hz : 60.0));
    }
    thread_ = std::make_unique<TAnimateThread>(*this, frameUs);
    return;
  }
  bool done = false;
  do {
    const uint32_t t0 = TickCount();
    StepFrame();
    done = TransitionDone();
    if (!done) {
      // Serve the user interface until more than Delay ms have passed.
      while (TickCount() - t0 <= delay_.load() && running_ && !manual_.load() &&
             !stopping_.load()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (TickCount() - t0 <= delay_.load()) QThread::msleep(1);
      }
    }
  } while (!done && running_ && !manual_.load() && !stopping_.load());
  if (done) FinishTransition(nullptr);
}

void TCustomPivrascreen::StepFrame() {
  const int progress = progress_.load();
  if (reverse_.load()) {
    SetProgress(progress < step_ ? 0 : progress - step_);
  } else {
    SetProgress(progress + step_);
  }
}

// The snapshot's bitmap is kept for the next transition of the same size,
// so that starting a transition at a steady picture size allocates nothing
// (fresh multi-megabyte buffers cost page faults on every start).
void TCustomPivrascreen::ReleaseTransitionBitmaps() {
  {
    std::lock_guard lock(snapshotMutex_);
    snapshotPending_ = false;
  }
  newBitmap_.reset();
  spareOld_ = std::move(oldBitmap_);
}

std::unique_ptr<Bitmap> TCustomPivrascreen::TakeSpare(std::unique_ptr<Bitmap>& spare, int32_t w,
                                                      int32_t h) {
  std::unique_ptr<Bitmap> b = std::move(spare);
  if (!b) return std::make_unique<Bitmap>(w, h);
  if (b->Width() != w || b->Height() != h) b->Resize(w, h);  // in its memory when it fits
  return b;
}

bool TCustomPivrascreen::TransitionDone() const {
  const uint8_t p = progress_.load();
  return (reverse_.load() ? p == 0 : p == 100) || completedEarly_.load();
}

void TCustomPivrascreen::SetProgress(int value) {
  value = std::clamp(value, 0, 100);
  startFramePending_ = false;
  if (!running_ || value == progress_.load()) return;
  if (value < progress_.load() && !painting_) InvalidateFrameArea(frameBitmap_.Bounds());
  progress_.store(static_cast<uint8_t>(value));
  DrawFrame();
}

void TCustomPivrascreen::DrawFrame() {
  const uint8_t value = progress_.load();
  TakeSnapshot();
  if (!oldBitmap_) {
    // No memory for the snapshot: the picture comes at once.
    progress_.store(reverse_.load() ? 0 : 100);
    completedEarly_.store(true);
    return;
  }
  RenderEvents events;
  if (OnBeforeNewFrame) {
    events.onBeforeNewFrame = [this](const Bitmap& p, Bitmap& s) { OnBeforeNewFrame(this, p, s); };
  }
  if (OnCustomDraw) {
    events.onCustomDraw = [this](const Bitmap& p, Bitmap& s) { OnCustomDraw(this, p, s); };
  }
  if (OnAfterNewFrame) {
    events.onAfterNewFrame = [this](const Bitmap& p, Bitmap& s) { OnAfterNewFrame(this, p, s); };
  }
  events.invalidateFrameArea = [this](const Rect& r) { InvalidateFrameArea(r); };
  events.repaintNow = [this] { RepaintDirty(); };
  TransitionBitmaps bitmaps{&frameBitmap_, newBitmap_.get(), oldBitmap_.get()};
  FrameParams params{style_, step_, value};
  RenderFrame(bitmaps, params, events);
  if (params.progress != value) {
    progress_.store(params.progress);
    completedEarly_.store(true);
  }
  if (OnProgress && !destroying_) OnProgress(this);
}

void TCustomPivrascreen::FinishTransition(const TAnimateThread* from) {
  // Only the current worker, or one being waited for, may end the
  // transition; a stale end handler has nothing to say.
  if (from != nullptr && from != thread_.get() && from != awaited_) return;
  if (from != nullptr && from == thread_.get()) {
    platform::WorkerThread::ReleaseWhenEnded(std::move(thread_));
  }
  const bool stopped = stopping_.load();
  if (stopAfterStep_) {  // the stop asked for inside the worker's step ends here
    stopAfterStep_ = false;
    stopping_.store(false);
  }
  if (!stopped && manual_.load()) return;  // stays active for manual control
  running_ = false;
  ReleaseTransitionBitmaps();
  // A reverse run ends on the snapshot, a stopped one part-way.
  pictureShown_ = !stopped && !reverse_.load() && !shownPlaced_.IsEmpty();
  if (!pictureShown_) shownCaptionFree_ = QImage();
  if (OnComplete && !destroying_ && !stopped) OnComplete(this);
}

void TCustomPivrascreen::StopTransition() {
  StopPanZoom();
  if (!running_ || stopping_.load()) return;
  if (workerStepping_ && thread_) {
    // Called from an event handler inside the worker's own step: the worker
    // waits for this very call, so it cannot be awaited here. It is asked
    // to end, and its end handler (moments later) ends the transition as a
    // stop, without OnComplete. The frames drawn so far stay.
    stopping_.store(true);
    stopAfterStep_ = true;
    thread_->Terminate();
    return;
  }
  stopping_.store(true);
  struct ClearStopping {
    std::atomic<bool>& flag;
    ~ClearStopping() { flag.store(false); }
  } clear{stopping_};
  if (thread_) {
    EndWorker();
  } else {
    FinishTransition(nullptr);
  }
}

void TCustomPivrascreen::ClearScreen() {
  StopPanZoom();
  if (running_ || frameBitmap_.IsEmpty()) return;
  std::mutex& lock = frameBitmap_.CanvasLock();
  if (!lock.try_lock()) return;
  lock.unlock();
  SettleScreenBuffer();
  frameBitmap_ = Bitmap();
  pictureShown_ = false;
  shownCaptionFree_ = QImage();
  update();
}

// ---- painting ----------------------------------------------------------------

void TCustomPivrascreen::UpdateDisplayRect() {
  if (frameBitmap_.IsEmpty()) return;
  SettleScreenBuffer();  // its areas lie where the frame was
  displayRect_ = frameBitmap_.Bounds();
  if (center_) {
    displayRect_ = displayRect_.Offset((width() - frameBitmap_.Width()) / 2,
                                       (height() - frameBitmap_.Height()) / 2);
  }
}

void TCustomPivrascreen::InvalidateFrameArea(Rect r) {
  if (stretch_) {
    const Rect t = stretchFine_ ? FitRect(displayRect_, ClientRect()) : ClientRect();
    const int32_t dw = displayRect_.Width(), dh = displayRect_.Height();
    r = {t.left + MulDiv(r.left, t.Width(), dw), t.top + MulDiv(r.top, t.Height(), dh),
         t.left + MulDiv(r.right, t.Width(), dw), t.top + MulDiv(r.bottom, t.Height(), dh)};
  } else {
    if (center_) r = r.Offset(displayRect_.left, displayRect_.top);
    r = {std::max(r.left, displayRect_.left), std::max(r.top, displayRect_.top),
         std::min(r.right, displayRect_.right), std::min(r.bottom, displayRect_.bottom)};
  }
  if (destroying_ || r.IsEmpty()) return;
  const QRect q = ToQRect(r);
  dirty_ += q;
  update(q);
}

void TCustomPivrascreen::RepaintDirty() {
  if (painting_ || destroying_ || dirty_.isEmpty()) return;
  const QRegion region = dirty_;
  dirty_ = QRegion();
  if (isVisible()) repaint(region);
}

void TCustomPivrascreen::ComposeScreenBuffer() {
  Compose(ClientRect());
  if (OnScreenBufferChanged) OnScreenBufferChanged(this, rect());
}

void TCustomPivrascreen::Compose(const Rect& requested) {
  const Rect client = ClientRect();
  Rect area = requested;
  if (screenBuffer_.Width() != client.Width() || screenBuffer_.Height() != client.Height()) {
    screenBuffer_ = Bitmap(client.Width(), client.Height());
    unsettled_ = QRegion();
    area = client;
  }
  area = area.Intersect(client);
  if (area.IsEmpty()) return;
  unsettled_ -= ToQRect(area);

  // Only `area` is written; every copy below is cut to it.
  std::lock_guard lock(screenBuffer_.CanvasLock());
  // Where the frame covers the whole area nothing beneath it shows, and the
  // fill would be one more pass over the area at every pan-and-zoom frame.
  const Rect frameRect{displayRect_.left, displayRect_.top,
                       displayRect_.left + frameBitmap_.Width(),
                       displayRect_.top + frameBitmap_.Height()};
  if (!frameBitmap_.IsEmpty() && !stretch_ && frameRect.Intersect(area) == area) {
    DrawClipped(screenBuffer_, displayRect_.left, displayRect_.top, frameBitmap_, area);
    return;
  }
  screenBuffer_.FillRect(area, ToRgb(color_));
  if (bgPicture_.HasGraphic() && bgMode_ != bmNone) {
    if (bgBitmap_.IsEmpty()) bgBitmap_ = FlattenImage(bgPicture_.Graphic(), ToRgb(color_));
    const Bitmap& g = bgBitmap_;
    switch (bgMode_) {
      case bmTiled:
        TileGraphic(client, g.Width(), g.Height(),
                    [&](int x, int y) { DrawClipped(screenBuffer_, x, y, g, area); });
        break;
      case bmStretched:
        StretchClipped(screenBuffer_, client, g, area);
        break;
      case bmCentered:
        DrawClipped(screenBuffer_, (client.Width() - g.Width()) / 2,
                    (client.Height() - g.Height()) / 2, g, area);
        break;
      case bmNone:
        break;
    }
  }
  if (frameBitmap_.IsEmpty()) return;
  if (!stretch_) {
    DrawClipped(screenBuffer_, displayRect_.left, displayRect_.top, frameBitmap_, area);
  } else {
    StretchClipped(screenBuffer_, stretchFine_ ? FitRect(displayRect_, client) : client,
                   frameBitmap_, area);
  }
}

bool TCustomPivrascreen::CanPaintStraight(const Rect& area) {
  const Rect frameRect{displayRect_.left, displayRect_.top,
                       displayRect_.left + frameBitmap_.Width(),
                       displayRect_.top + frameBitmap_.Height()};
  if (frameBitmap_.IsEmpty() || stretch_ || transparent_ || OnScreenBufferChanged ||
      frameRect.Intersect(area) != area || screenBuffer_.Width() != width() ||
      screenBuffer_.Height() != height()) {
    return false;
  }
  // A paint before the worker's snapshot composes, as it always did, so
  // that the snapshot sees what it would have seen.
  std::lock_guard lock(snapshotMutex_);
  return !snapshotPending_;
}

void TCustomPivrascreen::SettleScreenBuffer() const {
  if (unsettled_.isEmpty()) return;
  std::lock_guard lock(screenBuffer_.CanvasLock());
  for (const QRect& q : unsettled_) {
    DrawClipped(screenBuffer_, displayRect_.left, displayRect_.top, frameBitmap_,
                {q.left(), q.top(), q.right() + 1, q.bottom() + 1});
  }
  unsettled_ = QRegion();
}

void TCustomPivrascreen::paintEvent(QPaintEvent* event) {
  if (painting_) return;
  painting_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{painting_};
  const QRect r = event->rect().intersected(rect());
  const Rect area{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  // Where the frame covers the area, its own rows go to Qt and the screen
  // buffer catches up only when someone reads it: at 3840x2160 the copy
  // into it cost as much as a frame copy (about 1.5 ms) at every paint.
  // The frame's lock is held while Qt reads it; it is only ever drawn on
  // this thread, so the lock is free here unless a drawing's own event
  // handler painted, and such a paint composes as before.
  std::unique_lock frameLock(frameBitmap_.CanvasLock(), std::defer_lock);
  const bool straight = !area.IsEmpty() && CanPaintStraight(area) && frameLock.try_lock();
  if (straight) {
    unsettled_ += r;
  } else {
    Compose(area);
  }
  dirty_ -= event->rect();
  if (OnScreenBufferChanged) OnScreenBufferChanged(this, r);

  std::lock_guard lock(canvasLock_);
  const QRect visible = r.intersected(QRect(0, 0, screenBuffer_.Width(), screenBuffer_.Height()));
  if (visible.isEmpty()) return;
  // The rows painted: the frame's, or the screen buffer's (control
  // coordinates less `origin`).
  const Bitmap& source = straight ? frameBitmap_ : screenBuffer_;
  const QPoint origin = straight ? QPoint(displayRect_.left, displayRect_.top) : QPoint();
  const auto row = [&](int y) {
    return source.Row(y - origin.y()) + 3 * static_cast<size_t>(visible.left() - origin.x());
  };
  QPainter p(this);
  // It goes in bands of about 64 K pixels: Qt converts a band while it is
  // still in the cache (a whole 1080p area at once took half as long again),
  // and a tile of our own stays small (a whole-screen one would be 33 MB at
  // 3840x2160).
  const int bandRows = std::clamp(65536 / visible.width(), 1, visible.height());
  if (!transparent_) {
    // The buffer's rows are handed to Qt as they are, and its raster engine
    // converts them to the window's format on the way (vectorised): a loop of
    // our own over every pixel cost a pan-and-zoom show more than drawing
    // its frames did.
    for (int top = 0; top < visible.height(); top += bandRows) {
      const int y = visible.top() + top;
      const QImage band(row(y), visible.width(), std::min(bandRows, visible.height() - top),
                        static_cast<qsizetype>(source.Stride()), QImage::Format_RGB888);
      p.drawImage(QPoint(visible.left(), y), band);
    }
  } else {
    // With Transparent the pixels of TransparentColor get alpha 0 and the
    // parent (which Qt has drawn beneath) shows through.
    QImage tile(visible.width(), bandRows, QImage::Format_ARGB32_Premultiplied);
    const QRgb key = transparentColor_.rgb() | 0xFF000000u;
    for (int top = 0; top < visible.height(); top += bandRows) {
      const int rows = std::min(bandRows, visible.height() - top);
      for (int y = 0; y < rows; ++y) {
        const uint8_t* from = row(visible.top() + top + y);
        auto* to = reinterpret_cast<QRgb*>(tile.scanLine(y));
        for (int x = 0; x < visible.width(); ++x) {
          const QRgb c = qRgb(from[3 * x], from[3 * x + 1], from[3 * x + 2]);
          to[x] = c == key ? 0 : c;
        }
      }
      p.drawImage(QPoint(visible.left(), visible.top() + top), tile,
                  QRect(0, 0, visible.width(), rows));
    }
  }
  p.end();
  if (frameLock.owns_lock()) frameLock.unlock();  // its handler may draw the next frame
  if (panZoom_ && panZoom_->paintPending) PanZoomPainted();
}

void TCustomPivrascreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  StopPanZoom();
  if (picture_.HasGraphic()) {
    UpdateDisplayRect();
    InvalidateIfShowing();
  }
}

void TCustomPivrascreen::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  if (OnMouseEnter) OnMouseEnter(this);
}

void TCustomPivrascreen::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (OnMouseLeave) OnMouseLeave(this);
}

void TCustomPivrascreen::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  if (OnMouseDown) OnMouseDown(this, event);
}

void TCustomPivrascreen::mouseMoveEvent(QMouseEvent* event) {
  QWidget::mouseMoveEvent(event);
  if (OnMouseMove) OnMouseMove(this, event);
}

void TCustomPivrascreen::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  if (OnMouseUp) OnMouseUp(this, event);
  // A click is a release of the left button inside the control.
  if (OnClick && event->button() == Qt::LeftButton &&
      rect().contains(event->position().toPoint())) {
    OnClick(this);
  }
}

void TCustomPivrascreen::mouseDoubleClickEvent(QMouseEvent* event) {
  QWidget::mouseDoubleClickEvent(event);
  if (OnDblClick && event->button() == Qt::LeftButton) OnDblClick(this);
}

bool TCustomPivrascreen::eventFilter(QObject* watched, QEvent* event) {
  if (align_ == alClient && watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
  }
  return QWidget::eventFilter(watched, event);
}

// ---- picture changes ---------------------------------------------------------

void TCustomPivrascreen::PictureChanged() {
  if (destroying_) return;
  // A picture set as it is lies whole in the frame; the preparation steps
  // say otherwise once they have assigned theirs.
  placedRect_ = {0, 0, picture_.Width(), picture_.Height()};
  captionFree_ = QImage();
  if (picture_.HasGraphic() && autoSize_) FitControlToPicture();
  if (OnChange) OnChange(this);
}

void TCustomPivrascreen::BgPictureChanged() {
  bgBitmap_ = Bitmap();
  if (bgMode_ != bmNone && !painting_) update();
}

void TCustomPivrascreen::FitControlToPicture() {
  if (picture_.HasGraphic() && align_ == alNone) resize(picture_.Width(), picture_.Height());
}

}  // namespace tovrin
