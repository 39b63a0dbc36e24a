// TMPEGPlayer on the real decoder library (and a broken copy of it), with
// output into WAV files.
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "content/saver_content.h"
#include "music/mpeg_player.h"
#include "music/test_audio.h"

namespace tovrin {
namespace {

// Exercises TMPEGPlayer from loading to destruction against a real decoder library found through
// environment variables. Slots that need sound direct it into WAV files in a temporary folder and
// read those back to judge length and loudness. Failures are captured as a message and a code, so
// that a test can compare both. The folders in Saver() are shared by the whole process: they are
// emptied once at the start, and a slot that fills them empties them again right after loading,
// before its first check.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Runs `f` and returns the TMPEGError it throws ("" and -1 when none).
std::pair<std::string, int> ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const TMPEGError& e) {
    return {e.what(), e.ErrorCode};
  }
  return {"", -1};
}

using Op = std::function<void(TMPEGPlayer&)>;
// The position in this list is the key: notLoaded_data stores it in each row and notLoaded uses it
// to pick the call. The list is static, so the returned reference stays valid.
const std::vector<std::pair<const char*, Op>>& Operations() {
  static const std::vector<std::pair<const char*, Op>> ops = {
      {"OpenStream", [](TMPEGPlayer& p) { p.OpenStream(); }},
      {"StartPlay", [](TMPEGPlayer& p) { p.StartPlay(); }},
      {"SetPaused(true)", [](TMPEGPlayer& p) { p.SetPaused(true); }},
      {"SetPaused(false)", [](TMPEGPlayer& p) { p.SetPaused(false); }},
      {"RestartPlay", [](TMPEGPlayer& p) { p.RestartPlay(); }},
      {"StopPlay", [](TMPEGPlayer& p) { p.StopPlay(); }},
      {"CloseStream", [](TMPEGPlayer& p) { p.CloseStream(); }},
      {"PlayerMode", [](TMPEGPlayer& p) { p.PlayerMode(); }},
      {"CurrentPos", [](TMPEGPlayer& p) { p.CurrentPos(); }},
      {"StreamLength", [](TMPEGPlayer& p) { p.StreamLength(); }},
  };
  return ops;
}

}  // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name plus _data first to
// get its rows. Slots create their own players, so what they share is the scratch folder, the two
// library folders and Saver().
class MpegPlayerTest : public QObject {
  Q_OBJECT
 private:
  QTemporaryDir scratch;
  // A folder, not a file: the tests append the library's file name themselves.
  std::string good = Env("TOVRIN_TEST_MPEGDLL");
  std::string noSeek = Env("TOVRIN_TEST_MPEGDLL_NO_SEEK");

  std::string Scratch(const char* name) { return scratch.path().toStdString() + "/" + name; }

  // A loaded player writing into `wav`, polling every 20 ms.
  std::unique_ptr<TMPEGPlayer> WavPlayer(const std::string& wav) {
    auto p = std::make_unique<TMPEGPlayer>();
    p->PathToDLL = good;
    // Must precede LoadDecoder, which creates the timer only when UseTimer is set and gives it the
    // interval known by then.
    p->UseTimer = true;
    p->SetTimerFreq(20);
    // The name has to come before the device: SetOutputDevice(pcmfile) has no effect while the
    // name is empty, and the sound would go to the default output.
    p->SetOutFilename(wav);
    p->SetOutputDevice(TOutputDevice::pcmfile);
    p->LoadDecoder();
    return p;
  }

 private slots:
  void initTestCase() {
    QVERIFY(scratch.isValid());
    QVERIFY(!good.empty());
    // Keeps a library in the tester's own system or working folder from being found; the tests
    // that need one there set the folder themselves.
    Saver().SystemFolder.clear();
    Saver().WorkFolder.clear();
  }

  // Before a successful LoadDecoder every operation fails the same way,
  // except StopPlay, whose mode test comes first.
  void notLoaded_data() {
    QTest::addColumn<int>("op");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("code");
    for (size_t i = 0; i < Operations().size(); ++i) {
      // Converted to std::string because == on two char pointers would compare addresses, not
      // text.
      bool stop = std::string(Operations()[i].first) == "StopPlay";
      QTest::newRow(Operations()[i].first)
          << static_cast<int>(i) << (stop ? "Incorrect mode" : "MPEG library not loaded")
          << (stop ? 2 : 0);
    }
  }
  void notLoaded() {
    QFETCH(int, op);
    QFETCH(QString, message);
    QFETCH(int, code);
    TMPEGPlayer p;
    // With a name set, OpenStream cannot fail for the missing name (254) instead of the missing
    // library (0).
    p.SetStreamName(AudioFixture("sine.mp3"));
    auto [text, got] = ErrorOf([&] { Operations()[op].second(p); });
    QCOMPARE(QString::fromStdString(text), message);
    QCOMPARE(got, code);
    // Setters make no library call and never fail.
    p.SetPlayerPriority(TPlayPriority::Highest);
    p.SetTimerFreq(5);
    p.SetStreamName("x.mp3");
    QVERIFY(!p.Loaded());
  }

