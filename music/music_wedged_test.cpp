// The music against a sound server that accepts connections and never
// answers (a wedged one): libpulse would wait 30 s and more for it. The main
// thread never waits: StartMusic and StopMusic return at once, the event
// loop keeps its pace, the failed output is reported after the deadline and
// tried again after the rest.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "music/music_test_support.h"

namespace tovrin {

class MusicWedgedTest : public QObject {
  Q_OBJECT
 private:
  QTemporaryDir runtime;
  int server = -1;
  // The main thread's pace: the longest wait between two ticks of a 10 ms
  // timer that stands for the show's own.
  QTimer show;
  QElapsedTimer sinceTick;
  qint64 longestGap = 0;
  std::vector<std::string> started, failed;

  static void FileRows() {
    QTest::addColumn<QString>("file");
    QTest::newRow("OGG, media player") << "b.ogg";
    QTest::newRow("WAV, media player") << "c.wav";
    QTest::newRow("MP3, MPEG player") << "a.mp3";
  }

 private slots:
  void initTestCase() {
    QVERIFY(runtime.isValid());
    const std::string dir = runtime.path().toStdString();
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string socketPath = dir + "/deaf.sock";
    QVERIFY(socketPath.size() < sizeof addr.sun_path);
    socketPath.copy(addr.sun_path, socketPath.size());
    server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(server >= 0);
    QCOMPARE(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Never accepted from: connections complete in the backlog all the
    // same, as with a server whose main loop hangs.
    QCOMPARE(listen(server, 64), 0);
    setenv("PULSE_SERVER", ("unix:" + socketPath).c_str(), 1);
    QVERIFY(UseBuiltDecoderLibrary());
    MusicTuning().RetryDelay = std::chrono::milliseconds(500);
    OnMusicTrackStarted = [this](const std::string& path, bool) { started.push_back(path); };
    OnMusicTrackFailed = [this](const std::string& path, bool) { failed.push_back(path); };
    connect(&show, &QTimer::timeout,
            [this] { longestGap = std::max(longestGap, sinceTick.restart()); });
    show.setTimerType(Qt::PreciseTimer);
    show.start(10);
  }

  void init() {
    started.clear();
    failed.clear();
    RunEventsFor(50);
    sinceTick.start();
    longestGap = 0;
  }

  void cleanup() { StopMusic(true); }

  void cleanupTestCase() {
    OnMusicTrackStarted = nullptr;
    OnMusicTrackFailed = nullptr;
    close(server);
  }

  // Stopped while the output is still being opened: both calls return at
  // once, and the worker left in the open troubles nobody.
  void stopWhileOpening_data() { FileRows(); }
  void stopWhileOpening() {
    QFETCH(QString, file);
    ConfigureMusic(false, true, {AudioFixture(file.toStdString())});
    QElapsedTimer call;
    call.start();
    StartMusic();
    QVERIFY2(call.elapsed() < 200,
             qPrintable(QString("StartMusic took %1 ms").arg(call.elapsed())));
    RunEventsFor(800);  // the worker is in the open now
    call.restart();
    StopMusic(true);
    QVERIFY2(call.elapsed() < 200, qPrintable(QString("StopMusic took %1 ms").arg(call.elapsed())));
    RunEventsFor(2500);  // past the open's deadline
    QVERIFY(started.empty());
    QVERIFY(failed.empty());  // a stopped worker reports nothing
    QVERIFY2(longestGap < 1000, qPrintable(QString("the event loop stood %1 ms").arg(longestGap)));
  }

  // Left alone: no output after the deadline, the same file again after
  // the rest, and again; the show never waits.
  void triedAgainAfterTheRest_data() { FileRows(); }
  void triedAgainAfterTheRest() {
    QFETCH(QString, file);
    const std::string path = AudioFixture(file.toStdString());
    ConfigureMusic(false, true, {path});
    StartMusic();
    QVERIFY(WaitUntil([&] { return failed.size() >= 2; }, 15000));
    QCOMPARE(failed, std::vector<std::string>(failed.size(), path));
    QVERIFY(started.empty());
    QElapsedTimer call;
    call.start();
    StopMusic(true);
    QVERIFY(call.elapsed() < 200);
    QVERIFY2(longestGap < 1000, qPrintable(QString("the event loop stood %1 ms").arg(longestGap)));
  }
};

}  // namespace tovrin

QTEST_GUILESS_MAIN(tovrin::MusicWedgedTest)
#include "music_wedged_test.moc"
