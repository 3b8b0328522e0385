// The rotation job on the window thread: starting it, answering its messages
// and the summary.
#include "viewer/rotation_saving_win32.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "operations/convert_rules.h"

namespace kl {

// The reply to RotateQuestion aside, a job's messages only reach this object through window_, so
// without a window no job is made.
void RotationSaving::Start(std::vector<RotateRequest> requests) {
  if (requests.empty() || !window_) return;
  if (job_ && !job_->finished()) {
    host_.show_message(L"Ukládání otočení ještě probíhá");
    return;
  }
  job_.reset();
  progress_throttle_.Reset();
  job_ = std::make_unique<RotateJob>(window_, std::move(requests));
}

LRESULT RotationSaving::OnMessage(AppMessage message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case AppMessage::RotateQuestion:
      if (lparam) AskRotateQuestion(window_, *reinterpret_cast<RotateQuestionRecord*>(lparam));
      return 0;
    case AppMessage::RotateProgress:
      // lparam is the number of files: a job for a single file shows no progress line.
      if (lparam >= 2) OnProgress(uint64_t(wparam), uint64_t(lparam));
      return 0;
    case AppMessage::RotateDone:
      OnDone();
      return 0;
    default:
      return 0;
  }
}

void RotationSaving::OnProgress(uint64_t number, uint64_t count) {
  progress_line_ = fmt::format(L"Ukládám otočení {}/{}…", number, count);
  const uint64_t now = GetTickCount64();
  // Read before Change, which may hold the new line back: only the first held line starts the
  // one-shot timer. Later ones just replace progress_line_, so the timer shows the newest.
  const bool was_held = progress_throttle_.held();
  if (progress_throttle_.Change(now)) {
    host_.show_message(progress_line_);
  } else if (!was_held && host_.start_progress_timer) {
    host_.start_progress_timer(UINT(progress_throttle_.DueIn(now)));
  }
}

void RotationSaving::OnProgressTimer() {
  // A job that ended meanwhile has put its summary on the line.
  if (progress_throttle_.TakeHeld(GetTickCount64()) && job_) host_.show_message(progress_line_);
}

void RotationSaving::OnDone() {
  // A RotateDone still queued can arrive after Stop dropped its job or Start replaced it.
  if (!job_ || !job_->finished()) return;
  RotateResults results = job_->TakeResults();
  // Dropped before the host and the message box run: the box pumps messages, and a progress timer
  // due meanwhile must find no job, or it would overwrite the summary.
  job_.reset();
  host_.files_changed(results.rotated);
  std::wstring line = RotationSummary(results.rotated.size(), results.skipped_non_jpeg, results.cancelled);
  if (!line.empty()) host_.show_message(std::move(line));
  const std::wstring failures = RotationFailureText(results);
  if (!failures.empty()) MessageBoxW(window_, failures.c_str(), L"Kalinor", MB_OK | MB_ICONWARNING);
}

}  // namespace kl