  // Where LoadDecoder looks, and what it reports when the file is unusable.
  void loadDecoder_data() {
    QTest::addColumn<QString>("pathToDll");
    QTest::addColumn<QString>("systemFolder");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("loadedFrom");
    const QString goodDir = QString::fromStdString(good);
    const QString noSeekDir = QString::fromStdString(noSeek);
    // Only the paths are formed here; loadDecoder creates both folders before it loads anything.
    const QString empty = scratch.path() + "/empty";
    const QString junk = scratch.path() + "/junk";
    // A null QString equals an empty one in comparisons, so `none` serves both as "folder not set"
    // and as "no error expected".
    const QString none, notLoaded = "MPEG library not loaded", cannot = "Can't load MPEG library";
    struct Row {
      const char* tag;
      QString pathToDll, systemFolder, message, loadedFrom;
    };
    for (const Row& r : {
             // The search ends at the first file that loads, even when binding it then fails: with
             // noSeek in PathToDLL and good in the system folder the result is "MPEG library not
             // loaded", not a second try. A file that does not load at all, such as the junk one,
             // gives "Can't load MPEG library".
             Row{"PathToDLL", goodDir, none, none, goodDir},
             Row{"PathToDLL with slash", goodDir + "/", none, none, goodDir},
             Row{"system folder", none, goodDir, none, goodDir},
             Row{"PathToDLL before system folder", noSeekDir, goodDir, notLoaded, none},
             Row{"after an empty PathToDLL", empty, goodDir, none, goodDir},
             Row{"nowhere", empty, empty, cannot, none},
             Row{"not a library", junk, none, cannot, none},
             Row{"missing one entry point", noSeekDir, none, notLoaded, none},
         })
      QTest::newRow(r.tag) << r.pathToDll << r.systemFolder << r.message << r.loadedFrom;
  }
  void loadDecoder() {
    QFETCH(QString, pathToDll);
    QFETCH(QString, systemFolder);
    QFETCH(QString, message);
    QFETCH(QString, loadedFrom);
    QDir().mkpath(scratch.path() + "/empty");
    QDir().mkpath(scratch.path() + "/junk");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // LoadDecoder runs.
    std::ofstream(Scratch("junk/libmpegdll.so")) << "not a shared library";
    // SystemFolder is given with its final slash, unlike PathToDLL, which the rows test both with
    // and without one.
    Saver().SystemFolder = systemFolder.isEmpty() ? "" : systemFolder.toStdString() + "/";
    TMPEGPlayer p;
    p.PathToDLL = pathToDll.toStdString();
    auto [text, code] = ErrorOf([&] { p.LoadDecoder(); });
    // Cleared before the first QCOMPARE, because a failing QCOMPARE returns from the slot and
    // would leave the folder set for later tests.
    Saver().SystemFolder.clear();
    QCOMPARE(QString::fromStdString(text), message);
    QCOMPARE(p.Loaded(), message.isEmpty());
    if (!message.isEmpty()) {
      QCOMPARE(code, 0);
      QVERIFY(p.PositionTimer() == nullptr);
      // Still not loaded afterwards.
      QCOMPARE(QString::fromStdString(ErrorOf([&] { p.StreamLength(); }).first),
               QString("MPEG library not loaded"));
    } else {
      // Also shows that a PathToDLL already ending in a slash does not get a second one.
      QCOMPARE(QString::fromStdString(p.LibraryPath()), loadedFrom + "/libmpegdll.so");
    }
  }

