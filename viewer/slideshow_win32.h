// The slideshow's own state: whether it runs and its timer on the main window
// (timer Slideshow, [Zobrazeni] Prezentace seconds). The Viewer decides when
// it may start and what a tick does (viewer_commands_win32.cpp); this keeps
// the flag and the timer in step. Window thread only.
#pragma once

#include <windows.h>

namespace kl {

class Slideshow {
 public:
  // `timer_id` is the main window's timer for the slideshow.
  explicit Slideshow(UINT_PTR timer_id) : timer_id_(timer_id) {}

  // The window that owns the timer; until it exists no timer is set.
  void SetWindow(HWND window) { window_ = window; }
  bool running() const { return running_; }
  // Starts with an interval of `seconds` (clamped to 1..3600).
  void Start(int seconds);
  // A new image is shown: its full interval starts now.
  void Restart(int seconds);
  // False when it was not running.
  bool Stop();

 private:
  static UINT IntervalMs(int seconds);

  UINT_PTR timer_id_;
  HWND window_ = nullptr;
  bool running_ = false;
};

}  // namespace kl
