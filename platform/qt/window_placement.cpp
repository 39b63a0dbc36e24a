#include "platform/qt/window_placement.h"

#include <sys/stat.h>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <X11/Xlib.h>

namespace tovrin::platform {

namespace {

// The compositor's socket as the toolkit will look for it: WAYLAND_DISPLAY
// (default "wayland-0"), absolute or in XDG_RUNTIME_DIR. Without it the
// toolkit would end the process instead of letting it say so.
bool WaylandSocketExists() {
  QByteArray name = qgetenv("WAYLAND_DISPLAY");
  if (name.isEmpty()) name = "wayland-0";
  if (!name.startsWith('/')) {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) return false;
    name = runtime + '/' + name;
  }
  struct stat info {};
  return stat(name.constData(), &info) == 0 && S_ISSOCK(info.st_mode);
}

bool X11DisplayOpens() {
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) return false;
  XCloseDisplay(dpy);
  return true;
}

}  // namespace

DisplayPlatform ChooseDisplayPlatform() {
  const QByteArray chosen = qgetenv("QT_QPA_PLATFORM");
  if (!chosen.isEmpty()) {
    // A list ("wayland;xcb") is tried in its order, as the toolkit does;
    // the toolkit is given the first that can be reached, so that it does
    // not try the others again.
    for (const QByteArray& entry : chosen.split(';')) {
      const QByteArray name = entry.trimmed();
      if (name.isEmpty()) continue;
      DisplayPlatform platform = DisplayPlatform::kOther;
      if (name.startsWith("wayland")) {
        if (!WaylandSocketExists()) continue;
        platform = DisplayPlatform::kWayland;
      } else if (name.startsWith("xcb")) {
        if (!X11DisplayOpens()) continue;
        platform = DisplayPlatform::kX11;
      }
      if (name != chosen) qputenv("QT_QPA_PLATFORM", name);
      return platform;
    }
    return DisplayPlatform::kNone;
  }
  if (!qgetenv("DISPLAY").isEmpty() && X11DisplayOpens()) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    return DisplayPlatform::kX11;
  }
  if (!qgetenv("WAYLAND_DISPLAY").isEmpty() && WaylandSocketExists()) {
    qputenv("QT_QPA_PLATFORM", "wayland");
    return DisplayPlatform::kWayland;
  }
  return DisplayPlatform::kNone;
}

void SkipWindowDecorations() {
  if (!qEnvironmentVariableIsSet("QT_WAYLAND_DISABLE_WINDOWDECORATION"))
    qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
}

bool ForeignWindowsReachable() {
  const QByteArray chosen = qgetenv("QT_QPA_PLATFORM");
  return chosen.isEmpty() || chosen.startsWith("xcb");
}

bool OnWayland() {
  return qGuiApp != nullptr && QGuiApplication::platformName().startsWith("wayland");
}

bool WindowsPlaceThemselves() {
  return !OnWayland();
}

std::vector<QScreen*> MonitorScreens() {
  std::vector<QScreen*> screens;
  if (qGuiApp == nullptr) return screens;
  QScreen* primary = QGuiApplication::primaryScreen();
  if (primary != nullptr) screens.push_back(primary);
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen != primary) screens.push_back(screen);
  }
  return screens;
}

void ShowFullScreenOn(QWidget* window, QScreen* screen) {
  if (window == nullptr) return;
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  // The output is chosen by the screen of the native window before it is
  // shown; the compositor sizes the surface to that output.
  window->setAttribute(Qt::WA_NativeWindow);
  window->winId();
  if (screen != nullptr && window->windowHandle() != nullptr) {
    window->windowHandle()->setScreen(screen);
    window->resize(screen->geometry().size());
  }
  window->showFullScreen();
}

}  // namespace tovrin::platform