  // The user's own folders may hold a library only under the checks of any
  // module loaded from them; the saver's own library, in its private working
  // folder, comes before the per-user folder.
  void userFoldersAreChecked_data() {
    QTest::addColumn<QString>("workLibrary");    // what the working folder holds
    QTest::addColumn<QString>("systemLibrary");  // what the system folder holds
    QTest::addColumn<QString>("loadedFrom");     // "" when nothing loads
    struct Row {
      const char *tag, *workLibrary, *systemLibrary, *loadedFrom;
    };
    // In the first row the system folder holds the library that lacks an entry point. If it were
    // tried first, loading would fail with an error, so success proves the order.
    for (const Row& r : {
             Row{"working folder before system folder", "good", "noSeek", "work"},
             Row{"safe system folder", "", "good", "system"},
             Row{"group-writable library", "", "good 0664", ""},
             Row{"symlinked library", "", "link", ""},
             Row{"group-writable folder", "", "good folder 0775", ""},
         })
      QTest::newRow(r.tag) << QString(r.workLibrary) << QString(r.systemLibrary)
                           << QString(r.loadedFrom);
  }
  void userFoldersAreChecked() {
    QFETCH(QString, workLibrary);
    QFETCH(QString, systemLibrary);
    QFETCH(QString, loadedFrom);
    namespace fs = std::filesystem;
    // Each row gets its own tree named after its tag, since copy_file throws when the target
    // already exists.
    const fs::path root = fs::path(scratch.path().toStdString()) / QTest::currentDataTag();
    const std::string library = "libmpegdll.so";
    // Builds one folder from a short description: the first word picks the library, the ending
    // changes a mode. "good folder 0775" copies the good library as 0644 and then opens the folder
    // to its group; an empty text leaves the folder without a library.
    auto fill = [&](const std::string& folder, const QString& what) {
      fs::create_directories(root / folder);
      // Set explicitly because the mode of a new folder otherwise depends on the process's umask.
      fs::permissions(root / folder, fs::perms(0755));
      const fs::path target = root / folder / library;
      if (what.startsWith("good")) fs::copy_file(fs::path(good) / library, target);
      if (what.startsWith("noSeek")) fs::copy_file(fs::path(noSeek) / library, target);
      if (what == "link") fs::create_symlink(fs::path(good) / library, target);
      // Links are left out because fs::permissions follows them and would change the good library
      // itself. The 0664 case comes after this line, or 0644 would overwrite it.
      if (fs::exists(target) && !fs::is_symlink(target)) fs::permissions(target, fs::perms(0644));
      if (what.endsWith(" 0664")) fs::permissions(target, fs::perms(0664));
      if (what.endsWith("folder 0775")) fs::permissions(root / folder, fs::perms(0775));
      return (root / folder).string() + "/";
    };
    Saver().WorkFolder = fill("work", workLibrary);
    Saver().SystemFolder = fill("system", systemLibrary);
    TMPEGPlayer p;
    auto [text, code] = ErrorOf([&] { p.LoadDecoder(); });
    Saver().WorkFolder.clear();
    Saver().SystemFolder.clear();
    if (loadedFrom.isEmpty()) {
      // A library refused by the checks is reported just like one that is not there.
      QCOMPARE(QString::fromStdString(text), QString("Can't load MPEG library"));
    } else {
      QCOMPARE(QString::fromStdString(text), QString());
      QCOMPARE(QString::fromStdString(p.LibraryPath()),
               QString::fromStdString((root / loadedFrom.toStdString() / library).string()));
    }
  }

  void openErrors() {
    auto p = WavPlayer(Scratch("x.wav"));
    auto [text, code] = ErrorOf([&] { p->OpenStream(); });
    QCOMPARE(QString::fromStdString(text), QString("Can't play non-specified stream"));
    QCOMPARE(code, 254);
    std::ofstream(Scratch("text.mp3")) << "plain text, no audio\n";
    p->SetStreamName(Scratch("text.mp3"));
    std::tie(text, code) = ErrorOf([&] { p->OpenStream(); });
    QCOMPARE(QString::fromStdString(text), QString("Input stream error"));
    QCOMPARE(code, 3);
    QVERIFY(!p->Opened());
    p->SetStreamName(Scratch("missing.mp3"));
    // StartPlay opens the stream itself here, so the open error comes out of it; a missing file
    // gives the same code as one without audio.
    QCOMPARE(ErrorOf([&] { p->StartPlay(); }).second, 3);
  }

