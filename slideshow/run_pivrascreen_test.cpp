// The runner's rules, offscreen: order, shuffle, splash, captions, effect
// sets, speed, protected pictures, the timer's rhythm, pictures that cannot
// be shown, and the next picture prepared ahead against loading in place.
#include <QImage>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "base/random.h"
#include "content/payload_writer.h"
#include "content/worker_content.h"
#include "platform/qt/main_thread_calls.h"
#include "slideshow/protected_picture.h"
#include "slideshow/runner_test_support.h"

using namespace tovrin;

class RunPivrascreenTest : public QObject, private RunnerFixture {
  Q_OBJECT

 private:
  std::string WritePicture(const std::string& name, QColor color) {
    return WritePictureAt(content_.AppFolder + "sample/" + name, color);
  }
  // A file of random bytes under a picture's name.
  void WriteGarbage(const std::string& name) {
    std::filesystem::create_directories(content_.AppFolder + "sample");
    std::mt19937 gen(static_cast<uint32_t>(std::hash<std::string>{}(name)));
    std::string bytes(4096, '\0');
    for (char& c : bytes) c = static_cast<char>(gen());
    std::ofstream(content_.AppFolder + "sample/" + name, std::ios::binary) << bytes;
  }
  // A runner with its own timer running, as in a show.
  std::unique_ptr<TRunPivrascreen> StartShow(bool prepareAhead, QSize size = {320, 240}) {
    auto runner = NewRunner(false, size);
    runner->PrepareAhead = prepareAhead;
    return runner;
  }
  static QColor Centre(const TRunPivrascreen& r) {
    const QImage& g = r.Display->Picture().Graphic();
    return g.isNull() ? QColor() : g.pixelColor(g.width() / 2, g.height() / 2);
  }

 private slots:
  void init() {
    content_ = SaverContent();
    content_.AppFolder = folder_.MakeFolder("app");
    content_.WorkFolder = folder_.MakeFolder("work");
    content_.Ini = std::make_unique<SettingsIni>(SettingsIni::FromText(
        "[captions]\na[1].jpg=Hello\nempty.jpg=\n[effects]\na1.jpg=5,\nnone.jpg=0,151,\n"));
    content_.SaverSetting.ImageInterval = 7;
    content_.SaverSetting.UseEffects.set(9);
    content_.SaverSetting.UseEffects.set(12);
    RandomizeWithSeed(1);
  }
  void cleanup() { host_.reset(); }

  void speedTable_data() {
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("delay");
    QTest::newRow("0 keeps the control's") << 0 << 4 << 30;
    QTest::newRow("1") << 1 << 10 << 1;
    QTest::newRow("2") << 2 << 6 << 20;
    QTest::newRow("3") << 3 << 4 << 30;
    QTest::newRow("4") << 4 << 2 << 30;
    QTest::newRow("5") << 5 << 1 << 30;
    QTest::newRow("6 keeps the control's") << 6 << 4 << 30;
  }
  void speedTable() {
    QFETCH(int, speed);
    QFETCH(int, step);
    QFETCH(int, delay);
    content_.SaverSetting.EffectSpeed2 = speed;
    auto runner = MakeRunner();
    QCOMPARE(int(runner->Display->Step()), step);
    QCOMPARE(int(runner->Display->Delay()), delay);
  }

  void colorsAreBlueGreenRed() {
    QCOMPARE(ColorFromSetting(0x0000FF), QColor(255, 0, 0));
    QCOMPARE(ColorFromSetting(0x123456), QColor(0x56, 0x34, 0x12));
  }

  void inOrderWrapsAndPreShuffledListsKeepTheirOrder() {
    for (uint8_t order : {kSequenceInOrder, kSequenceIntelligentRandom}) {
      content_.SaverSetting.ImageSequence = order;
      content_.SaverSetting.Pictures = {"p0.png", "p1.png", "p2.png"};
      auto runner = MakeRunner();
      std::vector<int> seen;
      for (int i = 0; i < 7; ++i) {
        runner->NextPicture();
        seen.push_back(runner->ImageIndex);
      }
      QCOMPARE(seen, (std::vector<int>{0, 1, 2, 0, 1, 2, 0}));
    }
  }

