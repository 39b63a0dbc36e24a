// The playlist's decisions with real decoders and every file written into a
// WAV file instead of a sound server (MusicTuning().OutputFolder): files that
// will not play are skipped in every order, a list of nothing but such
// files rests between passes, an output that does not open is tried again
// after the rest, and a later StartMusic does not restart the music. Needs no
// sound server; runs under ThreadSanitizer.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <algorithm>

#include "music/music_test_support.h"

namespace tovrin {

using Names = std::vector<std::string>;

class MusicPlaylistTest : public QObject {
  Q_OBJECT
 private:
  QTemporaryDir scratch;
  Names started, failed;
  std::vector<qint64> failedAt;  // ms on `clock`
  QElapsedTimer clock;

  std::string Scratch(const std::string& name) { return scratch.path().toStdString() + "/" + name; }
  std::string Out() { return Scratch("out"); }
  // A fixture by its name; the bad ones are made in initTestCase.
  std::string File(const std::string& name) {
    return QFile::exists(QString::fromStdString(Scratch(name))) ? Scratch(name)
                                                                : AudioFixture(name);
  }
  Names Files(const Names& names) {
    Names paths;
    for (const std::string& n : names) paths.push_back(File(n));
    return paths;
  }
  bool WaitForStarts(size_t count, int ms = 15000) {
    return WaitUntil([&] { return started.size() >= count; }, ms);
  }
  bool WaitForFailures(size_t count, int ms = 15000) {
    return WaitUntil([&] { return failed.size() >= count; }, ms);
  }
  // Nothing more starts or fails within `ms`.
  bool StaysQuiet(int ms) {
    const size_t s = started.size(), f = failed.size();
    RunEventsFor(ms);
    return started.size() == s && failed.size() == f;
  }
  // The loudness of what the n-th file played wrote.
  double Loudest(const std::string& name) {
    for (const QString& f : QDir(QString::fromStdString(Out())).entryList(QDir::Files)) {
      if (f.endsWith(QString::fromStdString("-" + name + ".wav")))
        return ReadWav(Out() + "/" + f.toStdString()).loudest;
    }
    return -1;
  }
  // Makes the saver a packaged one carrying `members`.
  void Package(const Names& members) {
    const std::string error = PackageSaver(scratch.path().toStdString(), Files(members));
    QCOMPARE(QString::fromStdString(error), QString());
  }

 private slots:
  void initTestCase() {
    QVERIFY(scratch.isValid());
    setenv("XDG_RUNTIME_DIR", scratch.path().toUtf8().constData(), 1);
    SaverContent& saver = Saver();
    PrepareWorkFolders(saver);
    QVERIFY(!saver.WorkFolder.empty());
    WriteUnplayableFiles(scratch.path().toStdString());
    OnMusicTrackStarted = [this](const std::string& path, bool) {
      started.push_back(FileName(path));
    };
    OnMusicTrackFailed = [this](const std::string& path, bool) {
      failed.push_back(FileName(path));
      failedAt.push_back(clock.elapsed());
    };
    clock.start();
  }

  void init() {
    QDir(QString::fromStdString(Out())).removeRecursively();
    QDir().mkpath(QString::fromStdString(Out()));
    MusicTuning().OutputFolder = Out();
    MusicTuning().RetryDelay = std::chrono::minutes(1);
    QVERIFY(UseBuiltDecoderLibrary());
  }

  void cleanup() {
    StopMusicAndUnpackage();
    started.clear();
    failed.clear();
    failedAt.clear();
  }

  void cleanupTestCase() {
    QVERIFY(LetMusicWorkersEnd());
    OnMusicTrackStarted = nullptr;
    OnMusicTrackFailed = nullptr;
  }

