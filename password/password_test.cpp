/*
 * Checks the password functions against real shared libraries copied into a temporary system
 * folder, with the password setting written to a temporary store. What a test sees is the return
 * value, the sequence of cursor changes caught by a hook, and the refusal text. The accepting,
 * refusing and empty modules are built beforehand and reach the code as paths in TEST_MODULE_
 * macros.
 */
#include "password/password.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "content/test_folder.h"
#include "platform/cursor_count.h"
#include "platform/user_store.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;

class PasswordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The final slash is needed: module names are appended to this string as they are.
    content_.SystemFolder = folder_.Path() + "system/";
    fs::create_directories(content_.SystemFolder);
    // Set outright, so that a loose umask cannot leave the folder writable by others and get every
    // module refused.
    chmod(content_.SystemFolder.c_str(), 0700);
    content_.UserStorePath = folder_.Path() + "registry.reg";
  }

  // Returns void because ASSERT_TRUE needs that; a failure leaves this helper but not the test
  // that called it.
  void SetInForce(int32_t value) {
    ASSERT_TRUE(UserStore(content_.UserStorePath)
                    .WriteValues("Control Panel\\desktop", {{"ScreenSaveUsePassword", value}}));
  }
  // Installs a built test module under the name the saver looks for.
  std::string Install(const char* built, const char* name, fs::perms perms = fs::perms(0755)) {
    const std::string target = content_.SystemFolder + name;
    fs::copy_file(built, target, fs::copy_options::overwrite_existing);
    // The copy takes over the permissions of the built file, so the wanted ones are set
    // afterwards.
    fs::permissions(target, perms);
    return target;
  }

  TestFolder folder_;
  SaverContent content_;
};

TEST_F(PasswordTest, NoPasswordInForceLoadsNothingAndLeavesTheCursorAlone) {
  // A refusing module makes the test sharp: were it asked, the answer would be false.
  Install(TEST_MODULE_REFUSE, kVerifyModuleName);
  std::string seen;
  SetCursorVisibilityHook([&](bool visible) { seen += visible ? 'S' : 'H'; });
  ShowCursor(false);
  EXPECT_TRUE(VerifyPassword(content_, 7, true));  // no value at all
  SetInForce(0);
  EXPECT_TRUE(VerifyPassword(content_, 7, true));
  ASSERT_TRUE(UserStore(content_.UserStorePath)
                  .WriteValues("Control Panel\\desktop", {{"ScreenSaveUsePassword", "1"}}));
  EXPECT_TRUE(VerifyPassword(content_, 7, true));  // a text value counts as unreadable
  ShowCursor(true);
  // Both letters come from the test's own calls; a call that touched the cursor would have added
  // "SH" between them.
  EXPECT_EQ(seen, "HS");
  SetCursorVisibilityHook({});
}

TEST_F(PasswordTest, VerifierDecidesWhenInForce) {
  SetInForce(1);
  struct Case {
    const char* module;  // null: none installed
    bool expected;
  } cases[] = {{nullptr, true},
               {TEST_MODULE_ACCEPT, true},
               {TEST_MODULE_REFUSE, false},
               {TEST_MODULE_EMPTY, true}};  // no entry point: fails open
  for (const Case& c : cases) {
    // Clears the module of the case before; removing a missing file is no error.
    fs::remove(content_.SystemFolder + kVerifyModuleName);
    if (c.module != nullptr) Install(c.module, kVerifyModuleName);
    ShowCursor(false);  // hidden, as during a show
    std::string seen;
    SetCursorVisibilityHook([&](bool visible) { seen += visible ? 'S' : 'H'; });
    EXPECT_EQ(VerifyPassword(content_, 0x400001, true), c.expected)
        << (c.module ? c.module : "none");
    EXPECT_EQ(seen, "SH") << "the cursor shows for the check and hides again";
    ShowCursor(true);
    // The hook refers to `seen`, which ends with this pass of the loop, so it must go first.
    SetCursorVisibilityHook({});
  }
}

TEST_F(PasswordTest, UnsafeModuleIsRefusedAndTheSaverMayClose) {
  SetInForce(1);
  const std::string path = Install(TEST_MODULE_REFUSE, kVerifyModuleName, fs::perms(0775));
  EXPECT_NE(ModuleRefusal(path), "");
  EXPECT_TRUE(VerifyPassword(content_, 1, false)) << "a group-writable verifier is never run";
  fs::permissions(path, fs::perms(0755));
  chmod(content_.SystemFolder.c_str(), 0777);
  EXPECT_NE(ModuleRefusal(path), "");
  EXPECT_TRUE(VerifyPassword(content_, 1, false)) << "nor one in a world-writable folder";
  chmod(content_.SystemFolder.c_str(), 0700);
  EXPECT_EQ(ModuleRefusal(path), "");
  // The same file now answers false, which shows that the two true results above came from the
  // refusal and not from the module.
  EXPECT_FALSE(VerifyPassword(content_, 1, false));
  fs::remove(path);
  fs::create_symlink(TEST_MODULE_REFUSE, path);
  EXPECT_NE(ModuleRefusal(path), "");
  EXPECT_TRUE(VerifyPassword(content_, 1, false)) << "a symlink is not followed";
}

TEST_F(PasswordTest, ChangeCallsTheModuleOrAnswersMinusOne) {
  EXPECT_EQ(ChangePassword(content_, 5), -1);  // no module
  Install(TEST_MODULE_EMPTY, kChangeModuleName);
  EXPECT_EQ(ChangePassword(content_, 5), -1);  // no entry point
  Install(TEST_MODULE_CHANGE, kChangeModuleName);
  EXPECT_EQ(ChangePassword(content_, 5), 42);  // "SCRSAVE", 0 and null were passed
  SaverContent noFolder;
  EXPECT_EQ(ChangePassword(noFolder, 5), -1);
}

}  // namespace
}  // namespace tovrin
