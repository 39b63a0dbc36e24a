// tovrin-render prepare --client WxH [--size-mode 0|1|2] [--color 0xRRGGBB]
//     [--caption TEXT --caption-position 1..5 [--caption-x X --caption-y Y]
//      [--font NAME --font-size PT]] [--random-placement [--seed K]]
//     [--backdrop PIC --backdrop-mode 1|2] [--pad-to-client] [--previous PIC]
//     [--apart] --in PIC --out OUT.png|.bmp|.jpg|.ppm
//
// A control of the client size (offscreen, AutoSize off) with those fields
// loads --previous first when given, then --in, and the resulting Picture
// is written in the format the output's extension names. With --apart the
// pictures are prepared apart from the control from a snapshot of its
// fields, as the show's preparing thread does (which decodes only the part
// of a large picture that Original Size shows). The caption is drawn in white; --color is
// the control's colour (default black). Exit status: 0 done, 1 a picture cannot be loaded or the
// output cannot be written, 2 bad arguments.
#include "tools/render/prepare_command.h"

#include <QApplication>
#include <QFileInfo>
#include <new>
#include <optional>

#include "base/random.h"
#include "picture/decode.h"
#include "tools/render/image_io.h"
#include "tools/render/options.h"
#include "transition/control/picture_loading.h"
#include "transition/control/pivrascreen.h"

namespace tovrin::tools {
namespace {

bool ParseSize(const std::string& text, int* w, int* h) {
  const size_t x = text.find('x');
  if (x == std::string::npos) return false;
  const auto pw = ParseInteger(text.substr(0, x)), ph = ParseInteger(text.substr(x + 1));
  if (!pw || !ph || *pw < 1 || *ph < 1 || *pw > 16384 || *ph > 16384) return false;
  *w = static_cast<int>(*pw);
  *h = static_cast<int>(*ph);
  return true;
}

// The reason a picture file cannot be loaded, or empty when it can. Called
// only after a load failed: decoding twice would double the run time.
std::string CannotLoad(const std::string& path) {
  const QString file = QString::fromStdString(path);
  if (!QFileInfo(file).isFile()) return "cannot load " + path + ": no such file";
  try {
    DecodePictureFile(file);
  } catch (const PictureError& e) {
    return "cannot load " + path + ": " + e.what();
  }
  return {};
}

}  // namespace

int RunPrepare(const Args& args) {
  Options o(
      args,
      {"client", "size-mode", "color", "caption", "caption-position", "caption-x", "caption-y",
       "font", "font-size", "seed", "backdrop", "backdrop-mode", "previous", "in", "out"},
      {"random-placement", "pad-to-client", "apart"});
  const std::string client = o.Required("client");
  const std::string in = o.Required("in");
  const std::string out = o.Required("out");
  const auto sizeMode = o.Integer("size-mode", 0, 2, 0);
  const auto color = o.Integer("color", 0, 0xFFFFFF, 0);
  const auto position =
      o.Integer("caption-position", 1, 5, o.Has("caption") ? std::nullopt : std::optional(0));
  const auto captionX = o.Integer("caption-x", INT32_MIN, INT32_MAX, 0);
  const auto captionY = o.Integer("caption-y", INT32_MIN, INT32_MAX, 0);
  const auto fontSize = o.Integer("font-size", 1, 1000, 12);
  const auto backdropMode =
      o.Integer("backdrop-mode", 1, 2, o.Has("backdrop") ? std::nullopt : std::optional(0));
  if (!o.ok()) return Fail(o.error(), 2);
  int cw = 0, ch = 0;
  if (!ParseSize(client, &cw, &ch)) {
    return Fail("--client must be WxH with sides 1..16384, not '" + client + "'", 2);
  }
  if (o.Has("caption-position") && !o.Has("caption")) {
    return Fail("--caption-position needs --caption", 2);
  }
  if (o.Has("backdrop-mode") && !o.Has("backdrop"))
    return Fail("--backdrop-mode needs --backdrop", 2);
  std::string error;
  if (OutputFormat(out, &error).empty()) return Fail(error, 2);

  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "tovrin-render";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);

