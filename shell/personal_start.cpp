#include "shell/personal_start.h"

#include <QTimer>
#include <algorithm>
#include <memory>

#include "picture/formats.h"

namespace tovrin {
namespace {

// The music is a playlist, not a library: a music folder set to "/" must
// not keep a thread listing for minutes.
constexpr uint64_t kMusicVisitLimit = 50000;
// How often the show looks whether the music folders are listed.
constexpr int kMusicListPollMs = 200;

}  // namespace

std::vector<std::string> ReadablePictureExtensions() {
  // The table of formats decides; a file is then decoded by its signature.
  return PictureFileExtensions();
}

std::vector<std::string> PlayableMusicExtensions() {
  return {"mp3", "mp2", "mpa", "wav", "ogg", "oga", "opus", "flac", "m4a", "aac", "wma"};
}

void LoadPersonalLists(SaverContent& content, bool showPictures, bool playMusic) {
  if (!content.Personal.Active) return;
  TSaverSetting& s = content.SaverSetting;
  s.Music.clear();
  s.Pictures.clear();
  if (showPictures) {
    content.Library = std::make_shared<PictureLibrary>();
    content.Library->Start(content.Personal.PictureFolders,
                           ExtensionSet(ReadablePictureExtensions()), 0, true);
    // A monitor with folders of its own lists them the same way.
    SetPictureLibraryMaker([](std::vector<LibraryFolder> folders) {
      auto library = std::make_shared<PictureLibrary>();
      library->Start(std::move(folders), ExtensionSet(ReadablePictureExtensions()), 0, true);
      return library;
    });
  }
  if (playMusic && !content.Personal.MusicFolders.empty()) {
    content.MusicListing = std::make_shared<PictureLibrary>();
    content.MusicListing->Start(content.Personal.MusicFolders,
                                ExtensionSet(PlayableMusicExtensions()), kMusicVisitLimit);
  }
}

void StartMusicWhenListed(SaverContent& content, QObject* context, std::function<void()> start) {
  const std::shared_ptr<PictureLibrary> listing = content.MusicListing;
  if (listing && !listing->Done()) {
    QTimer::singleShot(kMusicListPollMs, context,
                       [&content, context, start = std::move(start)]() mutable {
                         StartMusicWhenListed(content, context, std::move(start));
                       });
    return;
  }
  if (listing) {
    std::vector<std::string>& music = content.SaverSetting.Music;
    music.clear();
    for (size_t i = 0, n = listing->Count(); i < n; ++i) music.push_back(listing->At(i));
    content.MusicListing.reset();
  }
  start();
}

}  // namespace tovrin
