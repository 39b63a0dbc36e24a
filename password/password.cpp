/*
 * Answers the two password requests by way of entry points looked up at run time in modules of the
 * system folder. Each call builds its own ModuleFile for that and closes the library again before
 * it returns. Verification starts from true and turns false only on a verifier's zero.
 */
#include "password/password.h"

#include <dlfcn.h>

#include <optional>

#include "platform/cursor_count.h"
#include "platform/loadable_module.h"
#include "platform/user_store.h"

namespace tovrin {
namespace {

constexpr const char* kDesktopKey = "Control Panel\\desktop";

// A module that passed the checks, loaded from its open file; unloaded
// when this object goes.
class ModuleFile {
 public:
  explicit ModuleFile(const std::string& path) : file_(path) {}
  ~ModuleFile() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  // A copy would make two destructors close the same handle_.
  ModuleFile(const ModuleFile&) = delete;
  ModuleFile& operator=(const ModuleFile&) = delete;

  // The entry point, or null when the module cannot be loaded or lacks it.
  void* Symbol(const char* name) {
    // A handle once loaded is reused; a failed load leaves it null, so the next call tries again.
    if (handle_ == nullptr) handle_ = file_.Load(RTLD_NOW | RTLD_LOCAL);
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
  }

 private:
  // The destructor body closes handle_ first, so the file outlives the code loaded from it.
  CheckedModuleFile file_;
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

bool VerifyPassword(const SaverContent& content, uint32_t window, bool manageCursor) {
  const std::optional<int32_t> inForce = PasswordInForce(content);
  // Returns before the cursor is touched, so each ShowCursor(true) below meets its
  // ShowCursor(false).
  if (!inForce || *inForce == 0) return true;
  if (manageCursor) ShowCursor(true);
  bool result = true;
  if (!content.SystemFolder.empty()) {
    ModuleFile module(content.SystemFolder + kVerifyModuleName);
    if (auto* verify =
            reinterpret_cast<VerifyScreenSavePwdFn>(module.Symbol("VerifyScreenSavePwd"))) {
      // Any non-zero answer accepts, 1 and -1 alike.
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
