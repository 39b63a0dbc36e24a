/*
 * Exercises the folder and program path functions against real folders, links and environment
 * variables. Each test sets the variables it needs, calls the functions and compares the returned
 * strings or the modes found on disk. The fixture records five variables before a test and puts
 * them back afterwards, so tests may change those freely.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/folder_test_support.h"

namespace tovrin {
namespace {

class PathsTest : public FolderTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(FolderTest::SetUp());
    for (const char* name :
         {"XDG_RUNTIME_DIR", "TMPDIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "HOME"}) {
      const char* value = getenv(name);
      // An unset variable is kept as nullopt, apart from an empty one, so that TearDown can unset
      // it again.
      saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    FolderTest::TearDown();
  }
  static unsigned ModeOf(const std::string& path) {
    struct stat info {};
    // The masked mode is at most 0xFFF, so 0xFFFF for a failed lstat cannot equal a real mode.
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0xFFFF;
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(PathsTest, TheTemporaryFolderIsPrivate) {
  const std::string runtime = folder + "run";
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  EXPECT_EQ(UserTempFolder(), runtime + "/");

  // A runtime folder others may enter is not used; the fallback is made 0700.
  ASSERT_EQ(chmod(runtime.c_str(), 0755), 0);
  setenv("TMPDIR", folder.c_str(), 1);
  const std::string fallback = folder + "tovrin-" + std::to_string(geteuid()) + "/";
  EXPECT_EQ(UserTempFolder(), fallback);
  EXPECT_EQ(ModeOf(fallback), 0700u);

  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(UserTempFolder(), fallback);
  setenv("XDG_RUNTIME_DIR", "relative/run", 1);
  EXPECT_EQ(UserTempFolder(), fallback) << "relative values are ignored";
}

TEST_F(PathsTest, APlantedSymlinkIsNeverUsedAsTheTemporaryFolder) {
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", folder.c_str(), 1);
  const std::string target = folder + "target";
  // The target itself is private and the user's own, so the refusal below can come only from the
  // symlink.
  ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
  const std::string planted = folder + "tovrin-" + std::to_string(geteuid());
  ASSERT_EQ(symlink(target.c_str(), planted.c_str()), 0);
  EXPECT_EQ(UserTempFolder(), "");
  EXPECT_FALSE(EnsurePrivateFolder(planted));
}

TEST_F(PathsTest, EnsurePrivateFolderNarrowsAndCreates) {
  const std::string open = folder + "open";
  ASSERT_EQ(mkdir(open.c_str(), 0777), 0);
  // The umask may have narrowed the mode given to mkdir; chmod sets 0777 regardless, so there is
  // something to narrow.
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  EXPECT_TRUE(EnsurePrivateFolder(open));
  EXPECT_EQ(ModeOf(open), 0700u);
  EXPECT_TRUE(EnsurePrivateFolder(folder + "new"));
  EXPECT_EQ(ModeOf(folder + "new"), 0700u);
  // Only the last folder is created, so a missing parent makes mkdir fail.
  EXPECT_FALSE(EnsurePrivateFolder(folder + "missing/parent"));
  EXPECT_FALSE(EnsurePrivateFolder(""));
}

TEST_F(PathsTest, PerUserFoldersFollowTheXdgVariables) {
  setenv("XDG_DATA_HOME", "/d", 1);
  // The trailing slash here, absent from the data folder above, shows that both spellings give a
  // single slash in the result.
  setenv("XDG_CONFIG_HOME", "/c/", 1);
  EXPECT_EQ(UserSystemFolder(), "/d/quorvant/system/");
  EXPECT_EQ(UserConfigFolder(), "/c/quorvant/");
  setenv("HOME", "/h", 1);
  unsetenv("XDG_DATA_HOME");
  setenv("XDG_CONFIG_HOME", "not/absolute", 1);
  EXPECT_EQ(UserSystemFolder(), "/h/.local/share/quorvant/system/");
  EXPECT_EQ(UserConfigFolder(), "/h/.config/quorvant/");
}

TEST_F(PathsTest, ProgramPathIsMadeAbsoluteWithoutResolvingLinks) {
  const std::string bin = folder + "bin";
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  const std::string real = bin + "/real";
  ASSERT_EQ(std::system(("touch '" + real + "' && chmod +x '" + real + "'").c_str()), 0);
  ASSERT_EQ(symlink(real.c_str(), (bin + "/Sea.scr").c_str()), 0);
  EXPECT_EQ(AbsoluteProgramPath(bin + "/Sea.scr"), bin + "/Sea.scr");
  const std::string cwd = std::filesystem::current_path().string();
  // The file need not exist: a name with a slash is only joined to the current folder, and its
  // "./" stays in the result.
  EXPECT_EQ(AbsoluteProgramPath("./x/Sea.scr"), cwd + "/./x/Sea.scr");
  const char* oldPath = getenv("PATH");
  const std::string keep = oldPath ? oldPath : "";
  // The first entry holds no such program, so the lookup has to go on to the second.
  setenv("PATH", ("/nonexistent:" + bin).c_str(), 1);
  EXPECT_EQ(AbsoluteProgramPath("Sea.scr"), bin + "/Sea.scr");
  // PATH is not among the variables the fixture saves, so it is put back here. The check above is
  // an EXPECT, which lets a failing test still reach this line.
  setenv("PATH", keep.c_str(), 1);
}

}  // namespace
}  // namespace tovrin
