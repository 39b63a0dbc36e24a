// A show of its own per monitor, offscreen: where each runner starts in the
// list and in time, how the runners walk the list together, and that one
// runner's transition waits while another's runs. The windows themselves
// are tested under Xvfb with two monitors (tests/x11/per_monitor_test.sh).
#include <QImage>
#include <QTest>
#include <filesystem>
#include <set>

#include "base/random.h"
#include "content/member_cache.h"
#include "content/test_folder.h"
#include "slideshow/monitor_shows.h"

using namespace tovrin;

class MonitorShowsTest : public QObject {
  Q_OBJECT

 private:
  TestFolder folder_;
  SaverContent content_;
  std::vector<std::unique_ptr<QWidget>> hosts_;

  std::unique_ptr<TRunPivrascreen> MakeRunner() {
    hosts_.push_back(std::make_unique<QWidget>());
    hosts_.back()->resize(160, 120);
    return std::make_unique<TRunPivrascreen>(hosts_.back().get(), false, content_);
  }
  // Five pictures in the given order, and two runners of it.
  std::pair<std::unique_ptr<TRunPivrascreen>, std::unique_ptr<TRunPivrascreen>> TwoRunners(
      uint8_t sequence) {
    content_.SaverSetting.ImageSequence = sequence;
    content_.SaverSetting.Pictures = {"p0.png", "p1.png", "p2.png", "p3.png", "p4.png"};
    return {MakeRunner(), MakeRunner()};
  }
  void WritePicture(const std::string& name, QColor color) {
    QImage image(64, 48, QImage::Format_RGB888);
    image.fill(color);
    std::filesystem::create_directories(content_.AppFolder + "sample");
    image.save(QString::fromStdString(content_.AppFolder + "sample/" + name));
  }

 private slots:
  void init() {
    content_ = SaverContent();
    content_.AppFolder = folder_.MakeFolder("app");
    content_.WorkFolder = folder_.MakeFolder("work");
    content_.SaverSetting.ImageInterval = 8;
    RandomizeWithSeed(3);
  }
  void cleanup() { hosts_.clear(); }

  void onlyWithTheSettingAndSeveralMonitors() {
    TSaverSetting s;
    QVERIFY(!OwnShowsOn(s, 2));
    s.OwnShowPerMonitor = true;
    QVERIFY(!OwnShowsOn(s, 1));
    QVERIFY(OwnShowsOn(s, 2));
    s.ImageSameMonitor = true;  // the own shows win
    QVERIFY(OwnShowsOn(s, 3));
  }

  void startInTheListAndInTime_data() {
    QTest::addColumn<int>("k");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("tickMs");
    QTest::newRow("one monitor") << 0 << 1 << 8000 << 0 << 100;
    QTest::newRow("first of two") << 0 << 2 << 8000 << 0 << 100;
    QTest::newRow("second of two") << 1 << 2 << 8000 << 1 << 4100;
    QTest::newRow("third of three") << 2 << 3 << 9000 << 2 << 6100;
    QTest::newRow("interval 0") << 1 << 2 << 0 << 1 << 100;
  }
  void startInTheListAndInTime() {
    QFETCH(int, k);
    QFETCH(int, n);
    QFETCH(int, intervalMs);
    QFETCH(int, first);
    QFETCH(int, tickMs);
    const MonitorShowStart start = StartForMonitor(k, n, intervalMs);
    QCOMPARE(start.firstIndex, first);
    QCOMPARE(start.stride, n);
    QCOMPARE(start.firstTickMs, tickMs);
  }

  void oneRunnerWalksAsBefore() {
    for (int count = 1; count <= 5; ++count) {
      for (int current = -1; current < count; ++current) {
        QCOMPARE(OrderedNext(current, count, 0, 1), current >= count - 1 ? 0 : current + 1);
      }
    }
  }

