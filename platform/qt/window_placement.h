// Where the show's windows go, on a window system that lets a window place
// itself (X11) and on one that does not (Wayland), and which of the two the
// program talks to.
//
// On Wayland a client cannot choose its position, stay above others, grab
// input, read the window in front or draw into another client's window. A
// window asks the compositor for full screen on one output instead; input
// reaches it because the full-screen surface has the focus.
#pragma once

#include <vector>

class QScreen;
class QWidget;

namespace tovrin::platform {

enum class DisplayPlatform { kNone, kX11, kWayland, kOther };

// Chooses the toolkit's platform before the application object exists: the
// user's QT_QPA_PLATFORM wins (a list separated by ';' gives the first
// entry that can be reached); otherwise X11 when DISPLAY names a display
// that opens, else Wayland when WAYLAND_DISPLAY names a compositor's socket
// (QT_QPA_PLATFORM is then set for the toolkit). kNone when there is nothing
// to show on (also for a chosen X11 or Wayland that cannot be reached).
DisplayPlatform ChooseDisplayPlatform();

// For a run whose windows are all full screen: on Wayland the toolkit
// otherwise loads its EGL buffer integration (the system's EGL driver, a
// DRI driver and its LLVM) only to learn whether it can draw window
// decorations, which such windows never show; everything is drawn with the
// raster engine. A value the user set is kept. Call before the application
// object exists.
void SkipWindowDecorations();

// True when the chosen platform can draw into another client's window (an
// X11 window id from the command line): X11 only. Call after
// ChooseDisplayPlatform.
bool ForeignWindowsReachable();

// True when the running application talks Wayland.
bool OnWayland();

// True when top-level windows can be put at a position of the screen (X11,
// offscreen); false on Wayland.
bool WindowsPlaceThemselves();

// The screens in the order of MonitorRects: the primary one first.
std::vector<QScreen*> MonitorScreens();

// Shows `window` full screen on `screen` (the primary one when null).
void ShowFullScreenOn(QWidget* window, QScreen* screen);

}  // namespace tovrin::platform
