// How often a display that changes many times a second is drawn again: a
// change is shown at once when the last one shown is at least an interval
// old; otherwise it is held, and the owner shows the newest held change when
// the interval is over (a timer of `DueIn` ms), so the display is never more
// than one interval behind. Times are milliseconds of a monotonic clock.
// Portable; the owner's thread.
#pragma once

#include <cstdint>
#include <optional>

namespace kl {

class UpdateThrottle {
 public:
  explicit UpdateThrottle(uint64_t interval_ms) : interval_ms_(interval_ms) {}

  // A change at `now_ms`: true when it is to be shown now (it counts as
  // shown), false when it is held.
  bool Change(uint64_t now_ms);
  // The milliseconds from `now_ms` until a held change is due (0 when it is).
  uint64_t DueIn(uint64_t now_ms) const;
  // The timer came: true when a change was held, which is to be shown now.
  bool TakeHeld(uint64_t now_ms);
  bool held() const { return held_; }
  // A new run: its first change is shown at once.
  void Reset();

 private:
  uint64_t interval_ms_;
  std::optional<uint64_t> last_shown_;
  bool held_ = false;
};

}  // namespace kl
