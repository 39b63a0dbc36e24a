#include "platform/qt/main_thread_calls.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <deque>
#include <exception>
#include <optional>
#include <vector>

namespace tovrin::platform {
namespace {

struct PendingCall {
  const std::function<void()>* fn;
  std::exception_ptr error;
  bool done = false;
};

// One queue for the process: every worker hands its calls to the one main
// thread.
struct CallQueue {
  std::mutex mutex;
  std::condition_variable mainWake;    // a call was queued or a waiter was woken
  std::condition_variable callerWake;  // a call has finished
  std::deque<PendingCall*> calls;
  uint64_t wakeSerial = 0;
  // Wakes the main thread's event loop. A worker only writes to this
  // descriptor; it never creates or posts toolkit objects, whose hand-over
  // between threads race detectors cannot follow.
  int wakeFd = -1;
  QPointer<QSocketNotifier> notifier;  // main thread only
};

// Never destroyed: a worker may still be leaving it while statics are
// destroyed at exit.
CallQueue& Queue() {
  static CallQueue* q = new CallQueue;
  return *q;
}

}  // namespace

bool IsMainThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app == nullptr || QThread::currentThread() == app->thread();
}

void SynchronizeWithMainThread(const std::function<void()>& fn) {
  if (IsMainThread()) {
    fn();
    return;
  }
  CallQueue& q = Queue();
  PendingCall call{&fn, nullptr, false};
  int wakeFd;
  {
    std::lock_guard lock(q.mutex);
    q.calls.push_back(&call);
    wakeFd = q.wakeFd;
  }
  q.mainWake.notify_all();
  // The event loop serves the queue when the main thread is not waiting.
  if (wakeFd >= 0) {
    const uint64_t one = 1;
    if (write(wakeFd, &one, sizeof one) < 0) {
      // The counter is full, so a wake-up is pending anyway.
    }
  }
  {
    std::unique_lock lock(q.mutex);
    q.callerWake.wait(lock, [&call] { return call.done; });
  }
  if (call.error) std::rethrow_exception(call.error);
}

void EnsureEventLoopWakeup() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || !IsMainThread()) return;
  CallQueue& q = Queue();
  if (q.notifier) return;
  std::lock_guard lock(q.mutex);
  if (q.wakeFd < 0) q.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (q.wakeFd < 0) return;
  auto* notifier = new QSocketNotifier(q.wakeFd, QSocketNotifier::Read, app);
  const int fd = q.wakeFd;
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [fd] {
    uint64_t count = 0;
    if (read(fd, &count, sizeof count) < 0) {
      // Nothing to read: another wake-up has emptied the counter.
    }
    RunPendingCalls();
  });
  q.notifier = notifier;
}

int RunPendingCalls() {
  CallQueue& q = Queue();
  int ran = 0;
  for (;;) {
    PendingCall* call = nullptr;
    {
      std::lock_guard lock(q.mutex);
      if (q.calls.empty()) break;
      call = q.calls.front();
      q.calls.pop_front();
    }
    std::exception_ptr error;
    try {
      (*call->fn)();
    } catch (...) {
      error = std::current_exception();
    }
    {
      // After `done` the caller may return and destroy `call`: no access
      // to it past this block.
      std::lock_guard lock(q.mutex);
      call->error = error;
      call->done = true;
    }
    q.callerWake.notify_all();
    ++ran;
  }
  return ran;
}

namespace {

// Without a deadline it waits for `done` however long it takes.
bool ServeCallsUntil(const std::function<bool()>& done,
                     std::optional<std::chrono::steady_clock::time_point> deadline) {
  CallQueue& q = Queue();
  for (;;) {
    uint64_t serial;
    {
      std::lock_guard lock(q.mutex);
      serial = q.wakeSerial;
    }
    RunPendingCalls();
    if (done()) return true;
    // A wake after `serial` was read, or a call queued meanwhile, ends the
    // wait at once, so neither can be missed between the test and the wait.
    std::unique_lock lock(q.mutex);
    const auto woken = [&] { return !q.calls.empty() || q.wakeSerial != serial; };
    if (!deadline) {
      q.mainWake.wait(lock, woken);
    } else if (!q.mainWake.wait_until(lock, *deadline, woken)) {
      lock.unlock();
      RunPendingCalls();
      return done();
    }
  }
}

}  // namespace

void WaitServingCalls(const std::function<bool()>& done) {
  ServeCallsUntil(done, std::nullopt);
}

bool WaitServingCallsUntil(const std::function<bool()>& done,
                           std::chrono::steady_clock::time_point deadline) {
  return ServeCallsUntil(done, deadline);
}

void WakeMainThreadWaiters() {
  CallQueue& q = Queue();
  {
    std::lock_guard lock(q.mutex);
    ++q.wakeSerial;
  }
  q.mainWake.notify_all();
}

