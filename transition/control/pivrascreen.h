// TPivrascreen: the control the slideshow shows its pictures on, and its
// animation thread.
//
// A transition goes from what the control shows now to `Picture`:
//
//   StartTransition
//     PrepareTransition: FrameBitmap sized to the picture; OldBitmap = the
//       part of ScreenBuffer (the last painted image) where the picture will
//       appear; NewBitmap = the picture; the first frame when Progress must
//       jump to the start.
//     Animate: Threaded -> TAnimateThread paces the frames and has each
//       StepFrame run on the main thread (a blocking call); otherwise a loop
//       on the main thread that keeps the event queue served between frames.
//   StepFrame -> SetProgress -> RenderFrame -> OnProgress   (each frame)
//   FinishTransition -> OnComplete                          (at the end)
//
// Everything that draws or raises an event runs on the main thread. The
// worker only measures time, sleeps and reads Manual, Stopping, Reverse,
// Progress and Delay, which are atomics for that reason. Waiting for the
// worker on the main thread (StopTransition, the destructor) keeps running
// its pending calls, so the wait never dead-locks.
#pragma once

#include <QColor>
#include <QFont>
#include <QRegion>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "transition/control/picture.h"
#include "transition/control/picture_loading.h"
#include "transition/engine/bitmap.h"
#include "transition/engine/catalogue.h"
#include "transition/engine/geometry.h"
#include "transition/engine/pan_zoom.h"

namespace tovrin {

class TCustomPivrascreen;
class TAnimateThread;
struct TPanZoomShow;

enum TBackgroundMode : uint8_t { bmNone = 0, bmTiled = 1, bmStretched = 2, bmCentered = 3 };
enum TAlign : uint8_t { alNone = 0, alClient = 1 };

using TNotifyEvent = std::function<void(TCustomPivrascreen* sender)>;
using TMouseEvent = std::function<void(TCustomPivrascreen* sender, QMouseEvent* event)>;
// (Sender, Picture, Screen): Picture is NewBitmap, Screen is FrameBitmap.
using TScreenDrawEvent =
    std::function<void(TCustomPivrascreen* sender, const Bitmap& picture, Bitmap& screen)>;

// The largest rectangle of `p`'s aspect ratio inside `b`, centred.
Rect FitRect(const Rect& p, const Rect& b);

// Calls draw(x, y) for every copy of a gw-by-gh tile that covers `r`, from
// its top-left corner: (rows+1) by (columns+1) copies, the last ones cut.
void TileGraphic(const Rect& r, int gw, int gh, const std::function<void(int x, int y)>& draw);

class TCustomPivrascreen : public QWidget {
 public:
  explicit TCustomPivrascreen(QWidget* parent = nullptr);
  // Ends a running worker first (serving its calls); raises no events.
  ~TCustomPivrascreen() override;

  // ---- pictures
  TPicture& Picture() { return picture_; }
  const TPicture& Picture() const { return picture_; }
  void SetPicture(const QImage& image) { picture_.Assign(image); }
  TPicture& BgPicture() { return bgPicture_; }
  void SetBgPicture(const QImage& image) { bgPicture_.Assign(image); }

