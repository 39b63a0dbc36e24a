/*
 * Moves one process-wide count and calls the installed hook only when a step crosses between 0 and
 * -1.
 */
#include "platform/cursor_count.h"

#include <utility>

namespace tovrin {
namespace {

int count = 0;

std::function<void(bool)>& Hook() {
  static std::function<void(bool)> hook;
  return hook;
}

}  // namespace

int ShowCursor(bool show) {
  const bool wasVisible = count >= 0;
  count += show ? 1 : -1;
  const bool visible = count >= 0;
  // The count has already moved, so a hook that asks for it sees the new value.
  if (visible != wasVisible && Hook()) Hook()(visible);
  return count;
}

int CursorDisplayCount() {
  return count;
}

void SetCursorVisibilityHook(std::function<void(bool visible)> hook) {
  Hook() = std::move(hook);
}

}  // namespace tovrin
