// The desktop pieces the show windows need, on X11 through Qt and Xlib:
// monitors, the topmost band, the foreground window, the screen-saver
// running flag with its input grabs, the blank cursor and the shell's
// "open". Every function is main-thread only and does nothing harmful on a
// platform other than X11 (the offscreen tests): the X parts are skipped.
#pragma once

#include <QRect>
#include <QString>
#include <cstdint>
#include <vector>

class QWidget;

namespace tovrin::platform {

// True when a window system can be reached, choosing the toolkit's platform
// on the way (ChooseDisplayPlatform, window_placement.h). Qt ends the
// process when it cannot connect, so the program asks first.
bool DisplayAvailable();

// When the display connection breaks (the X server ended, the session was
// closed), runs `onLost` (the program's end steps) and ends the process with
// status 0, instead of Xlib's and the toolkit's immediate exit(1), which
// would skip them. Call once the application object exists: the toolkit
// sets its own handler when it connects. Not on other platforms.
void EndRunOnDisplayLoss(void (*onLost)());

// The geometry of every monitor, the primary one first, then the others in
// the order the system lists them. Empty without a QGuiApplication.
std::vector<QRect> MonitorRects();

// The smallest rectangle holding every monitor (empty when there is none).
QRect AllMonitorsBounds();

// True when an EWMH window manager runs (_NET_SUPPORTING_WM_CHECK names a
// live window). Without one the stay-on-top hint is not honoured and the
// caller must raise its windows itself.
bool WindowManagerRunning();

// Puts a top-level window into the topmost band or takes it out. Before the
// window is shown this is the stay-on-top hint; while it is shown on X11 it
// is a _NET_WM_STATE request to the window manager, which leaves the window
// mapped (changing Qt's flags would hide it).
void SetWindowTopMost(QWidget* window, bool onTop);

// The window in front (_NET_ACTIVE_WINDOW of the root window), read through
// a connection of its own so that it works before the application object
// exists. 0 when there is no display or no window manager sets it.
uint32_t ReadForegroundWindow();

// Asks the window manager to make `window` active again (a _NET_ACTIVE_WINDOW
// client message to the root window). Nothing for 0 or without a display.
void RestoreForegroundWindow(uint32_t window);

// The screen-saver running flag. Setting it on a shown window grabs the
// keyboard and the pointer for that window (as X11 savers do, so that no key
// or click reaches another program); a grab that the server refuses (the
// window not yet viewable, another grab active) is retried by
// RetryInputGrabs. Clearing it releases the grabs.
void SetScreenSaverRunning(bool running, QWidget* window);
bool ScreenSaverRunning();
// Tries the grabs again while the flag is set; true when both are held.
bool RetryInputGrabs();
// Lets go of the grabs while another window of the program (a password
// module's dialog) needs the keyboard and the pointer; RetryInputGrabs does
// nothing until they are resumed. Clearing the running flag ends a
// suspension too.
void SuspendInputGrabs(bool suspend);

// Makes the cursor display count (platform/cursor_count.h) hide the pointer
// with a blank override cursor over every window of this program.
void InstallBlankCursorHook();

// The shell's default "open" action on a file or address.
bool ShellOpen(const QString& target);

}  // namespace tovrin::platform
