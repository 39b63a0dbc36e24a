// SIGTERM, SIGINT and SIGHUP end a run the way closing its window does.
//
// The handler only writes one byte into a pipe (async-signal-safe); the
// event loop reads it through a QSocketNotifier and runs the caller's
// action there. A signal that arrives before the loop runs stays in the
// pipe and is acted on as soon as the loop starts; EndRequested() tells
// code that runs before the loop.
#pragma once

#include <functional>

class QObject;

namespace tovrin {

// Installs the handlers; call first thing in main. False when the pipe
// could not be made (the default actions then stay).
bool InstallEndSignalHandlers();

// True once one of the signals has arrived.
bool EndRequested();

// Runs `onEnd` in the event loop (of the application object, which must
// exist) when a signal arrives; the watcher is a child of `parent`.
void WatchEndSignals(QObject* parent, std::function<void()> onEnd);

}  // namespace tovrin
