// The cursor display count: the pointer is shown while the count is 0 or
// more and hidden while it is below 0. Each call moves the count by one, so
// hides and shows from different places (the show window, the password
// check) pair up.
//
// The count is process-wide and main-thread only. The windowing layer
// installs the hook that actually hides or shows the pointer; without a
// hook only the count changes (tests, programs without windows).
#pragma once

#include <functional>

namespace tovrin {

// Raises (show true) or lowers the count by one and returns the new count.
int ShowCursor(bool show);

// The current count.
int CursorDisplayCount();

// Called with the new visibility whenever the count crosses between 0 and
// -1. Replaces an earlier hook; an empty function removes it.
void SetCursorVisibilityHook(std::function<void(bool visible)> hook);

}  // namespace tovrin
