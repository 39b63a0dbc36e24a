#include "music/music_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "content/test_folder.h"

namespace tovrin {
namespace {

// A child process that takes the lock, reports whether it got it, and holds
// it until it is killed.
struct LockHolder {
  pid_t pid = -1;
  bool got = false;

  explicit LockHolder(const std::string& folder) {
    int up[2];
    if (pipe(up) != 0) return;
    pid = fork();
    if (pid == 0) {
      const char answer = HoldMusicLock(folder) ? 'y' : 'n';
      [[maybe_unused]] const ssize_t n = write(up[1], &answer, 1);
      for (;;) pause();
    }
    close(up[1]);
    char answer = 'n';
    got = read(up[0], &answer, 1) == 1 && answer == 'y';
    close(up[0]);
  }
  void End() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);  // no clean-up of its own: the system must release the lock
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
  }
  ~LockHolder() { End(); }
};

TEST(MusicLock, OnlyOneProcessHoldsItUntilItEnds) {
  TestFolder folder;
  // A folder that cannot hold the lock file gives no music rather than the
  // risk of two players.
  EXPECT_FALSE(HoldMusicLock("/nonexistent/folder/"));
  {
    LockHolder first(folder.Path());
    ASSERT_TRUE(first.got);
    LockHolder second(folder.Path());
    EXPECT_FALSE(second.got) << "a second process got the music lock";
    EXPECT_FALSE(HoldMusicLock(folder.Path())) << "this process got it while the first holds it";
    first.End();
    // Released when its holder ends, whatever way it ended.
    EXPECT_TRUE(HoldMusicLock(folder.Path()));
  }
  // Held for the rest of this process: asking again keeps it.
  EXPECT_TRUE(HoldMusicLock(folder.Path()));
}

}  // namespace
}  // namespace tovrin
