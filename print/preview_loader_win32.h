// PreviewLoader: the print dialog's one loader thread.
//
// Threads: the dialog (window thread) calls Start, Request, TakeDone and
// Stop; the loader thread runs LoadPrintImage for one request at a time and
// posts WM_APP + 40 to the dialog after each result. `lock_` guards queue_,
// done_ and stop_; bitmaps move from the loader to the dialog, never shared.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "print/print_image.h"

namespace kl {

inline constexpr UINT kPreviewReadyMessage = WM_APP + 40;

struct PreviewRequest {
  size_t index = 0;  // the item's position
  PrintItem item;
  bool crop = false;
  uint32_t size = 0;
};

struct PreviewResult {
  size_t index = 0;
  bool crop = false;
  uint32_t size = 0;
  PrintImage image;
};

class PreviewLoader {
 public:
  PreviewLoader() = default;
  ~PreviewLoader() { Stop(); }
  PreviewLoader(const PreviewLoader&) = delete;
  PreviewLoader& operator=(const PreviewLoader&) = delete;

  void Start(HWND dialog);
  // Replaces the queue with these requests and wakes the thread.
  void Request(std::vector<PreviewRequest> requests);
  std::vector<PreviewResult> TakeDone();
  // Sets the stop flag, wakes the thread and joins it.
  void Stop();

 private:
  void Run() noexcept;

  HWND dialog_ = nullptr;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<PreviewRequest> queue_;
  std::vector<PreviewResult> done_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace kl
