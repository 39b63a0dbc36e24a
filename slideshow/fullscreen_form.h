// TFullscreenForm: the one window of a full-screen run, and its exit
// conditions.
//
// Life of a run:
//   FormCreate (constructor): generator reseeded, MouseMoveCount 20, filter
//     on the application, MouseTimer (3000 ms) running.
//   FormShow: running flag set (cursor hidden unless ShowCursor), bounds
//     (primary monitor plus mirror windows, or one window over the bounding
//     rectangle of all monitors), topmost, music, runner.
//   running: the application-wide filter judges every key and pointer event
//     of every window of the program; an accepted one is an exit attempt
//     (TryCloseSaver): out of the topmost band, password check, close or go
//     on.
//   FormClose (close event): running flag cleared, cursor shown, hidden,
//     music stopped, runner stopped and freed; then Closed() is emitted and
//     the program's event loop ends.
//
// While the running flag is set the window grabs keyboard and pointer, and
// without a window manager that honours the stay-on-top hint it raises
// itself (and its mirror windows) every half second; both pause while the
// password is checked. On Wayland the window and its mirrors are full
// screen on their outputs, and nothing is grabbed or raised.
#pragma once

#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "content/saver_content.h"
#include "slideshow/run_pivrascreen.h"

namespace tovrin {

class TForeignHost;

// A frameless, stay-on-top, black window that sees the pointer moving: what
// every window of a full-screen show is.
void SetUpShowWindow(QWidget& window);
class TMonitorShows;

class TFullscreenForm : public QWidget {
  Q_OBJECT

 public:
  // `runMode` and `hostWindow` are the program's run values (3 and 0 in a
  // full-screen run).
  TFullscreenForm(int32_t runMode, uint32_t hostWindow, SaverContent& content = Saver());
  ~TFullscreenForm() override;

  // Set by the program before FormShow; called when set.
  std::function<void()> StartMusic, StopMusic;

  // A run as a display mode of the xscreensaver daemon (--root): no input
  // ends the show and nothing is grabbed or raised. With DaemonHost (which
  // must outlive the form) the window is a child covering the daemon's
  // window and following its size, and the event loop ends when that window
  // goes; without it the window covers the screen.
  bool InDaemon = false;
  TForeignHost* DaemonHost = nullptr;

  // Chooses the bounds, shows the window and starts the show.
  void FormShow();

  // The exit rules: whether this input event (of any window of the program)
  // is an exit attempt. Public for the tests.
  enum class InputKind { kKeyDown, kMouseMove, kLeftOrRightButton, kOther };
  bool IsExitEvent(InputKind kind, bool escape);

  std::unique_ptr<TRunPivrascreen> Runner;
  QTimer MouseTimer;
  // The shows of the further monitors (OwnShowPerMonitor); null otherwise.
  // Declared after Runner: it goes first.
  std::unique_ptr<TMonitorShows> MonitorShows;

  // The platform's topmost band and running flag as this window sees them.
  static void SetSaverRunning(bool stop, bool manageCursor, uint32_t hostWindow, QWidget* window);
  bool NoExitEventSet() const;

 signals:
  void Closed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormClose();
  void StartShow();
  void ShowInDaemonWindow();
  void TryCloseSaver();
  void MouseTimerTimer();
  void KeepOnTop();

  SaverContent& content_;
  int32_t runMode_;
  uint32_t hostWindow_;
  bool closing_ = false;
  bool verifying_ = false;  // a password check runs (its dialog may be up)
  bool raiseByHand_ = false;
  bool onTop_ = false;
  QTimer raiseTimer_;
};

}  // namespace tovrin
