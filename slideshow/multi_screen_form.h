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

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QImage copy_;
};

// The window the mirror windows copy; set before CreateMonitorForms.
extern QPointer<QWidget> MirroredForm;

// One mirror window per monitor after the first (platform::MonitorRects
// order, primary first), once: a second call, or no monitor, creates
// nothing. On a platform where windows cannot place themselves (Wayland)
// each is made full screen on its output instead.
void CreateMonitorForms();

// Makes the mirror windows follow `display`, a control of MirroredForm,
// and copies what it shows now. Null stops following.
void MirrorDisplay(TCustomPivrascreen* display);

// The mirror windows, in monitor order.
const std::vector<std::unique_ptr<TMultiScreenForm>>& MonitorForms();

// Closes and frees the mirror windows (at program end).
void ClearMonitorForms();

}  // namespace tovrin
