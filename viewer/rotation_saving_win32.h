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
#include "operations/rotate_job_win32.h"

namespace kl {

class RotationSaving {
 public:
  struct Host {
    std::function<void(std::wstring)> show_message;                 // the transient line
    std::function<void(const std::vector<std::wstring>&)> files_changed;  // the files the job rewrote
  };

  void SetHost(Host host) { host_ = std::move(host); }
  // The main window: the job's messages go there and its boxes are owned by it.
  void SetWindow(HWND window) { window_ = window; }

  // Starts a job for the requests, unless one still runs (then says so).
  void Start(std::vector<RotateRequest> requests);
  // RotateQuestion, RotateProgress and RotateDone.
  LRESULT OnMessage(AppMessage message, WPARAM wparam, LPARAM lparam);
  // Shut-down: an unfinished job is cancelled and left to end on its own.
  void Stop() { job_.reset(); }

 private:
  void OnDone();

  Host host_;
  HWND window_ = nullptr;
  std::unique_ptr<RotateJob> job_;
};

}  // namespace kl