  // In order, once: a file that will not play is skipped wherever it is,
  // and every other file plays, with sound, through its own player.
  void skipInOrder_data() {
    QTest::addColumn<Names>("list");
    QTest::addColumn<Names>("played");
    QTest::addColumn<Names>("skipped");
    QTest::addColumn<bool>("noLibrary");
    QTest::newRow("noise named .ogg first")
        << Names{"noise.ogg", "c.wav", "b.ogg"} << Names{"c.wav", "b.ogg"} << Names{"noise.ogg"}
        << false;
    QTest::newRow("MP3 that does not decode")
        << Names{"a.mp3", "broken.mp3", "b.ogg"} << Names{"a.mp3", "b.ogg"} << Names{"broken.mp3"}
        << false;
    QTest::newRow("empty file last")
        << Names{"c.wav", "empty.ogg"} << Names{"c.wav"} << Names{"empty.ogg"} << false;
    QTest::newRow("two in a row") << Names{"empty.ogg", "broken.mp3", "a.mp3"} << Names{"a.mp3"}
                                  << Names{"empty.ogg", "broken.mp3"} << false;
    QTest::newRow("no decoder library")
        << Names{"a.mp3", "c.wav"} << Names{"c.wav"} << Names{"a.mp3"} << true;
  }
  void skipInOrder() {
    QFETCH(Names, list);
    QFETCH(Names, played);
    QFETCH(Names, skipped);
    QFETCH(bool, noLibrary);
    if (noLibrary) Saver().SystemFolder = Scratch("nowhere/");
    ConfigureMusic(false, false, Files(list));
    StartMusic();
    QVERIFY(WaitForStarts(played.size()));
    QVERIFY(WaitForFailures(skipped.size()));
    QVERIFY(StaysQuiet(800));
    QCOMPARE(started, played);
    QCOMPARE(failed, skipped);
    QVERIFY(!MusicPlaying());
    for (const std::string& name : played)
      QVERIFY2(Loudest(name) > 0.05, name.c_str());  // the sine is at -18 dB
  }

  // At random the bad picks are skipped too, and a pick that did not play
  // is no pick: "once" still gives as many files as the list has.
  void skipAtRandom_data() {
    QTest::addColumn<bool>("loop");
    QTest::newRow("once") << false;
    QTest::newRow("loop") << true;
  }
  void skipAtRandom() {
    QFETCH(bool, loop);
    MusicTuning().RetryDelay = std::chrono::milliseconds(100);
    ConfigureMusic(true, loop, Files({"noise.ogg", "broken.mp3", "c.wav"}));
    StartMusic();
    const size_t picks = loop ? 12 : 3;
    QVERIFY(WaitForStarts(picks, 30000));
    if (!loop) QVERIFY(StaysQuiet(800));
    if (!loop) QCOMPARE(started.size(), picks);
    for (const std::string& name : started) QCOMPARE(name, std::string("c.wav"));
    for (const std::string& name : failed) QVERIFY(name == "noise.ogg" || name == "broken.mp3");
    // Two of three picks are bad: after a dozen good ones, some bad one has
    // come up (all but certainly) and was gone past.
    if (loop) QVERIFY(!failed.empty());
  }

  // A list of nothing but bad files tries each once, then rests before the
  // next pass; never more often.
  void allBadRestsBetweenPasses_data() {
    QTest::addColumn<bool>("random");
    QTest::addColumn<bool>("loop");
    QTest::addColumn<int>("restMs");
    QTest::newRow("in order, loop") << false << true << 600;
    QTest::newRow("at random, loop") << true << true << 600;
    QTest::newRow("at random, once") << true << false << 600;
    QTest::newRow("a minute's rest") << false << true << 60000;
  }
  void allBadRestsBetweenPasses() {
    QFETCH(bool, random);
    QFETCH(bool, loop);
    QFETCH(int, restMs);
    MusicTuning().RetryDelay = std::chrono::milliseconds(restMs);
    const Names bad = {"noise.ogg", "broken.mp3", "empty.ogg"};
    ConfigureMusic(random, loop, Files(bad));
    StartMusic();
    QVERIFY(WaitForFailures(3));
    if (restMs > 10000) {
      QVERIFY(StaysQuiet(2000));
      QCOMPARE(failed.size(), bad.size());
    } else {
      QVERIFY(WaitForFailures(9, 10000));
      // Passes of three, each after a full rest.
      for (size_t i = 3; i < failedAt.size(); i += 3)
        QVERIFY2(failedAt[i] - failedAt[i - 1] >= restMs - 20,
                 qPrintable(
                     QString("pass %1 after %2 ms").arg(i / 3).arg(failedAt[i] - failedAt[i - 1])));
    }
    QVERIFY(started.empty());
  }

