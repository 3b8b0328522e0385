/*
 * Limits redraws through two shared fields, the time last shown and a held flag: Change sets them,
 * and TakeHeld releases the held change and restarts the interval.
 */
#include "base/update_throttle.h"

namespace kl {

bool UpdateThrottle::Change(uint64_t now_ms) {
  if (!last_shown_ || now_ms - *last_shown_ >= interval_ms_) {
    last_shown_ = now_ms;
    held_ = false;
    return true;
  }
  held_ = true;
  return false;
}

uint64_t UpdateThrottle::DueIn(uint64_t now_ms) const {
  if (!last_shown_) return 0;
  // With an interval of 100, last shown at 1000, a call at 1040 returns 60.
  const uint64_t since = now_ms - *last_shown_;
  return since >= interval_ms_ ? 0 : interval_ms_ - since;
}

bool UpdateThrottle::TakeHeld(uint64_t now_ms) {
  if (!held_) return false;
  held_ = false;
  last_shown_ = now_ms;
  return true;
}

void UpdateThrottle::Reset() {
  last_shown_.reset();
  held_ = false;
}

}  // namespace kl
