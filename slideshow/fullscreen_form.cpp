#include "slideshow/fullscreen_form.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

#include "base/random.h"
#include "password/password.h"
#include "platform/cursor_count.h"
#include "platform/qt/desktop.h"
#include "platform/qt/window_placement.h"
#include "slideshow/monitor_shows.h"
#include "slideshow/multi_screen_form.h"
#include "slideshow/preview_form.h"

namespace tovrin {

namespace {
constexpr int32_t kModeFullScreen = 3;
constexpr int32_t kMouseMoveTolerance = 20;
}  // namespace

void SetUpShowWindow(QWidget& window) {
  window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  window.setAttribute(Qt::WA_OpaquePaintEvent);
  QPalette pal = window.palette();
  pal.setColor(QPalette::Window, Qt::black);
  window.setPalette(pal);
  window.setAutoFillBackground(true);
  window.setMouseTracking(true);
}

TFullscreenForm::TFullscreenForm(int32_t runMode, uint32_t hostWindow, SaverContent& content)
    : content_(content), runMode_(runMode), hostWindow_(hostWindow) {
  setObjectName("FullscreenForm");
  SetUpShowWindow(*this);
  setFocusPolicy(Qt::StrongFocus);
  // FormCreate
  RandomizeFromClock();
  content_.MouseMoveCount = kMouseMoveTolerance;
  qApp->installEventFilter(this);
  MouseTimer.setInterval(3000);
  connect(&MouseTimer, &QTimer::timeout, this, [this] { MouseTimerTimer(); });
  MouseTimer.start();
  raiseTimer_.setInterval(500);
  connect(&raiseTimer_, &QTimer::timeout, this, [this] { KeepOnTop(); });
}

TFullscreenForm::~TFullscreenForm() {
  qApp->removeEventFilter(this);
  MonitorShows.reset();
  if (Runner) {
    Runner->Timer.stop();
    Runner->Display->StopTransition();
  }
}

void TFullscreenForm::SetSaverRunning(bool stop, bool manageCursor, uint32_t hostWindow,
                                      QWidget* window) {
  if (stop || hostWindow != 0) {
    platform::SetScreenSaverRunning(false, nullptr);
    if (manageCursor) ShowCursor(true);
  } else {
    platform::SetScreenSaverRunning(true, window);
    if (manageCursor) ShowCursor(false);
  }
}

bool TFullscreenForm::NoExitEventSet() const {
  const TSaverSetting& s = content_.SaverSetting;
  return !s.MouseMove && !s.MousePress && !s.KeyboardPress && !s.OnlyEscKeyExit;
}

void TFullscreenForm::FormShow() {
  if (InDaemon) return ShowInDaemonWindow();
  const TSaverSetting& s = content_.SaverSetting;
  const std::vector<QRect> monitors = platform::MonitorRects();
  const bool ownShows = OwnShowsOn(s, monitors.size());
  const bool spanning = monitors.size() > 1 && !ownShows && !s.ImageSameMonitor;
  // The spanning window covers the bounding rectangle of every monitor, so
  // that monitors above, below or left of the primary one are covered too.
  const QRect bounds = spanning ? platform::AllMonitorsBounds()
                                : (monitors.empty() ? QRect(0, 0, 640, 480) : monitors.front());
  if (platform::WindowsPlaceThemselves()) {
    setGeometry(bounds);
    show();
    setGeometry(bounds);
  } else {
    // The compositor places windows: full screen on the primary output.
    platform::ShowFullScreenOn(this, nullptr);
  }
  SetSaverRunning(false, !s.ShowCursor, hostWindow_, this);
  if (!spanning && !ownShows && monitors.size() > 1) {
    MirroredForm = this;
    CreateMonitorForms();
  }
  platform::SetWindowTopMost(this, true);
  onTop_ = true;
  raiseByHand_ = platform::WindowsPlaceThemselves() && !platform::WindowManagerRunning();
  raiseTimer_.start();
  activateWindow();
  setFocus();
  StartShow();
  if (ownShows && !MonitorShows) {
    MonitorShows = std::make_unique<TMonitorShows>(content_);
    MonitorShows->Open(*Runner, monitors, platform::MonitorScreens());
    // Opening placed windows over this one.
    raise();
    activateWindow();
  }
  if (MirroredForm == this) {
    MirrorDisplay(Runner->Display);
  } else if (spanning && !platform::WindowsPlaceThemselves()) {
    // One window cannot span outputs here: the spanning frame is laid over
    // the layout, this window shows the first output's part of it and a
    // window on every other output shows its own.
    CreateOutputParts(Runner->Display, bounds.translated(-monitors.front().topLeft()));
  }
}

void TFullscreenForm::StartShow() {
  if (StartMusic) StartMusic();
  if (Runner) {
    Runner->Display->StartTransition();
  } else {
    Runner = std::make_unique<TRunPivrascreen>(this, false, content_);
    Runner->Display->setGeometry(rect());
  }
  Runner->Display->repaint();
}

void TFullscreenForm::ShowInDaemonWindow() {
  // The daemon owns input, the password, the cursor and the stacking, and
  // runs one display mode per screen: no grab, no topmost band, no mirror
  // windows.
  setWindowFlag(Qt::WindowStaysOnTopHint, false);
  if (DaemonHost) {
    EmbedInHost(*DaemonHost, this, 0);
  } else {
    // Handed the root window itself: cover the screen.
    QRect bounds = platform::AllMonitorsBounds();
    if (bounds.isEmpty()) bounds = QRect(0, 0, 640, 480);
    setGeometry(bounds);
  }
  show();
  StartShow();
}

void TFullscreenForm::KeepOnTop() {
  // Grabs fail until the window is viewable, and while another client holds
  // one; keep asking while the show runs.
  platform::RetryInputGrabs();
  if (!raiseByHand_ || !onTop_ || !isVisible()) return;
  raise();
  for (const auto& mirror : MonitorForms()) mirror->raise();
  if (MonitorShows) MonitorShows->Raise();
  QGuiApplication::sync();
}

bool TFullscreenForm::IsExitEvent(InputKind kind, bool escape) {
  const TSaverSetting& s = content_.SaverSetting;
  switch (kind) {
    case InputKind::kKeyDown:
      if (s.OnlyEscKeyExit) return escape;
      if (s.ShowCursor || s.KeyboardPress) return true;
      return NoExitEventSet();
    case InputKind::kMouseMove:
      if (s.ShowCursor || s.OnlyEscKeyExit || !s.MouseMove) return false;
      if (content_.MouseMoveCount > 0) {
        --content_.MouseMoveCount;
        return false;
      }
      return true;
    case InputKind::kLeftOrRightButton:
      return !(s.ShowCursor || s.OnlyEscKeyExit || !s.MousePress);
    case InputKind::kOther:
      return false;
  }
  return false;
}

bool TFullscreenForm::eventFilter(QObject* watched, QEvent* event) {
  // Each input event reaches the filter once on its window and again on
  // every widget it passes through: judge it on the window only.
  if (closing_ || verifying_ || InDaemon || !isVisible() || !watched->isWindowType()) return false;
  switch (event->type()) {
    case QEvent::KeyPress: {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (IsExitEvent(InputKind::kKeyDown, key->key() == Qt::Key_Escape)) TryCloseSaver();
      return false;
    }
    case QEvent::MouseMove:
      if (IsExitEvent(InputKind::kMouseMove, false)) TryCloseSaver();
      return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      const auto button = static_cast<QMouseEvent*>(event)->button();
      if (button != Qt::LeftButton && button != Qt::RightButton) return false;
      if (!IsExitEvent(InputKind::kLeftOrRightButton, false)) return false;
      TryCloseSaver();
      return true;
    }
    default:
      return false;
  }
}

