// Saving rotations into files: at most one rotation job at a time
// (operations/rotate_job_win32.h), its question and progress messages on the
// main window, and the summary when it is done. The Viewer says what to turn
// (the view's rotation, the Browser's selection) and learns which files
// changed (Host). Window thread only; the job's worker only sends and posts.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/app_message_win32.h"
#include "base/update_throttle.h"
#include "operations/rotate_job_win32.h"

namespace kl {

class RotationSaving {
 public:
  struct Host {
    std::function<void(std::wstring)> show_message;                 // the transient line
    std::function<void(const std::vector<std::wstring>&)> files_changed;  // the files the job rewrote
    std::function<void(UINT)> start_progress_timer;  // one shot in ms; it calls OnProgressTimer
  };

  void SetHost(Host host) { host_ = std::move(host); }
  // The main window: the job's messages go there and its boxes are owned by it.
  void SetWindow(HWND window) { window_ = window; }

  // Starts a job for the requests, unless one still runs (then says so).
  void Start(std::vector<RotateRequest> requests);
  // RotateQuestion, RotateProgress and RotateDone.
  LRESULT OnMessage(AppMessage message, WPARAM wparam, LPARAM lparam);
  // The progress line held back by the throttle is due.
  void OnProgressTimer();
  // Shut-down: an unfinished job is cancelled and left to end on its own.
  void Stop() { job_.reset(); }

 private:
  void OnProgress(uint64_t number, uint64_t count);
  void OnDone();

  Host host_;
  HWND window_ = nullptr;
  std::unique_ptr<RotateJob> job_;
  // The progress line is drawn at most twice a second. Each line repaints the
  // whole canvas, and under Wine a Browser frame holds the window thread for
  // about 150 ms (45 ms drawing, 100 ms in Present; 40-440 ms on a loaded
  // machine) even when the GPU is idle: a line per file (110 files a second)
  // kept the thread in back-to-back repaints for the whole batch, and so did
  // one every 150 ms.
  UpdateThrottle progress_throttle_{500};
  std::wstring progress_line_;  // the newest line, shown or held
};

}  // namespace kl
