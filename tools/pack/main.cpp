// tovrin-pack: makes a packaged saver from the player, a settings file and
// the saver's files, or from a folder of pictures (writing the settings file
// itself), or lists what a saver carries.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "content/file_util.h"
#include "content/payload_writer.h"
#include "content/settings_ini.h"
#include "content/text_util.h"
#include "picture/formats.h"

namespace {

namespace fs = std::filesystem;

// Turns a command line into one pack request and hands it to the saver writer, or prints what a
// finished saver holds. main sorts the options into two stores: a map for the folder mode, and a
// request filled directly for the mode with a ready settings file. The folder mode collects and
// sorts files, writes a settings file into a scratch folder and builds its own request, so both
// modes end in the same PackSaver call. Helpers return the exit status: 2 with the usage text, 1
// with a message alone, 0 on success.
constexpr const char* kUsage =
    "usage: tovrin-pack --pictures DIR [--music DIR] [--name NAME] [--player PROGRAM]\n"
    "                   [--pan-zoom] [--per-monitor] [--no-smooth] [--blur-backdrop]\n"
    "                   [--portrait-pairs] --out SAVER\n"
    "       tovrin-pack --player PROGRAM --settings FILE.ini [--member PATH]... [--raw PATH]...\n"
    "                   --out SAVER\n"
    "       tovrin-pack --list SAVER\n"
    "\n"
    "--pictures packs every picture of DIR (the extensions listed at the end), in name\n"
    "order,\n"
    "and --music every music file of its DIR (.mp3 .ogg .oga .wav .flac .opus .m4a\n"
    ".aac); subfolders and hidden files are left out. The settings file is written\n"
    "here: every transition style, 5 seconds per picture, pictures in name order, no\n"
    "captions, music on when there is music. NAME is the saver's name (default: the\n"
    "name of SAVER). PROGRAM defaults to the player tovrin beside this tool.\n"
    "--pan-zoom slowly pans and zooms each picture between transitions;\n"
    "--per-monitor gives each monitor a show of its own; --blur-backdrop fills the\n"
    "bars beside a picture that does not fill the screen with the picture itself,\n"
    "blurred and darkened (BlurBackdrop=1); --portrait-pairs shows two portrait\n"
    "pictures side by side on a landscape monitor, and two landscape ones one above\n"
    "the other on a portrait monitor (PortraitPairs=1). They are off without them.\n"
    "Transitions move at the display's refresh rate (SmoothMotion=1); --no-smooth\n"
    "keeps one frame per step of the transition's speed.\n"
    "\n"
    "--member packs a file as a zip archive holding it; --raw packs its bytes as\n"
    "they are. Members keep the order of the command line.\n";

// The table of picture formats decides which files are pictures.
const std::set<std::string> kPictureExtensions = [] {
  // The dot is added because fs::path::extension() keeps it: "jpg" is stored as ".jpg". FilesOf
  // lowers only the file's extension, so an entry here must be lower case to match.
  std::set<std::string> out;
  for (const std::string& ext : tovrin::PictureFileExtensions()) out.insert("." + ext);
  return out;
}();

// Takes the stream because --help prints to stdout, while a usage error must keep stdout clear and
// print to stderr.
void PrintPictureExtensions(FILE* out) {
  std::fprintf(out,
               "\nPicture formats: %s.\nPicture extensions:", tovrin::PictureFormatNames().c_str());
  for (const std::string& ext : tovrin::PictureFileExtensions())
    std::fprintf(out, " .%s", ext.c_str());
  std::fputc('\n', out);
}
const std::set<std::string> kMusicExtensions = {".mp3",  ".ogg",  ".oga", ".wav",
                                                ".flac", ".opus", ".m4a", ".aac"};

int Usage(const std::string& problem) {
  std::fprintf(stderr, "tovrin-pack: %s\n", problem.c_str());
  std::fputs(kUsage, stderr);
  PrintPictureExtensions(stderr);
  return 2;
}

int Fail(const std::string& problem) {
  std::fprintf(stderr, "tovrin-pack: %s\n", problem.c_str());
  return 1;
}

// An error text in the listing, not an empty member list, marks failure. Each member line gives
// name, start, end and "raw" or "zip", separated by spaces.
int List(const std::string& path) {
  const tovrin::SaverListing listing = tovrin::ListSaver(path);
  if (!listing.error.empty()) return Fail(path + ": " + listing.error);
  std::printf("settings %s\n", listing.settingsName.c_str());
  for (const auto& member : listing.members) {
    std::printf("member %s %lld %lld %s\n", member.name.c_str(),
                static_cast<long long>(member.start), static_cast<long long>(member.end),
                member.raw ? "raw" : "zip");
  }
  return 0;
}

// Changes ASCII letters only, whatever the locale: ".JPG" becomes ".jpg", and the bytes of a UTF-8
// letter outside ASCII pass through as they are.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The plain files of `folder` whose extension (any case) is in `extensions`,
// sorted by name; hidden files and subfolders are left out. Sets `error`
// when the folder cannot be read.
std::vector<fs::path> FilesOf(const std::string& folder, const std::set<std::string>& extensions,
                              std::string* error) {
  std::vector<fs::path> files;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    *error = folder + " is not a folder";
    return files;
  }
  // The error_code forms keep a failing folder from throwing. A failure to open or to advance sets
  // ec and ends the loop, and the check after it tells that from a normal end.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    // Kept apart from ec so that one entry whose type cannot be read is skipped instead of ending
    // the whole scan. The type check follows symbolic links: a link to a picture counts, a
    // dangling one does not.
    std::error_code typeError;
    if (name.empty() || name[0] == '.' || !fs::is_regular_file(path, typeError)) continue;
    if (extensions.count(Lower(path.extension().string())) == 0) continue;
    files.push_back(path);
  }
  // What was read before the failure is still returned, so callers must look at the error before
  // they use the list.
  if (ec) *error = "cannot read " + folder + ": " + ec.message();
  // A directory is read in no particular order. The comparison is by bytes: "10.jpg" comes before
  // "2.jpg", and "B.jpg" before "a.jpg". This order carries through to the settings entries and
  // the packed members.
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  return files;
}

