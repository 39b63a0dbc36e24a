// The fixture of the platform layer's tests: a fresh folder for each test,
// removed with everything in it afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace tovrin {

class FolderTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tovrin-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern + "/";
  }
  void TearDown() override {
    std::error_code ignored;  // a test may have left a folder it cannot enter
    std::filesystem::remove_all(folder, ignored);
  }

  std::string folder;  // ends in "/"
};

}  // namespace tovrin
