// The single-instance guard: every saver built from this program shares one
// lock, so at most one of them runs at a time, whatever its mode.
#pragma once

#include <string>

namespace tovrin {

inline constexpr const char* kInstanceLockName = "quorvantscreensaverimage.lock";

// An exclusive flock on `folder` + kInstanceLockName, held while the object
// lives (the program keeps it for the whole process). The lock file is
// created 0600 and never followed through a symlink.
class InstanceLock {
 public:
  InstanceLock() = default;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

  enum class Result {
    kAcquired,     // this process holds the lock now
    kHeldByOther,  // another process holds it: the program must end
    kUnavailable,  // no usable folder or lock file; nothing is held
  };
  Result Acquire(const std::string& folder);

 private:
  int fd_ = -1;
};

}  // namespace tovrin
