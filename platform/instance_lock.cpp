/*
 * Opens the lock file and tries flock on it without waiting; the open descriptor in fd_ is the
 * lock, and closing it releases it.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace tovrin {

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) close(fd_);
}

InstanceLock::Result InstanceLock::Acquire(const std::string& folder) {
  // Opening the file again would conflict with our own lock.
  if (fd_ >= 0) return Result::kAcquired;
  if (folder.empty()) return Result::kUnavailable;
  const std::string path = folder + kInstanceLockName;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Result::kUnavailable;
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Read before close, which may change errno.
    const bool held = errno == EWOULDBLOCK;
    close(fd);
    return held ? Result::kHeldByOther : Result::kUnavailable;
  }
  fd_ = fd;
  return Result::kAcquired;
}

}  // namespace tovrin
