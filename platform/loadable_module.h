// Loading code from the user's own folders (password modules, the decoder
// library) without letting another account choose what runs.
//
// A module is loaded only when it is a regular file (not a symlink) owned by
// the user that neither its group nor others may write, in a folder that is
// the same: otherwise another account could have code run in the user's
// session. It is opened once and loaded from that open file, so it cannot be
// swapped between the check and the load.
#pragma once

#include <string>

namespace tovrin {

// Why the module at `path` may not be loaded, or "" when it may.
std::string ModuleRefusal(const std::string& path);

// A module that passed the checks, held open; Load() maps that very file.
class CheckedModuleFile {
 public:
  explicit CheckedModuleFile(const std::string& path);
  ~CheckedModuleFile();
  CheckedModuleFile(const CheckedModuleFile&) = delete;
  CheckedModuleFile& operator=(const CheckedModuleFile&) = delete;

  // True when the file passed the checks and is open.
  bool IsOpen() const { return fd_ >= 0; }
  // dlopen() of the opened file with `flags`; null when not open or the
  // loader refuses it. The handle is the caller's.
  void* Load(int flags) const;

 private:
  int fd_ = -1;
};

}  // namespace tovrin
