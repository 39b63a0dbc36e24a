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
};

QTEST_GUILESS_MAIN(MainThreadCallsTest)
#include "main_thread_calls_test.moc"
