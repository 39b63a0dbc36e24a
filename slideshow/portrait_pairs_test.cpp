// Two pictures on one screen, as the runner picks them, offscreen: the
// partner of each order, the partner counted as shown, a list without a
// partner, a partner that cannot be decoded, and the show prepared ahead
// on its worker.
#include <QImage>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "base/random.h"
#include "slideshow/runner_test_support.h"

using namespace tovrin;

namespace {

// The distinct colours of the test's pictures, by the name of each.
const std::map<std::string, QColor> kColors = {
    {"red", Qt::red},       {"green", Qt::green},   {"blue", Qt::blue},
    {"yellow", Qt::yellow}, {"cyan", Qt::cyan},     {"magenta", Qt::magenta},
    {"white", Qt::white},   {"gray", Qt::darkGray}, {"wide", QColor(255, 128, 0)}};

std::string NameOf(QColor color) {
  for (const auto& [name, c] : kColors)
    if (c == color) return name;
  return "?";
}

}  // namespace

class PortraitPairsTest : public QObject, private RunnerFixture {
  Q_OBJECT

 private:
  // A portrait (48x64) or landscape (64x48) picture of one colour.
  std::string Write(const std::string& entry, bool portrait) {
    QImage image(portrait ? 48 : 64, portrait ? 64 : 48, QImage::Format_RGB888);
    const std::string name = std::filesystem::path(entry).stem().string();
    image.fill(kColors.at(name));
    const std::string path = Base() + entry;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    image.save(QString::fromStdString(path));
    return entry;
  }
  std::string Base() const {
    return content_.Library ? folder_.Path() : content_.AppFolder + "sample/";
  }
  // What the screen shows: the colour of each half ("" for a picture
  // alone, whose colour is then the first).
  static std::pair<std::string, std::string> Halves(const TRunPivrascreen& runner) {
    const QImage& g = runner.Display->Picture().Graphic();
    if (g.isNull()) return {"none", ""};
    const QColor left = g.pixelColor(g.width() / 4, g.height() / 2);
    const QColor right = g.pixelColor(3 * g.width() / 4, g.height() / 2);
    if (g.width() == runner.Display->width() && left != right) return {NameOf(left), NameOf(right)};
    return {NameOf(g.pixelColor(g.width() / 2, g.height() / 2)), ""};
  }
  std::unique_ptr<TRunPivrascreen> Runner() {
    auto runner = NewRunner(false, {320, 200});
    runner->Timer.stop();
    runner->PrepareAhead = false;
    return runner;
  }

 private slots:
  void init() {
    content_ = SaverContent();
    content_.AppFolder = folder_.MakeFolder("app");
    content_.WorkFolder = folder_.MakeFolder("work");
    content_.Ini = std::make_unique<SettingsIni>(SettingsIni::FromText("[Set]\n"));
    content_.SaverSetting.ImageInterval = 7;
    content_.SaverSetting.PortraitPairs = true;
    content_.SaverSetting.ImageSize = 2;  // fitted, larger or smaller
    RandomizeWithSeed(3);
  }
  void cleanup() { host_.reset(); }

  // In order: the next portrait picture joins a portrait one, a landscape
  // picture between them waits for its own turn, and the partner is passed
  // over once when its turn comes.
  void inOrderTakesTheNextOfTheSameOrientation() {
    content_.SaverSetting.Pictures = {Write("red.png", true), Write("wide.png", false),
                                      Write("blue.png", true), Write("yellow.png", true)};
    auto runner = Runner();
    using Pair = std::pair<std::string, std::string>;
    const std::vector<Pair> expected = {
        {"red", "blue"}, {"wide", ""}, {"yellow", "red"}, {"wide", ""}, {"blue", "yellow"}};
    for (const Pair& want : expected) {
      QVERIFY(runner->LoadNextPicture());
      QCOMPARE(Halves(*runner), want);
    }
  }