  // Runner k of n at its step j shows k + j*n; with more pictures than
  // monitors no two monitors show the same picture at the same step, nor
  // with the step before (the later monitor changes later).
  void runnersNeverShowTheSamePicture_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("n");
    QTest::newRow("5 pictures, 2 monitors") << 5 << 2;
    QTest::newRow("4 pictures, 2 monitors") << 4 << 2;
    QTest::newRow("7 pictures, 3 monitors") << 7 << 3;
  }
  void runnersNeverShowTheSamePicture() {
    QFETCH(int, count);
    QFETCH(int, n);
    std::vector<std::vector<int>> walks(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
      int index = -1;
      for (int j = 0; j < 3 * count; ++j) {
        index = OrderedNext(index, count, k, n);
        walks[static_cast<size_t>(k)].push_back(index);
      }
    }
    for (size_t j = 1; j < walks[0].size(); ++j) {
      for (size_t a = 0; a < walks.size(); ++a) {
        for (size_t b = a + 1; b < walks.size(); ++b) {
          QVERIFY(walks[a][j] != walks[b][j]);
          QVERIFY(walks[a][j] != walks[b][j - 1]);
        }
      }
    }
    // Together they show every picture.
    std::set<int> all;
    for (const auto& walk : walks) all.insert(walk.begin(), walk.end());
    QCOMPARE(int(all.size()), count);
  }

  void asManyPicturesAsMonitorsStillChange() {
    // Two pictures on two monitors: moving two on would freeze each monitor.
    QCOMPARE(OrderedNext(0, 2, 0, 2), 1);
    QCOMPARE(OrderedNext(1, 2, 1, 2), 0);
    QCOMPARE(OrderedNext(-1, 1, 1, 2), 0);
  }

  void joinedRunnersStartApart() {
    auto [a, b] = TwoRunners(kSequenceInOrder);
    TMonitorShows shows(content_);
    shows.Join(*a, 0, 2);
    shows.Join(*b, 1, 2);
    QCOMPARE(a->Timer.interval(), 100);
    QCOMPARE(b->Timer.interval(), 4100);
    QVERIFY(a->Timer.isActive() && b->Timer.isActive());
    a->Timer.stop();
    b->Timer.stop();
    std::vector<int> seenA, seenB;
    for (int i = 0; i < 5; ++i) {
      a->NextPicture();
      b->NextPicture();
      seenA.push_back(a->ImageIndex);
      seenB.push_back(b->ImageIndex);
    }
    QCOMPARE(seenA, (std::vector<int>{0, 2, 4, 1, 3}));
    QCOMPARE(seenB, (std::vector<int>{1, 3, 0, 2, 4}));
    QCOMPARE(b->WorkFileTag, std::string("-1"));
    QCOMPARE(a->WorkFileTag, std::string());
  }

  // In a random order each runner avoids what the other has on screen (its
  // previous pick) and is preparing (its last one), and the shows
  // detach from each other when the monitors' shows end.
  void randomRunnersAvoidEachOthersPictures() {
    auto [a, b] = TwoRunners(kSequenceShuffle);
    {
      TMonitorShows shows(content_);
      shows.Join(*a, 0, 2);
      shows.Join(*b, 1, 2);
      a->Timer.stop();
      b->Timer.stop();
      for (int i = 0; i < 200; ++i) {
        TRunPivrascreen& picker = i % 2 ? *b : *a;
        const TRunPivrascreen& other = i % 2 ? *a : *b;
        const int32_t before = picker.ImageIndex;
        picker.NextPicture();
        QVERIFY(picker.ImageIndex != before);
        QVERIFY(picker.ImageIndex != other.ImageIndex);
        QVERIFY(picker.ImageIndex != other.PreviousIndex);
        QCOMPARE(picker.PreviousIndex, before);
      }
    }
    QVERIFY(!a->TakenByOthers && !b->TakenByOthers);
  }

  // The personal saver's folders for one monitor: each monitor walks its
  // own and the shared ones, in every order; a monitor without folders of
  // its own walks the whole library; one library per set of folders.
  void personalFoldersPerMonitor() {
    content_.Personal.Active = true;
    content_.Personal.PictureFolders = {{"/reds", true}, {"/blues", true}, {"/both", true}};
    content_.Personal.FolderMonitors = {{"/reds", 1}, {"/blues", 2}};
    const auto fill = [](PictureLibrary& library, const std::vector<LibraryFolder>& folders) {
      for (const LibraryFolder& folder : folders)
        library.Append(folder.path + "/", {"1.png", "2.png", "3.png"});
    };
    content_.Library = std::make_shared<PictureLibrary>();
    fill(*content_.Library, content_.Personal.PictureFolders);
    std::vector<std::vector<LibraryFolder>> made;
    SetPictureLibraryMaker([&](std::vector<LibraryFolder> folders) {
      made.push_back(folders);
      auto library = std::make_shared<PictureLibrary>();
      fill(*library, folders);
      return library;
    });
    for (const uint8_t sequence :
         {kSequenceInOrder, kSequenceShuffle, kSequenceIntelligentRandom}) {
      content_.SaverSetting.ImageSequence = sequence;
      made.clear();
      auto a = MakeRunner(), b = MakeRunner(), c = MakeRunner();
      {
        TMonitorShows shows(content_);
        std::vector<TRunPivrascreen*> runners = {a.get(), b.get(), c.get()};
        for (int k = 0; k < 3; ++k) {
          runners[k]->OwnLibrary = shows.OwnLibraryFor(k, 3);
          shows.Join(*runners[k], k, 3);
          runners[k]->Timer.stop();
        }
        QCOMPARE(made.size(), size_t{2});
        QVERIFY(!c->OwnLibrary);
        std::set<std::string> seenA, seenB, seenC;
        for (int i = 0; i < 30; ++i) {
          QVERIFY(a->NextPicture() && b->NextPicture() && c->NextPicture());
          seenA.insert(a->FileName.substr(0, a->FileName.rfind('/')));
          seenB.insert(b->FileName.substr(0, b->FileName.rfind('/')));
          seenC.insert(c->FileName.substr(0, c->FileName.rfind('/')));
        }
        QCOMPARE(seenA, (std::set<std::string>{"/reds", "/both"}));
        QCOMPARE(seenB, (std::set<std::string>{"/blues", "/both"}));
        QCOMPARE(seenC, (std::set<std::string>{"/reds", "/blues", "/both"}));
      }
      // Asked again for a monitor not there, the show has nothing of its own.
      TMonitorShows shows(content_);
      QVERIFY(shows.OwnLibraryFor(0, 1));
      QVERIFY(!shows.OwnLibraryFor(1, 1));
    }
    SetPictureLibraryMaker(nullptr);
  }

  // Extracted members over the budget leave least recently used first, but
  // never the shown and the coming picture of any show.
  void everyShowKeepsItsTwoPictures() {
    for (size_t shows : {size_t{1}, size_t{2}}) {
      MemberCache cache;
      cache.SetShows(shows);
      for (int i = 0; i < 5; ++i) {
        const std::string path = folder_.Write("members/m" + std::to_string(i), "0123456789");
        QVERIFY(cache.Add(path, 20));
      }
      QCOMPARE(cache.Count(), 2 * shows);
      QVERIFY(std::filesystem::exists(folder_.Path() + "members/m4"));
      QVERIFY(
          std::filesystem::exists(folder_.Path() + "members/m" + std::to_string(5 - 2 * shows)));
      QVERIFY(!std::filesystem::exists(folder_.Path() + "members/m0"));
      std::filesystem::remove_all(folder_.Path() + "members");
    }
  }

  void aTransitionWaitsForAnotherToEnd() {
    WritePicture("p0.png", Qt::red);
    WritePicture("p1.png", Qt::blue);
    content_.SaverSetting.Pictures = {"p0.png", "p1.png"};
    content_.SaverSetting.UseEffects.set(9);
    content_.SaverSetting.EffectSpeed2 = 5;  // 100 frames, 30 ms each
    auto a = MakeRunner();
    auto b = MakeRunner();
    a->PrepareAhead = b->PrepareAhead = false;
    TMonitorShows shows(content_);
    shows.Join(*a, 0, 2);
    shows.Join(*b, 1, 2);
    a->Timer.stop();
    b->Timer.stop();
    a->TimerTick();
    QVERIFY(a->Display->Running());
    b->TimerTick();
    QVERIFY(!b->Display->Running());
    QCOMPARE(b->PicturesTried, int64_t{0});  // nothing picked while it waits
    QVERIFY(b->Timer.isActive());
    a->Display->StopTransition();
    QVERIFY(QTest::qWaitFor([&] { return b->Display->Running(); }, 5000));
    QCOMPARE(b->ImageIndex, 1);
    b->Display->StopTransition();
    b->Timer.stop();
    shows.Stop();
    QVERIFY(!a->MayStartTransition && !b->MayStartTransition);
  }

  void waitingRunnersTakeTurnsInOrder() {
    WritePicture("p0.png", Qt::red);
    content_.SaverSetting.Pictures = {"p0.png"};
    content_.SaverSetting.UseEffects.set(9);
    content_.SaverSetting.EffectSpeed2 = 5;
    auto a = MakeRunner();
    auto b = MakeRunner();
    auto c = MakeRunner();
    a->PrepareAhead = false;
    TMonitorShows shows(content_);
    shows.Join(*a, 0, 3);
    shows.Join(*b, 1, 3);
    shows.Join(*c, 2, 3);
    for (auto* r : {a.get(), b.get(), c.get()}) r->Timer.stop();
    a->TimerTick();
    QVERIFY(a->Display->Running());
    QVERIFY(!c->MayStartTransition());
    QVERIFY(!b->MayStartTransition());
    a->Display->StopTransition();
    QVERIFY(!a->MayStartTransition());  // back again: the waiting go first
    QVERIFY(!b->MayStartTransition());  // c waited longer
    QVERIFY(c->MayStartTransition());
    QVERIFY(b->MayStartTransition());
    QVERIFY(a->MayStartTransition());
    QVERIFY(a->MayStartTransition());  // nobody waits
  }
};

QTEST_MAIN(MonitorShowsTest)
#include "monitor_shows_test.moc"
