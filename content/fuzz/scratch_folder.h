// What the fuzz targets that write files share: a scratch folder made once,
// on a memory file system where there is one (every run writes), removed at
// exit, and a check that stops the target with a message.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace tovrin::fuzz {

inline void Require(bool condition, const char* target, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "%s: %s\n", target, what);
    std::abort();
  }
}

// The folder's path with a trailing slash.
inline std::string MakeScratchFolder(const char* target) {
  static std::string made;
  for (const char* base : {"/dev/shm/", "/tmp/"}) {
    std::string pattern = std::string(base) + target + "-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) {
      made = pattern + "/";
      break;
    }
  }
  Require(!made.empty(), target, "no scratch folder");
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(made, ignored);
  });
  return made;
}

}  // namespace tovrin::fuzz
