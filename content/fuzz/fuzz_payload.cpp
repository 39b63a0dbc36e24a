// Any bytes as the program file (held in memory): locating the payload, reading its settings
// and lists, resolving every entry (which extracts members), extracting the
// decoder library and clearing the working folder must not crash, hang or
// write anywhere but the working folder (and the library into the system
// folder).
//
// The first input byte picks the form of the rest:
//   even: the program file itself (hostile trailers and archives);
//   odd:  a settings file, two zero bytes, then the program's bytes before
//         the marker; the harness appends a well-formed trailer holding that
//         settings file, so that offsets, flags and entries get explored
//         behind a valid archive.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>

#include "content/file_util.h"
#include "content/fuzz/scratch_folder.h"
#include "content/media_list.h"
#include "content/saver_content.h"
#include "content/zip_archive.h"

using namespace tovrin;

namespace {

std::string root;

std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(dir);
  }
  return names;
}

void Require(bool condition, const char* what) {
  fuzz::Require(condition, "fuzz_payload", what);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  root = fuzz::MakeScratchFolder("tovrin-fuzz");
  mkdir((root + "work").c_str(), 0700);
  mkdir((root + "work/tmp").c_str(), 0700);
  mkdir((root + "bin").c_str(), 0700);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 1) {
    const size_t split = bytes.find(std::string(2, '\0'));
    const std::string settings = bytes.substr(0, split);
    std::string image = split == std::string::npos ? std::string() : bytes.substr(split + 2);
    const auto archive = MakeZip({{"a.ini", settings}}, false);  // deflating costs most of a run
    if (!archive) return 0;
    bytes = image + PayloadMarker() + "a.ini**" + *archive;
  }
  // The program file is read from memory; its path only names the saver.
  SaverContent content;
  content.ProgramPath = root + "bin/Sea.scr";
  content.ProgramImage = root + "bin/missing";
  content.ProgramBytes = bytes;
  content.WorkFolder = root + "work/";
  content.SystemFolder = root + "system/";
  content.UserStorePath = root + "store.reg";
  LocatePayload(content);
  PrepareSettingsFile(content);
  ReadSettings(content);
  TSaverSetting& s = content.SaverSetting;
  for (const auto& [section, list] :
       {std::pair{"Pictures", &s.Pictures}, std::pair{"Music", &s.Music},
        std::pair{"Flash", &s.Flash}, std::pair{"Video", &s.Video}, std::pair{"Web", &s.Web}}) {
    ReadMediaList(content, section, *list);
    for (std::string entry : *list) (void)ResolveEntry(content, entry);
  }
  std::string banner = s.Build_BannerImage;
  (void)ResolveEntry(content, banner);
  (void)ExtractDecoderLibrary(content);

  const std::set<std::string> allowed = {"bin", "work", "system"};
  const std::set<std::string> present = Entries(root);
  Require(std::includes(allowed.begin(), allowed.end(), present.begin(), present.end()),
          "wrote beside the work folder");
  Require(Entries(root + "bin").empty(), "wrote beside the program");
  for (const auto& name : Entries(root + "system")) {
    Require(name == kDecoderLibraryName, "wrote another file into the system folder");
  }
  for (const auto& name : Entries(root + "work/tmp")) {
    Require(false, name.c_str());
  }
  ClearWorkFolders(content);
  Require(Entries(root + "work") == std::set<std::string>{"tmp"}, "work folder not cleared");
  unlink((root + "system/" + std::string(kDecoderLibraryName)).c_str());
  return 0;
}
