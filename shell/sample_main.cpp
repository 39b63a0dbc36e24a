// tovrin-sample: draws a sample saver's pictures and writes its settings
// file, so that a freshly built player is a saver ready to run.
//
//   tovrin-sample --out DIR [--name NAME] [--count N] [--size WxH] [--solid]
//                 [--format jpg|png|bmp] [--set SECTION.KEY=VALUE]...
//
// Writes DIR/NAME.002 (default name "tovrin", the player's own name) and
// DIR/sample/ with N pictures (default 8) in JPEG, PNG and BMP. Without
// --solid the pictures are drawn scenes of different sizes with captions and
// per-picture transition sets; with --solid each picture is one flat colour
// (from a fixed list, for tests that read pixels) and captions are off.
// --format writes every picture in that format. --set overrides or adds one
// settings key (e.g. --set Set.MouseMove=1).
#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

struct Scene {
  const char* name;  // file name without extension
  const char* ext;
  const char* caption;  // "" for the file-name caption
  QColor a, b;
};

// Flat colours far apart, so that a test can tell each picture from a pixel.
const QColor kSolid[] = {QColor(220, 30, 30),  QColor(30, 200, 40),  QColor(40, 60, 230),
                         QColor(230, 220, 30), QColor(200, 40, 210), QColor(30, 210, 220),
                         QColor(250, 140, 20), QColor(120, 120, 120)};

const Scene kScenes[] = {
    {"Sunrise over the bay", "jpg", "Sunrise over the bay", QColor(255, 170, 60),
     QColor(40, 40, 120)},
    {"harbour-lights", "png", "Harbour lights at dusk", QColor(10, 20, 60), QColor(250, 210, 90)},
    {"meadow", "jpg", "", QColor(120, 200, 80), QColor(250, 250, 200)},
    {"rings", "bmp", "Rings", QColor(40, 10, 80), QColor(240, 120, 200)},
    {"stripes[1]", "png", "Stripes", QColor(230, 60, 50), QColor(250, 240, 230)},
    {"night-sky", "jpg", "Stars over the hills", QColor(5, 5, 30), QColor(60, 80, 160)},
    {"chequers", "png", "", QColor(30, 30, 30), QColor(220, 220, 220)},
    {"autumn", "jpg", "Autumn leaves", QColor(170, 60, 20), QColor(250, 200, 60)},
};

