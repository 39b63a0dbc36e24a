// The music with no sound server at all: every file fails for want of an
// output, the music rests and tries the same file again, nothing crashes and
// the event loop goes on.
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "music/music_test_support.h"

namespace tovrin {

class MusicNoServerTest : public QObject {
  Q_OBJECT
 private:
  QTemporaryDir runtime;
  int ticks = 0;
  QTimer show;  // stands for the slideshow's own timer
  std::vector<std::string> failed;
  std::vector<bool> failedMpeg;

 private slots:
  void initTestCase() {
    QVERIFY(runtime.isValid());
    setenv("XDG_RUNTIME_DIR", runtime.path().toUtf8().constData(), 1);
    setenv("PULSE_SERVER", "unix:/nonexistent/pulse/native", 1);
    setenv("PULSE_RUNTIME_PATH", "/nonexistent", 1);
    connect(&show, &QTimer::timeout, [this] { ++ticks; });
    show.start(50);
    QVERIFY(UseBuiltDecoderLibrary());
    MusicTuning().RetryDelay = std::chrono::milliseconds(400);
    OnMusicTrackFailed = [this](const std::string& path, bool mpeg) {
      failed.push_back(path);
      failedMpeg.push_back(mpeg);
    };
  }

  void cleanupTestCase() {
    QVERIFY(LetMusicWorkersEnd());
    OnMusicTrackFailed = nullptr;
  }

  void cleanup() {
    StopMusic(true);
    failed.clear();
    failedMpeg.clear();
  }

  // Each player in turn finds no output: the first file of the list is
  // tried again after each rest, never the next.
  void noSoundServer_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<bool>("mpeg");
    QTest::newRow("MPEG player") << "a.mp3" << true;
    QTest::newRow("media player") << "b.ogg" << false;
  }
  void noSoundServer() {
    QFETCH(QString, first);
    QFETCH(bool, mpeg);
    const std::string path = AudioFixture(first.toStdString());
    ConfigureMusic(false, true, {path, AudioFixture("c.wav")});
    const int before = ticks;
    StartMusic();
    QVERIFY(WaitUntil([&] { return failed.size() >= 3; }, 15000));
    QCOMPARE(failed, std::vector<std::string>(failed.size(), path));
    QCOMPARE(failedMpeg, std::vector<bool>(failed.size(), mpeg));
    QVERIFY(!MusicPlaying());
    // The event loop went on (a loaded machine may merge a few ticks).
    QVERIFY(ticks > before + 3);
  }
};

}  // namespace tovrin

QTEST_GUILESS_MAIN(tovrin::MusicNoServerTest)
#include "music_no_server_test.moc"
