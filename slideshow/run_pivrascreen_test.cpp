// The runner's rules, offscreen: order, shuffle, splash, captions, effect
// sets, speed, protected pictures and the timer's rhythm.
#include <QImage>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "base/random.h"
#include "content/test_folder.h"
#include "slideshow/protected_picture.h"
#include "slideshow/run_pivrascreen.h"

using namespace tovrin;

class RunPivrascreenTest : public QObject {
  Q_OBJECT

 private:
  TestFolder folder_;
  SaverContent content_;
  std::unique_ptr<QWidget> host_;

  // A runner on a fresh host with the settings the test set; its timer is
  // stopped so that only the test drives it.
  std::unique_ptr<TRunPivrascreen> MakeRunner(bool preview = false) {
    host_ = std::make_unique<QWidget>();
    host_->resize(320, 240);
    auto runner = std::make_unique<TRunPivrascreen>(host_.get(), preview, content_);
    runner->Timer.stop();
    return runner;
  }
  std::string WritePicture(const std::string& name, QColor color) {
    QImage image(64, 48, QImage::Format_RGB888);
    image.fill(color);
    const std::string path = content_.AppFolder + "sample/" + name;
    std::filesystem::create_directories(content_.AppFolder + "sample");
    image.save(QString::fromStdString(path));
    return path;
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
    runner->TimerTick();
    QCOMPARE(runner->ImageIndex, -1);
    QCOMPARE(runner->Display->Style(), TShowStyle(0));
    QCOMPARE(runner->Display->Picture().Graphic().pixelColor(32, 24), QColor(Qt::green));
    QVERIFY(!runner->FirstShow);
    QVERIFY(QTest::qWaitFor([&] { return runner->Timer.isActive(); }, 5000));
    QCOMPARE(runner->Timer.interval(), 7000);
    runner->NextPicture();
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

  void emptyListShowsNothingAndStopsTheTimer() {
    auto runner = MakeRunner();
    runner->TimerTick();
    QVERIFY(runner->FirstShow);
    QVERIFY(!runner->Display->Picture().HasGraphic());
    QTest::qWait(200);
    QVERIFY(!runner->Timer.isActive());
  }

  void protectedPictureIsUnmaskedInTheWorkFolderAndRemoved() {
    const std::string plain = WritePicture("plain.png", Qt::blue);
    std::ifstream in(plain, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    for (char& c : bytes) c = static_cast<char>(static_cast<uint8_t>(c) ^ kProtectedPictureMask);
    std::ofstream(content_.AppFolder + "sample/secret.png", std::ios::binary) << bytes;
    content_.SaverSetting.ImageEncrypt = true;
    content_.SaverSetting.Pictures = {"secret.png"};
    auto runner = MakeRunner();
    QCOMPARE(runner->ProtectedCopyPath("/a/secret.png"), content_.WorkFolder + "tempimagefile.png");
    runner->NextPicture();
    QCOMPARE(runner->Display->Picture().Graphic().pixelColor(32, 24), QColor(Qt::blue));
    QVERIFY(!std::filesystem::exists(content_.WorkFolder + "tempimagefile.png"));
    QVERIFY(!std::filesystem::exists(content_.AppFolder + "tempimagefile.png"));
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
};

QTEST_MAIN(RunPivrascreenTest)
#include "run_pivrascreen_test.moc"
