/*
 * Tests the instance lock across processes and the cursor count's hook. The lock tests work in a
 * fresh folder and fork a child to compete for the same file.
 */
#include "platform/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/cursor_count.h"
#include "platform/folder_test_support.h"

namespace tovrin {
namespace {

class InstanceLockTest : public FolderTest {
 protected:
  // What a lock attempt in a separate process answers (flock locks belong
  // to the open file, so a second process is the real test).
  InstanceLock::Result TryInChild() {
    const pid_t pid = fork();
    if (pid == 0) {
      InstanceLock other;
      // The result travels as the exit status. _exit skips the destructors and test cleanup copied
      // from the parent, and the child's end releases any lock it took.
      _exit(static_cast<int>(other.Acquire(folder)));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return static_cast<InstanceLock::Result>(WEXITSTATUS(status));
  }
};

TEST_F(InstanceLockTest, SecondProcessIsRefusedWhileHeldAndAdmittedAfter) {
  {
    InstanceLock lock;
    ASSERT_EQ(lock.Acquire(folder), InstanceLock::Result::kAcquired);
    // The child inherits the parent's descriptor, but Acquire opens the file anew and so still
    // conflicts.
    EXPECT_EQ(TryInChild(), InstanceLock::Result::kHeldByOther);
    struct stat info {};
    ASSERT_EQ(stat((folder + kInstanceLockName).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  // The block's end destroyed the lock, which closed its descriptor.
  EXPECT_EQ(TryInChild(), InstanceLock::Result::kAcquired);
}

TEST_F(InstanceLockTest, NoFolderOrPlantedSymlinkHoldsNothing) {
  InstanceLock lock;
  EXPECT_EQ(lock.Acquire(""), InstanceLock::Result::kUnavailable);
  ASSERT_EQ(symlink("/tmp/elsewhere-lock", (folder + kInstanceLockName).c_str()), 0);
  // O_NOFOLLOW makes the open fail on the link itself.
  EXPECT_EQ(lock.Acquire(folder), InstanceLock::Result::kUnavailable);
}

TEST(CursorCountTest, HookSeesOnlyCrossingsBetweenShownAndHidden) {
  std::string seen;
  SetCursorVisibilityHook([&](bool visible) { seen += visible ? 'S' : 'H'; });
  // The expected "HS" relies on the count being 0 here.
  const int start = CursorDisplayCount();
  ShowCursor(false);  // 0 -> -1: hidden
  ShowCursor(false);  // -2: still hidden
  ShowCursor(true);   // -1
  ShowCursor(true);   // 0: shown
  ShowCursor(true);   // 1: no change
  ShowCursor(false);  // 0
  EXPECT_EQ(seen, "HS");
  EXPECT_EQ(CursorDisplayCount(), start);
  // The hook refers to the local string, so it is removed before that goes away.
  SetCursorVisibilityHook({});
}

}  // namespace
}  // namespace tovrin