  void shuffleNeverRepeatsAndOnePictureRepeats() {
    content_.SaverSetting.ImageSequence = kSequenceShuffle;
    content_.SaverSetting.Pictures = {"p0.png", "p1.png"};
    auto runner = MakeRunner();
    int last = -1;
    for (int i = 0; i < 200; ++i) {
      runner->NextPicture();
      QVERIFY(runner->ImageIndex != last);
      last = runner->ImageIndex;
    }
    content_.SaverSetting.Pictures = {"only.png"};
    for (int i = 0; i < 5; ++i) {
      runner->NextPicture();
      QCOMPARE(runner->ImageIndex, 0);
    }
  }

  void splashComesFirstAtOnceThenTheList() {
    WritePicture("p0.png", Qt::red);
    const std::string splash = WritePicture("splash.png", Qt::green);
    content_.SaverSetting.Pictures = {"p0.png"};
    content_.SaverSetting.ShowSplash = true;
    content_.SaverSetting.SplashImage = "splash.png";
    auto runner = MakeRunner();
    runner->PrepareAhead = false;
    runner->TimerTick();
    QCOMPARE(runner->ImageIndex, -1);
    QCOMPARE(runner->Display->Style(), TShowStyle(0));
    QCOMPARE(runner->Display->Picture().Graphic().pixelColor(32, 24), QColor(Qt::green));
    QVERIFY(!runner->FirstShow);
    QVERIFY(QTest::qWaitFor([&] { return runner->Timer.isActive(); }, 5000));
    QCOMPARE(runner->Timer.interval(), 7000);
    QVERIFY(runner->LoadNextPicture());
    QCOMPARE(runner->ImageIndex, 0);
    QCOMPARE(runner->Display->Picture().Graphic().pixelColor(32, 24), QColor(Qt::red));
  }

