#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <atomic>
#include <stdexcept>

#include "platform/qt/main_thread_calls.h"

using tovrin::platform::IsMainThread;
using tovrin::platform::WorkerThread;

namespace {

// Hands `calls` calls to the main thread, each recording where it ran.
class CallingWorker : public WorkerThread {
 public:
  int calls = 5;
  std::atomic<int> ranOnMain{0};
  std::atomic<int> ranElsewhere{0};
  std::atomic<bool> sawError{false};
  bool throwInCall = false;

 protected:
  void Execute() override {
    for (int i = 0; i < calls && !Terminated(); ++i) {
      try {
        Synchronize([this] {
          (IsMainThread() ? ranOnMain : ranElsewhere).fetch_add(1);
          if (throwInCall) throw std::runtime_error("step failed");
        });
      } catch (const std::runtime_error&) {
        sawError = true;
      }
    }
  }
};

class SleepingWorker : public WorkerThread {
 public:
  std::atomic<qint64> sleptMs{-1};

 protected:
  void Execute() override {
    QElapsedTimer t;
    t.start();
    SleepMs(60000);
    sleptMs = t.elapsed();
  }
};

class Destructed : public WorkerThread {
 public:
  explicit Destructed(std::atomic<int>* count) : count_(count) {}
  ~Destructed() override { count_->fetch_add(1); }

 protected:
  void Execute() override {
    Synchronize([] {});
  }

 private:
  std::atomic<int>* count_;
};

// Runs until its gate opens.
class Gated : public WorkerThread {
 public:
  Gated(std::atomic<bool>* gate, std::atomic<int>* destroyed)
      : gate_(gate), destroyed_(destroyed) {}
  ~Gated() override { destroyed_->fetch_add(1); }

 protected:
  void Execute() override {
    while (!gate_->load()) QThread::msleep(1);
  }

 private:
  std::atomic<bool>* gate_;
  std::atomic<int>* destroyed_;
};

// Ends at once; its end handler then waits for the main thread.
class Finishing : public WorkerThread {
 public:
  std::atomic<bool> finishing{false};

 protected:
  void Execute() override { finishing = true; }
};

}  // namespace

class MainThreadCallsTest : public QObject {
  Q_OBJECT
 private slots:
  // With the main thread in its event loop the calls run there, in turn.
  void callsRunOnMainThreadFromEventLoop() {
    CallingWorker w;
    w.StartWorker(3);
    QTRY_VERIFY_WITH_TIMEOUT(w.Ended(), 10000);
    QCOMPARE(w.ranOnMain.load(), 5);
    QCOMPARE(w.ranElsewhere.load(), 0);
  }

  // The main thread blocks in WaitFor without returning to its event loop;
  // the worker's calls and its end handler still run, inside the wait.
  void waitForServesCallsAndEndHandler() {
    CallingWorker w;
    w.calls = 50;
    bool endHandlerOnMain = false;
    int endHandlerRuns = 0;
    w.OnTerminate = [&] {
      endHandlerOnMain = IsMainThread();
      ++endHandlerRuns;
    };
    w.StartWorker(3);
    w.WaitFor();
    QVERIFY(w.Ended());
    QCOMPARE(w.ranOnMain.load(), 50);
    QCOMPARE(endHandlerRuns, 1);
    QVERIFY(endHandlerOnMain);
  }

  void errorOfACallReachesTheWorker() {
    CallingWorker w;
    w.calls = 1;
    w.throwInCall = true;
    w.StartWorker(3);
    w.WaitFor();
    QVERIFY(w.sawError.load());
  }

  void terminateCutsASleepShort() {
    SleepingWorker w;
    w.StartWorker(0);
    QTest::qWait(20);
    w.Terminate();
    w.WaitFor();
    QVERIFY(w.sleptMs.load() >= 0);
    QVERIFY(w.sleptMs.load() < 30000);
  }

  // Released threads are deleted once they end, whether they had ended
  // before the release or end afterwards.
  void releasedThreadsAreFreed() {
    std::atomic<int> destroyed{0};
    auto ended = std::make_unique<Destructed>(&destroyed);
    ended->StartWorker(3);
    ended->WaitFor();
    WorkerThread::ReleaseWhenEnded(std::move(ended));
    QCOMPARE(destroyed.load(), 1);

    auto running = std::make_unique<Destructed>(&destroyed);
    running->StartWorker(3);  // blocks in its call until the event loop runs
    WorkerThread::ReleaseWhenEnded(std::move(running));
    QTRY_COMPARE_WITH_TIMEOUT(destroyed.load(), 2, 10000);
  }

  // Freeing an ended thread serves the calls other workers have queued; here
  // one of them releases a further thread while the freeing is under way
  // (a slideshow whose next transition ends while the last one's thread is
  // freed). Once this corrupted the list of released threads.
  void releaseWhileFreeingIsSafe() {
    std::atomic<int> destroyed{0};
    std::atomic<bool> firstGo{false}, thirdGo{false};
    auto first = std::make_unique<Gated>(&firstGo, &destroyed);
    WorkerThread* firstSeen = first.get();
    first->StartWorker(3);
    WorkerThread::ReleaseWhenEnded(std::move(first));  // still running: kept

    auto third = std::make_unique<Gated>(&thirdGo, &destroyed);
    third->StartWorker(3);
    Finishing second;
    second.OnTerminate = [&third] { WorkerThread::ReleaseWhenEnded(std::move(third)); };
    second.StartWorker(3);
    // Let the second worker queue its end handler, and the first end.
    while (!second.finishing.load()) QThread::msleep(1);
    QThread::msleep(50);
    firstGo = true;
    while (!firstSeen->Ended()) QThread::msleep(1);

    WorkerThread::ReapReleased();  // frees the first, runs the second's end handler
    QCOMPARE(destroyed.load(), 1);
    QVERIFY(third == nullptr);
    second.WaitFor();
    thirdGo = true;
    QTRY_COMPARE_WITH_TIMEOUT(destroyed.load(), 2, 10000);
  }
};

QTEST_GUILESS_MAIN(MainThreadCallsTest)
#include "main_thread_calls_test.moc"
