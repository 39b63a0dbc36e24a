// The runner on the personal saver's library, offscreen: it waits for the
// first picture listed, follows the list as it grows, skips pictures that
// are gone or are no longer regular files, captions from the picture, backs
// off when nothing shows and follows a library listed anew.
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "base/random.h"
#include "slideshow/runner_test_support.h"

using namespace tovrin;

class RunLibraryTest : public QObject, private RunnerFixture {
  Q_OBJECT

 private:
  std::string WritePicture(const std::string& name, QColor color) {
    return WritePictureAt(folder_.Path() + name, color);
  }
  QColor Shown(const TRunPivrascreen& runner) {
    return runner.Display->Picture().Graphic().pixelColor(32, 24);
  }

 private slots:
  void init() {
    content_ = SaverContent();
    content_.WorkFolder = folder_.MakeFolder("work");
    content_.Ini = std::make_unique<SettingsIni>(SettingsIni::FromText("[Set]\n"));
    content_.Personal.Active = true;
    content_.Library = std::make_shared<PictureLibrary>();
    content_.SaverSetting.ImageInterval = 7;
    content_.SaverSetting.ImageSequence = kSequenceInOrder;
    RandomizeWithSeed(1);
  }
  void cleanup() { host_.reset(); }

  // Nothing listed yet while the scan runs: the runner looks again soon
  // instead of waiting for an OnComplete that cannot come. Once the scan
  // has ended with nothing, it looks once per picture interval.
  void waitsForTheFirstPictureListed() {
    // Listing all of "/" for a format nothing has takes far longer than
    // this test's first tick.
    content_.Library->Start({{"/", true}}, ExtensionSet({"no-such-extension"}));
    QVERIFY(!content_.Library->Done());
    auto runner = MakeRunner();
    runner->TimerTick();
    QVERIFY(runner->Timer.isActive());
    QCOMPARE(runner->Timer.interval(), 20);
    content_.Library->Stop(std::chrono::seconds(10));
    QVERIFY(content_.Library->Done());
    runner->TimerTick();
    QVERIFY(runner->Timer.isActive());
    QCOMPARE(runner->Timer.interval(), 7000);
    QVERIFY(!runner->Display->Picture().HasGraphic());
  }

  void followsTheGrowingListAndCaptionsFromThePicture() {
    const std::string red = WritePicture("Summer/beach.png", Qt::red);
    const std::string green = WritePicture("Winter/snow.png", Qt::green);
    content_.Personal.CaptionSource = kCaptionFolderName;
    content_.SaverSetting.CaptionPosition = 0;  // a chosen source still shows
    content_.Library->Append(folder_.Path() + "Summer/", {"beach.png"});
    auto runner = MakeRunner();
    runner->LoadNextPicture();
    QCOMPARE(runner->ImageIndex, 0);
    QCOMPARE(runner->Display->CaptionText, QString("Summer"));
    QVERIFY(runner->Display->CaptionPosition != 0);
    content_.Library->Append(folder_.Path() + "Winter/", {"snow.png"});
    runner->LoadNextPicture();
    QCOMPARE(runner->ImageIndex, 1);
    QCOMPARE(runner->FileName, green);
    QCOMPARE(runner->Display->CaptionText, QString("Winter"));
    QVERIFY(runner->Display->Picture().HasGraphic());
    runner->LoadNextPicture();
    QCOMPARE(runner->FileName, red);

    // Captions off with ForceHide, and never in the preview.
    content_.SaverSetting.CaptionForceHide = true;
    runner->LoadNextPicture();
    QVERIFY(runner->Display->CaptionText.isEmpty());
    content_.SaverSetting.CaptionForceHide = false;
    auto preview = MakeRunner(true);
    preview->LoadNextPicture();
    QVERIFY(preview->Display->CaptionText.isEmpty());
  }

  void skipsPicturesThatAreGoneOrNotFiles() {
    WritePicture("a.png", Qt::red);
    WritePicture("b.png", Qt::green);
    WritePicture("c.png", Qt::blue);
    content_.Library->Append(folder_.Path(), {"a.png", "b.png", "c.png"});
    auto runner = MakeRunner();
    runner->LoadNextPicture();
    QCOMPARE(Shown(*runner), QColor(Qt::red));
    // b is deleted and replaced by a FIFO (opening it would block for good).
    const std::string b = folder_.Path() + "b.png";
    QCOMPARE(unlink(b.c_str()), 0);
    QCOMPARE(mkfifo(b.c_str(), 0600), 0);
    runner->LoadNextPicture();
    QCOMPARE(runner->ImageIndex, 1);
    QCOMPARE(Shown(*runner), QColor(Qt::red));  // the previous picture stays
    unlink(b.c_str());
    runner->LoadNextPicture();
    QCOMPARE(Shown(*runner), QColor(Qt::blue));
  }