// The player tovrin in the folder of this program, or "" when absent.
std::string PlayerBesideTool() {
  // The link names the running executable itself, so the folder is right even when the tool was
  // started through PATH or a symbolic link.
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const fs::path player = self.parent_path() / "tovrin";
  return fs::is_regular_file(player, ec) && access(player.c_str(), X_OK) == 0 ? player.string()
                                                                              : std::string();
}

// A list entry for a packed file. The player takes a packed file's member
// name from the part after the last folder separator; "./" in front keeps a
// name that begins like a tag ("(URL) ...") a plain file. "=" is written "**".
std::string EntryFor(const fs::path& file) {
  // The result is used as a key in the settings file, where a plain "=" would end the key early:
  // "a=b.jpg" becomes "./a**b.jpg".
  return "./" + tovrin::ReplaceAll(file.filename().string(), "=", "**");
}

// The settings file of a saver made from a folder: the defaults the player
// reads for every key not written here, and these choices.
std::string FolderSettings(const std::string& name, const std::vector<fs::path>& pictures,
                           const std::vector<fs::path>& music,
                           const std::map<std::string, std::string>& options) {
  tovrin::SettingsIni ini;
  std::string styles;
  // Gives "1,2,3,...,150," with a comma after the last number too.
  for (int style = 1; style <= 150; ++style) styles += std::to_string(style) + ",";
  ini.WriteString("Set", "useeffects", styles);
  ini.WriteInteger("Set", "ImageInterval", 5);
  ini.WriteInteger("Set", "ImageSequence", 0);  // in order: the folder's name order
  ini.WriteBool("Set", "PlayMusic", !music.empty());
  ini.WriteString("Set", "ScrName", name);
  ini.WriteString("Set", "BuildName", name);
  // Written only when asked for: their absence is off.
  static constexpr std::pair<const char*, const char*> kSwitches[] = {
      {"--pan-zoom", "PanZoom"},
      {"--per-monitor", "OwnShowPerMonitor"},
      {"--blur-backdrop", "BlurBackdrop"},
      {"--portrait-pairs", "PortraitPairs"}};
  // Only the presence of an option counts here; the "1" that main stores as its value is not read.
  for (const auto& [option, key] : kSwitches) {
    if (options.count(option) != 0) ini.WriteBool("Set", key, true);
  }
  // The reverse of the switches above: the key is written unless the option was given.
  if (options.count("--no-smooth") == 0) ini.WriteBool("Set", "SmoothMotion", true);
  ini.WriteBool("Caption", "ForceHide", true);
  ini.WriteInteger("Caption", "Position", 0);
  for (const auto& file : pictures) ini.WriteInteger("Pictures", EntryFor(file), 1);
  for (const auto& file : music) ini.WriteInteger("Music", EntryFor(file), 1);
  return ini.ToText();
}

