// The playlist with real players, into a private PulseAudio null sink whose
// monitor is recorded to prove that sound comes out, and which file it was
// (each fixture is a sine of its own pitch).
#include <QFile>
#include <QtTest>

#include "music/music_test_support.h"

namespace tovrin {

class MusicPlayerTest : public QObject {
  Q_OBJECT
 private:
  PrivatePulse pulse;
  QTemporaryDir scratch;
  std::vector<std::string> started;  // file names in the order they started
  std::vector<bool> viaMpeg;

  std::string Scratch(const std::string& name) { return scratch.path().toStdString() + "/" + name; }
  std::vector<std::string> Fixtures(const std::vector<const char*>& names) {
    std::vector<std::string> paths;
    for (const char* n : names) paths.push_back(AudioFixture(n));
    return paths;
  }
  // Waits until `count` files have started.
  bool WaitForStarts(size_t count, int ms) {
    return WaitUntil([&] { return started.size() >= count; }, ms);
  }
  // True when no further file starts within `ms` and nothing is current.
  bool StaysSilent(int ms) {
    const size_t before = started.size();
    RunEventsFor(ms);
    return started.size() == before && MusicSet().CurrentFile.empty() && !MusicPlaying();
  }
  // Records the sink while `play` runs and until the music has ended.
  std::string Record(const std::function<void()>& play) {
    const std::string recording = Scratch("rec.wav");
    if (!pulse.StartRecording(recording)) return "";
    RunEventsFor(200);
    play();
    WaitUntil([&] { return !started.empty(); }, 10000);
    WaitUntil([] { return MusicSet().CurrentFile.empty() && !MusicPlaying(); }, 15000);
    RunEventsFor(500);  // what the server still holds
    pulse.StopRecording();
    return recording;
  }
  // Makes the saver a packaged one carrying a.mp3, b.ogg and c.wav.
  void Package() {
    const std::string error =
        PackageSaver(scratch.path().toStdString(), Fixtures({"a.mp3", "b.ogg", "c.wav"}));
    QCOMPARE(QString::fromStdString(error), QString());
  }

 private slots:
  void initTestCase() {
    QVERIFY(scratch.isValid());
    QVERIFY2(pulse.Start(), "a private PulseAudio server");
    SaverContent& saver = Saver();
    PrepareWorkFolders(saver);  // under the test's own runtime folder
    QVERIFY(!saver.WorkFolder.empty());
    QVERIFY(UseBuiltDecoderLibrary());
    // An output that takes longer than its deadline to open on a busy
    // machine costs a second here, not the minute of a real run.
    MusicTuning().RetryDelay = std::chrono::seconds(1);
    OnMusicTrackStarted = [this](const std::string& path, bool mpeg) {
      started.push_back(FileName(path));
      viaMpeg.push_back(mpeg);
    };
  }

  void cleanup() {
    StopMusicAndUnpackage();
    started.clear();
    viaMpeg.clear();
  }

  void cleanupTestCase() {
    QVERIFY(LetMusicWorkersEnd());
    OnMusicTrackStarted = nullptr;
  }

  void nothingWithoutMusic() {
    ConfigureMusic(false, false, Fixtures({"a.mp3"}));
    Saver().SaverSetting.PlayMusic = false;
    StartMusic();
    ConfigureMusic(false, false, {});
    StartMusic();
    QVERIFY(StaysSilent(1000));
    QVERIFY(started.empty());
  }

  // ".mp3" in any case goes to the MPEG player unless MediaPlayerMp3.
  void playerChoice_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("mediaPlayerMp3");
    QTest::addColumn<bool>("mpeg");
    struct Row {
      const char *tag, *name, *fixture;
      bool mediaPlayerMp3, mpeg;
    };
    for (const Row& r : {
             Row{"lower case", "x.mp3", "a.mp3", false, true},
             Row{"upper case", "X.MP3", "a.mp3", false, true},
             Row{"mixed case", "x.Mp3", "a.mp3", false, true},
             Row{"MediaPlayerMp3", "y.mp3", "a.mp3", true, false},
             Row{"ogg", "b.ogg", "b.ogg", false, false},
             Row{"no extension", "plain", "b.ogg", false, false},
             Row{"mp3 inside the name", "z.mp3.wav", "c.wav", false, false},
         })
      QTest::newRow(r.tag) << QString(r.name) << QString(r.fixture) << r.mediaPlayerMp3 << r.mpeg;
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
    QVERIFY(WaitForStarts(1, 10000));
    QCOMPARE(started, std::vector<std::string>{name.toStdString()});
    QCOMPARE(viaMpeg, std::vector<bool>{mpeg});
  }