  TPivrascreen screen;
  screen.SetAutoSize(false);
  screen.resize(cw, ch);
  screen.SetColor(QColor::fromRgb(static_cast<QRgb>(*color)));
  screen.SizeMode = static_cast<uint8_t>(*sizeMode);
  screen.PadToClient = o.Flag("pad-to-client");
  screen.RandomPlacement = o.Flag("random-placement");
  if (const auto text = o.Get("caption")) {
    screen.CaptionText = QString::fromStdString(*text);
    screen.CaptionPosition = static_cast<uint8_t>(*position);
    screen.CaptionX = static_cast<int32_t>(*captionX);
    screen.CaptionY = static_cast<int32_t>(*captionY);
    screen.CaptionFont.font =
        QFont(QString::fromStdString(o.Get("font").value_or("Sans")), static_cast<int>(*fontSize));
    screen.CaptionFont.color = Qt::white;
  }
  if (const auto seed = o.Unsigned("seed")) {
    RandomizeWithSeed(*seed);
  } else {
    RandomizeFromClock();
  }
  if (!o.ok()) return Fail(o.error(), 2);

  if (const auto backdrop = o.Get("backdrop")) {
    const QString file = QString::fromStdString(*backdrop);
    try {
      LoadPictureFile(&screen, screen.Backdrop, file);
    } catch (const PictureError& e) {
      return Fail("cannot load " + *backdrop + ": " + e.what(), 1);
    }
    // A missing JPEG loads nothing and raises nothing.
    if (!screen.Backdrop.HasGraphic()) return Fail(CannotLoad(*backdrop), 1);
    screen.BackdropMode = static_cast<uint8_t>(*backdropMode);
  }
  if (o.Flag("apart")) {
    const PrepareParams params = screen.PreparationParams();
    std::optional<QSize> previous;
    auto drawSpot = [&params](QSize size) {
      const int32_t x = Random(params.cw - size.width());  // x is drawn first
      return QPoint(x, Random(params.ch - size.height()));
    };
    std::optional<PreparedPicture> prepared;
    auto prepare = [&](const std::string& path) {
      try {
        prepared = PreparePicture({QString::fromStdString(path), 0}, params, previous, drawSpot);
      } catch (const PictureError& e) {
        return "cannot load " + path + ": " + e.what();
      } catch (const std::bad_alloc&) {
        return "cannot load " + path + ": out of memory";
      }
      if (!prepared) return CannotLoad(path).empty() ? "cannot load " + path : CannotLoad(path);
      previous = prepared->previous;
      return std::string();
    };
    if (const auto file = o.Get("previous")) {
      const std::string why = prepare(*file);
      if (!why.empty()) return Fail(why, 1);
    }
    const std::string why = prepare(in);
    if (!why.empty()) return Fail(why, 1);
    if (!WriteImage(prepared->image, out, &error)) return Fail(error, 1);
    return 0;
  }
  // LoadPicture swallows every error; a load that never replaced the picture
  // failed, and only then is the reason looked for.
  int changes = 0;
  screen.OnChange = [&changes](TCustomPivrascreen*) { ++changes; };
  auto load = [&](const std::string& path) {
    changes = 0;
    screen.LoadPicture(QString::fromStdString(path));
    if (changes > 0) return std::string();
    const std::string why = CannotLoad(path);
    return why.empty() ? "cannot load " + path : why;
  };
  if (const auto previous = o.Get("previous")) {
    const std::string why = load(*previous);
    if (!why.empty()) return Fail(why, 1);
  }
  const std::string why = load(in);
  if (!why.empty()) return Fail(why, 1);
  if (!screen.Picture().HasGraphic()) return Fail("cannot load " + in, 1);
  if (!WriteImage(screen.Picture().Graphic(), out, &error)) return Fail(error, 1);
  return 0;
}

}  // namespace tovrin::tools