  // Plays to the end, reports positions, raises OnPlayEnd; a second
  // StartPlay goes through Restart and plays the whole stream again.
  void playsToTheEndAndRestarts() {
    const std::string wav = Scratch("sine.wav");
    auto p = WavPlayer(wav);
    int ends = 0, updates = 0;
    bool posInRange = true;
    p->OnPlayEnd = [&](TMPEGPlayer& sender) {
      QCOMPARE(&sender, p.get());
      ++ends;
    };
    p->OnPosUpdate = [&](int pos, int len) {
      ++updates;
      // Once false it stays false, so a single position out of range is still seen by the check
      // after playing.
      posInRange = posInRange && pos >= 0 && pos <= len;
    };
    p->SetStreamName(AudioFixture("sine.mp3"));
    p->OpenStream();
    QCOMPARE(p->PlayedXTimes(), 1);
    QVERIFY(std::abs(p->StreamLength() - 1500) <= 30);
    p->StartPlay();
    // Writing 1.5 s of WAV can finish before StartPlay's first tick, which
    // then reports the end at once.
    QVERIFY(p->Playing() || ends == 1);
    // Opening counted 1 and this start makes 2; the restart further down makes 3.
    QCOMPARE(p->PlayedXTimes(), 2);
    QVERIFY(updates >= 1);  // the first tick runs at once
    QVERIFY(WaitUntil([&] { return ends == 1; }, 10000));
    QVERIFY(!p->Playing());
    QVERIFY(!p->PositionTimer()->isActive());
    QVERIFY(posInRange);
    WavInfo first = ReadWav(wav);
    QVERIFY(first.ok);
    // 66150 frames in 1.5 s are 44100 a second; the tolerance of 1152 frames is about 26 ms.
    QVERIFY(std::abs(first.frames - 66150) <= 1152);
    // A silent file of the right length would pass the frame check but not this one.
    QVERIFY(first.rms > 0.05);
    // The end of play has already stopped the player, so another stop is a mode error.
    QCOMPARE(ErrorOf([&] { p->StopPlay(); }).second, 2);
    // Without this the check after the second run could pass on the file left by the first.
    QFile::remove(QString::fromStdString(wav));
    p->StartPlay();
    QCOMPARE(p->PlayedXTimes(), 3);
    QVERIFY(WaitUntil([&] { return ends == 2; }, 10000));
    QVERIFY(std::abs(ReadWav(wav).frames - 66150) <= 1152);
    p->CloseStream();
    QCOMPARE(p->PlayedXTimes(), 0);
    QCOMPARE(p->PlayerMode(), 0);
  }

  void pauseThenStartOnlyContinues() {
    auto p = WavPlayer(Scratch("long.wav"));
    p->SetStreamName(AudioFixture("long.mp3"));
    p->StartPlay();  // opens first
    QVERIFY(p->Opened());
    p->SetPaused(true);
    QCOMPARE(p->PlayerMode(), 2);
    p->StartPlay();
    QVERIFY(!p->Paused());
    QCOMPARE(p->PlayerMode(), 3);
    // Still 2, one for opening and one for the first start: continuing after a pause is not
    // counted.
    QCOMPARE(p->PlayedXTimes(), 2);
    p->StopPlay();
    // Mode 1 rather than 0: stopping keeps the stream open.
    QCOMPARE(p->PlayerMode(), 1);
    // Not playing: pausing is a mode error, continuing is not.
    QCOMPARE(ErrorOf([&] { p->SetPaused(true); }).second, 2);
    QCOMPARE(ErrorOf([&] { p->SetPaused(false); }).second, -1);
    p->CloseStream();
  }

  // A zero TimerFreq before LoadDecoder: the timer never fires.
  void zeroTimerFreqNeverReports() {
    TMPEGPlayer p;
    p.PathToDLL = good;
    p.UseTimer = true;
    p.SetTimerFreq(0);
    // The zero interval has undone the assignment above, so LoadDecoder creates no timer.
    QVERIFY(!p.UseTimer);
    p.SetOutFilename(Scratch("zero.wav"));
    p.SetOutputDevice(TOutputDevice::pcmfile);
    p.LoadDecoder();
    bool reported = false;
    p.OnPlayEnd = [&](TMPEGPlayer&) { reported = true; };
    p.OnPosUpdate = [&](int, int) { reported = true; };
    p.SetStreamName(AudioFixture("short.mp3"));
    p.StartPlay();
    QVERIFY(WaitUntil([&] { return p.PlayerMode() == 4; }, 10000));
    // The condition is never true, so this waits the full 300 ms to give a late report time to
    // arrive.
    WaitUntil([] { return false; }, 300);
    QVERIFY(!reported);
    // The library has reached its end (mode 4), but without the timer nothing tells the component,
    // which still counts as playing.
    QVERIFY(p.Playing());
    p.CloseStream();
  }

