#include "transition/engine/motion_pace.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tovrin {
namespace {

struct Pace {
  int step;
  int delay;
};
// The five speeds of the settings, and a few others.
constexpr Pace kPaces[] = {{10, 1}, {6, 20}, {4, 30},   {2, 30},
                           {1, 30}, {3, 7},  {100, 30}, {7, 1000}};

// At the moment each stepped frame is due, the smooth line shows exactly
// what that frame shows: the same first and last frame, the same timing.
TEST(SmoothProgress, MeetsEverySteppedFrameOnTime) {
  for (const Pace p : kPaces) {
    for (const bool reverse : {false, true}) {
      const int frames = (100 + p.step - 1) / p.step;
      for (int k = 0; k < frames; ++k) {
        const int stepped = std::min(100, (k + 1) * p.step);
        EXPECT_EQ(SmoothProgress(int64_t{k} * p.delay * 1000, p.step, p.delay, reverse),
                  reverse ? 100 - stepped : stepped)
            << "step " << p.step << " delay " << p.delay << " frame " << k;
      }
      // Never past the end, however late the frame.
      EXPECT_EQ(SmoothProgress(int64_t{frames} * p.delay * 1000 * 10, p.step, p.delay, reverse),
                reverse ? 0 : 100);
    }
  }
}

// Walking the line from one due moment to the next, as the animation does:
// each percent comes once, never going back, and the walk ends at the end
// no later than the stepped transition's last frame.
TEST(SmoothProgress, NextDueMomentMovesOnePercentOrMore) {
  for (const Pace p : kPaces) {
    for (const bool reverse : {false, true}) {
      int64_t t = 0;
      int shown = SmoothProgress(0, p.step, p.delay, reverse);
      int frames = 1;
      for (;;) {
        const int64_t due = NextProgressDueUs(shown, p.step, p.delay, reverse);
        if (due < 0) break;
        ASSERT_GT(due, t);
        EXPECT_EQ(SmoothProgress(due - 1, p.step, p.delay, reverse), shown);
        const int next = SmoothProgress(due, p.step, p.delay, reverse);
        EXPECT_TRUE(reverse ? next < shown : next > shown);
        t = due;
        shown = next;
        ++frames;
      }
      EXPECT_EQ(shown, reverse ? 0 : 100);
      const int stepped = (100 + p.step - 1) / p.step;
      EXPECT_LE(t, int64_t{stepped - 1} * p.delay * 1000) << "step " << p.step;
      EXPECT_GE(frames, std::min(stepped, 100 - p.step + 1) - 1);
    }
  }
}

TEST(SmoothProgress, DegeneratePacesEndAtOnce) {
  EXPECT_EQ(SmoothProgress(0, 5, 0, false), 100);
  EXPECT_EQ(SmoothProgress(0, 0, 30, false), 100);
  EXPECT_EQ(SmoothProgress(-5, 5, 30, true), 95);
  EXPECT_EQ(NextProgressDueUs(100, 5, 30, false), -1);
  EXPECT_EQ(NextProgressDueUs(0, 5, 30, true), -1);
  EXPECT_EQ(NextProgressDueUs(40, 5, 0, false), -1);
}

}  // namespace
}  // namespace tovrin
