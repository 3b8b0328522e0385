// The slideshow's flag and timer (window thread).
#include "viewer/slideshow_win32.h"

#include <algorithm>

namespace kl {

// Clamped before multiplying, so 0 gives 1000 ms and 5000 gives 3600000 ms.
UINT Slideshow::IntervalMs(int seconds) { return UINT(std::clamp(seconds, 1, 3600)) * 1000; }

void Slideshow::Start(int seconds) {
  running_ = true;
  if (window_) SetTimer(window_, timer_id_, IntervalMs(seconds), nullptr);
}

void Slideshow::Restart(int seconds) {
  // SetTimer with an id already in use replaces that timer, so the countdown begins again in full.
  if (running_ && window_) SetTimer(window_, timer_id_, IntervalMs(seconds), nullptr);
}

bool Slideshow::Stop() {
  if (!running_) return false;
  running_ = false;
  if (window_) KillTimer(window_, timer_id_);
  return true;
}

}  // namespace kl
