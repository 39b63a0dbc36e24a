/*
 * Appends member files and a zipped settings file to a copy of a player, and lists the members of
 * a file built that way. PackSaver assembles the output in memory and notes each member's offsets
 * in the settings, which can therefore be zipped only after the last member. It then searches its
 * own result with FindPayloadTrailer, as ListSaver does, and writes the file only when that finds
 * the marker it placed. Failures come back as text, from PackSaver as the return value and from
 * ListSaver in the listing's error.
 */
#include "content/payload_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "content/file_util.h"
#include "content/saver_content.h"
#include "content/settings_ini.h"
#include "content/text_util.h"
#include "content/zip_archive.h"

namespace tovrin {
namespace {

// Members and players are read whole; a saver over 2 GiB could not be
// indexed by the 32-bit offsets anyway.
constexpr uint64_t kMaxInputBytes = 0x7FFFFFFF;

// A path without "/" comes back whole; one ending in "/" gives an empty name.
std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Why `name` cannot be a member the player finds, or "" when it can.
std::string MemberNameProblem(const std::string& name) {
  if (!IsPlainFileName(name)) return "is not a plain file name";
  if (name.find_first_of("\\:") != std::string::npos) {
    return "holds \"\\\" or \":\", which the player takes for folder separators";
  }
  if (name.find_first_of("\r\n") != std::string::npos) return "holds a line break";
  if (name.front() == ';' || name.front() == '[') {
    return "starts with \";\" or \"[\", which the settings file cannot hold as a key";
  }
  // Names "a=b" and "a**b" would both get the key "a**b", so the second form is refused.
  if (name.find("**") != std::string::npos) return "holds \"**\", which stands for \"=\"";
  return {};
}

}  // namespace

std::string PackSaver(const PackRequest& request) {
  const auto player = ReadFileBytes(request.playerPath, kMaxInputBytes);
  if (!player) return "cannot read the player " + request.playerPath;
  if (!FileExists(request.settingsPath)) {
    return "cannot read the settings file " + request.settingsPath;
  }
  // The offsets go into this object and leave it through ToText(); nothing here saves it back to
  // settingsPath.
  SettingsIni ini(request.settingsPath);
  const std::string settingsName = BaseName(request.settingsPath);
  if (const std::string problem = MemberNameProblem(settingsName); !problem.empty()) {
    return "settings file name \"" + settingsName + "\" " + problem;
  }

  std::string out = *player;
  std::vector<std::string> keys;
  for (const auto& member : request.members) {
    const std::string name = BaseName(member.path);
    if (const std::string problem = MemberNameProblem(name); !problem.empty()) {
      return "member name \"" + name + "\" " + problem;
    }
    if (EqualNoCase(name, settingsName)) {
      return "member \"" + name + "\" has the settings file's name and would replace it";
    }
    const std::string key = ReplaceAll(name, "=", "**");
    for (const auto& other : keys) {
      if (EqualNoCase(other, key)) {
        return "duplicate member name \"" + name + "\" (names compare without case)";
      }
    }
    keys.push_back(key);
    auto bytes = ReadFileBytes(member.path, kMaxInputBytes);
    if (!bytes) return "cannot read the member " + member.path;
    if (!member.raw) {
      // Inside the zip the member keeps its plain name; only the settings key carries "**" for
      // "=".
      bytes = MakeZip({{name, std::move(*bytes)}});
      if (!bytes) return "cannot zip the member " + member.path;
    }
    // A zip has at least its own headers, so an empty file is stopped here only when it is packed
    // raw.
    if (bytes->empty()) {
      return "member \"" + name + "\" is empty; the player treats an empty member as absent";
    }
    const uint64_t start = out.size();
    out += *bytes;
    // Must come before the casts below: the limit is the largest int32_t, so start and end both
    // fit once this passes.
    if (out.size() > kMaxInputBytes) return "the saver would exceed 2 GiB";
    // The end offset is exclusive. After a player of 1000 bytes, a member of 200 gets "_1" = 1000
    // and "_2" = 1200, and the next one starts at 1200.
    ini.WriteInteger("zippos", key + "_1", static_cast<int32_t>(start));
    ini.WriteInteger("zippos", key + "_2", static_cast<int32_t>(out.size()));
    if (member.raw) {
      ini.WriteInteger("notzip", key, 1);
    } else if (ini.Find("notzip", key)) {
      ini.WriteInteger("notzip", key, 0);
    }
  }

  const auto archive = MakeZip({{settingsName, ini.ToText()}});
  if (!archive) return "cannot zip the settings file";
  const std::string marker = PayloadMarker();
  const uint64_t markerOffset = out.size();
  const std::string trailer = marker + settingsName + "**" + *archive;
  if (trailer.size() > kPayloadWindow) {
    return "the settings trailer takes " + std::to_string(trailer.size()) +
           " bytes; the player searches only the last " + std::to_string(kPayloadWindow);
  }
  out += trailer;

  // Read it back as the player will: the first marker of the window must be
  // ours.
  const uint64_t tailOffset = out.size() > kPayloadWindow ? out.size() - kPayloadWindow : 0;
  // tailOffset goes along so that the marker's position is counted from the start of the file, as
  // markerOffset is.
  const PayloadTrailer found =
      FindPayloadTrailer(std::string_view(out).substr(static_cast<size_t>(tailOffset)), tailOffset);
  if (!found.found || found.markerOffset != markerOffset) {
    return "the player or a member holds the payload marker within the last " +
           std::to_string(kPayloadWindow) + " bytes; the player would read that one instead";
  }
  if (!found.wellFormed || found.settingsName != settingsName) {
    return "the settings file name does not read back";
  }

  if (!WriteFileReplacing(request.outPath, out)) return "cannot write " + request.outPath;
  struct stat info {};
  // The saver takes over the player's permissions, so it can be run if the player can. The mask
  // leaves out the set-user-ID, set-group-ID and sticky bits.
  if (stat(request.playerPath.c_str(), &info) == 0) {
    chmod(request.outPath.c_str(), info.st_mode & 0777);
  }
  return {};
}

SaverListing ListSaver(const std::string& path) {
  SaverListing listing;
  const auto bytes = ReadFileBytes(path, kMaxInputBytes);
  if (!bytes) {
    listing.error = "cannot read " + path;
    return listing;
  }
  const uint64_t tailOffset = bytes->size() > kPayloadWindow ? bytes->size() - kPayloadWindow : 0;
  const PayloadTrailer trailer = FindPayloadTrailer(
      std::string_view(*bytes).substr(static_cast<size_t>(tailOffset)), tailOffset);
  if (!trailer.found) {
    listing.error = "no payload: a saver under test";
    return listing;
  }
  if (!trailer.wellFormed) {
    listing.error = "the payload's settings name is missing or unusable";
    return listing;
  }
  listing.settingsName = trailer.settingsName;

  // Unpack the settings file the way the player does, into a private folder.
  namespace fs = std::filesystem;
  std::string folder = (fs::temp_directory_path() / "tovrin-list-XXXXXX").string();
  // mkdtemp overwrites the six X in place, so it needs the string's own buffer, and it makes the
  // folder with mode 0700.
  if (mkdtemp(folder.data()) == nullptr) {
    listing.error = "cannot make a temporary folder";
    return listing;
  }
  folder += '/';
  // The "~" keeps the archive from having the same name as the settings file unpacked beside it.
  const std::string archivePath = folder + trailer.settingsName + "~";
  const bool unpacked =
      WriteFileReplacing(archivePath, trailer.archive) &&
      UnzipAll(archivePath, folder, {16ull << 20, 16ull << 20, 64}, trailer.settingsName);
  const SettingsIni ini(folder + trailer.settingsName);
  std::error_code ignored;
  // Removed before the result is looked at, so a failed unpack is cleaned up too. With an
  // error_code, a failed removal does not throw.
  fs::remove_all(folder, ignored);
  if (!unpacked) {
    listing.error = "the settings archive does not unpack";
    return listing;
  }
  for (const auto& key : ini.ReadSectionKeys("zippos")) {
    // One member has two keys, so only "_1" makes an entry. A member "a_1" has "a_1_1" and
    // "a_1_2"; the first gives back the name "a_1". Names stay in their "**" form here.
    if (key.size() < 2 || !key.ends_with("_1")) continue;
    const std::string name = key.substr(0, key.size() - 2);
    listing.members.push_back({name, ini.ReadInteger("zippos", name + "_1", 0),
                               ini.ReadInteger("zippos", name + "_2", 0),
                               ini.ReadBool("notzip", name, false)});
  }
  return listing;
}

}  // namespace tovrin
