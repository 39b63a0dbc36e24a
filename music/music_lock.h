// One music player per user session.
//
// A daemon may start one saver process per monitor, and each would start the
// music; only one may play it. The first process that starts music takes an
// exclusive flock on "tovrin-music.lock" in the user's private runtime
// folder and holds it until it ends; the others stay silent.
#pragma once

#include <string>

namespace tovrin {

inline constexpr const char* kMusicLockName = "tovrin-music.lock";

// True when this process holds the music lock in `folder` (ending in "/"),
// taking it now when it is free. Once taken it is kept for the rest of the
// process. False when another process holds it; also when `folder` is empty
// or the lock file cannot be had (then no music: two players would be worse
// than none). Opens a file in `folder`: for a worker thread. Any thread.
bool HoldMusicLock(const std::string& folder);

}  // namespace tovrin
