#include "password/password.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "platform/cursor_count.h"
#include "platform/user_store.h"

namespace tovrin {
namespace {

constexpr const char* kDesktopKey = "Control Panel\\desktop";

bool SafeOwnership(const struct stat& info) {
  return info.st_uid == geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// An open module file that passed the checks; loading goes through
// /proc/self/fd so that the file checked is the file loaded.
class ModuleFile {
 public:
  explicit ModuleFile(const std::string& path) {
    if (!ModuleRefusal(path).empty()) return;
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat info {};
    if (fd_ >= 0 && (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) || !SafeOwnership(info))) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~ModuleFile() {
    if (handle_ != nullptr) dlclose(handle_);
    if (fd_ >= 0) close(fd_);
  }
  ModuleFile(const ModuleFile&) = delete;
  ModuleFile& operator=(const ModuleFile&) = delete;

  // The entry point, or null when the module cannot be loaded or lacks it.
  void* Symbol(const char* name) {
    if (fd_ < 0) return nullptr;
    if (handle_ == nullptr) {
      const std::string viaFd = "/proc/self/fd/" + std::to_string(fd_);
      handle_ = dlopen(viaFd.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle_ == nullptr) return nullptr;
    }
    return dlsym(handle_, name);
  }

 private:
  int fd_ = -1;
  void* handle_ = nullptr;
};

std::optional<int32_t> PasswordInForce(const SaverContent& content) {
  const UserStore store(content.UserStorePath.empty() ? UserStore::DefaultPath()
                                                      : content.UserStorePath);
  const std::optional<UserKey> key = store.OpenKey(kDesktopKey);
  if (!key) return std::nullopt;
  return key->ReadInteger("ScreenSaveUsePassword");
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

bool VerifyPassword(const SaverContent& content, uint32_t window, bool manageCursor) {
  const std::optional<int32_t> inForce = PasswordInForce(content);
  if (!inForce || *inForce == 0) return true;
  if (manageCursor) ShowCursor(true);
  bool result = true;
  if (!content.SystemFolder.empty()) {
    ModuleFile module(content.SystemFolder + kVerifyModuleName);
    if (auto* verify =
            reinterpret_cast<VerifyScreenSavePwdFn>(module.Symbol("VerifyScreenSavePwd"))) {
      result = verify(window) != 0;
    }
  }
  if (manageCursor) ShowCursor(false);
  return result;
}

int ChangePassword(const SaverContent& content, uint32_t window) {
  if (content.SystemFolder.empty()) return -1;
  ModuleFile module(content.SystemFolder + kChangeModuleName);
  auto* change = reinterpret_cast<PwdChangePasswordAFn>(module.Symbol("PwdChangePasswordA"));
  if (change == nullptr) return -1;
  return change("SCRSAVE", window, 0, nullptr);
}

}  // namespace tovrin
