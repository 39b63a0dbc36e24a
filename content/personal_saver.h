// The personal saver: the installed program with no payload and no settings
// file beside it is the user's own saver, showing the user's own folders.
//
// Its settings file is the user's: $XDG_CONFIG_HOME/tovrin/tovrin.ini
// (default ~/.config/tovrin/), the same format and keys as every settings
// file, plus
//   [PictureFolders]   <folder>=<1: with subfolders, 0: without>
//   [MusicFolders]     <folder>=<the same>
//   [Set] CaptionSource=<PictureCaption>
// The page also sets [Set] OwnShowPerMonitor and PanZoom, which the show
// reads with every other setting.
// A "=" inside a folder name is written "**", as in the media lists. Until
// the dialog first saves that file, the defaults of PersonalDefaultsText
// apply.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "content/picture_library.h"
#include "content/settings_ini.h"

namespace tovrin {

// Where a personal saver's caption comes from.
enum PictureCaption : uint8_t {
  kCaptionNone = 0,
  kCaptionFileName = 1,    // without its extension
  kCaptionFolderName = 2,  // the name of the folder holding it
  kCaptionDateTaken = 3,   // EXIF DateTimeOriginal, else the file's modification time
  kCaptionDescription = 4  // EXIF ImageDescription, else XMP dc:description
};
inline constexpr uint8_t kCaptionSourceCount = 5;

struct PersonalSettings {
  bool Active = false;
  std::vector<LibraryFolder> PictureFolders;
  std::vector<LibraryFolder> MusicFolders;
  uint8_t CaptionSource = kCaptionNone;
  bool OwnShowPerMonitor = false;
  bool PanZoom = false;
  bool SmoothMotion = true;
  // The numbers of the lines of the file that say nothing readable.
  std::vector<size_t> UnreadLines;
};

// The folder of the personal settings file (ending in "/"):
// $XDG_CONFIG_HOME/tovrin/ when that variable holds an absolute path, else
// $HOME/.config/tovrin/; "" when neither can be formed.
std::string PersonalSettingsFolder();
// PersonalSettingsFolder() + "tovrin.ini", or "".
std::string PersonalSettingsFile();

// The user's pictures folder: XDG_PICTURES_DIR of user-dirs.dirs (in
// $XDG_CONFIG_HOME or ~/.config) when it names an existing folder, else
// ~/Pictures when it exists, else the home folder. "" without a home.
std::string DefaultPicturesFolder();

// The settings a personal saver starts with before its file exists: the
// pictures folder with subfolders, every style, 5 s, "Intelligent Random",
// captions off, no music.
std::string PersonalDefaultsText(const std::string& picturesFolder);

// Reads the folder sections, the caption source, OwnShowPerMonitor and
// PanZoom (off when absent). Lines whose folder is
// not an absolute path, or holds a control character, are ignored; so is a
// second line for the same folder. A caption source outside the known
// values reads as none.
void ReadPersonalSettings(const SettingsIni& ini, PersonalSettings& personal);

// Replaces the folder sections and writes the caption source,
// OwnShowPerMonitor and PanZoom (without saving the file).
void WritePersonalSettings(const PersonalSettings& personal, SettingsIni& ini);

// Creates PersonalSettingsFolder() (0700) when missing; false when it cannot.
bool MakePersonalSettingsFolder();

}  // namespace tovrin
