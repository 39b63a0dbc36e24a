// The playlist with real players, into a private PulseAudio null sink whose
// monitor is recorded to prove that sound comes out.
#include <QDir>
#include <QFile>
#include <QtTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "content/payload_writer.h"
#include "content/saver_content.h"
#include "content/settings_ini.h"
#include "music/media_player.h"
#include "music/mpeg_player.h"
#include "music/music_player.h"
#include "music/test_audio.h"

namespace tovrin {

class MusicPlayerTest : public QObject {
  Q_OBJECT
 private:
  PrivatePulse pulse;
  QTemporaryDir scratch;
  std::vector<std::string> started;  // file names in the order they started
  std::vector<bool> viaMpeg;

  std::string Scratch(const std::string& name) { return scratch.path().toStdString() + "/" + name; }
  static std::string Name(const std::string& path) {
    return std::filesystem::path(path).filename().string();
  }
  std::vector<std::string> Fixtures(const std::vector<const char*>& names) {
    std::vector<std::string> paths;
    for (const char* n : names) paths.push_back(AudioFixture(n));
    return paths;
  }
  void Configure(bool random, bool loop, std::vector<std::string> music) {
    TSaverSetting& s = Saver().SaverSetting;
    s.PlayMusic = true;
    s.RandomMusic = random;
    s.LoopMusic = loop;
    s.MediaPlayerMp3 = false;
    s.Music = std::move(music);
  }
  // Waits until `count` files have started.
  bool WaitForStarts(size_t count, int ms) {
    return WaitUntil([&] { return started.size() >= count; }, ms);
  }
  // True when no further file starts within `ms` and nothing is current.
  bool StaysSilent(int ms) {
    const size_t before = started.size();
    WaitUntil([] { return false; }, ms);
    return started.size() == before && MusicSet().CurrentFile.empty();
  }
  // Makes the saver a packaged one carrying a.mp3, b.ogg and c.wav.
  void Package() {
    std::ofstream(Scratch("player")) << "PLAYER";
    std::ofstream(Scratch("s.ini")) << "[Set]\nPlayMusic=1\n";
    PackRequest request{Scratch("player"), Scratch("s.ini"), {}, Scratch("saver")};
    for (const char* name : {"a.mp3", "b.ogg", "c.wav"})
      request.members.push_back({AudioFixture(name), false});
    QCOMPARE(QString::fromStdString(PackSaver(request)), QString());
    SaverContent& saver = Saver();
    saver.ProgramImage = request.outPath;
    LocatePayload(saver);
    QVERIFY(saver.HasPayload);
    saver.Ini = std::make_unique<SettingsIni>(saver.SettingsFile);
  }

 private slots:
  void initTestCase() {
    QVERIFY(scratch.isValid());
    QVERIFY2(pulse.Start(), "a private PulseAudio server");
    SaverContent& saver = Saver();
    PrepareWorkFolders(saver);  // under the test's own runtime folder
    QVERIFY(!saver.WorkFolder.empty());
    saver.SystemFolder = std::string(std::getenv("TOVRIN_TEST_MPEGDLL")) + "/";
    OnMusicTrackStarted = [this](const std::string& path, bool mpeg) {
      started.push_back(Name(path));
      viaMpeg.push_back(mpeg);
    };
  }

  void cleanup() {
    StopMusic(true);
    started.clear();
    viaMpeg.clear();
    SaverContent& saver = Saver();
    saver.HasPayload = false;
    saver.ProgramStream.Reset();
    saver.Ini.reset();
    MusicIndex() = -1;
    ClearWorkFolders(saver);
  }

  void cleanupTestCase() { OnMusicTrackStarted = nullptr; }

  void nothingWithoutMusic() {
    Configure(false, false, Fixtures({"a.mp3"}));
    Saver().SaverSetting.PlayMusic = false;
    StartMusic();
    Configure(false, false, {});
    StartMusic();
    QVERIFY(MpegPlayer() == nullptr);
    QVERIFY(MciPlayer() == nullptr);
    QVERIFY(started.empty());
  }

