/*
 * Tests a module file and its folder by path, opens the file, repeats the file tests on the open
 * descriptor, and hands that descriptor to dlopen when Load is called. A refusal at either stage
 * leaves fd_ at -1, for which Load returns null and the destructor closes nothing.
 */
#include "platform/loadable_module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovrin {
namespace {

bool SafeOwnership(const struct stat& info) {
  return info.st_uid == geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  // The slash stays, so "/m.so" gives "/" rather than an empty name.
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

}  // namespace

std::string ModuleRefusal(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return "missing";
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  if (!SafeOwnership(info)) return "owned by someone else or writable by group or others";
  struct stat folder {};
  if (stat(FolderOf(path).c_str(), &folder) != 0 || !SafeOwnership(folder)) {
    return "its folder is owned by someone else or writable by group or others";
  }
  return "";
}

CheckedModuleFile::CheckedModuleFile(const std::string& path) {
  if (!ModuleRefusal(path).empty()) return;
  // O_NOFOLLOW makes the open fail if a symlink has taken the file's place since the lstat in
  // ModuleRefusal.
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  struct stat info {};
  // The file opened must be the one checked: still regular and safely owned.
  if (fd_ >= 0 && (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) || !SafeOwnership(info))) {
    close(fd_);
    fd_ = -1;
  }
}

CheckedModuleFile::~CheckedModuleFile() {
  if (fd_ >= 0) close(fd_);
}

void* CheckedModuleFile::Load(int flags) const {
  if (fd_ < 0) return nullptr;
  const std::string viaFd = "/proc/self/fd/" + std::to_string(fd_);
  return dlopen(viaFd.c_str(), flags);
}

}  // namespace tovrin
