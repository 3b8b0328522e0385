// The job thread and its progress hand-over (portable).
#include "base/progress_job.h"

#include <system_error>
#include <utility>

namespace kl {

bool JobThread::Start(std::function<void()> work) {
  try {
    // Assigning over a thread that is still joinable ends the process, so join or detach an
    // earlier worker before starting again.
    thread_ = std::thread(std::move(work));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void JobThread::Join() {
  if (thread_.joinable()) thread_.join();
}

void JobThread::Detach() {
  if (thread_.joinable()) thread_.detach();
}

void JobProgress::SetItemName(std::wstring name) {
  std::lock_guard<std::mutex> lock(mutex_);
  item_name_ = std::move(name);
}

std::wstring JobProgress::ItemName() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The copy is made while the lock is held, so the worker may replace the name right afterwards.
  return item_name_;
}

}  // namespace kl