QThread::Priority ToQtPriority(int priority) {
  static constexpr QThread::Priority kPriorities[] = {
      QThread::IdlePriority,        QThread::LowestPriority, QThread::LowPriority,
      QThread::NormalPriority,      QThread::HighPriority,   QThread::HighestPriority,
      QThread::TimeCriticalPriority};
  return priority >= 0 && priority <= 6 ? kPriorities[priority] : QThread::NormalPriority;
}

WorkerThread::WorkerThread() = default;

WorkerThread::~WorkerThread() {
  if (started_) {
    Terminate();
    WaitFor();
  }
}

void WorkerThread::StartWorker(int priority) {
  EnsureEventLoopWakeup();
  started_ = true;
  start(ToQtPriority(priority));
}

void WorkerThread::Terminate() {
  {
    std::lock_guard lock(sleepMutex_);
    terminated_.store(true, std::memory_order_release);
  }
  sleepWake_.notify_all();
}

void WorkerThread::WaitFor() {
  if (!started_) return;
  if (IsMainThread()) WaitServingCalls([this] { return Ended() || !isRunning(); });
  wait();
  // The worker stores `ended_` last of all it does to this object; loading
  // it here orders everything it did before whatever the caller does next
  // (Qt's own wait is invisible to race detectors).
  (void)Ended();
}

void WorkerThread::SleepMs(uint32_t ms) {
  std::unique_lock lock(sleepMutex_);
  sleepWake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return Terminated(); });
}

void WorkerThread::SleepUntil(std::chrono::steady_clock::time_point when) {
  std::unique_lock lock(sleepMutex_);
  sleepWake_.wait_until(lock, when, [this] { return Terminated(); });
}

void WorkerThread::run() {
  try {
    Execute();
  } catch (...) {
    // A worker's own error ends only the worker.
  }
  if (OnTerminate) {
    try {
      Synchronize(OnTerminate);
    } catch (...) {
    }
  }
  ended_.store(true, std::memory_order_release);
  WakeMainThreadWaiters();
}

namespace {

std::vector<std::unique_ptr<WorkerThread>>& Released() {
  static std::vector<std::unique_ptr<WorkerThread>> threads;
  return threads;
}

// Destroying a thread object serves the calls other workers have queued
// (WaitFor), and one of those may release a further thread into the list.
// So the list is never being walked or erased from while an object is
// destroyed: ended threads are moved out first and destroyed afterwards.
void ReapEnded() {
  WorkerThread::ReapReleased();
  if (!Released().empty()) {
    if (QCoreApplication* app = QCoreApplication::instance()) QTimer::singleShot(1, app, ReapEnded);
  }
}

// Released threads are given this long, all together, to end once the
// application goes: a preparation stuck in a file system that stopped
// answering, or deep in a decode that cannot be cut short, must not keep the
// process (and its single-instance lock) alive after the user's key.
constexpr auto kExitPatience = std::chrono::milliseconds(150);
int leftRunning = 0;

void ReapAllAtExit() {
  auto& threads = Released();
  const auto deadline = std::chrono::steady_clock::now() + kExitPatience;
  while (!threads.empty()) {
    std::vector<std::unique_ptr<WorkerThread>> batch;
    batch.swap(threads);
    for (auto& t : batch) {
      WorkerThread* thread = t.get();
      if (WaitServingCallsUntil([thread] { return thread->Ended() || !thread->isRunning(); },
                                deadline)) {
        thread->wait();
        continue;
      }
      // Still running: the object stays alive for the thread that uses it,
      // and the process ends without it.
      (void)t.release();
      ++leftRunning;
    }
  }
}

}  // namespace

int WorkerThread::LeftRunningAtExit() {
  return leftRunning;
}

void WorkerThread::ReapReleased() {
  auto& threads = Released();
  std::vector<std::unique_ptr<WorkerThread>> ended;
  for (auto it = threads.begin(); it != threads.end();) {
    if ((*it)->Ended()) {
      ended.push_back(std::move(*it));
      it = threads.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& t : ended) t->wait();  // it only returns from run() now
}

void WorkerThread::ReleaseWhenEnded(std::unique_ptr<WorkerThread> thread) {
  if (!thread) return;
  if (thread->Ended() || !thread->isRunning()) {
    thread->wait();
    return;
  }
  static bool exitHookInstalled = false;
  if (!exitHookInstalled) {
    qAddPostRoutine(ReapAllAtExit);
    exitHookInstalled = true;
  }
  Released().push_back(std::move(thread));
  if (QCoreApplication* app = QCoreApplication::instance()) QTimer::singleShot(1, app, ReapEnded);
}

}  // namespace tovrin::platform
