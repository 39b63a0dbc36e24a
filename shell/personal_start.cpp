#include "shell/personal_start.h"

#include <QByteArray>
#include <QImageReader>
#include <algorithm>
#include <memory>

namespace tovrin {
namespace {

// The music folders are listed before the show starts, so their listing is
// capped: a music folder set to "/" must not hold up the start.
constexpr uint64_t kMusicVisitLimit = 50000;

}  // namespace

std::vector<std::string> ReadablePictureExtensions() {
  std::vector<std::string> extensions = {"jpg", "jpeg", "gif", "tga",  "psd",
                                         "pcx", "sgi",  "rgb", "rgba", "bw"};
  for (const QByteArray& format : QImageReader::supportedImageFormats()) {
    const std::string ext = format.toLower().toStdString();
    if (ext == "mng" || ext == "jng") continue;
    if (std::find(extensions.begin(), extensions.end(), ext) == extensions.end()) {
      extensions.push_back(ext);
    }
  }
  return extensions;
}

std::vector<std::string> PlayableMusicExtensions() {
  return {"mp3", "mp2", "mpa", "wav", "ogg", "oga", "opus", "flac", "m4a", "aac", "wma"};
}

void LoadPersonalLists(SaverContent& content, bool showPictures) {
  if (!content.Personal.Active) return;
  TSaverSetting& s = content.SaverSetting;
  s.Music = ListFolders(content.Personal.MusicFolders, ExtensionSet(PlayableMusicExtensions()),
                        kMusicVisitLimit);
  s.Pictures.clear();
  if (showPictures) {
    content.Library = std::make_shared<PictureLibrary>();
    content.Library->Start(content.Personal.PictureFolders,
                           ExtensionSet(ReadablePictureExtensions()));
  }
}

}  // namespace tovrin
