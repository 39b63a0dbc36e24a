#include "shell/end_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>

namespace tovrin {
namespace {

int pipeFds[2] = {-1, -1};
std::atomic<bool> endRequested{false};

void OnSignal(int) {
  const int saved = errno;
  endRequested.store(true);
  const char byte = 1;
  // A full pipe already holds a wake-up; the result does not matter.
  [[maybe_unused]] const ssize_t n = write(pipeFds[1], &byte, 1);
  errno = saved;
}

}  // namespace

bool InstallEndSignalHandlers() {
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

}  // namespace tovrin