QImage DrawScene(const Scene& scene, int index, int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, h);
  sky.setColorAt(0, scene.a);
  sky.setColorAt(1, scene.b);
  p.fillRect(image.rect(), sky);
  switch (index % 8) {
    case 0: {  // a sun over waves
      QRadialGradient sun(w * 0.5, h * 0.55, h * 0.25);
      sun.setColorAt(0, QColor(255, 250, 210));
      sun.setColorAt(1, QColor(255, 170, 60, 0));
      p.setBrush(sun);
      p.setPen(Qt::NoPen);
      p.drawEllipse(QPointF(w * 0.5, h * 0.55), h * 0.25, h * 0.25);
      for (int i = 0; i < 6; ++i) {
        QPainterPath wave;
        const double y = h * (0.65 + i * 0.06);
        wave.moveTo(0, y);
        for (int x = 0; x <= w; x += w / 40) wave.lineTo(x, y + std::sin(x * 0.02 + i) * h * 0.01);
        p.setPen(QPen(QColor(20, 40, 110 + i * 20), h * 0.012));
        p.drawPath(wave);
      }
      break;
    }
    case 1:  // lights
      for (int i = 0; i < 60; ++i) {
        const double x = (i * 97 % 100) / 100.0 * w, y = h * 0.5 + (i * 53 % 40) / 100.0 * h;
        QRadialGradient glow(x, y, h * 0.05);
        glow.setColorAt(0, QColor(255, 230, 140));
        glow.setColorAt(1, QColor(255, 230, 140, 0));
        p.setBrush(glow);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(x, y), h * 0.05, h * 0.05);
      }
      break;
    case 2:  // hills
      for (int i = 0; i < 4; ++i) {
        QPainterPath hill;
        hill.moveTo(0, h);
        for (int x = 0; x <= w; x += w / 30)
          hill.lineTo(x, h * (0.55 + 0.1 * i) + std::sin(x * 0.004 * (i + 1) + i) * h * 0.08);
        hill.lineTo(w, h);
        p.fillPath(hill, QColor(40 + 30 * i, 120 + 25 * i, 40));
      }
      break;
    case 3:  // rings
      p.setBrush(Qt::NoBrush);
      for (int i = 12; i > 0; --i) {
        p.setPen(QPen(QColor::fromHsv((i * 30) % 360, 200, 240), h * 0.02));
        p.drawEllipse(QPointF(w / 2.0, h / 2.0), i * h * 0.035, i * h * 0.035);
      }
      break;
    case 4:  // stripes
      for (int x = 0; x < w; x += w / 16) p.fillRect(x, 0, w / 32, h, scene.a);
      break;
    case 5:  // stars
      for (int i = 0; i < 400; ++i) {
        const int x = (i * 7919) % w, y = (i * 104729) % (h * 2 / 3);
        p.fillRect(x, y, 2 + i % 3, 2 + i % 3, QColor(255, 255, 230));
      }
      break;
    case 6: {  // chequers
      const int cell = std::max(8, h / 12);
      for (int y = 0; y < h; y += cell)
        for (int x = 0; x < w; x += cell)
          if (((x / cell) + (y / cell)) % 2 == 0) p.fillRect(x, y, cell, cell, scene.a);
      break;
    }
    default:  // leaves
      for (int i = 0; i < 120; ++i) {
        p.setBrush(QColor::fromHsv(10 + i * 7 % 40, 220, 160 + i % 90));
        p.setPen(Qt::NoPen);
        p.save();
        p.translate((i * 131) % w, (i * 71) % h);
        p.rotate(i * 37);
        p.drawEllipse(QPointF(0, 0), h * 0.03, h * 0.015);
        p.restore();
      }
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  QGuiApplication app(qtArgc, argv);
  std::string out, name = "tovrin", format;
  int count = 8, width = 0, height = 0;
  bool solid = false;
  std::vector<std::pair<std::string, std::string>> extra;  // "Section.Key", value
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool hasValue = i + 1 < argc;
    if (option == "--solid") {
      solid = true;
    } else if (option == "--out" && hasValue) {
      out = argv[++i];
    } else if (option == "--format" && hasValue) {
      format = argv[++i];
      if (format != "jpg" && format != "png" && format != "bmp") {
        std::fprintf(stderr, "tovrin-sample: --format is jpg, png or bmp\n");
        return 2;
      }
    } else if (option == "--name" && hasValue) {
      name = argv[++i];
    } else if (option == "--count" && hasValue) {
      count = std::max(1, std::atoi(argv[++i]));
    } else if (option == "--size" && hasValue &&
               std::sscanf(argv[++i], "%dx%d", &width, &height) == 2 && width > 0 && height > 0) {
    } else if (option == "--set" && hasValue) {
      const std::string kv = argv[++i];
      const size_t eq = kv.find('=');
      if (eq == std::string::npos || kv.find('.') > eq) {
        std::fprintf(stderr, "tovrin-sample: --set wants SECTION.KEY=VALUE\n");
        return 2;
      }
      extra.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
    } else {
      std::fprintf(stderr,
                   "usage: tovrin-sample --out DIR [--name NAME] [--count N] [--size WxH] "
                   "[--solid] [--format jpg|png|bmp] [--set SECTION.KEY=VALUE]...\n");
      return 2;
    }
  }
  if (out.empty()) return 2;
  const QString sampleDir = QString::fromStdString(out) + "/sample";
  QDir().mkpath(sampleDir);

  // Section -> ordered key/value lines.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> ini;
  std::vector<std::string> order = {"Set", "Caption", "Pictures", "captions", "effects"};
  auto set = [&](const std::string& section, const std::string& key, const std::string& value) {
    for (auto& [k, v] : ini[section]) {
      if (k == key) {
        v = value;
        return;
      }
    }
    ini[section].emplace_back(key, value);
  };
  set("Set", "ScrName", "Tovrin sample");
  set("Set", "ImageInterval", "2");
  set("Set", "EffectSpeed2", "3");
  set("Set", "ImageSequence", "0");
  set("Set", "ImageSize", "0");
  set("Set", "BackgroundColor", solid ? "0" : "2105376");  // a dark grey behind small pictures
  set("Set", "PlayMusic", "0");
  // Styles from every family: edges, shapes, shreds, pivots, pushes, blinds.
  set("Set", "useeffects",
      solid ? ""
            : "1,5,9,14,23,31,45,52,59,65,70,76,82,88,93,100,104,108,113,118,124,128,131,135,"
              "140,144,148,");
  set("Caption", "Position", solid ? "0" : "3");
  set("Caption", "FontName", "DejaVu Sans");
  set("Caption", "FontSize", "22");
  set("Caption", "FontColor", "16777215");
  set("Caption", "FontBold", "1");
  for (int i = 0; i < count; ++i) {
    const Scene& scene = kScenes[i % 8];
    std::string file;
    QImage image;
    if (solid) {
      file =
          "solid" + std::to_string(i) + "." + (format.empty() ? (i % 2 ? "png" : "jpg") : format);
      image = QImage(width > 0 ? width : 640, height > 0 ? height : 480, QImage::Format_RGB32);
      image.fill(kSolid[i % 8]);
    } else {
      // Varied sizes: some larger than a screen, some smaller (the
      // background shows around them).
      static const QSize kSizes[] = {{1920, 1080}, {1200, 900},  {1600, 1000}, {800, 800},
                                     {1280, 720},  {2400, 1600}, {900, 600},   {1440, 1080}};
      const QSize size = width > 0 ? QSize(width, height) : kSizes[i % 8];
      file = std::string(scene.name) + (i >= 8 ? "-" + std::to_string(i) : "") + "." +
             (format.empty() ? std::string(scene.ext) : format);
      image = DrawScene(scene, i, size.width(), size.height());
    }
    const QString path = sampleDir + "/" + QString::fromStdString(file);
    if (!image.save(path, nullptr, 90)) {
      std::fprintf(stderr, "tovrin-sample: cannot write %s\n", path.toUtf8().constData());
      return 1;
    }
    set("Pictures", file, "1");
    if (!solid && *scene.caption != '\0' && i < 8) set("captions", file, scene.caption);
  }
  if (!solid) {
    // Two pictures with transition sets of their own (keys without brackets).
    set("effects", "stripes1.png", "128,129,130,131,");
    set("effects", "rings.bmp", "52,53,54,55,");
  }
  for (const auto& [sectionKey, value] : extra) {
    const size_t dot = sectionKey.find('.');
    const std::string section = sectionKey.substr(0, dot);
    if (std::find(order.begin(), order.end(), section) == order.end()) order.push_back(section);
    set(section, sectionKey.substr(dot + 1), value);
  }
  const std::string settingsPath = out + "/" + name + ".002";
  FILE* f = std::fopen(settingsPath.c_str(), "w");
  if (f == nullptr) {
    std::fprintf(stderr, "tovrin-sample: cannot write %s\n", settingsPath.c_str());
    return 1;
  }
  for (const std::string& section : order) {
    if (ini[section].empty()) continue;
    std::fprintf(f, "[%s]\n", section.c_str());
    for (const auto& [k, v] : ini[section]) std::fprintf(f, "%s=%s\n", k.c_str(), v.c_str());
    std::fprintf(f, "\n");
  }
  std::fclose(f);
  return 0;
}
