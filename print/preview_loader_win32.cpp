/*
 * Feeds the print dialog's preview with images loaded on a second thread. Request swaps in a new
 * queue, Run takes entries from the front, loads each without holding the lock and puts the result
 * in done_, and the posted message tells the dialog to collect with TakeDone. A load already
 * running when the queue is replaced still delivers its result, so index, crop and size travel
 * back with it.
 */
#include "print/preview_loader_win32.h"

#include <utility>

namespace kl {

void PreviewLoader::Start(HWND dialog) {
  dialog_ = dialog;
  stop_ = false;
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (...) {
    // Without the thread the preview keeps showing "Načítám náhled…"; printing still works.
  }
}

void PreviewLoader::Request(std::vector<PreviewRequest> requests) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    queue_.assign(std::make_move_iterator(requests.begin()), std::make_move_iterator(requests.end()));
  }
  wake_.notify_one();
}

std::vector<PreviewResult> PreviewLoader::TakeDone() {
  std::lock_guard<std::mutex> lock(lock_);
  return std::exchange(done_, {});
}

void PreviewLoader::Stop() {
  {
    // Setting the flag under the lock keeps the wake-up from falling between Run's test and its
    // wait.
    std::lock_guard<std::mutex> lock(lock_);
    stop_ = true;
    queue_.clear();
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void PreviewLoader::Run() noexcept {
  for (;;) {
    PreviewRequest request;
    {
      std::unique_lock<std::mutex> lock(lock_);
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      request = std::move(queue_.front());
      queue_.pop_front();
    }
    PreviewResult result;
    result.index = request.index;
    result.crop = request.crop;
    result.size = request.size;
    try {
      result.image = LoadPrintImage(request.item, request.crop, request.size, false);
    } catch (...) {
      result.image.status = Status::out_of_memory;
    }
    {
      std::lock_guard<std::mutex> lock(lock_);
      if (stop_) return;
      done_.push_back(std::move(result));
    }
    PostMessageW(dialog_, kPreviewReadyMessage, 0, 0);
  }
}

}  // namespace kl
