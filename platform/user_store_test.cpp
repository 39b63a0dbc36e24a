/*
 * Checks UserStore, which keeps keys with named string and integer values in a text registry file,
 * against real files in the fixture's folder. The tests write through WriteValues, then read back
 * through OpenKey or look at the raw text, so both the lookup rules and the file's layout are
 * held. They also cover writers in separate processes and a store path that is a symbolic link.
 */
#include "platform/user_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/folder_test_support.h"

namespace tovrin {
namespace {

class UserStoreTest : public FolderTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(FolderTest::SetUp());
    path = folder + "config/quorvant/registry.reg";
  }

  // Returns the file's bytes as one string; a file that cannot be opened gives an empty string
  // rather than an error.
  std::string ReadFile() const {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string path;
};

TEST_F(UserStoreTest, ValuesKeepTheirTypeAndText) {
  const UserStore store(path);
  EXPECT_FALSE(store.OpenKey("Software\\Quorvant\\Sea.scr")) << "no file yet";
  // A raw quote, backslash, line feed or carriage return would break a format of one quoted value
  // per line, so this text returns intact only if writing and reading agree on the escapes.
  const std::string tricky = "a \"quoted\" \\ text\nover two lines\r";
  ASSERT_TRUE(store.WriteValues(
      "Software\\Quorvant\\Sea.scr",
      {{"", std::string("/opt/tool")}, {"ImageInterval", 7}, {"Negative", -2}, {"Title", tricky}}));
  const auto key = store.OpenKey("SOFTWARE\\quorvant\\sea.SCR");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->ReadString(""), "/opt/tool");
  EXPECT_EQ(key->ReadInteger("imageinterval"), 7);
  EXPECT_EQ(key->ReadInteger("Negative"), -2);
  EXPECT_EQ(key->ReadString("Title"), tricky);
  EXPECT_FALSE(key->ReadString("ImageInterval")) << "an integer is no string";
  EXPECT_FALSE(key->ReadInteger("Title")) << "a string is no integer";
  EXPECT_FALSE(key->ReadInteger("Missing"));

  // Rewriting a value may change its type; other keys are not touched.
  ASSERT_TRUE(
      store.WriteValues("Software\\Quorvant\\Sea.scr", {{"ImageInterval", std::string("x")}}));
  ASSERT_TRUE(store.WriteValues("Software\\Quorvant\\Other", {{"A", 1}}));
  EXPECT_FALSE(store.OpenKey("Software\\Quorvant\\Sea.scr")->ReadInteger("ImageInterval"));
  EXPECT_EQ(store.OpenKey("Software\\Quorvant\\Sea.scr")->ReadInteger("Negative"), -2);
  // Written as it stands, this key name would start a new line with a second [Other] header and
  // set its A to 2; the write is refused and A stays 1.
  EXPECT_FALSE(store.WriteValues("Software\\Quorvant\\a\n[Other]", {{"A", 2}}));
  EXPECT_EQ(store.OpenKey("Software\\Quorvant\\Other")->ReadInteger("A"), 1);
}

TEST_F(UserStoreTest, LinesItDoesNotUnderstandSurviveAWrite) {
  std::filesystem::create_directories(folder + "config/quorvant");
  std::ofstream(path) << "; hand-edited\n[K]\n\"A\"=dword:00000010\n\"B\"=hex:01,02\n"
                         "\"C\"=dword:1\ngarbage\n\"D\"=\"unterminated\n";
  const UserStore store(path);
  const auto key = store.OpenKey("K");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->ReadInteger("A"), 16);
  EXPECT_FALSE(key->ReadInteger("B"));
  EXPECT_FALSE(key->ReadInteger("C")) << "a dword has eight digits";
  EXPECT_FALSE(key->ReadString("D"));
  // Only the A line may change: 16 is 00000010 and 17 is 00000011 in hexadecimal. The other lines
  // come back in their old order and wording, even those the reader rejects, and the write adds
  // one empty line at the end.
  ASSERT_TRUE(store.WriteValues("K", {{"A", 17}}));
  EXPECT_EQ(ReadFile(),
            "; hand-edited\n[K]\n\"A\"=dword:00000011\n\"B\"=hex:01,02\n\"C\"=dword:1\ngarbage\n"
            "\"D\"=\"unterminated\n\n");
}

