#include "platform/qt/desktop.h"

#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include "platform/cursor_count.h"
#include "platform/qt/window_placement.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

// Xlib after Qt: its macros (Bool, Status, None, ...) clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tovrin::platform {
namespace {

// The application's own X connection, or null (not on X11, no application).
Display* AppDisplay() {
  auto* app = qGuiApp;
  if (app == nullptr) return nullptr;
  auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->display() : nullptr;
}

// Reads one WINDOW-typed property of `w`; 0 when absent. Errors (a window
// that vanished) are caught by the caller's error handler.
uint32_t ReadWindowProperty(Display* dpy, ::Window w, const char* name) {
  const Atom prop = XInternAtom(dpy, name, True);
  if (prop == None) return 0;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  uint32_t result = 0;
  if (XGetWindowProperty(dpy, w, prop, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                         &data) == Success &&
      type == XA_WINDOW && format == 32 && count == 1 && data != nullptr) {
    result = static_cast<uint32_t>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data != nullptr) XFree(data);
  return result;
}

int IgnoreXErrors(Display*, XErrorEvent*) {
  return 0;
}

// Runs `fn` with X errors ignored (a window named by outside input may not
// exist), synchronising first and after so that errors are not reported to
// the default handler, which would end the program.
template <typename Fn>
void WithXErrorsIgnored(Display* dpy, Fn fn) {
  XSync(dpy, False);
  auto* old = XSetErrorHandler(IgnoreXErrors);
  fn();
  XSync(dpy, False);
  XSetErrorHandler(old);
}

void (*displayLost)() = nullptr;

int OnDisplayLost(Display*) {
  // Xlib would end the process when this returns; a second broken
  // connection while the first is handled must not run the end steps twice.
  static std::atomic<bool> ending{false};
  if (!ending.exchange(true) && displayLost != nullptr) displayLost();
  std::fflush(nullptr);
  // Nothing may touch the dead connection any more (the toolkit's own
  // destructors would): end here.
  _exit(0);
}

bool saverRunning = false;
QPointer<QWidget> grabWindow;
bool keyboardGrabbed = false, pointerGrabbed = false;
bool grabsSuspended = false;

void ReleaseInputGrabs() {
  if (grabWindow != nullptr && grabWindow->windowHandle() != nullptr) {
    QWindow* handle = grabWindow->windowHandle();
    if (keyboardGrabbed) handle->setKeyboardGrabEnabled(false);
    if (pointerGrabbed) handle->setMouseGrabEnabled(false);
  }
  keyboardGrabbed = pointerGrabbed = false;
}

}  // namespace

void EndRunOnDisplayLoss(void (*onLost)()) {
  displayLost = onLost;
  if (AppDisplay() != nullptr) XSetIOErrorHandler(OnDisplayLost);
}

bool DisplayAvailable() {
  return ChooseDisplayPlatform() != DisplayPlatform::kNone;
}

std::vector<QRect> MonitorRects() {
  std::vector<QRect> rects;
  if (qGuiApp == nullptr) return rects;
  QScreen* primary = QGuiApplication::primaryScreen();
  if (primary != nullptr) rects.push_back(primary->geometry());
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen != primary) rects.push_back(screen->geometry());
  }
  return rects;
}

QRect AllMonitorsBounds() {
  QRect bounds;
  for (const QRect& r : MonitorRects()) bounds = bounds.united(r);
  return bounds;
}

bool WindowManagerRunning() {
  Display* dpy = AppDisplay();
  if (dpy == nullptr) return false;
  bool running = false;
  WithXErrorsIgnored(dpy, [&] {
    const uint32_t check =
        ReadWindowProperty(dpy, DefaultRootWindow(dpy), "_NET_SUPPORTING_WM_CHECK");
    // A stale property may name a window that is gone: the check window must
    // point at itself.
    running = check != 0 && ReadWindowProperty(dpy, check, "_NET_SUPPORTING_WM_CHECK") == check;
  });
  return running;
}

void SetWindowTopMost(QWidget* window, bool onTop) {
  // Wayland has no band to join; changing the flags would only re-create a
  // full-screen window as an ordinary one.
  if (window == nullptr || OnWayland()) return;
  Display* dpy = AppDisplay();
  if (!window->isVisible() || dpy == nullptr) {
    if (window->isVisible()) {
      window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
      window->show();
    } else {
      window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    }
    return;
  }
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = static_cast<::Window>(window->winId());
  ev.xclient.message_type = XInternAtom(dpy, "_NET_WM_STATE", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = onTop ? 1 : 0;  // _NET_WM_STATE_ADD / _REMOVE
  ev.xclient.data.l[1] = static_cast<long>(XInternAtom(dpy, "_NET_WM_STATE_ABOVE", False));
  ev.xclient.data.l[2] = 0;
  ev.xclient.data.l[3] = 1;  // a normal application
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &ev);
  XFlush(dpy);
  if (onTop) window->raise();
}

uint32_t ReadForegroundWindow() {
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) return 0;
  uint32_t window = 0;
  WithXErrorsIgnored(
      dpy, [&] { window = ReadWindowProperty(dpy, DefaultRootWindow(dpy), "_NET_ACTIVE_WINDOW"); });
  XCloseDisplay(dpy);
  return window;
}

void RestoreForegroundWindow(uint32_t window) {
  if (window == 0) return;
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) return;
  WithXErrorsIgnored(dpy, [&] {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 2;  // a pager-like request: honoured without focus-stealing rules
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, DefaultRootWindow(dpy), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  });
  XCloseDisplay(dpy);
}

void SetScreenSaverRunning(bool running, QWidget* window) {
  saverRunning = running;
  if (running) {
    grabWindow = window;
    RetryInputGrabs();
    return;
  }
  ReleaseInputGrabs();
  grabsSuspended = false;
  grabWindow = nullptr;
}

void SuspendInputGrabs(bool suspend) {
  grabsSuspended = suspend;
  if (suspend) {
    ReleaseInputGrabs();
    // The release must reach the server before the dialog asks for focus.
    if (Display* dpy = AppDisplay()) XFlush(dpy);
  } else {
    RetryInputGrabs();
  }
}

bool ScreenSaverRunning() {
  return saverRunning;
}

bool RetryInputGrabs() {
  if (!saverRunning || grabsSuspended || grabWindow == nullptr || !grabWindow->isVisible()) {
    return false;
  }
  QWindow* handle = grabWindow->windowHandle();
  if (handle == nullptr || AppDisplay() == nullptr) return false;
  if (!keyboardGrabbed) keyboardGrabbed = handle->setKeyboardGrabEnabled(true);
  if (!pointerGrabbed) pointerGrabbed = handle->setMouseGrabEnabled(true);
  return keyboardGrabbed && pointerGrabbed;
}

void InstallBlankCursorHook() {
  SetCursorVisibilityHook([](bool visible) {
    if (qGuiApp == nullptr) return;
    if (visible) {
      QGuiApplication::restoreOverrideCursor();
    } else {
      QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
    }
  });
}

bool ShellOpen(const QString& target) {
  const QUrl url = QUrl::fromUserInput(target);
  return url.isValid() && QDesktopServices::openUrl(url);
}

}  // namespace tovrin::platform
