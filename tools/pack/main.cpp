// tovrin-pack: makes a packaged saver from the player, a settings file and
// the saver's files, or lists what a saver carries.
#include <cstdio>
#include <cstring>
#include <string>

#include "content/payload_writer.h"

namespace {

constexpr const char* kUsage =
    "usage: tovrin-pack --player PROGRAM --settings FILE.ini [--member PATH]... [--raw PATH]...\n"
    "                   --out SAVER\n"
    "       tovrin-pack --list SAVER\n"
    "\n"
    "--member packs a file as a zip archive holding it; --raw packs its bytes as\n"
    "they are. Members keep the order of the command line.\n";

int Usage(const char* problem) {
  if (problem != nullptr) std::fprintf(stderr, "tovrin-pack: %s\n", problem);
  std::fputs(kUsage, stderr);
  return 2;
}

int List(const std::string& path) {
  const tovrin::SaverListing listing = tovrin::ListSaver(path);
  if (!listing.error.empty()) {
    std::fprintf(stderr, "tovrin-pack: %s: %s\n", path.c_str(), listing.error.c_str());
    return 1;
  }
  std::printf("settings %s\n", listing.settingsName.c_str());
  for (const auto& member : listing.members) {
    std::printf("member %s %lld %lld %s\n", member.name.c_str(),
                static_cast<long long>(member.start), static_cast<long long>(member.end),
                member.raw ? "raw" : "zip");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  tovrin::PackRequest request;
  std::string listPath;
  for (int i = 1; i < argc; ++i) {
    const char* option = argv[i];
    if (std::strcmp(option, "--help") == 0 || std::strcmp(option, "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (i + 1 >= argc) return Usage((std::string(option) + " needs a value").c_str());
    const std::string value = argv[++i];
    if (std::strcmp(option, "--player") == 0) {
      request.playerPath = value;
    } else if (std::strcmp(option, "--settings") == 0) {
      request.settingsPath = value;
    } else if (std::strcmp(option, "--member") == 0) {
      request.members.push_back({value, false});
    } else if (std::strcmp(option, "--raw") == 0) {
      request.members.push_back({value, true});
    } else if (std::strcmp(option, "--out") == 0) {
      request.outPath = value;
    } else if (std::strcmp(option, "--list") == 0) {
      listPath = value;
    } else {
      return Usage((std::string("unknown option ") + option).c_str());
    }
  }
  if (!listPath.empty()) return List(listPath);
  if (request.playerPath.empty() || request.settingsPath.empty() || request.outPath.empty()) {
    return Usage("--player, --settings and --out are required");
  }
  const std::string error = tovrin::PackSaver(request);
  if (!error.empty()) {
    std::fprintf(stderr, "tovrin-pack: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
