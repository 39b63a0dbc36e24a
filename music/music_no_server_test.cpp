// The music with no sound server at all, and with no decoder library: it
// stays silent, never crashes, and the event loop goes on.
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdlib>

#include "content/saver_content.h"
#include "music/mpeg_player.h"
#include "music/music_player.h"
#include "music/test_audio.h"

namespace tovrin {

class MusicNoServerTest : public QObject {
  Q_OBJECT
 private:
  QTemporaryDir runtime;
  int ticks = 0;
  QTimer show;  // stands for the slideshow's own timer

  void Configure(std::vector<std::string> music) {
    TSaverSetting& s = Saver().SaverSetting;
    s.PlayMusic = true;
    s.RandomMusic = false;
    s.LoopMusic = true;
    s.Music = std::move(music);
  }

 private slots:
  void initTestCase() {
    QVERIFY(runtime.isValid());
    setenv("XDG_RUNTIME_DIR", runtime.path().toUtf8().constData(), 1);
    setenv("PULSE_SERVER", "unix:/nonexistent/pulse/native", 1);
    setenv("PULSE_RUNTIME_PATH", "/nonexistent", 1);
    connect(&show, &QTimer::timeout, [this] { ++ticks; });
    show.start(50);
  }

  void cleanup() { StopMusic(true); }

  void noSoundServer() {
    Saver().SystemFolder = std::string(std::getenv("TOVRIN_TEST_MPEGDLL")) + "/";
    Configure({AudioFixture("a.mp3"), AudioFixture("b.ogg"), AudioFixture("c.wav")});
    StartMusic();
    const int before = ticks;
    WaitUntil([] { return false; }, 3000);
    QVERIFY(ticks > before + 20);
    // The MP3 could not be played: its output failed, and the music stopped.
    QVERIFY(MpegPlayer() != nullptr);
    QVERIFY(!MpegPlayer()->Playing());
    // The media player is not disturbed by a missing server either.
    PlayFile(AudioFixture("b.ogg"));
    WaitUntil([] { return false; }, 2000);
    QVERIFY(ticks > before + 40);
  }

  // No library anywhere: the MPEG player stays, unloaded, and MP3s are
  // silent for the rest of the run.
  void noDecoderLibrary() {
    Saver().SystemFolder = runtime.path().toStdString() + "/";
    Configure({AudioFixture("a.mp3")});
    StartMusic();
    QVERIFY(MpegPlayer() != nullptr);
    QVERIFY(!MpegPlayer()->Loaded());
    StopMusic(true);
    QVERIFY(MpegPlayer() != nullptr);  // its mode query failed: not released
    StartMusic();
    QVERIFY(!MpegPlayer()->Playing());
  }
};

}  // namespace tovrin

QTEST_GUILESS_MAIN(tovrin::MusicNoServerTest)
#include "music_no_server_test.moc"