  // No output: the same file again after the rest, until one opens.
  void outputRetried_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("media player") << "c.wav";
    QTest::newRow("MPEG player") << "a.mp3";
  }
  void outputRetried() {
    QFETCH(QString, file);
    const std::string name = file.toStdString();
    MusicTuning().RetryDelay = std::chrono::milliseconds(300);
    const std::string folder = Scratch("no/such/" + name);
    MusicTuning().OutputFolder = folder;
    ConfigureMusic(false, false, Files({name, "b.ogg"}));
    StartMusic();
    QVERIFY(WaitForFailures(3));
    for (size_t i = 1; i < failedAt.size(); ++i) QVERIFY(failedAt[i] - failedAt[i - 1] >= 280);
    QCOMPARE(failed, Names(failed.size(), name));
    QVERIFY(started.empty());
    // The output comes back: the same file plays, then the rest of the list.
    QDir().mkpath(QString::fromStdString(folder));
    QVERIFY(WaitForStarts(2));
    QCOMPARE(started, (Names{name, "b.ogg"}));
  }

  // A packaged saver resolves (extracts) each entry on its worker; a member
  // that is not there or will not play is skipped the same way.
  void packagedSkips() {
    Package({"noise.ogg", "c.wav", "a.mp3"});
    ConfigureMusic(false, false, {"noise.ogg", "gone.ogg", "c.wav", "a.mp3"});
    StartMusic();
    QVERIFY(WaitForStarts(2));
    QVERIFY(WaitUntil([] { return MusicIndex() == -1; }, 10000));
    QVERIFY(StaysQuiet(500));
    QCOMPARE(started, (Names{"c.wav", "a.mp3"}));
    QCOMPARE(failed, (Names{"noise.ogg", "gone.ogg"}));
    QVERIFY(Loudest("c.wav") > 0.05);
    QVERIFY(Loudest("a.mp3") > 0.05);
    // The list itself is never rewritten.
    QCOMPARE(Saver().SaverSetting.Music, (Names{"noise.ogg", "gone.ogg", "c.wav", "a.mp3"}));
  }

  // StartMusic again (the list arrived late): the same list leaves the
  // music as it is, even when it has played out; another list plays.
  void secondStartMusic() {
    ConfigureMusic(false, false, Files({"c.wav", "b.ogg"}));
    StartMusic();
    StartMusic();
    QVERIFY(WaitForStarts(2));
    QVERIFY(StaysQuiet(500));
    StartMusic();
    QVERIFY(StaysQuiet(500));
    QCOMPARE(started, (Names{"c.wav", "b.ogg"}));
    ConfigureMusic(false, false, Files({"a.mp3", "c.wav"}));
    StartMusic();
    QVERIFY(WaitForStarts(4));
    QVERIFY(StaysQuiet(500));
    QCOMPARE(started, (Names{"c.wav", "b.ogg", "a.mp3", "c.wav"}));
    // After StopMusic(false) the same list goes on: here, at its end.
    StopMusic(false);
    StartMusic();
    QVERIFY(StaysQuiet(500));
  }

  // Entries that do not resolve are dropped before the music starts; they
  // are not failures.
  void unresolvedEntriesDropped() {
    QDir().mkpath(QString::fromStdString(Scratch("folder.mp3")));
    ConfigureMusic(false, false, {Scratch("missing.mp3"), Scratch("folder.mp3"), File("c.wav")});
    StartMusic();
    QVERIFY(WaitForStarts(1));
    QVERIFY(StaysQuiet(500));
    QCOMPARE(started, Names{"c.wav"});
    QVERIFY(failed.empty());
  }

  // Closing the window while the end of a file is on its way: nothing
  // follows.
  void stopDropsQueuedReports() {
    OnMusicTrackStarted = [this](const std::string& path, bool) {
      started.push_back(FileName(path));
      StopMusic(true);  // the file's end is likely reported already
    };
    ConfigureMusic(false, true, Files({"c.wav"}));
    StartMusic();
    QVERIFY(WaitForStarts(1));
    const bool quiet = StaysQuiet(1000);
    OnMusicTrackStarted = [this](const std::string& path, bool) {
      started.push_back(FileName(path));
    };
    QVERIFY(quiet);
    QCOMPARE(started.size(), size_t{1});
  }
};

}  // namespace tovrin

QTEST_GUILESS_MAIN(tovrin::MusicPlaylistTest)
#include "music_playlist_test.moc"