  void captions_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("preview");
    QTest::addColumn<QString>("caption");
    QTest::newRow("entry") << "/x/a[1].jpg" << false << "Hello";
    QTest::newRow("empty entry") << "/x/empty.jpg" << false << "";
    QTest::newRow("no entry: name before its extension text")
        << "/x/my.jpg photo.jpg" << false << "my";
    QTest::newRow("preview never") << "/x/a[1].jpg" << true << "";
  }
  void captions() {
    QFETCH(QString, file);
    QFETCH(bool, preview);
    QFETCH(QString, caption);
    content_.SaverSetting.CaptionPosition = 3;
    auto runner = MakeRunner(preview);
    runner->FileName = file.toStdString();
    runner->UpdateCaption();
    QCOMPARE(runner->Display->CaptionText, caption);
    content_.SaverSetting.CaptionForceHide = true;
    runner->UpdateCaption();
    QCOMPARE(runner->Display->CaptionText, QString());
  }

  void effectSets_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("emptyUseEffects");
    QTest::addColumn<QList<int>>("allowed");
    QTest::newRow("own set by key without brackets") << "/x/a[1].jpg" << false << QList<int>{5};
    QTest::newRow("saver's set") << "/x/b.jpg" << false << QList<int>{9, 12};
    QTest::newRow("empty set shows at once") << "/x/b.jpg" << true << QList<int>{0};
    QTest::newRow("only 0 and 151 count as empty") << "/x/none.jpg" << false << QList<int>{0};
  }
  void effectSets() {
    QFETCH(QString, file);
    QFETCH(bool, emptyUseEffects);
    QFETCH(QList<int>, allowed);
    if (emptyUseEffects) content_.SaverSetting.UseEffects.reset();
    auto runner = MakeRunner();
    runner->FileName = file.toStdString();
    QSet<int> seen;
    for (int i = 0; i < 300; ++i) seen.insert(runner->ChooseStyle());
    QCOMPARE(seen, QSet<int>(allowed.begin(), allowed.end()));
  }

  void emptyListShowsNothingAndTriesAgainLater() {
    for (bool ahead : {false, true}) {
      auto runner = MakeRunner();
      runner->PrepareAhead = ahead;
      runner->TimerTick();
      QVERIFY(runner->FirstShow);
      QVERIFY(!runner->Display->Picture().HasGraphic());
      QVERIFY(runner->Timer.isActive());
      QCOMPARE(runner->Timer.interval(), 7000);
    }
  }

  // The mask comes off in memory: no unmasked copy is ever written.
  void protectedPictureIsUnmaskedWithoutACopyOnDisk() {
    const std::string plain = WritePicture("plain.png", Qt::blue);
    std::ifstream in(plain, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    for (char& c : bytes) c = static_cast<char>(static_cast<uint8_t>(c) ^ kProtectedPictureMask);
    std::ofstream(content_.AppFolder + "sample/secret.png", std::ios::binary) << bytes;
    content_.SaverSetting.ImageEncrypt = true;
    content_.SaverSetting.Pictures = {"secret.png"};
    const auto files = [&] {
      size_t n = 0;
      for (const std::string& dir : {content_.AppFolder, content_.WorkFolder})
        for ([[maybe_unused]] const auto& e : std::filesystem::recursive_directory_iterator(dir))
          ++n;
      return n;
    };
    const size_t before = files();
    auto runner = MakeRunner();
    QVERIFY(runner->LoadNextPicture());
    QCOMPARE(runner->Display->Picture().Graphic().pixelColor(32, 24), QColor(Qt::blue));
    QCOMPARE(files(), before);
  }

  void firstTickAfter100msThenIntervalAfterCompletion() {
    WritePicture("p0.png", Qt::red);
    content_.SaverSetting.Pictures = {"p0.png"};
    host_ = std::make_unique<QWidget>();
    host_->resize(200, 100);
    TRunPivrascreen runner(host_.get(), false, content_);
    QCOMPARE(runner.Timer.interval(), 100);
    QVERIFY(runner.Timer.isActive());
    QVERIFY(QTest::qWaitFor([&] { return !runner.FirstShow; }, 5000));
    QCOMPARE(runner.Timer.interval(), 7000);
    QVERIFY(QTest::qWaitFor([&] { return runner.Timer.isActive(); }, 5000));
    QVERIFY(!runner.Display->Running());
  }
  // Random bytes named .jpg, a random-byte PNG and an entry that does not
  // resolve come before a good picture: the good one is shown at the first
  // tick, each bad one tried once.
  void badPicturesAreSkippedAtOnce_data() {
    QTest::addColumn<bool>("ahead");
    QTest::newRow("in place") << false;
    QTest::newRow("prepared ahead") << true;
  }
  void badPicturesAreSkippedAtOnce() {
    QFETCH(bool, ahead);
    WriteGarbage("broken.jpg");
    WriteGarbage("broken.png");
    WritePicture("good.png", Qt::red);
    content_.SaverSetting.Pictures = {"broken.jpg", "missing.png", "broken.png", "good.png"};
    content_.SaverSetting.ImageInterval = 1;
    auto runner = StartShow(ahead);
    QVERIFY(QTest::qWaitFor([&] { return !runner->FirstShow; }, 10000));
    QCOMPARE(Centre(*runner), QColor(Qt::red));
    QCOMPARE(runner->ImageIndex, 3);
    QCOMPARE(runner->PicturesTried, int64_t{4});
    QVERIFY(QTest::qWaitFor([&] { return runner->Timer.isActive() && !runner->Display->Running(); },
                            10000));
  }

  // A list where nothing can be shown: one round of picks per tick, then
  // the background stays and the next tick comes after the interval (at
  // least a second, also for an interval of 0), twice as long after each
  // round in a row that showed nothing.
  void nothingShowableTriesOneRoundPerInterval_data() {
    QTest::addColumn<bool>("ahead");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("retryMs");
    QTest::newRow("in place") << false << 1 << 1000;
    QTest::newRow("prepared ahead") << true << 1 << 1000;
    QTest::newRow("interval 0, in place") << false << 0 << 1000;
    QTest::newRow("interval 0, prepared ahead") << true << 0 << 1000;
  }
  void nothingShowableTriesOneRoundPerInterval() {
    QFETCH(bool, ahead);
    QFETCH(int, interval);
    QFETCH(int, retryMs);
    WriteGarbage("broken.jpg");
    WriteGarbage("broken.png");
    content_.SaverSetting.Pictures = {"broken.jpg", "missing.png", "broken.png"};
    content_.SaverSetting.ImageInterval = interval;
    auto runner = StartShow(ahead);
    int ticks = 0;
    QObject::connect(&runner->Timer, &QTimer::timeout, [&] { ++ticks; });
    QVERIFY(QTest::qWaitFor([&] { return ticks >= 3 && !runner->Preparing(); }, 20000));
    QCOMPARE(runner->PicturesTried, int64_t{3} * ticks);
    QVERIFY(runner->Timer.isActive());
    QCOMPARE(runner->Timer.interval(), retryMs << (ticks - 1));
    QVERIFY(runner->FirstShow);
    QVERIFY(runner->Display->FrameBitmap().IsEmpty());
  }

  // An error while the transition starts (here from a frame's handler on
  // the unthreaded path, as a failed allocation would) costs that picture
  // only: the timer is armed again and the next picture comes.
  void anErrorStartingTheTransitionKeepsTheShowGoing_data() { badPicturesAreSkippedAtOnce_data(); }
  void anErrorStartingTheTransitionKeepsTheShowGoing() {
    QFETCH(bool, ahead);
    WritePicture("p0.png", Qt::red);
    WritePicture("p1.png", Qt::green);
    content_.SaverSetting.Pictures = {"p0.png", "p1.png"};
    content_.SaverSetting.ImageInterval = 1;
    content_.SaverSetting.UseEffects.reset();
    auto runner = StartShow(ahead);
    runner->Display->SetThreaded(false);
    int thrown = 0;
    runner->Display->OnProgress = [&](TCustomPivrascreen*) {
      if (thrown++ == 0) throw std::bad_alloc();
    };
    const auto frameCentre = [&] {
      const Bitmap& frame = runner->Display->FrameBitmap();
      if (frame.IsEmpty()) return QColor();
      const uint8_t* px = frame.Row(frame.Height() / 2) + 3 * (frame.Width() / 2);
      return QColor(px[0], px[1], px[2]);
    };
    QVERIFY(QTest::qWaitFor([&] { return frameCentre() == QColor(Qt::green); }, 15000));
    QVERIFY(QTest::qWaitFor([&] { return runner->Timer.isActive(); }, 15000));
    QCOMPARE(thrown, 2);
  }

  // The same seed shows the same pictures, placed at the same spots, with
  // the same captions and styles, whether each picture is loaded in place
  // at its tick or prepared ahead on the worker (with the tick waiting for
  // the picture, or the picture waiting for the tick), and with pan and zoom
  // on. Every style may be drawn, so the random styles' own draws are in the
  // sequence too.
  // A packaged saver's pictures are members of the program file: the pick
  // only names one, the worker that prepares it extracts it. A splash whose
  // member is missing fails its preparation and the list goes on.
  void packagedPicturesAreExtractedByTheWorker() {
    const std::string red = WritePicture("red.png", Qt::red);
    const std::string blue = WritePicture("b=lue.png", Qt::blue);
    std::filesystem::create_directories(folder_.Path() + "in");
    std::ofstream(folder_.Path() + "in/s.ini") << "[Set]\n";
    std::ofstream(folder_.Path() + "player") << "PLAYER";
    const PackRequest request{folder_.Path() + "player",
                              folder_.Path() + "in/s.ini",
                              {{red, false}, {blue, true}},
                              folder_.Path() + "saver.scr"};
    QCOMPARE(PackSaver(request), std::string());
    content_.ProgramImage = request.outPath;
    LocatePayload(content_);
    QVERIFY(content_.HasPayload);
    content_.Ini = std::make_unique<SettingsIni>(content_.SettingsFile);
    TSaverSetting& s = content_.SaverSetting;
    s.Pictures = {"C:\\pics\\red.png", "D:\\b**lue.png"};
    s.ShowSplash = true;
    s.SplashImage = "gone.png";

    auto runner = MakeRunner();
    runner->PrepareAhead = false;
    QVERIFY(!runner->LoadNextPicture());  // the splash's member is not there
    const auto extracted = [&](const std::string& name) {
      return std::filesystem::exists(content_.WorkFolder + name);
    };
    const struct {
      std::string member;
      QColor color;
    } picks[] = {{"red.png", Qt::red}, {"b=lue.png", Qt::blue}};
    for (const auto& pick : picks) {
      const std::optional<PictureSource> source = runner->NextPicture();
      QVERIFY(source && source->resolve);
      QVERIFY(!extracted(pick.member));
      const std::optional<PreparedPicture> picture =
          PreparePicture(*source, runner->Display->PreparationParams(), std::nullopt,
                         [](QSize) { return QPoint(); });
      QVERIFY(picture);
      QCOMPARE(picture->image.pixelColor(picture->image.width() / 2, picture->image.height() / 2),
               pick.color);
      QVERIFY(extracted(pick.member));
    }
    QCOMPARE(runner->FileName, std::string("D:\\b=lue.png"));
    QCOMPARE(content_.Members.Count(), size_t{0});
    QCOMPARE(content_.PictureWorkers->Saver.Members.Count(), size_t{2});
  }

  // The author's backdrop picture is read by a worker; no picture is
  // prepared before it is in the control, since pictures are padded with it.
  void backdropIsLoadedByAWorkerBeforeTheFirstPicture() {
    WritePicture("back.png", Qt::green);
    WritePicture("p0.png", Qt::red);
    content_.SaverSetting.Pictures = {"p0.png"};
    content_.SaverSetting.Back_Image_Filename = "back.png";
    content_.SaverSetting.Back_Image_UseTiled = true;
    auto runner = StartShow(true);
    QCOMPARE(runner->Display->BackdropMode, uint8_t{0});
    QVERIFY(!runner->Preparing());
    QVERIFY(QTest::qWaitFor([&] { return runner->Display->BackdropMode != 0; }, 5000));
    QCOMPARE(runner->Display->BackdropMode, uint8_t{1});
    QCOMPARE(runner->Display->Backdrop.Graphic().pixelColor(5, 5), QColor(Qt::green));
    QVERIFY(QTest::qWaitFor([&] { return Centre(*runner) == QColor(Qt::red); }, 5000));
  }

  void preparedAheadShowsWhatLoadingInPlaceShows() {
    WritePicture("p0.png", Qt::red);
    WriteGarbage("broken.jpg");
    content_.SaverSetting.Pictures = {"p0.png", "broken.jpg",  "p2.png",
                                      "p3.png", "missing.jpg", "p5.png"};
    {
      QImage wide(200, 60, QImage::Format_RGB888);
      wide.fill(Qt::blue);
      std::filesystem::create_directories(content_.AppFolder + "sample");
      QVERIFY(wide.save(QString::fromStdString(content_.AppFolder + "sample/p2.png")));
      QImage tall(40, 230, QImage::Format_RGB888);
      tall.fill(Qt::yellow);
      QVERIFY(tall.save(QString::fromStdString(content_.AppFolder + "sample/p3.png")));
      QImage big(900, 500, QImage::Format_RGB888);
      big.fill(Qt::magenta);
      QVERIFY(big.save(QString::fromStdString(content_.AppFolder + "sample/p5.png")));
    }
    WritePicture("splash.png", Qt::cyan);
    TSaverSetting& s = content_.SaverSetting;
    s.ShowSplash = true;
    s.SplashImage = "splash.png";
    s.ImageSequence = kSequenceShuffle;
    s.RandomPosition = true;
    s.CaptionPosition = 1;
    s.EffectSpeed2 = 1;
    for (int style = 1; style <= 150; ++style) s.UseEffects.set(static_cast<size_t>(style));

    struct Shown {
      int index;
      int style;
      QByteArray picture;
      bool operator==(const Shown&) const = default;
    };
    enum Mode { kInPlace, kTickWaits, kPictureWaits };
    int moving = 0;  // completions after which the picture moves
    auto run = [&](Mode mode, bool panZoom = false) {
      moving = 0;
      content_.SaverSetting.PanZoom = panZoom;
      content_.SaverSetting.ImageInterval = mode == kPictureWaits ? 1000 : 0;
      content_.SaverSetting.SplashImage = "splash.png";
      RandomizeWithSeed(42);
      auto runner = StartShow(mode != kInPlace);
      std::vector<Shown> shown;
      const auto complete = runner->Display->OnComplete;
      runner->Display->OnComplete = [&](TCustomPivrascreen* sender) {
        const QImage& g = runner->Display->Picture().Graphic();
        shown.push_back(
            {runner->ImageIndex, runner->Display->Style(),
             QByteArray(reinterpret_cast<const char*>(g.constBits()), g.sizeInBytes())});
        complete(sender);
        if (runner->Display->PanZoomRunning()) ++moving;
      };
      while (shown.size() < 14) {
        const size_t before = shown.size();
        if (mode == kPictureWaits && before > 0) {
          if (!QTest::qWaitFor([&] { return runner->PictureReady(); }, 20000)) break;
          runner->TimerTick();
        }
        if (!QTest::qWaitFor([&] { return shown.size() > before; }, 20000)) break;
      }
      runner->Timer.stop();
      runner->Display->StopTransition();
      return shown;
    };
    const std::vector<Shown> inPlace = run(kInPlace);
    QCOMPARE(inPlace.size(), size_t{14});
    QCOMPARE(inPlace.front().index, -1);  // the splash
    std::set<int> indexes, styles;
    for (const Shown& s : inPlace) indexes.insert(s.index), styles.insert(s.style);
    QCOMPARE(indexes, (std::set<int>{-1, 0, 2, 3, 5}));
    QVERIFY(styles.size() > 5);
    QVERIFY(run(kTickWaits) == inPlace);
    QVERIFY(run(kPictureWaits) == inPlace);
    QCOMPARE(moving, 0);
    // Pan and zoom draws from a generator of its own: the same pictures and
    // styles, each picture moving until the next tick.
    QVERIFY(run(kPictureWaits, true) == inPlace);
    QCOMPARE(moving, 14);
  }

  // The show ends while the worker prepares a large picture: the runner and
  // its control go at once, and the worker neither calls back nor touches
  // them afterwards.
  void endingTheShowMidPreparation() {
    const std::string path = content_.AppFolder + "sample/large.png";
    std::filesystem::create_directories(content_.AppFolder + "sample");
    QImage large(3000, 2000, QImage::Format_RGB888);
    std::mt19937 gen(3);
    for (int y = 0; y < large.height(); ++y) {
      uchar* row = large.scanLine(y);
      for (int x = 0; x < large.width() * 3; ++x) row[x] = static_cast<uchar>(gen());
    }
    QVERIFY(large.save(QString::fromStdString(path), "PNG", 100));
    content_.SaverSetting.Pictures = {"large.png"};
    content_.SaverSetting.RandomPosition = true;  // the worker calls back for a spot
    content_.SaverSetting.CaptionPosition = 3;
    for (int round = 0; round < 3; ++round) {
      auto runner = MakeRunner();
      runner->TimerTick();
      QVERIFY(runner->Preparing());
      if (round == 1) QTest::qWait(30);
      runner->Timer.stop();
      runner->Display->StopTransition();
      runner.reset();
      host_.reset();
    }
    // Whatever was abandoned ends on its own and is freed.
    QTest::qWait(100);
    platform::WorkerThread::ReapReleased();
  }
};

QTEST_MAIN(RunPivrascreenTest)
#include "run_pivrascreen_test.moc"
