// A worker thread that hands work to the main (user-interface) thread with a
// blocking call, and the main-thread call queue that serves those calls.
//
//   worker                               main thread
//   ------                               -----------
//   Synchronize(fn) --push--> queue ---> event loop: RunPendingCalls()
//        | blocks                   \--> WaitFor(): runs queued calls while
//        v                               it waits for the worker to end
//   fn done (or its exception) <-------- fn runs here
//
// The main thread never blocks on a worker without serving the queue, so a
// worker blocked in Synchronize always gets its call run and a wait for it
// cannot dead-lock.
//
// REQUIRES: a QCoreApplication exists while workers run; the main thread is
// the thread of that application object.
#pragma once

#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace tovrin::platform {

// True on the thread of the application object (or when there is none yet).
bool IsMainThread();

// Runs `fn` on the main thread and returns when it has finished. On the main
// thread itself it runs at once. An exception thrown by `fn` is rethrown to
// the caller.
void SynchronizeWithMainThread(const std::function<void()>& fn);

// Main thread: lets the event loop run queued calls as they arrive. Called
// by StartWorker; a thread of another kind that calls
// SynchronizeWithMainThread needs it called once beforehand, or its calls
// are served only while the main thread waits in WaitServingCalls.
void EnsureEventLoopWakeup();

// Main thread: runs every call queued so far. Returns how many ran. Safe to
// call from nested event loops and from inside a queued call.
int RunPendingCalls();

// Main thread: returns when `done()` is true, running queued calls while it
// waits. `done` is re-checked after each call that ran and whenever
// WakeMainThreadWaiters() is called.
void WaitServingCalls(const std::function<bool()>& done);

// As WaitServingCalls, but gives up at `deadline`; true when `done()`.
bool WaitServingCallsUntil(const std::function<bool()>& done,
                           std::chrono::steady_clock::time_point deadline);

// Wakes a main thread blocked in WaitServingCalls so it re-checks its test.
void WakeMainThreadWaiters();

// The platform's thread priorities 0..6: idle, lowest, lower, normal, higher,
// highest, time-critical.
QThread::Priority ToQtPriority(int priority);

// A worker thread in the style of the original platform's thread class:
// override Execute(); Terminate() only asks (Execute polls Terminated());
// OnTerminate runs on the main thread after Execute returns; WaitFor() on
// the main thread keeps serving the worker's calls.
class WorkerThread : public QThread {
 public:
  WorkerThread();
  ~WorkerThread() override;  // waits for the thread when it still runs

  // Starts Execute() on a new thread with the given priority (0..6).
  void StartWorker(int priority);

  // Asks Execute to end: sets the flag and cuts short a SleepMs in progress.
  void Terminate();
  bool Terminated() const { return terminated_.load(std::memory_order_acquire); }

  // True once the worker has run its last main-thread call (OnTerminate);
  // after that the thread only returns, so a plain QThread::wait() is short.
  bool Ended() const { return ended_.load(std::memory_order_acquire); }

  // Main thread: waits until the worker has ended, serving its calls. From
  // any other thread: a plain wait.
  void WaitFor();

  // Runs on the main thread after Execute returns; set before StartWorker.
  std::function<void()> OnTerminate;

  // Frees a thread object once its worker has ended, without blocking the
  // caller: the object is deleted now when it has ended, else later from the
  // main thread's event loop (and at the latest when the application object
  // is destroyed). Stands in for the platform's free-on-terminate.
  static void ReleaseWhenEnded(std::unique_ptr<WorkerThread> thread);

  // How many released threads were still running when the application
  // object went away and were left behind (stuck in a file system that
  // stopped answering, or in a long decode): the process must then end
  // without waiting for them, through _exit once its own clean-up is done.
  static int LeftRunningAtExit();

  // Main thread: frees now every released thread that has ended. The event
  // loop does this by itself; a caller may do it at a moment of its choosing.
  // Freeing serves other workers' queued calls, which may release more
  // threads: those are kept for a later round.
  static void ReapReleased();

 protected:
  virtual void Execute() = 0;
  // Worker side: runs `fn` on the main thread and waits for it.
  void Synchronize(const std::function<void()>& fn) { SynchronizeWithMainThread(fn); }
  // Worker side: sleeps `ms` milliseconds or until Terminate() is called.
  void SleepMs(uint32_t ms);
  // Worker side: sleeps until `when` or until Terminate() is called.
  void SleepUntil(std::chrono::steady_clock::time_point when);

 private:
  void run() final;

  bool started_ = false;  // owner's thread only
  std::atomic<bool> terminated_{false};
  std::atomic<bool> ended_{false};
  std::mutex sleepMutex_;
  std::condition_variable sleepWake_;
};

}  // namespace tovrin::platform