  // ---- properties
  TBackgroundMode BgMode() const { return bgMode_; }
  void SetBgMode(TBackgroundMode mode);
  TShowStyle Style() const { return style_; }
  void SetStyle(TShowStyle style) { style_ = style; }
  uint16_t Step() const { return step_; }
  void SetStep(int step);  // 0 -> 1, above 100 -> 100
  uint16_t Delay() const { return delay_.load(); }
  void SetDelay(uint16_t ms) { delay_.store(ms); }
  bool Reverse() const { return reverse_.load(); }
  void SetReverse(bool on) { reverse_.store(on); }
  bool Manual() const { return manual_.load(); }
  void SetManual(bool on);
  bool Threaded() const { return threaded_; }
  void SetThreaded(bool on) { threaded_ = on; }
  // Frames at the display's refresh rate instead of one per Delay, each at
  // the progress the time passed gives (see motion_pace.h): the transition
  // keeps its style, its first and last frame and its duration. Threaded
  // transitions only; the unthreaded loop always steps.
  bool SmoothMotion() const { return smoothMotion_; }
  void SetSmoothMotion(bool on) { smoothMotion_ = on; }
  int ThreadPriority() const { return threadPriority_; }
  void SetThreadPriority(int priority) { threadPriority_ = std::clamp(priority, 0, 6); }
  bool Stretch() const { return stretch_; }
  void SetStretch(bool on);
  bool StretchFine() const { return stretchFine_; }
  void SetStretchFine(bool on);
  bool Center() const { return center_; }
  void SetCenter(bool on);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool on);
  TAlign Align() const { return align_; }
  void SetAlign(TAlign align);
  QColor Color() const { return color_; }
  void SetColor(const QColor& color);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool on);
  QColor TransparentColor() const { return transparentColor_; }
  void SetTransparentColor(const QColor& color);

  // ---- transition
  uint8_t Progress() const { return progress_.load(); }
  void SetProgress(int value);
  bool Running() const { return running_; }
  void StartTransition();
  // Ends the running transition, keeping the last frame, without OnComplete;
  // returns after the worker has ended. Called from an event handler during
  // one of the worker's steps it cannot wait for the worker (which waits
  // for that handler): the transition then ends when the step returns.
  void StopTransition();
  void ClearScreen();

  // ---- events
  TNotifyEvent OnChange, OnProgress, OnComplete, OnMouseEnter, OnMouseLeave;
  TScreenDrawEvent OnBeforeNewFrame, OnAfterNewFrame, OnCustomDraw;
  // Raised on the main thread once `area` (control coordinates) of
  // ScreenBuffer holds what the control is about to show there (after a
  // paint composed it, or ComposeScreenBuffer): the mirror windows copy from
  // it only then.
  std::function<void(TCustomPivrascreen* sender, const QRect& area)> OnScreenBufferChanged;
  // The platform control's own mouse events, raised after Qt's handling.
  TNotifyEvent OnClick, OnDblClick;
  TMouseEvent OnMouseDown, OnMouseMove, OnMouseUp;

  // ---- picture loading and preparation
  // Loads the file into Picture and prepares it; any error ends it silently,
  // leaving Picture as far as it got.
  void LoadPicture(const QString& fileName);
  // The preparation fields and the control's size now, for preparing a
  // picture elsewhere (PreparePicture).
  PrepareParams PreparationParams() const;
  // Makes a picture prepared elsewhere the one StartTransition shows next,
  // as LoadPicture would have left it.
  void ShowPrepared(const PreparedPicture& prepared);
  // The unpadded size of the last prepared picture (none before the first).
  std::optional<QSize> PreviousPictureSize() const { return previousSize_; }
  bool PrepareOnLoad = true;
  uint8_t SizeMode = 0;  // 0 shrink to fit, 1 cut to the control, 2 scale to fit
  bool PadToClient = false;
  QString CaptionText;
  TCaptionFont CaptionFont;
  uint8_t CaptionPosition = 0;  // 0 none, 1 below, 2 above, 3 bottom, 4 top, 5 at (X, Y)
  int32_t CaptionX = 0, CaptionY = 0;
  bool RandomPlacement = false;
  uint8_t BackdropMode = 0;  // 0 none, 1 tiled, 2 stretched
  TPicture Backdrop;
  // Prepare pictures for pan and zoom (a caption-free copy where the
  // caption covers the picture); off, StartPanZoom moves the caption too.
  bool PreparePanZoom = false;

  // ---- read-only views for tests, tools and the mirror windows
  const Bitmap& FrameBitmap() const { return frameBitmap_; }
  // What the control last painted. A paint that draws straight from the
  // frame leaves its area here to be copied when someone asks (see
  // SettleScreenBuffer), so the first call after such paints may copy.
  const Bitmap& ScreenBuffer() const {
    SettleScreenBuffer();
    return screenBuffer_;
  }
  Rect DisplayRect() const { return displayRect_; }
  Rect PictureRect() const { return pictureRect_; }
  bool HasWorker() const { return thread_ != nullptr; }
  // Composes the whole client area into ScreenBuffer as a paint would,
  // without drawing on the screen.
  void ComposeScreenBuffer();

  // Maps a rectangle of the frame onto the control and invalidates it.
  void InvalidateFrameArea(Rect r);

  // ---- pan and zoom between transitions (pan_zoom_show.h)
  // Where the picture the last completed transition brought in lies in the
  // frame; empty when no picture is fully shown (none yet, a transition
  // runs or was stopped, a reverse run, ClearScreen).
  Rect PanZoomArea() const { return pictureShown_ ? shownPlaced_ : Rect(); }
  // Moves that picture by `plan` (its area must be PanZoomArea()) from now
  // on, a frame per display refresh, until the plan ends or the next
  // StartTransition, StopTransition, ClearScreen, resize. False, moving
  // nothing, when there is no such picture or the plan does not fit it.
  bool StartPanZoom(const PanZoomPlan& plan);
  void StopPanZoom();
  bool PanZoomRunning() const;
  // Draws the frame for this moment at once (each display frame does).
  void PanZoomFrame();
  // Raised when a paint has shown a pan-and-zoom frame, with the time since
  // the plan started, in microseconds (the show's frame trace).
  std::function<void(TCustomPivrascreen* sender, int64_t micros)> OnPanZoomFramePainted;

 protected:
  virtual void PictureChanged();
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class TAnimateThread;

  void PrepareTransition();
  void Animate();
  void StepFrame();
  // `from`: the worker whose end handler calls it, or null (loop, stop).
  void FinishTransition(const TAnimateThread* from);
  bool TransitionDone() const;
  void ReleaseTransitionBitmaps();
  static std::unique_ptr<Bitmap> TakeSpare(std::unique_ptr<Bitmap>& spare, int32_t w, int32_t h);
  // Asks the worker to end and waits for it, serving its calls.
  void EndWorker();
  void UpdateDisplayRect();
  void FitControlToPicture();
  void BgPictureChanged();
  void Compose(const Rect& area);
  // True when a paint of `area` may hand the frame's own rows to Qt: the
  // frame covers the area unscaled and opaque, the screen buffer has the
  // control's size, and nobody copies from the screen buffer at each paint
  // (mirrors) or is about to (a transition's snapshot still to be taken).
  bool CanPaintStraight(const Rect& area);
  // Copies the areas painted straight from the frame into ScreenBuffer. The
  // frame holds what those paints showed until it is drawn again, and a
  // frame drawn again is painted at once (a transition's step repaints; a
  // pan-and-zoom frame's paint follows, and StopPanZoom composes it): in
  // the moment between, a reader finds the new frame there, the one about
  // to be shown. Runs before anything else changes the frame or where it
  // lies (a transition's start, ClearScreen, UpdateDisplayRect) and
  // whenever ScreenBuffer is read.
  void SettleScreenBuffer() const;
  void RepaintDirty();
  void InvalidateIfShowing();
  void PanZoomPainted();
  Rect ClientRect() const { return {0, 0, width(), height()}; }

  TPicture picture_, bgPicture_;
  TBackgroundMode bgMode_ = bmTiled;
  TShowStyle style_ = 101;
  uint16_t step_ = 4;
  bool threaded_ = true;
  bool smoothMotion_ = false;
  int threadPriority_ = 3;
  bool stretch_ = false, stretchFine_ = false, center_ = false, autoSize_ = true;
  TAlign align_ = alNone;
  QColor color_;
  bool transparent_ = false;
  QColor transparentColor_;

  // Read by the worker, written by the main thread.
  std::atomic<uint8_t> progress_{0};
  std::atomic<uint16_t> delay_{30};
  std::atomic<bool> reverse_{false}, manual_{false}, stopping_{false};
  // Style 0 without a custom-draw handler completed the transition in its
  // first frame (it sets the progress to 100, so a reverse run would never
  // reach 0).
  std::atomic<bool> completedEarly_{false};

  bool running_ = false;
  bool workerStepping_ = false;     // a worker's step runs (on the main thread)
  bool stopAfterStep_ = false;      // a stop asked for inside that step
  bool startFramePending_ = false;  // the worker's first step draws the start's frame
  bool painting_ = false;
  bool destroying_ = false;
  Bitmap frameBitmap_;
  // Brought up to date lazily (SettleScreenBuffer), hence mutable; only the
  // main thread writes it, under its CanvasLock (the worker's snapshot
  // reads it under that lock).
  mutable Bitmap screenBuffer_;
  // Painted straight from the frame and not yet copied into screenBuffer_
  // (control coordinates). Main thread only.
  mutable QRegion unsettled_;
  Bitmap bgBitmap_;  // BgPicture flattened onto Color; empty until needed
  // Exist only while Running. NewBitmap is the picture's own bitmap when it
  // has one (a prepared picture), else a copy of it.
  std::shared_ptr<const Bitmap> newBitmap_;
  std::unique_ptr<Bitmap> oldBitmap_;
  std::unique_ptr<Bitmap> spareOld_;  // its memory, kept for reuse
  // The snapshot a transition starts from is a whole screen's copy (and,
  // at a new size, its allocation): the animation's worker takes it as it
  // starts, so that the main thread spends no frame's time on it. Whoever
  // needs it first takes it: the worker, or the main thread at a frame it
  // draws itself (manual control, no worker).
  void TakeSnapshot();
  // Draws the frame of the current progress (taking the snapshot first
  // when it is still to be taken).
  void DrawFrame();
  std::mutex snapshotMutex_;
  bool snapshotPending_ = false;  // under snapshotMutex_, with what it needs:
  Rect snapshotSource_;
  Rgb snapshotFill_{};
  int32_t snapshotWidth_ = 0, snapshotHeight_ = 0;
  Rect displayRect_;
  std::unique_ptr<TAnimateThread> thread_;
  const TAnimateThread* awaited_ = nullptr;  // a worker being waited for
  QRegion dirty_;                            // reported since the last paint
  std::mutex canvasLock_;

  std::optional<QSize> previousSize_;
  Rect pictureRect_;
  // Where the fitted picture lies in Picture, and its caption-free copy
  // when the caption covers part of it (see PreparedPicture).
  Rect placedRect_;
  QImage captionFree_;
  // The same for the picture of the last transition started, fully shown
  // once it has completed.
  Rect shownPlaced_;
  QImage shownCaptionFree_;
  bool pictureShown_ = false;
  std::unique_ptr<TPanZoomShow> panZoom_;
};

// Publishes everything; adds nothing.
class TPivrascreen : public TCustomPivrascreen {
 public:
  using TCustomPivrascreen::TCustomPivrascreen;
};

// Loads `fileName` into `picture` by its extension and flattens it onto the
// screen's Color (except JPEG, GIF and BMP, which are plain bitmaps already).
// A ".JPG"/".JPEG" file that does not exist loads nothing and raises
// nothing. Throws PictureError for a file that cannot be decoded.
// `neededSize` (optional) allows a reduced-size JPEG decode, see
// DecodeOptions.
void LoadPictureFile(const TCustomPivrascreen* screen, TPicture& picture, const QString& fileName,
                     const std::function<QSize(QSize)>& neededSize = {});

}  // namespace tovrin
