// Any bytes as a zip archive unpacked from memory into an empty folder, with
// small limits: the extraction may fail, but it writes only plain files into
// that folder, none beyond the limits, and never crashes, leaks or hangs.
// The first input byte picks whether one name only is taken.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "content/file_util.h"
#include "content/fuzz/scratch_folder.h"
#include "content/zip_archive.h"

using namespace tovrin;

namespace {

std::string root;
constexpr UnzipLimits kLimits{1 << 20, 4 << 20, 64};

void Require(bool condition, const char* what) {
  fuzz::Require(condition, "fuzz_zip", what);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  root = fuzz::MakeScratchFolder("tovrin-fuzz-zip");
  Require(mkdir((root + "dest").c_str(), 0700) == 0, "no destination folder");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view archive(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string dest = root + "dest/";
  (void)UnzipAllFromMemory(archive, dest, kLimits, data[0] % 2 ? "a.txt" : "");

  uint64_t total = 0;
  DIR* dir = opendir(root.c_str());
  Require(dir != nullptr, "scratch folder gone");
  int entries = 0;
  while (const dirent* entry = readdir(dir)) entries += entry->d_name[0] != '.';
  closedir(dir);
  Require(entries == 1, "wrote beside the destination folder");
  dir = opendir(dest.c_str());
  Require(dir != nullptr, "destination folder gone");
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    Require(lstat((dest + name).c_str(), &info) == 0 && S_ISREG(info.st_mode),
            "made something that is not a plain file");
    Require(static_cast<uint64_t>(info.st_size) <= kLimits.maxFileBytes, "file beyond the limit");
    total += static_cast<uint64_t>(info.st_size);
  }
  closedir(dir);
  Require(total <= kLimits.maxTotalBytes, "files beyond the total limit");
  ClearFolderFiles(dest);
  return 0;
}
