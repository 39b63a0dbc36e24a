/*
 * Finds where the user's settings and pictures live, and turns folder lists and switches into
 * settings sections and back. The paths build on Home and ConfigHome, which ask the environment
 * anew at each call and return an empty string when it gives nothing usable; their callers must
 * test for that. Reading accepts names by UsableFolderName, while WritePersonalSettings asks the
 * stricter StorableFolderName, so that a written name reads back the same. FoldersPerMonitor
 * divides the picture folders that were read, and a single process-wide slot holds the function
 * that makes picture libraries.
 */
#include "content/personal_saver.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "content/file_util.h"
#include "content/int_text.h"
#include "content/text_util.h"
#include "platform/paths.h"

namespace tovrin {
namespace {

constexpr const char* kPictureSection = "PictureFolders";
constexpr const char* kMusicSection = "MusicFolders";
constexpr const char* kMonitorSection = "FolderMonitors";

// An absolute path from the environment, or "" (XDG: relative values are
// ignored).
std::string AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return {};
  return value;
}

// The result has no trailing slash except when it is "/" itself, so callers that append "/..."
// treat that case apart.
std::string Home() {
  std::string home = AbsoluteEnv("HOME");
  if (home.empty()) {
    // Reached when HOME is unset or relative. The entry lies in storage that getpwuid may reuse,
    // so the path is copied at once.
    if (const passwd* entry = getpwuid(geteuid());
        entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/') {
      home = entry->pw_dir;
    }
  }
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home;
}

// A non-empty result ends in "/", so callers append names directly.
std::string ConfigHome() {
  std::string config = AbsoluteEnv("XDG_CONFIG_HOME");
  if (config.empty()) {
    const std::string home = Home();
    if (home.empty()) return {};
    config = (home == "/" ? std::string() : home) + "/.config";
  }
  if (config.back() != '/') config += '/';
  return config;
}

// XDG_PICTURES_DIR from user-dirs.dirs: a line XDG_PICTURES_DIR="$HOME/..."
// or ="/absolute/..."; a backslash quotes the next character.
std::string PicturesDirFromUserDirs(const std::string& home) {
  const std::string config = ConfigHome();
  if (config.empty()) return {};
  const auto text = ReadFileBytes(config + "user-dirs.dirs", 64 * 1024);
  if (!text) return {};
  size_t start = 0;
  while (start < text->size()) {
    size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    std::string_view line(text->data() + start, end - start);
    // Moved on before the tests below, so that each "continue" goes to the next line instead of
    // looping on this one. A last line without a newline puts start past the end, which stops the
    // loop.
    start = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    constexpr std::string_view kKey = "XDG_PICTURES_DIR=\"";
    if (line.substr(0, kKey.size()) != kKey) continue;
    line.remove_prefix(kKey.size());
    std::string value;
    bool closed = false;
    for (size_t i = 0; i < line.size(); ++i) {
      // A quoted character is taken as it is, so \" does not close the value: my \"photos\"
      // becomes my "photos".
      if (line[i] == '\\' && i + 1 < line.size()) {
        value += line[++i];
      } else if (line[i] == '"') {
        closed = true;
        break;
      } else {
        value += line[i];
      }
    }
    if (!closed) continue;
    // The character after $HOME must be "/" or the end, or "$HOMEX" would be expanded too. With
    // home "/home/u", "$HOME/Bilder" becomes "/home/u/Bilder".
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
      value = home + value.substr(5);
    }
    // An unusable line does not end the search; the first usable one wins.
    if (value.empty() || value[0] != '/') continue;
    return value;
  }
  return {};
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool UsableFolderName(std::string_view path) {
  if (path.empty() || path[0] != '/') return false;
  // char may be signed. Without the cast the bytes of UTF-8 letters would be negative, count as
  // below 0x20, and such folders would be refused.
  return std::none_of(path.begin(), path.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Folder names are Linux paths: two that differ only in letter case are two
// folders, so the lines are compared as written, not by the settings file's
// own rule for keys.
void ReadFolders(const SettingsIni& ini, const char* section, std::vector<LibraryFolder>& out) {
  out.clear();
  for (const auto& [key, value] : ini.ReadSectionLines(section)) {
    std::string path = WithoutTrailingSlash(ReplaceAll(key, "**", "="));
    if (!UsableFolderName(path)) continue;
    // The first line for a folder wins: "/a/b=0" followed by "/a/b=1" stays without subfolders.
    // Trailing slashes are already gone, so "/a/b/" counts as the same folder.
    if (std::any_of(out.begin(), out.end(),
                    [&path](const LibraryFolder& f) { return f.path == path; })) {
      continue;
    }
    // A value that is not a number counts as 1, with subfolders; so does any number but 0.
    out.push_back({path, ParseInt32(value).value_or(1) != 0});
  }
}

void WriteFolders(const std::vector<LibraryFolder>& folders, const char* section,
                  SettingsIni& ini) {
  // Emptying the section first makes the list replace the old lines, so folders taken off the list
  // vanish from the settings.
  ini.ClearSection(section);
  for (const LibraryFolder& folder : folders) {
    if (!StorableFolderName(folder.path)) continue;
    // Appended as a line rather than set by key, so that folders differing only in letter case
    // each keep their own line.
    ini.AppendLine(section, ReplaceAll(folder.path, "=", "**"), folder.subfolders ? "1" : "0");
  }
}

}  // namespace

std::string PersonalSettingsFolder() {
  const std::string config = ConfigHome();
  return config.empty() ? std::string() : config + "tovrin/";
}

std::string PersonalSettingsFile() {
  const std::string folder = PersonalSettingsFolder();
  return folder.empty() ? std::string() : folder + "tovrin.ini";
}

std::string DefaultPicturesFolder() {
  const std::string home = Home();
  if (home.empty()) return {};
  // The slash has to go here, as this path is returned to be shown and compared like the others.
  const std::string fromUserDirs = WithoutTrailingSlash(PicturesDirFromUserDirs(home));
  if (!fromUserDirs.empty() && FolderExists(fromUserDirs)) return fromUserDirs;
  const std::string pictures = (home == "/" ? std::string() : home) + "/Pictures";
  if (FolderExists(pictures)) return pictures;
  return home;
}

std::string PersonalDefaultsText(const std::string& picturesFolder) {
  std::string effects;
  // Gives "1,2,...,150,"; style 0 is left out.
  for (int style = 1; style <= 150; ++style) effects += std::to_string(style) + ",";
  std::string text =
      "[Set]\n"
      "ScrName=My Pictures\n"
      "ImageInterval=5\n"
      "ImageSequence=2\n"
      "ImageSize=0\n"
      "EffectSpeed2=3\n"
      "PlayMusic=0\n"
      "MouseMove=1\n"
      "MousePress=1\n"
      "KeyboardPress=1\n"
      "CaptionSource=0\n"
      "useeffects=" +
      effects +
      "\n"
      "[Caption]\n"
      "Position=3\n"
      "FontName=Sans Serif\n"
      "FontSize=16\n"
      "FontColor=16777215\n"
      "[" +
      std::string(kPictureSection) + "]\n";
  // Without a usable folder the section is still written, but stays empty.
  if (UsableFolderName(picturesFolder)) text += ReplaceAll(picturesFolder, "=", "**") + "=1\n";
  text += "[" + std::string(kMusicSection) + "]\n";
  return text;
}

void ReadPersonalSettings(const SettingsIni& ini, PersonalSettings& personal) {
  ReadFolders(ini, kPictureSection, personal.PictureFolders);
  ReadFolders(ini, kMusicSection, personal.MusicFolders);
  const int32_t source = ini.ReadInteger("Set", "CaptionSource", kCaptionNone);
  // The range is tested before the cast to 8 bits: 260 would otherwise turn into 4, a valid
  // source.
  personal.CaptionSource = source >= 0 && source < kCaptionSourceCount
                               ? static_cast<uint8_t>(source)
                               : uint8_t{kCaptionNone};
  personal.OwnShowPerMonitor = ini.ReadBool("Set", "OwnShowPerMonitor", false);
  personal.PanZoom = ini.ReadBool("Set", "PanZoom", false);
  personal.SmoothMotion = ini.ReadBool("Set", "SmoothMotion", true);
  personal.BlurBackdrop = ini.ReadBool("Set", "BlurBackdrop", false);
  personal.PortraitPairs = ini.ReadBool("Set", "PortraitPairs", false);
  personal.FolderMonitors.clear();
  for (const auto& [key, value] : ini.ReadSectionLines(kMonitorSection)) {
    const std::string path = WithoutTrailingSlash(ReplaceAll(key, "**", "="));
    const int32_t monitor = ParseInt32(value).value_or(0);
    // Needs PictureFolders read first, as above. A number that cannot be parsed became 0 and is
    // dropped, and emplace keeps the first valid line for a folder.
    const bool listed = std::any_of(personal.PictureFolders.begin(), personal.PictureFolders.end(),
                                    [&path](const LibraryFolder& f) { return f.path == path; });
    if (listed && monitor > 0) personal.FolderMonitors.emplace(path, monitor);
  }
}

void WritePersonalSettings(const PersonalSettings& personal, SettingsIni& ini) {
  WriteFolders(personal.PictureFolders, kPictureSection, ini);
  WriteFolders(personal.MusicFolders, kMusicSection, ini);
  ini.WriteInteger("Set", "CaptionSource", personal.CaptionSource);
  ini.WriteBool("Set", "OwnShowPerMonitor", personal.OwnShowPerMonitor);
  ini.WriteBool("Set", "PanZoom", personal.PanZoom);
  ini.WriteBool("Set", "SmoothMotion", personal.SmoothMotion);
  ini.WriteBool("Set", "BlurBackdrop", personal.BlurBackdrop);
  ini.WriteBool("Set", "PortraitPairs", personal.PortraitPairs);
  ini.ClearSection(kMonitorSection);
  // Goes through the picture folders, not the map, so an assignment whose folder is no longer
  // listed is not written.
  for (const LibraryFolder& folder : personal.PictureFolders) {
    const auto found = personal.FolderMonitors.find(folder.path);
    if (found == personal.FolderMonitors.end() || found->second <= 0) continue;
    if (!StorableFolderName(folder.path)) continue;
    ini.AppendLine(kMonitorSection, ReplaceAll(folder.path, "=", "**"),
                   std::to_string(found->second));
  }
}

bool StorableFolderName(std::string_view path) {
  // The first test also refuses an empty path, which back() needs.
  return UsableFolderName(path) && path.find("**") == std::string_view::npos &&
         path.back() != ' ' && path.back() != '\t';
}

std::vector<std::vector<LibraryFolder>> FoldersPerMonitor(const PersonalSettings& personal,
                                                          size_t monitors,
                                                          std::vector<std::string>* unknown) {
  std::vector<std::vector<LibraryFolder>> own(monitors);
  std::vector<LibraryFolder> everywhere;
  for (const LibraryFolder& folder : personal.PictureFolders) {
    const auto found = personal.FolderMonitors.find(folder.path);
    const int32_t monitor = found == personal.FolderMonitors.end() ? 0 : found->second;
    // Testing for a positive number first keeps a negative one from becoming a huge size_t in the
    // comparison.
    if (monitor > 0 && static_cast<size_t>(monitor) <= monitors) {
      own[static_cast<size_t>(monitor - 1)].push_back(folder);
      continue;
    }
    if (monitor > 0 && unknown != nullptr) unknown->push_back(folder.path);
    everywhere.push_back(folder);
  }
  // Folders for every monitor join each monitor's own, in the page's order.
  std::vector<std::vector<LibraryFolder>> result(monitors);
  for (size_t k = 0; k < monitors; ++k) {
    if (own[k].empty()) continue;
    // With a for monitor 1, c for monitor 2 and b and d shared, monitor 1 gets a, b, d and monitor
    // 2 gets b, c, d. Walking PictureFolders keeps that order; joining the two lists would not.
    for (const LibraryFolder& folder : personal.PictureFolders) {
      const bool mine = std::find(own[k].begin(), own[k].end(), folder) != own[k].end();
      const bool shared =
          std::find(everywhere.begin(), everywhere.end(), folder) != everywhere.end();
      if (mine || shared) result[k].push_back(folder);
    }
  }
  return result;
}

namespace {
FolderLibraryMaker& LibraryMaker() {
  // Built at the first call, so the setter also works while other global objects are still being
  // constructed.
  static FolderLibraryMaker maker;
  return maker;
}
}  // namespace

void SetPictureLibraryMaker(FolderLibraryMaker maker) {
  LibraryMaker() = std::move(maker);
}

// Hands out the slot itself, not a copy: a later SetPictureLibraryMaker changes what a held
// reference calls.
const FolderLibraryMaker& PictureLibraryMaker() {
  return LibraryMaker();
}

bool MakePersonalSettingsFolder() {
  const std::string folder = PersonalSettingsFolder();
  return !folder.empty() && MakeFolderTree(WithoutTrailingSlash(folder), 0700);
}

}  // namespace tovrin