  // ".mp3" in any case goes to the MPEG player unless MediaPlayerMp3.
  void playerChoice_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("mediaPlayerMp3");
    QTest::addColumn<bool>("mpeg");
    QTest::newRow("lower case") << "x.mp3"
                                << "a.mp3" << false << true;
    QTest::newRow("upper case") << "X.MP3"
                                << "a.mp3" << false << true;
    QTest::newRow("mixed case") << "x.Mp3"
                                << "a.mp3" << false << true;
    QTest::newRow("MediaPlayerMp3") << "y.mp3"
                                    << "a.mp3" << true << false;
    QTest::newRow("ogg") << "b.ogg"
                         << "b.ogg" << false << false;
    QTest::newRow("no extension") << "plain"
                                  << "b.ogg" << false << false;
    QTest::newRow("mp3 inside the name") << "z.mp3.wav"
                                         << "c.wav" << false << false;
  }
  void playerChoice() {
    QFETCH(QString, name);
    QFETCH(QString, fixture);
    QFETCH(bool, mediaPlayerMp3);
    QFETCH(bool, mpeg);
    const std::string path = Scratch(name.toStdString());
    QFile::remove(QString::fromStdString(path));
    QVERIFY(QFile::copy(QString::fromStdString(AudioFixture(fixture.toStdString())),
                        QString::fromStdString(path)));
    Saver().SaverSetting.MediaPlayerMp3 = mediaPlayerMp3;
    PlayFile(path);
    QCOMPARE(started, std::vector<std::string>{name.toStdString()});
    QCOMPARE(viaMpeg, std::vector<bool>{mpeg});
    QCOMPARE(MpegPlayer() != nullptr, mpeg);
    QCOMPARE(MciPlayer() != nullptr, !mpeg);
  }

  // What each player plays reaches the sink.
  void soundReachesTheSink_data() {
    QTest::addColumn<QString>("fixture");
    QTest::newRow("mp3, MPEG player") << "a.mp3";
    QTest::newRow("ogg, media player") << "b.ogg";
    QTest::newRow("wav, media player") << "c.wav";
  }
  void soundReachesTheSink() {
    QFETCH(QString, fixture);
    const std::string recording = Scratch("rec.wav");
    QVERIFY(pulse.StartRecording(recording));
    WaitUntil([] { return false; }, 200);
    PlayFile(AudioFixture(fixture.toStdString()));
    QCOMPARE(started.size(), size_t{1});
    // The end handler finds the playlist empty: the music ends.
    QVERIFY(WaitUntil([] { return MusicSet().CurrentFile.empty(); }, 10000));
    WaitUntil([] { return false; }, 500);  // what the server still holds
    pulse.StopRecording();
    WavInfo w = ReadWav(recording);
    QVERIFY(w.ok);
    // The sine is at -18 dB (RMS 0.088); the media player's backend may drop
    // some of it, so any clearly audible stretch counts.
    QVERIFY2(w.loudest > 0.03, qPrintable(QString("loudest %1").arg(w.loudest)));
  }

  void inOrderOnceThenSilence() {
    Configure(false, false, Fixtures({"a.mp3", "b.ogg", "c.wav"}));
    StartMusic();
    QVERIFY(WaitForStarts(3, 15000));
    QVERIFY(WaitUntil([] { return MusicSet().CurrentFile.empty(); }, 10000));
    QVERIFY(StaysSilent(1500));
    QCOMPARE(started, (std::vector<std::string>{"a.mp3", "b.ogg", "c.wav"}));
  }

  void inOrderLoops() {
    Configure(false, true, Fixtures({"a.mp3", "b.ogg", "c.wav"}));
    StartMusic();
    QVERIFY(WaitForStarts(5, 20000));
    started.resize(5);
    QCOMPARE(started, (std::vector<std::string>{"a.mp3", "b.ogg", "c.wav", "a.mp3", "b.ogg"}));
  }

  // Entries that do not resolve are dropped before the music starts.
  void unresolvedEntriesDropped() {
    QDir().mkpath(scratch.path() + "/folder.mp3");
    Configure(false, false,
              {AudioFixture("a.mp3"), Scratch("missing.mp3"), Scratch("folder.mp3"),
               AudioFixture("c.wav")});
    StartMusic();
    QCOMPARE(Saver().SaverSetting.Music.size(), size_t{2});
    QVERIFY(WaitForStarts(2, 15000));
    QVERIFY(WaitUntil([] { return MusicSet().CurrentFile.empty(); }, 10000));
    QVERIFY(StaysSilent(1000));
    QCOMPARE(started, (std::vector<std::string>{"a.mp3", "c.wav"}));
  }