  // A file name that is not UTF-8 is still shown, through a link in the
  // work folder; nothing is written anywhere else.
  void showsNamesThatAreNotUtf8() {
    folder_.MakeFolder("work/tmp");
    const std::string utf8 = WritePicture("caf.png", Qt::green);
    const std::string latin1 = folder_.Path() + "caf\xe9.png";
    QCOMPARE(rename(utf8.c_str(), latin1.c_str()), 0);
    content_.Library->Append(folder_.Path(), {"caf\xe9.png"});
    auto runner = MakeRunner();
    runner->LoadNextPicture();
    QCOMPARE(runner->FileName, latin1);
    QVERIFY(runner->Display->Picture().HasGraphic());
    QCOMPARE(Shown(*runner), QColor(Qt::green));
  }

  // A library where nothing shows: a round tries a bounded number of
  // pictures, rounds in a row wait twice as long each time up to a minute,
  // a picture that failed is not tried again until the library is listed
  // anew, and one picture shown brings the interval back.
  void roundsThatShowNothingBackOff() {
    std::vector<std::string> missing;
    for (int i = 0; i < 1000; ++i) missing.push_back("gone" + std::to_string(i) + ".png");
    content_.Library->Append(folder_.Path(), missing);
    auto runner = MakeRunner();
    runner->PrepareAhead = false;
    // Two rounds try every entry once; after that they are all refused.
    const struct {
      int64_t tried;
      int interval;
    } rounds[] = {{500, 7000}, {500, 14000}, {0, 28000}, {0, 56000}, {0, 60000}, {0, 60000}};
    for (const auto& round : rounds) {
      const int64_t tried = runner->PicturesTried;
      runner->TimerTick();
      QCOMPARE(runner->PicturesTried - tried, round.tried);
      QCOMPARE(runner->Timer.interval(), round.interval);
    }
    QVERIFY(!runner->Display->Picture().HasGraphic());
    // Index 0 decodes now, but it failed before: skipped with the rest.
    WritePicture("gone0.png", Qt::red);
    runner->TimerTick();
    QVERIFY(!runner->Display->Picture().HasGraphic());
    // A picture listed since is tried, and shows.
    WritePicture("new.png", Qt::green);
    content_.Library->Append(folder_.Path(), {"new.png"});
    runner->TimerTick();
    QCOMPARE(Shown(*runner), QColor(Qt::green));
    runner->Display->StopTransition();
    runner->TimerTick();
    QCOMPARE(runner->Timer.interval(), 7000);
  }

  // Listed anew while the show runs (a picture deleted, one added): the
  // walk in order goes on from the picture on screen in the new list.
  void listedAnewGoesOnFromThePictureOnScreen() {
    WritePicture("lib/a.png", Qt::red);
    WritePicture("lib/b.png", Qt::green);
    WritePicture("lib/c.png", Qt::blue);
    content_.Library = std::make_shared<PictureLibrary>();
    content_.Library->Start({{folder_.Path() + "lib", true}}, ExtensionSet({"png"}));
    QVERIFY(content_.Library->WaitDone(std::chrono::seconds(30)));
    auto runner = MakeRunner();
    runner->LoadNextPicture();
    runner->LoadNextPicture();
    QCOMPARE(Shown(*runner), QColor(Qt::green));
    unlink((folder_.Path() + "lib/a.png").c_str());
    WritePicture("lib/d.png", Qt::yellow);
    QVERIFY(content_.Library->RelistIfOlder(std::chrono::milliseconds(0)));
    QVERIFY(content_.Library->WaitDone(std::chrono::seconds(30)));
    runner->LoadNextPicture();
    QCOMPARE(Shown(*runner), QColor(Qt::blue));
    runner->LoadNextPicture();
    QCOMPARE(Shown(*runner), QColor(Qt::yellow));
  }

  // A first picture that does not decode: the runner tries the next one
  // at once instead of leaving the show on the background for good.
  void brokenFirstPictureDoesNotStallTheShow() {
    const std::string broken = folder_.Path() + "0-broken.png";
    std::filesystem::create_directories(folder_.Path());
    { std::ofstream(broken) << "not a picture"; }
    WritePicture("1-good.png", Qt::green);
    content_.Library->Append(folder_.Path(), {"0-broken.png", "1-good.png"});
    auto runner = MakeRunner();
    runner->TimerTick();
    QVERIFY(QTest::qWaitFor([&] { return runner->Display->Picture().HasGraphic(); }, 5000));
    QCOMPARE(Shown(*runner), QColor(Qt::green));
  }
};

QTEST_MAIN(RunLibraryTest)
#include "run_library_test.moc"
