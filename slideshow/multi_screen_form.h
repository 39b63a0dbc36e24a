// The mirror windows: in a full-screen run on several monitors with
// ImageSameMonitor on, every monitor after the first shows a copy of the
// show window (MirroredForm), scaled to that monitor and refreshed every
// 25 ms.
#pragma once

#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

namespace tovrin {

class TMultiScreenForm : public QWidget {
 public:
  TMultiScreenForm();

  QTimer Timer1;  // 25 ms, running from creation

  // Copies MirroredForm as it is drawn, scaled to this window.
  void Timer1Timer();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap copy_;
};

// The window the mirror windows copy; set before CreateMonitorForms.
extern QPointer<QWidget> MirroredForm;

// One mirror window per monitor after the first (platform::MonitorRects
// order, primary first), once: a second call, or no monitor, creates
// nothing.
void CreateMonitorForms();

// The mirror windows, in monitor order.
const std::vector<std::unique_ptr<TMultiScreenForm>>& MonitorForms();

// Closes and frees the mirror windows (at program end).
void ClearMonitorForms();

}  // namespace tovrin