TEST_F(UserStoreTest, ConcurrentWritersLoseNothing) {
  constexpr int kWriters = 4;
  constexpr int kValuesEach = 25;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    // Each writer is a process with its own UserStore, so a lock held only in memory would not
    // keep them apart.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const UserStore store(path);
      bool ok = true;
      for (int v = 0; v < kValuesEach; ++v) {
        // The write stands left of && so that it runs even after an earlier one failed.
        ok =
            store.WriteValues("Shared", {{"w" + std::to_string(w) + "v" + std::to_string(v), v}}) &&
            ok;
      }
      // _exit keeps the child from running the test's teardown and the rest of the suite, which
      // belong to the parent.
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const auto key = UserStore(path).OpenKey("Shared");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->ValueNames().size(), static_cast<size_t>(kWriters * kValuesEach));
  for (int w = 0; w < kWriters; ++w) {
    for (int v = 0; v < kValuesEach; ++v) {
      EXPECT_EQ(key->ReadInteger("w" + std::to_string(w) + "v" + std::to_string(v)), v);
    }
  }
}

}  // namespace
}  // namespace tovrin

namespace tovrin {
namespace {

// A dotfiles manager keeps registry.reg as a link into its own folder: a
// save writes through the link, atomically, and the link stays.
TEST_F(UserStoreTest, ASymlinkedStoreIsWrittenThroughItsLink) {
  namespace fs = std::filesystem;
  fs::create_directories(folder + "config/quorvant");
  fs::create_directories(folder + "dotfiles/sub");
  struct Case {
    const char* what;
    std::string linkText;  // what the link holds
    std::string target;    // the file it finally names
  };
  // No target file exists before the loop, so the first three rounds each create theirs; by the
  // fourth, the first has made registry.reg. The relative text counts from the link's own folder:
  // ../../ leads from config/quorvant back to folder.
  const Case cases[] = {
      {"absolute link", folder + "dotfiles/registry.reg", folder + "dotfiles/registry.reg"},
      {"relative link", "../../dotfiles/sub/reg", folder + "dotfiles/sub/reg"},
      {"dangling link", folder + "dotfiles/new.reg", folder + "dotfiles/new.reg"},
      {"link to a link", folder + "dotfiles/hop", folder + "dotfiles/registry.reg"},
  };
  fs::create_symlink(folder + "dotfiles/registry.reg", folder + "dotfiles/hop");
  for (const Case& c : cases) {
    fs::remove(path);
    fs::create_symlink(c.linkText, path);
    const UserStore store(path);
    ASSERT_TRUE(store.WriteValues("Software\\Quorvant\\Sea.scr", {{"ImageInterval", 7}})) << c.what;
    EXPECT_TRUE(fs::is_symlink(path)) << c.what << ": the link was replaced";
    EXPECT_EQ(fs::read_symlink(path).string(), c.linkText) << c.what;
    std::ifstream in(c.target);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("\"ImageInterval\"=dword:00000007"), std::string::npos) << c.what;
    EXPECT_EQ(store.OpenKey("Software\\Quorvant\\Sea.scr")->ReadInteger("ImageInterval"), 7)
        << c.what;
  }
  // A link that loops is not written through (nor replaced).
  fs::remove(path);
  fs::create_symlink(path, path);
  EXPECT_FALSE(UserStore(path).WriteValues("K", {{"V", 1}}));
  EXPECT_TRUE(fs::is_symlink(path));
}

}  // namespace
}  // namespace tovrin
