#include "music/music_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace tovrin {

bool HoldMusicLock(const std::string& folder) {
  // Held until the process ends; the system releases it then, however the
  // process ends.
  // The music's workers ask; one that has gone stale may still be asking.
  static auto* mutex = new std::mutex;
  static int held = -1;
  std::lock_guard lock(*mutex);
  if (held >= 0) return true;
  if (folder.empty()) return false;
  const int fd =
      open((folder + kMusicLockName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    close(fd);
    return false;
  }
  held = fd;
  return true;
}

}  // namespace tovrin
