// The personal saver: the installed program with no payload and no settings
// file beside it is the user's own saver, showing the user's own folders.
//
// Its settings file is the user's: $XDG_CONFIG_HOME/tovrin/tovrin.ini
// (default ~/.config/tovrin/), the same format and keys as every settings
// file, plus
//   [PictureFolders]   <folder>=<1: with subfolders, 0: without>
//   [MusicFolders]     <folder>=<the same>
//   [FolderMonitors]   <picture folder>=<monitor from 1, desktop order>
//   [Set] CaptionSource=<PictureCaption>
// The page also sets [Set] OwnShowPerMonitor, PanZoom, SmoothMotion,
// BlurBackdrop and PortraitPairs, which the show reads with every other
// setting.
// A "=" inside a folder name is written "**", as in the media lists; a
// folder name that holds "**" itself, or ends in a blank (the file's reader
// drops blanks around a key), cannot be written and is refused by
// StorableFolderName. Until the dialog first saves that file, the defaults
// of PersonalDefaultsText apply.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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
  bool BlurBackdrop = false;
  bool PortraitPairs = false;
  // Picture folders (as in PictureFolders) that belong to one monitor,
  // numbered from 1 in the desktop's order; a folder not named here is for
  // every monitor. Only with OwnShowPerMonitor.
  std::map<std::string, int32_t> FolderMonitors;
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

// Reads the folder sections, the caption source and the page's switches
// (off when absent, SmoothMotion on). Lines whose folder is not an absolute
// path, or holds a control character, are ignored; so is a second line for
// the same folder. A caption source outside the known values reads as none.
// A [FolderMonitors] line counts only for a folder of [PictureFolders]; a
// monitor number that is not a positive integer means every monitor.
void ReadPersonalSettings(const SettingsIni& ini, PersonalSettings& personal);

// Replaces the folder sections and writes the caption source and the
// switches (without saving the file). A folder that StorableFolderName
// refuses is left out.
void WritePersonalSettings(const PersonalSettings& personal, SettingsIni& ini);

// Whether a folder name can be written as a key and read back the same: an
// absolute path without control characters, "**" or a trailing blank.
bool StorableFolderName(std::string_view path);

// The folders a show per monitor gives each of `monitors` monitors: for
// monitor k (from 0) those for monitor k + 1 and those for every monitor;
// an empty list for a monitor with no folder of its own, which shows every
// folder. A folder for a monitor beyond `monitors` is for every monitor,
// and its name goes into `unknown` (when given).
std::vector<std::vector<LibraryFolder>> FoldersPerMonitor(
    const PersonalSettings& personal, size_t monitors, std::vector<std::string>* unknown = nullptr);

// Makes and starts a library of picture folders that lists what the
// personal saver's library lists (a show per monitor lists each monitor's
// own folders with it). The program sets it; null until then.
using FolderLibraryMaker =
    std::function<std::shared_ptr<PictureLibrary>(std::vector<LibraryFolder> folders)>;
void SetPictureLibraryMaker(FolderLibraryMaker maker);
const FolderLibraryMaker& PictureLibraryMaker();

// Creates PersonalSettingsFolder() (0700) when missing; false when it cannot.
bool MakePersonalSettingsFolder();

}  // namespace tovrin