void TFullscreenForm::TryCloseSaver() {
  // A password module may show a dialog of its own, in this process, while
  // the check runs: it needs the keyboard and the pointer, so the grabs are
  // let go and not taken again, the show stops raising itself over it, and
  // the input meant for the dialog is no exit attempt (which would open
  // another dialog on every key).
  verifying_ = true;
  raiseTimer_.stop();
  platform::SuspendInputGrabs(true);
  platform::SetWindowTopMost(this, false);
  onTop_ = false;
  ShowCursor(true);
  const bool mayClose = VerifyPassword(content_, static_cast<uint32_t>(winId()), true);
  verifying_ = false;
  if (mayClose) {
    close();
  } else {
    platform::SetWindowTopMost(this, true);
    onTop_ = true;
    platform::SuspendInputGrabs(false);
    raiseTimer_.start();
    activateWindow();
  }
  if (!content_.SaverSetting.ShowCursor) ShowCursor(false);
  content_.MouseMoveCount = kMouseMoveTolerance;
}

void TFullscreenForm::MouseTimerTimer() {
  content_.MouseMoveCount = kMouseMoveTolerance;
}

void TFullscreenForm::closeEvent(QCloseEvent* event) {
  if (!closing_) {
    closing_ = true;
    FormClose();
    emit Closed();
  }
  event->accept();
}

void TFullscreenForm::FormClose() {
  try {
    raiseTimer_.stop();
    MouseTimer.stop();
    SetSaverRunning(true, true, hostWindow_, this);
    if (runMode_ == kModeFullScreen) hide();
    if (StopMusic) StopMusic();
    // Every monitor's show ends with this one.
    if (MonitorShows) MonitorShows->Stop();
    if (Runner) {
      Runner->Timer.stop();
      Runner->Display->StopTransition();
    }
    if (runMode_ == kModeFullScreen) {
      MonitorShows.reset();
      Runner.reset();
    }
  } catch (...) {
  }
}

}  // namespace tovrin
