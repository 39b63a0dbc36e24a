// The authoring side of the payload: builds a packaged saver from a player,
// a settings file and member files, and lists what a saver carries. The
// player's reader (saver_content.h) and this writer share the layout and the
// marker, so what one writes the other reads back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovrin {

struct PackMember {
  std::string path;  // the file to pack; its file name is the member's name
  bool raw = false;  // its bytes as they are ("notzip") instead of a zip of it
};

struct PackRequest {
  std::string playerPath;
  std::string settingsPath;
  std::vector<PackMember> members;  // appended in this order
  std::string outPath;
};

// Writes request.outPath: the player, each member, then the marker, the
// settings file's name, "**" and a zip of a copy of the settings file in
// which sections "zippos" and "notzip" record the members. Members are named
// by their file name with "=" written "**", as media-list entries name them.
// Returns "" on success, else a message saying why nothing was written:
// unreadable inputs, names the player could not look up (duplicates ignoring
// case, names with "\" or ":", names the settings file cannot hold as keys),
// a trailer larger than the player searches, member data holding a marker
// the player would take for the real one, or offsets beyond 32 bits.
std::string PackSaver(const PackRequest& request);

struct PackedMember {
  std::string name;
  int64_t start = 0;
  int64_t end = 0;
  bool raw = false;
};

struct SaverListing {
  std::string error;  // "" when the saver could be read
  std::string settingsName;
  std::vector<PackedMember> members;
};

// What the saver at `path` carries, read the way the player reads it.
SaverListing ListSaver(const std::string& path);

}  // namespace tovrin
