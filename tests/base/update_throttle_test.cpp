#include "base/update_throttle.h"

#include <gtest/gtest.h>

namespace kl {
namespace {

// One run of a 150 ms throttle: changes and timer calls in time order, each
// with what the owner must do (show or not) and the wait it then gets.
TEST(UpdateThrottle, ShowsAtMostOncePerIntervalAndNeverLosesTheNewest) {
  enum Kind { change, timer, reset };
  struct Step {
    Kind kind;
    uint64_t at;
    bool show;
    uint64_t due_in;  // DueIn(at) afterwards
  };
  const Step steps[] = {
      {change, 0, true, 150},     // the first change of a run, also at clock 0
      {change, 10, false, 140},   // held
      {change, 100, false, 50},   // held: the newest replaces it
      {timer, 150, true, 150},    // the timer shows the held change
      {timer, 160, false, 140},   // nothing held any more
      {change, 200, false, 100},  // held: 50 ms after the timer showed one
      {change, 300, true, 150},   // the interval is over: shown at once...
      {timer, 300, false, 150},   // ...so the earlier held change is not shown again
      {change, 449, false, 1},
      {change, 450, true, 150},
      {reset, 460, false, 0},
      {change, 470, true, 150},   // a new run starts at once
  };
  UpdateThrottle throttle(150);
  for (const Step& s : steps) {
    bool shown = false;
    if (s.kind == change) shown = throttle.Change(s.at);
    if (s.kind == timer) shown = throttle.TakeHeld(s.at);
    if (s.kind == reset) throttle.Reset();
    EXPECT_EQ(shown, s.show) << "at " << s.at;
    EXPECT_EQ(throttle.DueIn(s.at), s.due_in) << "at " << s.at;
    EXPECT_EQ(throttle.held(), s.kind == change && !s.show) << "at " << s.at;
  }
}

}  // namespace
}  // namespace kl
