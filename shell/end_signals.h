// SIGTERM, SIGINT and SIGHUP end a run the way closing its window does.
//
// The handler only writes one byte into a pipe (async-signal-safe); the
// event loop reads it through a QSocketNotifier and runs the caller's
// action there. A signal that arrives before the loop runs stays in the
// pipe and is acted on as soon as the loop starts; EndRequested() tells
// code that runs before the loop.
#pragma once

#include <functional>
#include <memory>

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

// For a stretch of the run with no event loop to read the signals (the
// password change, which runs a module that may never return): while this
// object lives, a signal (also one that came before) runs `onEnd` on a
// thread of its own. `onEnd` must end the process (with _exit: the main
// thread is still busy elsewhere).
class EndSignalThread {
 public:
  explicit EndSignalThread(std::function<void()> onEnd);
  ~EndSignalThread();
  EndSignalThread(const EndSignalThread&) = delete;
  EndSignalThread& operator=(const EndSignalThread&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tovrin
