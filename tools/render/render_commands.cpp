/*
 * Implements the frame, sequence, sheet and list commands and the shared Fail. Frame and sequence
 * get their checked input from ReadTransition, which also seeds the random generator, then pass
 * their pictures through Render and write the result. Sheet draws its own pair of sample pictures
 * and lays one rendered tile per available style on a single image. Options are checked before
 * pictures are read or rendered, so bad arguments end quickly with status 2, and later failures
 * give 1.
 */
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QRadialGradient>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "base/random.h"
#include "tools/render/commands.h"
#include "tools/render/image_io.h"
#include "tools/render/options.h"
#include "transition/engine/render_frame.h"

namespace tovrin::tools {

int Fail(const std::string& message, int status) {
  std::cerr << "tovrin-render: " << message << "\n";
  return status;
}

namespace {

// The old and new pictures of a transition, read and checked.
struct Pair {
  Bitmap oldBmp, newBmp;
};

std::optional<Pair> ReadPair(Options& o, int* status) {
  const std::string oldPath = o.Required("old"), newPath = o.Required("new");
  if (!o.ok()) {
    *status = Fail(o.error(), 2);
    return std::nullopt;
  }
  std::string error;
  auto oldBmp = ReadPicture(oldPath, &error);
  if (!oldBmp) {
    *status = Fail(error, 1);
    return std::nullopt;
  }
  auto newBmp = ReadPicture(newPath, &error);
  if (!newBmp) {
    *status = Fail(error, 1);
    return std::nullopt;
  }
  // The callers size their frame from the new picture alone, so equal sizes here give the frame
  // and both pictures the same dimensions.
  if (oldBmp->Width() != newBmp->Width() || oldBmp->Height() != newBmp->Height()) {
    *status = Fail("the pictures differ in size: old is " + std::to_string(oldBmp->Width()) + "x" +
                       std::to_string(oldBmp->Height()) + ", new is " +
                       std::to_string(newBmp->Width()) + "x" + std::to_string(newBmp->Height()),
                   1);
    return std::nullopt;
  }
  return Pair{std::move(*oldBmp), std::move(*newBmp)};
}

bool CheckStyle(int style, int* status) {
  if (StyleAvailable(style)) return true;
  *status = Fail("style " + std::to_string(style) + " (\"" +
                     std::string(CatalogueEntry(style).name) + "\") is not available",
                 1);
  return false;
}

void Seed(Options& o) {
  // A malformed seed would also land in the clock branch, so the caller must have read the option
  // and tested ok() beforehand.
  if (const auto seed = o.Unsigned("seed")) {
    RandomizeWithSeed(*seed);
  } else {
    RandomizeFromClock();
  }
}

// Renders one frame from scratch, as the display control does at `progress`.
// Returns the progress after the frame (style 0 without a handler jumps to 100).
int Render(Bitmap& frame, const Pair& p, int style, int step, int progress) {
  // The order is frame, new, old; the two pictures have the same type, so swapping them would
  // compile and run the transition backwards.
  TransitionBitmaps b{&frame, &p.newBmp, &p.oldBmp};
  // The narrowing casts rely on the ranges the commands enforce: step 1..100 and progress 0..100.
  FrameParams params{static_cast<TShowStyle>(style), static_cast<uint16_t>(step),
                     static_cast<uint8_t>(progress)};
  RenderFrame(b, params, RenderEvents{});
  // Read back from params because RenderFrame may have changed it; RunSequence relies on this to
  // know when to stop.
  return params.progress;
}

}  // namespace

namespace {

// What every transition command reads: the style, the step, the output and
// the two pictures.
struct Transition {
  int style = 0;
  int step = 4;
  std::string out;
  Pair pair;
};

// Reads --style, --step, --seed, --old, --new and --out, checks them and the
// pictures, and seeds the generator. On failure it has reported the problem
// and set `status`.
std::optional<Transition> ReadTransition(Options& o, int* status) {
  const auto style = o.Integer("style", 0, kStyleCount);
  const auto step = o.Integer("step", 1, 100, 4);
  std::string out = o.Required("out");
  // The value is dropped here; the call is made so that a malformed seed sets the error before the
  // test below. Seed reads it again once everything else has passed.
  o.Unsigned("seed");
  // Once ok() holds, style and step are sure to have values, because Integer returns nullopt only
  // when an error is recorded. That covers the dereferences below.
  if (!o.ok()) {
    *status = Fail(o.error(), 2);
    return std::nullopt;
  }
  if (!CheckStyle(static_cast<int>(*style), status)) return std::nullopt;
  auto pair = ReadPair(o, status);
  if (!pair) return std::nullopt;
  Seed(o);
  return Transition{static_cast<int>(*style), static_cast<int>(*step), std::move(out),
                    std::move(*pair)};
}

}  // namespace

int RunFrame(const Args& args) {
  Options o(args, {"style", "progress", "step", "seed", "old", "new", "out"});
  const auto progress = o.Integer("progress", 0, 100);
  std::string error;
  // A bad extension is reported before any picture is read. A missing --out passes this test and
  // is left to ReadTransition, which also reports a bad --progress, since both use the same
  // Options.
  if (const auto out = o.Get("out"); out && OutputFormat(*out, &error).empty()) {
    return Fail(error, 2);
  }
  int status = 0;
  auto t = ReadTransition(o, &status);
  if (!t) return status;
  Bitmap frame(t->pair.newBmp.Width(), t->pair.newBmp.Height());
  Render(frame, t->pair, t->style, t->step, static_cast<int>(*progress));
  if (!WritePicture(frame, t->out, &error)) return Fail(error, 1);
  return 0;
}

int RunSequence(const Args& args) {
  Options o(args, {"style", "step", "seed", "old", "new", "out"});
  int status = 0;
  auto t = ReadTransition(o, &status);
  if (!t) return status;
  std::error_code ec;
  // A folder that already exists is no error. It is not emptied, so frames of an earlier run with
  // other names stay beside the new ones.
  std::filesystem::create_directories(t->out, ec);
  if (ec || !std::filesystem::is_directory(t->out)) {
    return Fail("cannot create folder " + t->out + ": " + ec.message(), 1);
  }
  // A forward transition from 0 shows Step, 2·Step, ... and finally 100.
  Bitmap frame(t->pair.newBmp.Width(), t->pair.newBmp.Height());
  int progress = 0;
  for (int n = 1; progress < 100; ++n) {
    // With step 30 the frames are at 30, 60, 90 and 100, the last one capped; progress 0 is not
    // written. Taking the progress back from Render ends the loop early if the style jumps: a
    // first frame that returns 100 is the only one, 001-p100.png.
    progress = std::min(progress + t->step, 100);
    progress = Render(frame, t->pair, t->style, t->step, progress);
    char name[64];
    std::snprintf(name, sizeof name, "%03d-p%03d.png", n, progress);
    std::string error;
    if (!WritePicture(frame, (std::filesystem::path(t->out) / name).string(), &error)) {
      return Fail(error, 1);
    }
  }
  return 0;
}

int RunList(const Args& args) {
  // With no known names, any argument at all is refused.
  Options o(args, {});
  if (!o.ok()) return Fail(o.error(), 2);
  for (int s = 1; s <= kStyleCount; ++s) {
    // The name is copied into a std::string because %s needs a terminating zero.
    std::printf("%3d  %-9s  %s\n", s, StyleAvailable(s) ? "available" : "missing",
                std::string(CatalogueEntry(s).name).c_str());
  }
  return 0;
}

namespace {

// A cell is a tile with its label strip below; with the gap, cells repeat every 166 pixels across
// and 136 down.
constexpr int kTileW = 160, kTileH = 100, kLabelH = 30, kGap = 6, kColumns = 10;

// Draws one of the two sample pictures: the old one a blue-green gradient under a grid, the new
// one a warm radial gradient with rings and a diagonal, so a tile shows which parts come from
// which. The image starts uninitialised, and the gradient fill covers every pixel before the lines
// go on.
QImage SheetPicture(bool isNew) {
  QImage img(kTileW, kTileH, QImage::Format_RGB888);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  if (isNew) {
    QRadialGradient g(kTileW * 0.35, kTileH * 0.4, kTileW * 0.8);
    g.setColorAt(0, QColor(255, 214, 102));
    g.setColorAt(1, QColor(214, 68, 52));
    p.fillRect(img.rect(), g);
    p.setPen(QPen(QColor(255, 255, 255), 3));
    // The radii run 12, 30, ... 156; the larger rings pass the edges and are clipped.
    for (int r = 12; r < kTileW; r += 18) p.drawEllipse(QPointF(kTileW * 0.35, kTileH * 0.4), r, r);
    p.setPen(QPen(QColor(60, 20, 90), 5));
    p.drawLine(0, kTileH, kTileW, 0);
  } else {
    QLinearGradient g(0, 0, kTileW, kTileH);
    g.setColorAt(0, QColor(20, 40, 90));
    g.setColorAt(1, QColor(30, 140, 140));
    p.fillRect(img.rect(), g);
    p.setPen(QPen(QColor(200, 230, 255, 140), 1));
    for (int x = 0; x < kTileW; x += 16) p.drawLine(x, 0, x, kTileH);
    for (int y = 0; y < kTileH; y += 16) p.drawLine(0, y, kTileW, y);
  }
  return img;
}

}  // namespace

int RunSheet(const Args& args) {
  Options o(args, {"progress", "step", "seed", "out"});
  const auto progress = o.Integer("progress", 0, 100);
  const auto step = o.Integer("step", 1, 100, 4);
  const std::string out = o.Required("out");
  // Read before the ok() test, so a malformed seed is an error and does not fall through to the
  // default of 1 below.
  const auto seed = o.Unsigned("seed");
  if (!o.ok()) return Fail(o.error(), 2);
  std::string error;
  if (OutputFormat(out, &error).empty()) return Fail(error, 2);

  // Labels need fonts, which need a GUI application; no display is needed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "tovrin-render";
  char* argv[] = {name, nullptr};
  // Qt keeps referring to argc and argv, so they are locals that outlive the application object.
  // The application is declared before the painter and font, and so is destroyed after them.
  QGuiApplication app(argc, argv);

  const Pair pair{FromImage(SheetPicture(false)), FromImage(SheetPicture(true))};
  std::vector<int> styles;
  for (int s = 1; s <= kStyleCount; ++s)
    if (StyleAvailable(s)) styles.push_back(s);
  if (styles.empty()) return Fail("no style is available", 1);
  // Rounds up to whole rows: 23 styles give (23 + 9) / 10 = 3 rows and a sheet of 1666 by 414
  // pixels.
  const int rows = (static_cast<int>(styles.size()) + kColumns - 1) / kColumns;
  QImage sheet(kGap + kColumns * (kTileW + kGap), kGap + rows * (kTileH + kLabelH + kGap),
               QImage::Format_RGB888);
  sheet.fill(QColor(32, 32, 36));
  QPainter painter(&sheet);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(10);
  painter.setFont(font);
  painter.setPen(QColor(230, 230, 230));

  // Without --seed the sheet uses seed 1, not the clock as frame and sequence do, so repeated runs
  // use the same random numbers. Seeding happens once for the sheet, not per tile.
  RandomizeWithSeed(seed.value_or(1));
  Bitmap frame(kTileW, kTileH);
  for (size_t i = 0; i < styles.size(); ++i) {
    const int s = styles[i];
    Render(frame, pair, s, static_cast<int>(*step), static_cast<int>(*progress));
    // The index into `styles` places the tile, not the style number, so missing styles leave no
    // holes. Index 23 falls in column 3, row 2, at x = 504, y = 278.
    const int x = kGap + static_cast<int>(i % kColumns) * (kTileW + kGap);
    const int y = kGap + static_cast<int>(i / kColumns) * (kTileH + kLabelH + kGap);
    painter.drawImage(x, y, ToImage(frame));
    const QString label = QString::number(s) + QStringLiteral(" ") +
                          QString::fromUtf8(CatalogueEntry(s).name.data(),
                                            static_cast<int>(CatalogueEntry(s).name.size()));
    // The label starts 2 pixels below the tile and wraps within its width, in the 28 pixels left
    // of the strip.
    painter.drawText(QRect(x, y + kTileH + 2, kTileW, kLabelH - 2),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, label);
  }
  // Painting must be finished before the sheet's pixels are read for writing.
  painter.end();
  if (!WritePicture(FromImage(sheet), out, &error)) return Fail(error, 1);
  std::printf("%zu styles at P = %lld written to %s\n", styles.size(),
              static_cast<long long>(*progress), out.c_str());
  return 0;
}

}  // namespace tovrin::tools
