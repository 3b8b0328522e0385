// The rotation job: one worker thread that saves the turns of a list of
// files (operations/rotate_worker.h) and talks to the Viewer's window with
// three messages: RotateQuestion (sent, the worker waits for the answer),
// RotateProgress and RotateDone (posted).
//
// Threads: the window thread creates, polls and destroys the job and reads
// the results after RotateDone; the worker runs RunRotation and touches only
// the shared State. State's result fields are guarded by its mutex; the
// cancel and finished flags and the window handle are atomics. When the job
// is destroyed before it finished, it raises the cancel flag, clears the
// window handle and detaches the thread, which stops before its next file
// and releases its share of the State.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "base/progress_job.h"
#include "operations/rotate_worker.h"

namespace kl {

class RotateJob {
 public:
  struct State {
    JobProgress progress;  // the cancel request
    std::atomic<uint8_t> finished{0};
    std::atomic<HWND> window{nullptr};
    std::mutex mutex;
    RotateResults results;  // guarded by mutex
  };

  // Starts the worker at once. Messages go to `window`.
  RotateJob(HWND window, std::vector<RotateRequest> requests);
  ~RotateJob();
  RotateJob(const RotateJob&) = delete;
  RotateJob& operator=(const RotateJob&) = delete;

  bool finished() const { return state_->finished.load() != 0; }
  void Cancel() { state_->progress.Cancel(); }
  // The results, moved out under the mutex (after RotateDone).
  RotateResults TakeResults();

 private:
  std::shared_ptr<State> state_;
  JobThread thread_;
};

// The question of a file whose size is not a whole number of blocks, as a
// task dialog owned by `owner`; fills in the answer (stop on any failure).
void AskRotateQuestion(HWND owner, RotateQuestionRecord& question);

// The Viewer's handling of RotateDone: the transient line, and the failure
// box text ("" without failures).
std::wstring RotationFailureText(const RotateResults& results);

}  // namespace kl
