/*
 * Gives a test a uniquely named temporary folder and a way to read files back whole. The
 * constructor fixes the path prefix that Write and MakeFolder build on, and the destructor deletes
 * the tree. Failed setup throws; failed clean-up is ignored.
 */
#include "content/test_folder.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tovrin {

TestFolder::TestFolder() {
  // mkdtemp overwrites the six X's in place, so this has to be a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "tovrin-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern + "/";
}

TestFolder::~TestFolder() {
  // The error_code overload reports instead of throwing; an exception leaving a destructor would
  // end the program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TestFolder::Write(std::string_view name, std::string_view bytes) const {
  const std::filesystem::path path = path_ + std::string(name);
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state in which write does nothing, so this check
  // covers it too.
  if (!out) throw std::runtime_error("cannot write " + path.string());
  return path.string();
}

std::string TestFolder::MakeFolder(std::string_view name) const {
  const std::string path = path_ + std::string(name);
  std::filesystem::create_directories(path);
  return path.back() == '/' ? path : path + "/";
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace tovrin