// Removes a scratch folder and what is in it when it goes out of scope.
struct ScratchFolder {
  // Empty means there is nothing to remove, so the object can exist before the folder does. The
  // object owns the folder: a copy would delete it when the copy ends. The destructor uses the
  // error_code form because an exception must not leave it.
  std::string path;
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

int PackFolder(const std::map<std::string, std::string>& options) {
  // An absent option and an empty value both come back as "". Where the difference matters, as for
  // --music, the code asks count() instead.
  const auto get = [&](const std::string& key) {
    const auto it = options.find(key);
    return it == options.end() ? std::string() : it->second;
  };
  const std::string out = get("--out");
  if (out.empty()) return Usage("--pictures needs --out");
  std::string error;
  const auto pictures = FilesOf(get("--pictures"), kPictureExtensions, &error);
  if (!error.empty()) return Fail(error);
  if (pictures.empty()) {
    return Fail("no pictures in " + get("--pictures") +
                ": a saver needs at least one .jpg, .png, .gif, .bmp or other picture file");
  }
  std::vector<fs::path> music;
  // With count(), an empty --music value reaches FilesOf and is reported as not a folder, instead
  // of quietly making a saver without music.
  if (options.count("--music") != 0) {
    music = FilesOf(get("--music"), kMusicExtensions, &error);
    if (!error.empty()) return Fail(error);
    if (music.empty()) return Fail("no music files in " + get("--music"));
  }
  std::string player = get("--player");
  if (player.empty()) player = PlayerBesideTool();
  if (player.empty()) return Fail("the player tovrin is not beside tovrin-pack: give --player");
  std::string name = get("--name");
  // Drops the folder and the last extension: "/tmp/holiday.scr" gives "holiday", and "a.b.scr"
  // gives "a.b".
  if (name.empty()) name = fs::path(out).stem().string();
  // Checked after the default is filled in, so a name taken from the output path is covered too. A
  // line break would split the value over two lines of the settings file.
  if (name.find_first_of("\r\n") != std::string::npos) return Fail("--name must be one line");

  // A writable array, because mkdtemp replaces the X characters in place with the name it made.
  char pattern[] = "/tmp/tovrin-pack-XXXXXX";
  ScratchFolder scratch;
  if (mkdtemp(pattern) == nullptr) return Fail("cannot make a scratch folder");
  // Set only once mkdtemp has succeeded. From here each return removes the folder, and the
  // settings file in it lasts until PackSaver has returned.
  scratch.path = pattern;
  tovrin::PackRequest request;
  request.playerPath = player;
  request.settingsPath = scratch.path + "/settings.ini";
  request.outPath = out;
  if (!tovrin::WriteFileReplacing(request.settingsPath,
                                  FolderSettings(name, pictures, music, options))) {
    return Fail("cannot write the settings file");
  }
  // Pictures and music are compressed already: packed as they are, they are
  // copied out at show time without unpacking.
  for (const auto& file : pictures) request.members.push_back({file.string(), true});
  for (const auto& file : music) request.members.push_back({file.string(), true});
  const std::string packError = tovrin::PackSaver(request);
  if (!packError.empty()) return Fail(packError);
  std::printf("%s: %zu pictures, %zu music files\n", out.c_str(), pictures.size(), music.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  tovrin::PackRequest request;
  std::map<std::string, std::string> folderOptions;
  std::string listPath;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      std::fputs(kUsage, stdout);
      PrintPictureExtensions(stdout);
      return 0;
    }
    // The only options without a value; saying one twice is still one.
    if (option == "--pan-zoom" || option == "--per-monitor" || option == "--no-smooth" ||
        option == "--blur-backdrop" || option == "--portrait-pairs") {
      folderOptions[option] = "1";
      continue;
    }
    if (i + 1 >= argc) return Usage(option + " needs a value");
    // Whatever follows is taken as the value, even if it looks like an option: "--out --list" sets
    // the output path to "--list".
    const std::string value = argv[++i];
    if (option == "--pictures" || option == "--music" || option == "--name") {
      // emplace leaves an existing key alone and reports it, so a repeat is refused. The
      // single-value options below, such as --player and --out, keep the last value given instead.
      if (!folderOptions.emplace(option, value).second) return Usage(option + " given twice");
    } else if (option == "--player") {
      request.playerPath = value;
    } else if (option == "--settings") {
      request.settingsPath = value;
    } else if (option == "--member") {
      // Both --member and --raw append to this one list, which is how their order relative to each
      // other is kept.
      request.members.push_back({value, false});
    } else if (option == "--raw") {
      request.members.push_back({value, true});
    } else if (option == "--out") {
      request.outPath = value;
    } else if (option == "--list") {
      listPath = value;
    } else {
      return Usage("unknown option " + option);
    }
  }
  // Listing comes before the mode checks, so other options that parsed correctly are ignored
  // beside it.
  if (!listPath.empty()) return List(listPath);
  // One folder option is enough to choose this mode, so "--pan-zoom" without --pictures is
  // answered with its own message rather than the one about --settings.
  if (!folderOptions.empty()) {
    if (folderOptions.count("--pictures") == 0)
      return Usage(
          "--music, --name, --pan-zoom, --per-monitor, --no-smooth, --blur-backdrop and "
          "--portrait-pairs need --pictures");
    if (!request.settingsPath.empty() || !request.members.empty()) {
      return Usage("--pictures writes its own settings: leave out --settings, --member and --raw");
    }
    // Copied only now: --out and --player belong to both modes, and in the map earlier they would
    // have made the test above choose the folder mode.
    folderOptions["--out"] = request.outPath;
    if (!request.playerPath.empty()) folderOptions["--player"] = request.playerPath;
    return PackFolder(folderOptions);
  }
  // Members are not required here, so a saver with just its settings gets through to PackSaver.
  if (request.playerPath.empty() || request.settingsPath.empty() || request.outPath.empty()) {
    return Usage("--player, --settings and --out are required");
  }
  const std::string error = tovrin::PackSaver(request);
  if (!error.empty()) return Fail(error);
  return 0;
}