  // At random without loop: as many picks as entries, then silence.
  void randomOnceGivesCountPicks() {
    Configure(true, false, Fixtures({"c.wav", "b.ogg"}));
    StartMusic();
    QVERIFY(WaitForStarts(2, 15000));
    QVERIFY(WaitUntil([] { return MusicSet().CurrentFile.empty(); }, 10000));
    QVERIFY(StaysSilent(1500));
    QCOMPARE(started.size(), size_t{2});
  }

  // A file the decoder cannot open stops the music without a message.
  void undecodableMp3StopsTheMusic() {
    std::ofstream(Scratch("broken.mp3")) << "no audio in here";
    Configure(false, true, {Scratch("broken.mp3"), AudioFixture("b.ogg")});
    StartMusic();
    WaitUntil([] { return false; }, 2500);
    QVERIFY(started.empty());
    QCOMPARE(MpegPlayer()->Playing(), false);
  }

  // Files the media player cannot play, or whose header lies: no crash, no
  // hang; at most the music stops.
  void badFilesForTheMediaPlayer_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("patchAt");  // -1: an empty file; else a 32-bit value written there
    QTest::addColumn<quint32>("value");
    QTest::newRow("empty ogg") << "empty.ogg" << -1 << 0u;
    QTest::newRow("data size beyond the file") << "long.wav" << 40 << 0x7ffffff0u;
    QTest::newRow("zero sample rate") << "rate0.wav" << 24 << 0u;
    QTest::newRow("huge format chunk") << "fmt.wav" << 16 << 0xfffffff0u;
  }
  void badFilesForTheMediaPlayer() {
    QFETCH(QString, name);
    QFETCH(int, patchAt);
    QFETCH(quint32, value);
    const std::string path = Scratch(name.toStdString());
    QFile::remove(QString::fromStdString(path));
    if (patchAt < 0) {
      std::ofstream(path).close();
    } else {
      QVERIFY(
          QFile::copy(QString::fromStdString(AudioFixture("c.wav")), QString::fromStdString(path)));
      std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(patchAt);
      const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8),
                             static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
      f.write(bytes, 4);
    }
    QTimer alive;
    int ticks = 0;
    connect(&alive, &QTimer::timeout, [&] { ++ticks; });
    alive.start(50);
    PlayFile(path);
    WaitUntil([] { return false; }, 2500);
    QVERIFY(ticks > 30);  // the event loop went on
    StopMusic(true);
  }

  // Packaged, in order: one entry per start, then silence; with loop it
  // goes on with the first.
  void packagedInOrder_data() {
    QTest::addColumn<bool>("loop");
    QTest::newRow("once") << false;
    QTest::newRow("loop") << true;
  }
  void packagedInOrder() {
    QFETCH(bool, loop);
    Package();
    Configure(false, loop, {"a.mp3", "b.ogg", "c.wav"});
    StartMusic();
    if (loop) {
      QVERIFY(WaitForStarts(4, 20000));
      started.resize(4);
      QCOMPARE(started, (std::vector<std::string>{"a.mp3", "b.ogg", "c.wav", "a.mp3"}));
    } else {
      QVERIFY(WaitForStarts(3, 15000));
      QVERIFY(WaitUntil([] { return MusicIndex() == -1; }, 10000));
      QVERIFY(StaysSilent(1500));
      QCOMPARE(started, (std::vector<std::string>{"a.mp3", "b.ogg", "c.wav"}));
    }
    // The list itself is never rewritten.
    QCOMPARE(Saver().SaverSetting.Music, (std::vector<std::string>{"a.mp3", "b.ogg", "c.wav"}));
  }

  // Packaged, at random: it never ends, even without loop.
  void packagedRandomForever() {
    Package();
    Configure(true, false, {"c.wav", "b.ogg"});
    StartMusic();
    QVERIFY(WaitForStarts(4, 20000));
  }

  // Closing the window while an end handler is queued: nothing restarts.
  void stopCancelsQueuedRestart() {
    Package();
    Configure(false, true, {"c.wav"});
    StartMusic();
    QVERIFY(WaitForStarts(1, 5000));
    QVERIFY(MciPlayer() != nullptr);
    MciPlayer()->OnNotify();  // the end, as the player reports it
    StopMusic(true);
    QVERIFY(StaysSilent(1500));
    QCOMPARE(started.size(), size_t{1});
  }
};

}  // namespace tovrin

QTEST_GUILESS_MAIN(tovrin::MusicPlayerTest)
#include "music_player_test.moc"
