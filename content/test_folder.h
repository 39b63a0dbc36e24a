// A fresh folder for one test, removed with everything in it afterwards.
#pragma once

#include <string>
#include <string_view>

namespace tovrin {

class TestFolder {
 public:
  TestFolder();
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;
  ~TestFolder();

  // The folder, ending in "/".
  const std::string& Path() const { return path_; }

  // Writes `bytes` to Path() + `name` (creating folders in the name) and
  // returns the full path.
  std::string Write(std::string_view name, std::string_view bytes) const;

  // Creates Path() + `name` as a folder (and its parents) and returns it with
  // a trailing "/".
  std::string MakeFolder(std::string_view name) const;

 private:
  std::string path_;
};

// The whole file, or "<missing>" when it cannot be read.
std::string ReadAll(const std::string& path);

}  // namespace tovrin