  // A landscape picture on a landscape monitor, or a portrait picture with
  // no other portrait picture to join, is shown alone; a partner that
  // cannot be decoded leaves the first alone and is skipped.
  void withoutAPartnerThePictureIsAlone() {
    content_.SaverSetting.Pictures = {Write("red.png", true), Write("wide.png", false)};
    auto runner = Runner();
    QVERIFY(runner->LoadNextPicture());
    QCOMPARE(Halves(*runner), std::make_pair(std::string("red"), std::string()));
    QCOMPARE(runner->Display->Picture().Graphic().size(), QSize(150, 200));
    QVERIFY(runner->LoadNextPicture());
    QCOMPARE(Halves(*runner), std::make_pair(std::string("wide"), std::string()));

    std::filesystem::create_directories(content_.AppFolder + "sample");
    std::ofstream(content_.AppFolder + "sample/broken.png") << "not a picture";
    content_.SaverSetting.Pictures = {Write("red.png", true), "broken.png",
                                      Write("blue.png", true)};
    runner = Runner();
    QVERIFY(runner->LoadNextPicture());
    QCOMPARE(Halves(*runner), std::make_pair(std::string("red"), std::string()));
    QVERIFY(!runner->LoadNextPicture());  // broken.png's own turn
    QVERIFY(runner->LoadNextPicture());
    QCOMPARE(Halves(*runner), std::make_pair(std::string("blue"), std::string("red")));
  }

  // Shuffled: the partner is a random picture of the first one's folder
  // while there is one.
  void shuffleTakesAPartnerFromTheSameFolder() {
    content_.SaverSetting.ImageSequence = kSequenceShuffle;
    content_.SaverSetting.Pictures = {Write("a/red.png", true),  Write("a/green.png", true),
                                      Write("a/blue.png", true), Write("b/yellow.png", true),
                                      Write("b/cyan.png", true), Write("b/magenta.png", true)};
    const std::set<std::string> folderA = {"red", "green", "blue"};
    auto runner = Runner();
    for (int i = 0; i < 12; ++i) {
      QVERIFY(runner->LoadNextPicture());
      const auto [first, second] = Halves(*runner);
      QVERIFY2(!second.empty() && first != second, (first + " " + second).c_str());
      QCOMPARE(folderA.count(first), folderA.count(second));
    }
  }

  // The personal saver's "Intelligent Random": every picture once a round,
  // partners included.
  void intelligentRandomShowsEachPictureOncePerRound() {
    content_.Personal.Active = true;
    content_.Library = std::make_shared<PictureLibrary>();
    content_.SaverSetting.ImageSequence = 2;
    const std::vector<std::string> names = {"red",  "green",   "blue",  "yellow",
                                            "cyan", "magenta", "white", "gray"};
    std::vector<std::string> files;
    for (const std::string& name : names) files.push_back(Write(name + ".png", true));
    content_.Library->Append(folder_.Path(), files);
    auto runner = Runner();
    for (int round = 0; round < 3; ++round) {
      std::multiset<std::string> shown;
      for (int pick = 0; pick < 4; ++pick) {
        QVERIFY(runner->LoadNextPicture());
        const auto [first, second] = Halves(*runner);
        shown.insert(first);
        shown.insert(second);
      }
      QCOMPARE(shown, std::multiset<std::string>(names.begin(), names.end()));
    }
  }

  // Prepared ahead on the worker, the pairs are those of loading in place.
  void preparedAheadShowsThePairs() {
    content_.SaverSetting.ImageInterval = 0;
    content_.SaverSetting.Pictures = {Write("red.png", true), Write("blue.png", true),
                                      Write("yellow.png", true), Write("green.png", true)};
    auto runner = NewRunner(false, {320, 200});
    std::vector<std::pair<std::string, std::string>> seen;
    QVERIFY(QTest::qWaitFor(
        [&] {
          if (runner->Display->Running() || !runner->Display->Picture().HasGraphic()) return false;
          const auto now = Halves(*runner);
          if (seen.empty() || seen.back() != now) seen.push_back(now);
          return seen.size() >= 3;
        },
        20000));
    using Pair = std::pair<std::string, std::string>;
    QCOMPARE(seen[0], Pair("red", "blue"));
    QCOMPARE(seen[1], Pair("yellow", "green"));
    QCOMPARE(seen[2], Pair("red", "blue"));
  }
};

QTEST_MAIN(PortraitPairsTest)
#include "portrait_pairs_test.moc"