  // What each player plays reaches the sink.
  void soundReachesTheSink_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("mediaPlayerMp3");
    QTest::addColumn<double>("hz");
    QTest::addColumn<double>("seconds");
    QTest::newRow("mp3, MPEG player") << "a.mp3" << false << 440.0 << 0.6;
    QTest::newRow("mp3, media player") << "a.mp3" << true << 440.0 << 0.6;
    QTest::newRow("ogg, media player") << "b.ogg" << false << 550.0 << 1.5;
    QTest::newRow("wav, media player") << "c.wav" << false << 660.0 << 1.5;
  }
  void soundReachesTheSink() {
    QFETCH(QString, fixture);
    QFETCH(bool, mediaPlayerMp3);
    QFETCH(double, hz);
    QFETCH(double, seconds);
    Saver().SaverSetting.MediaPlayerMp3 = mediaPlayerMp3;
    const std::string recording = Record([&] { PlayFile(AudioFixture(fixture.toStdString())); });
    QCOMPARE(started.size(), size_t{1});
    QVERIFY(ReadWav(recording).ok);
    // The whole tone, give or take the edges of the 50 ms stretches.
    const double heard = ToneSeconds(recording, hz);
    QVERIFY2(heard >= seconds - 0.15, qPrintable(QString("%1 s heard").arg(heard)));
  }

  // One file after the other, whichever player each takes: both are heard,
  // whole.
  void playersOneAfterTheOther_data() {
    QTest::addColumn<bool>("mp3First");
    QTest::newRow("MP3, then OGG") << true;
    QTest::newRow("OGG, then MP3") << false;
  }
  void playersOneAfterTheOther() {
    QFETCH(bool, mp3First);
    ConfigureMusic(false, false,
                   mp3First ? Fixtures({"a.mp3", "b.ogg"}) : Fixtures({"b.ogg", "a.mp3"}));
    const std::string recording = Record([] { StartMusic(); });
    QCOMPARE(started.size(), size_t{2});
    QCOMPARE(viaMpeg, (std::vector<bool>{mp3First, !mp3First}));
    const double mp3 = ToneSeconds(recording, 440), ogg = ToneSeconds(recording, 550);
    QVERIFY2(mp3 >= 0.45 && ogg >= 1.35,
             qPrintable(QString("MP3 %1 s, OGG %2 s").arg(mp3).arg(ogg)));
  }

  // A file that will not play first: the next is heard.
  void badFileFirstThenHeard_data() {
    QTest::addColumn<QString>("bad");
    QTest::newRow("random bytes named .ogg") << "noise.ogg";
    QTest::newRow("MP3 that does not decode") << "broken.mp3";
  }
  void badFileFirstThenHeard() {
    QFETCH(QString, bad);
    WriteUnplayableFiles(scratch.path().toStdString());
    ConfigureMusic(false, false, {Scratch(bad.toStdString()), AudioFixture("c.wav")});
    const std::string recording = Record([] { StartMusic(); });
    QCOMPARE(started, std::vector<std::string>{"c.wav"});
    const double heard = ToneSeconds(recording, 660);
    QVERIFY2(heard >= 1.35, qPrintable(QString("%1 s heard").arg(heard)));
  }

  // StartMusic again while a file plays (the list came late): the same list
  // does not restart it; another list takes over after it.
  void startMusicAgainWhilePlaying_data() {
    QTest::addColumn<bool>("sameList");
    QTest::newRow("same list") << true;
    QTest::newRow("another list") << false;
  }
  void startMusicAgainWhilePlaying() {
    QFETCH(bool, sameList);
    ConfigureMusic(false, false, Fixtures({"b.ogg", "c.wav"}));
    const std::string recording = Record([&] {
      StartMusic();
      WaitForStarts(1, 10000);
      RunEventsFor(300);
      if (!sameList) Saver().SaverSetting.Music = Fixtures({"b.ogg", "a.mp3"});
      StartMusic();
    });
    QCOMPARE(started, (std::vector<std::string>{"b.ogg", sameList ? "c.wav" : "a.mp3"}));
    // The first file was heard whole, once.
    const double heard = ToneSeconds(recording, 550);
    QVERIFY2(heard >= 1.35 && heard <= 1.65, qPrintable(QString("%1 s heard").arg(heard)));
  }

  void inOrderOnceThenSilence() {
    ConfigureMusic(false, false, Fixtures({"a.mp3", "b.ogg", "c.wav"}));
    StartMusic();
    QVERIFY(WaitForStarts(3, 15000));
    QVERIFY(WaitUntil([] { return MusicSet().CurrentFile.empty(); }, 10000));
    QVERIFY(StaysSilent(1500));
    QCOMPARE(started, (std::vector<std::string>{"a.mp3", "b.ogg", "c.wav"}));
  }

  void inOrderLoops() {
    ConfigureMusic(false, true, Fixtures({"a.mp3", "b.ogg", "c.wav"}));
    StartMusic();
    QVERIFY(WaitForStarts(5, 20000));
    started.resize(5);
    QCOMPARE(started, (std::vector<std::string>{"a.mp3", "b.ogg", "c.wav", "a.mp3", "b.ogg"}));
  }

  // At random without loop: as many picks as entries, then silence.
  void randomOnceGivesCountPicks() {
    ConfigureMusic(true, false, Fixtures({"c.wav", "b.ogg"}));
    StartMusic();
    QVERIFY(WaitForStarts(2, 15000));
    QVERIFY(WaitUntil([] { return MusicSet().CurrentFile.empty(); }, 10000));
    QVERIFY(StaysSilent(1500));
    QCOMPARE(started.size(), size_t{2});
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
    ConfigureMusic(false, loop, {"a.mp3", "b.ogg", "c.wav"});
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
    ConfigureMusic(true, false, {"c.wav", "b.ogg"});
    StartMusic();
    QVERIFY(WaitForStarts(4, 20000));
  }
};

}  // namespace tovrin

QTEST_GUILESS_MAIN(tovrin::MusicPlayerTest)
#include "music_player_test.moc"
