// The mirror windows: in a full-screen run on several monitors with
// ImageSameMonitor on, every monitor after the first shows a copy of the
// show window (MirroredForm), scaled to that monitor.
//
// A mirror copies nothing on a clock. The show's display control reports
// each area it has composed for the screen (OnScreenBufferChanged); every
// mirror scales just that area of the control's screen buffer into a picture
// of its own size and repaints the matching part of itself. A picture that
// stands still therefore costs nothing, and during a transition a mirror
// repaints right after the show's own paint of the same frame.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

namespace tovrin {

class TCustomPivrascreen;

class TMultiScreenForm : public QWidget {
 public:
  TMultiScreenForm();

  // Scales `area` (in the coordinates of `source`'s mirrored form) of the
  // control's screen buffer into this window's copy and repaints that part.
  void CopyFrom(const TCustomPivrascreen& source, QRect area);
  // The copy as it stands (black before the first one): for the tests.
  const QImage& Copy() const { return copy_; }

  // Shows this part of the control's frame (control coordinates) at its own
  // size, instead of a scaled copy of the whole show.
  void SetPart(const QRect& part) { part_ = part; }
  const QRect& Part() const { return part_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QImage copy_;
  QRect part_;
};

// The window the mirror windows copy; set before CreateMonitorForms.
extern QPointer<QWidget> MirroredForm;

// One mirror window per monitor after the first (platform::MonitorRects
// order, primary first), once: a second call, or no monitor, creates
// nothing. On a platform where windows cannot place themselves (Wayland)
// each is made full screen on its output instead.
void CreateMonitorForms();

// Where windows cannot place themselves (Wayland), one picture over several
// outputs: `display` (a control of the show window, which is full screen on
// the first output) is set to `frame`, the spanning frame in the show
// window's coordinates, and every further output gets a window full screen
// on it that shows its own part of that frame, as the outputs lie in the
// layout. Parts outside the show window are never painted on screen, so
// they are composed for those windows while a transition runs.
void CreateOutputParts(TCustomPivrascreen* display, const QRect& frame);

// Makes the mirror windows follow `display`, a control of MirroredForm,
// and copies what it shows now. Null stops following.
void MirrorDisplay(TCustomPivrascreen* display);

// The mirror windows, in monitor order.
const std::vector<std::unique_ptr<TMultiScreenForm>>& MonitorForms();

// Closes and frees the mirror windows (at program end).
void ClearMonitorForms();

}  // namespace tovrin
