#include "content/work_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "content/file_util.h"

namespace tovrin {
namespace {

constexpr const char* kRunPrefix = "run.";

bool Lock(int fd, int how) {
  int rc;
  do {
    rc = flock(fd, how);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

// The base folder's lock, held while this object lives; not held when the
// lock file cannot be had (a base we cannot write: nothing is made there).
class BaseLock {
 public:
  // The lock file lies beside the base folder ("…/Tovrin.lock"), so that the
  // base itself holds nothing but run folders.
  explicit BaseLock(const std::string& base) {
    const std::string path = base.substr(0, base.size() - 1) + ".lock";
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ >= 0 && !Lock(fd_, LOCK_EX)) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~BaseLock() {
    if (fd_ >= 0) close(fd_);  // also releases the lock
  }
  BaseLock(const BaseLock&) = delete;
  BaseLock& operator=(const BaseLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A run folder of ours: a real folder (not a symlink) owned by this user.
bool IsOwnFolder(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid();
}

// Files of the run folder and of its "tmp", then the two folders when they
// are empty (a subfolder someone else made keeps them).
void RemoveRunFolder(const std::string& folder) {
  ClearFolderFiles(folder + "tmp/");
  rmdir((folder + "tmp").c_str());
  ClearFolderFiles(folder);
  rmdir(folder.c_str());
}

void RemoveDeadRunFoldersLocked(const std::string& base) {
  std::vector<std::string> runs;
  if (DIR* dir = opendir(base.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.rfind(kRunPrefix, 0) == 0) runs.push_back(name);
    }
    closedir(dir);
  }
  for (const std::string& name : runs) {
    const std::string folder = base + name;
    if (!IsOwnFolder(folder)) continue;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // Free means its process has ended; a live run holds it.
    if (Lock(fd, LOCK_EX | LOCK_NB)) RemoveRunFolder(folder + "/");
    close(fd);
  }
  // The older layout kept one run's files straight in the base folder; no
  // live run writes there now.
  ClearFolderFiles(base);
  ClearFolderFiles(base + "tmp/");
}

}  // namespace

void RemoveDeadRunFolders(const std::string& base) {
  BaseLock lock(base);
  if (lock.Held()) RemoveDeadRunFoldersLocked(base);
}

RunFolder MakeRunFolder(const std::string& base) {
  RunFolder run;
  // Made and locked under the base lock, so that no other start takes the
  // new folder for a dead one before its lock is held.
  BaseLock lock(base);
  if (!lock.Held()) return run;
  RemoveDeadRunFoldersLocked(base);
  std::string pattern = base + kRunPrefix + "XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return run;  // mkdtemp makes it 0700
  const std::string folder = pattern + "/";
  const int fd = open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 || !Lock(fd, LOCK_EX | LOCK_NB) || mkdir((folder + "tmp").c_str(), 0700) != 0) {
    if (fd >= 0) close(fd);
    rmdir(pattern.c_str());
    return run;
  }
  run.path = folder;
  run.lockFd = fd;
  return run;
}

bool RunFolderInUse(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = Lock(fd, LOCK_EX | LOCK_NB);
  close(fd);
  return !free;
}

}  // namespace tovrin