  void properties() {
    TMPEGPlayer p;
    QCOMPARE(p.PlayerPriority(), TPlayPriority::Normal);
    QCOMPARE(p.OutputDevice(), TOutputDevice::wavemapper);
    QCOMPARE(p.TimerFreq(), 0);
    p.SetOutputDevice(TOutputDevice::pcmfile);  // no file name yet
    QCOMPARE(p.OutputDevice(), TOutputDevice::wavemapper);
    p.SetOutFilename("out.wav");
    p.SetOutputDevice(TOutputDevice::pcmfile);
    QCOMPARE(p.OutputDevice(), TOutputDevice::pcmfile);
    // Each value must survive the way to the library's number and back, for example Idle to -15
    // and back to Idle.
    for (int i = 0; i <= static_cast<int>(TPlayPriority::TimeCritical); ++i) {
      p.SetPlayerPriority(static_cast<TPlayPriority>(i));
      QCOMPARE(static_cast<int>(p.PlayerPriority()), i);
    }
  }

  // The six stream events feed the library from memory.
  void streamEvents() {
    QFile file(QString::fromStdString(AudioFixture("sine.mp3")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    // The read position, declared before the player so that it outlives it; its address also
    // serves as the stream's context.
    qsizetype at = 0;
    int closes = 0;
    const std::string wav = Scratch("stream.wav");
    auto p = WavPlayer(wav);
    p->FromStream = true;
    p->OnOpenStream = [&](bool& nonseekable, void*& context) {
      nonseekable = false;
      context = &at;
      at = 0;
    };
    p->OnCloseStream = [&](void* context) {
      QCOMPARE(context, static_cast<void*>(&at));
      ++closes;
    };
    p->OnReadStream = [&](void*, void* buffer, unsigned int want, unsigned int& got, bool& res) {
      // Near the end fewer bytes are given than asked: with 100 left and 4096 wanted, got is 100.
      // At the end it is 0, and res stays true, so the end is not an error.
      got = static_cast<unsigned int>(std::min<qsizetype>(want, data.size() - at));
      std::memcpy(buffer, data.constData() + at, got);
      at += got;
      res = true;
    };
    p->OnSeekStream = [&](void*, int offset, int whence, int& res) {
      qsizetype base = whence == 0 ? 0 : whence == 1 ? at : data.size();
      qsizetype to = base + offset;
      // The position moves only when the target is inside the data. With 1000 bytes, at 200 and an
      // offset of -300 from the current place, the target is -100, so res is -1 and the position
      // stays 200.
      res = to < 0 || to > data.size() ? -1 : static_cast<int>(at = to);
    };
    p->OnGetStreamSize = [&](void*, int& res) { res = static_cast<int>(data.size()); };
    bool ended = false;
    p->OnPlayEnd = [&](TMPEGPlayer&) { ended = true; };
    p->StartPlay();
    QVERIFY(WaitUntil([&] { return ended; }, 10000));
    p->CloseStream();
    QCOMPARE(closes, 1);
    WavInfo w = ReadWav(wav);
    QVERIFY(std::abs(w.frames - 66150) <= 1152);
    QVERIFY(w.rms > 0.05);
    // Without events the defaults read nothing: no audio.
    TMPEGPlayer bare;
    bare.PathToDLL = good;
    bare.LoadDecoder();
    // Read when opening, so setting it after LoadDecoder is early enough.
    bare.FromStream = true;
    QCOMPARE(ErrorOf([&] { bare.OpenStream(); }).second, 3);
  }

  // A player destroyed while its stream plays closes it: the library must
  // not write the end byte into a freed player.
  void destroyedWhilePlaying() {
    auto p = WavPlayer(Scratch("gone.wav"));
    p->SetStreamName(AudioFixture("long.mp3"));
    p->StartPlay();
    QCOMPARE(p->PlayerMode(), 3);
    p.reset();
    auto next = WavPlayer(Scratch("next.wav"));
    // The library stays loaded between players, so mode 0 here shows that the destructor closed
    // the long stream.
    QCOMPARE(next->PlayerMode(), 0);
  }
};

}  // namespace tovrin

// Runs with a QCoreApplication, which gives the position timer an event loop without needing a
// display.
QTEST_GUILESS_MAIN(tovrin::MpegPlayerTest)
#include "mpeg_player_test.moc"
