// tovrin-dialog-pictures: draws each page of the settings dialog into a PNG,
// offscreen, as the program shows it for a given settings file.
//
//   tovrin-dialog-pictures --settings FILE [--readme-folder DIR] [--personal] --out DIR
//
// Writes DIR/dialog-options.png, dialog-exit-conditions.png and
// dialog-readme.png; with --personal, FILE is read as the personal saver's
// and only its own page is drawn, into DIR/dialog-my-pictures.png. The readme is DIR given by
// --readme-folder (default: the settings file's folder) + "readme.txt", as a saver under test finds
// it in its authoring tool's folder.
#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "config/config_form.h"
#include "content/media_list.h"
#include "content/saver_content.h"

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  std::string settings, out, readmeFolder;
  bool personal = false;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--settings") == 0 && hasValue) {
      settings = argv[++i];
    } else if (std::strcmp(argv[i], "--out") == 0 && hasValue) {
      out = argv[++i];
    } else if (std::strcmp(argv[i], "--readme-folder") == 0 && hasValue) {
      readmeFolder = argv[++i];
    } else if (std::strcmp(argv[i], "--personal") == 0) {
      personal = true;
    } else {
      std::fprintf(
          stderr,
          "usage: tovrin-dialog-pictures --settings FILE [--readme-folder DIR] [--personal] "
          "--out DIR\n");
      return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
    }
  }
  if (settings.empty() || out.empty()) {
    std::fprintf(stderr, "tovrin-dialog-pictures: --settings and --out are required\n");
    return 2;
  }
  QApplication app(argc, argv);

  using namespace tovrin;
  SaverContent content;
  content.SettingsFile = settings;
  content.Ini = std::make_unique<SettingsIni>(settings);
  if (readmeFolder.empty()) {
    readmeFolder = QFileInfo(QString::fromStdString(settings)).absolutePath().toStdString();
  }
  content.BuilderFolder = readmeFolder.back() == '/' ? readmeFolder : readmeFolder + "/";
  ReadSettings(content);
  ReadMediaList(content, "Music", content.SaverSetting.Music);
  if (personal) {
    content.Personal.Active = true;
    ReadPersonalSettings(*content.Ini, content.Personal);
  }

  TDistributeConfigForm form(content);
  form.show();
  QApplication::processEvents();
  auto* pages = form.findChild<QTabWidget*>("PageControl1");
  const char* const names[] = {"dialog-options.png", "dialog-exit-conditions.png",
                               "dialog-readme.png", "dialog-my-pictures.png"};
  QDir().mkpath(QString::fromStdString(out));
  for (int i = personal ? 3 : 0; i < pages->count(); ++i) {
    if (!pages->isTabVisible(i)) continue;
    pages->setCurrentIndex(i);
    QApplication::processEvents();
    const QString path = QDir(QString::fromStdString(out)).filePath(QString::fromLatin1(names[i]));
    if (!form.grab().save(path)) {
      std::fprintf(stderr, "tovrin-dialog-pictures: cannot write %s\n", qPrintable(path));
      return 1;
    }
    std::printf("%s\n", qPrintable(path));
  }
  return 0;
}
