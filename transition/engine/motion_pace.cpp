#include "transition/engine/motion_pace.h"

#include <algorithm>

namespace tovrin {
namespace {

// Forward progress in hundredths of a percent, before rounding.
int64_t ForwardCenti(int64_t elapsedUs, int step, int delayMs) {
  // step + step * t / delay, with t in microseconds.
  const int64_t t = std::max<int64_t>(elapsedUs, 0);
  return int64_t{step} * 100 + int64_t{step} * t / (int64_t{delayMs} * 10);
}

}  // namespace

int SmoothProgress(int64_t elapsedUs, int step, int delayMs, bool reverse) {
  int forward = 100;
  if (step > 0 && delayMs > 0) {
    // Rounded to the nearest whole percent, halves up.
    const int64_t centi = ForwardCenti(elapsedUs, step, delayMs);
    forward = static_cast<int>(std::min<int64_t>((centi + 50) / 100, 100));
  }
  forward = std::clamp(forward, 0, 100);
  return reverse ? 100 - forward : forward;
}

int64_t NextProgressDueUs(int shown, int step, int delayMs, bool reverse) {
  const int forward = reverse ? 100 - shown : shown;
  if (forward >= 100 || step <= 0 || delayMs <= 0) return -1;
  // The first t at which round(step + step * t / delay) > forward, that is
  // step + step * t / delay >= forward + 0.5.
  const int64_t needCenti = int64_t{forward} * 100 + 50;
  const int64_t base = int64_t{step} * 100;
  if (needCenti <= base) return 0;
  // step * t / (delay * 10) >= needCenti - base  <=>  t >= ceil(...)
  const int64_t num = (needCenti - base) * int64_t{delayMs} * 10;
  int64_t t = (num + step - 1) / step;
  // Integer division in ForwardCenti may still fall short: step on until the
  // progress has really moved.
  while (SmoothProgress(t, step, delayMs, false) <= forward) ++t;
  return t;
}

}  // namespace tovrin
