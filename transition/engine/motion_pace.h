// The progress of a transition as a function of the time since its first
// frame.
//
// A transition moves `step` percent every `delay` ms: frame k (from 0) is due
// k * delay ms after the first and shows min(100, (k + 1) * step), so that
// the first frame shows `step` and the last (k = ceil(100 / step) - 1) shows
// 100. Smooth motion keeps that timing but reads it as a continuous line: a
// frame at any moment shows the progress the line has reached then, rounded
// to the nearest whole percent, so the display may draw as many frames as
// its refresh rate allows and the transition still starts, ends and lasts
// as it always has. A reversed transition runs from 100 down to 0 the same
// way.
#pragma once

#include <cstdint>

namespace tovrin {

// The progress (0..100) `elapsedUs` microseconds after the first frame.
// A delay of 0 (or less) or a step of 0 (or less) is the whole way at once.
int SmoothProgress(int64_t elapsedUs, int step, int delayMs, bool reverse);

// The microseconds after the first frame at which SmoothProgress first
// differs from `shown`; -1 once the transition is at its end.
int64_t NextProgressDueUs(int shown, int step, int delayMs, bool reverse);

}  // namespace tovrin
