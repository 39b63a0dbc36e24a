// The screen-saver password: verification before a full-screen run closes,
// and the password change asked for with "/a <window>".
//
// The saver keeps no password. Whether one is in force is the per-user value
// "ScreenSaveUsePassword" of key "Control Panel\desktop"; checking and
// changing it belong to password modules, shared libraries named
// "PASSWORD.CPL" and "MPR.DLL" in the user's system folder
// (SystemFolder, see content/saver_content.h). None ship with the program:
// without them verification lets the saver close and the change does
// nothing. The saver is therefore not a screen lock.
//
// A module is loaded only when it is a regular file owned by the user that
// neither its group nor others may write, in a folder that is the same:
// otherwise another account could have code run in the user's session. It
// is opened once and loaded from that open file, so it cannot be swapped
// between the check and the load.
//
// Main thread only; both may run a module's modal dialog.
#pragma once

#include <cstdint>
#include <string>

#include "content/saver_content.h"

namespace tovrin {

// The entry points a password module provides (C linkage, default calling
// convention). `window` is the X11 window the dialog belongs to.
extern "C" {
// True (non-zero) when the user gave the right password.
using VerifyScreenSavePwdFn = int (*)(uint32_t window);
// Shows the password change; the result is the module's own.
using PwdChangePasswordAFn = int (*)(const char* provider, uint32_t window, int32_t flags,
                                     void* reserved);
}

inline constexpr const char* kVerifyModuleName = "PASSWORD.CPL";
inline constexpr const char* kChangeModuleName = "MPR.DLL";

// True when the saver may close: no password in force (the value missing,
// not an integer, or 0), the verifier missing, refused as unsafe or without
// "VerifyScreenSavePwd", or the verifier accepting. False only when the
// verifier answers false. With `manageCursor` the cursor display count goes
// up around the module's work and down again (only when a password is in
// force).
bool VerifyPassword(const SaverContent& content, uint32_t window, bool manageCursor);

// Calls "PwdChangePasswordA"("SCRSAVE", window, 0, nullptr) of the change
// module; -1 when the module or the entry point is missing or refused.
int ChangePassword(const SaverContent& content, uint32_t window);

// Why a module at `path` may not be loaded, or "" when it may (exposed for
// tests and for a readable note in the program's diagnostics).
std::string ModuleRefusal(const std::string& path);

}  // namespace tovrin
