/*
 * Carries SIGTERM, SIGINT and SIGHUP out of the signal handler through a pipe, to be acted on
 * either in the Qt event loop or on a separate thread. InstallEndSignalHandlers must run first: it
 * makes the pipe both readers share, and without it they do nothing.
 */
#include "shell/end_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <thread>

namespace tovrin {
namespace {

int pipeFds[2] = {-1, -1};
std::atomic<bool> endRequested{false};

void OnSignal(int) {
  // write may change errno, which the interrupted code could be about to read.
  const int saved = errno;
  endRequested.store(true);
  const char byte = 1;
  // A full pipe already holds a wake-up; the result does not matter.
  [[maybe_unused]] const ssize_t n = write(pipeFds[1], &byte, 1);
  errno = saved;
}

}  // namespace

bool InstallEndSignalHandlers() {
  // O_NONBLOCK serves both ends: the handler cannot hang on a full pipe, and the reading loop in
  // WatchEndSignals stops once the pipe is empty.
  if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
  return true;
}

bool EndRequested() {
  return endRequested.load();
}

void WatchEndSignals(QObject* parent, std::function<void()> onEnd) {
  if (pipeFds[0] < 0) return;
  auto* notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, parent);
  QObject::connect(notifier, &QSocketNotifier::activated, parent, [onEnd = std::move(onEnd)] {
    char buffer[64];
    while (read(pipeFds[0], buffer, sizeof buffer) > 0) {
    }
    onEnd();
  });
}

struct EndSignalThread::State {
  int stop[2] = {-1, -1};
  std::thread thread;
};

EndSignalThread::EndSignalThread(std::function<void()> onEnd) : state_(std::make_unique<State>()) {
  if (pipeFds[0] < 0 || pipe2(state_->stop, O_CLOEXEC) != 0) return;
  state_->thread = std::thread([stop = state_->stop[0], onEnd = std::move(onEnd)] {
    pollfd fds[2] = {{pipeFds[0], POLLIN, 0}, {stop, POLLIN, 0}};
    while (true) {
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // The stop pipe is looked at first, so when both are ready onEnd is not called.
      if (fds[1].revents != 0) return;  // the stretch is over
      if (fds[0].revents != 0) {
        onEnd();
        return;
      }
    }
  });
}

EndSignalThread::~EndSignalThread() {
  // No thread exists when the constructor returned early.
  if (state_->thread.joinable()) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(state_->stop[1], &byte, 1);
    state_->thread.join();
  }
  for (int fd : state_->stop)
    if (fd >= 0) close(fd);
}

}  // namespace tovrin
