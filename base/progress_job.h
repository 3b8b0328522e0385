// What every job behind a progress display shares (resize/convert, print,
// rotation): the worker thread, started with the guard each job needs, and
// the hand-over of the cancel request and the name of the item in work.
//
// Threads: the window thread starts, joins or detaches the JobThread and
// raises the cancel flag; the worker reads the flag and writes the item name;
// the window thread reads the name when a progress message arrives. The name
// is guarded by its mutex, the flag is atomic.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kl {

class JobThread {
 public:
  JobThread() = default;
  ~JobThread() { Join(); }
  JobThread(const JobThread&) = delete;
  JobThread& operator=(const JobThread&) = delete;

  // Runs work() on a new thread. False, and nothing runs, when the system
  // could make no thread (std::system_error is caught here, so it never
  // unwinds through a dialog or window procedure).
  bool Start(std::function<void()> work);
  // Waits for a started worker; nothing without one.
  void Join();
  // Lets a started worker finish on its own.
  void Detach();
  bool started() const { return thread_.joinable(); }

 private:
  std::thread thread_;
};

class JobProgress {
 public:
  void Cancel() { cancel_.store(true); }
  bool cancel_requested() const { return cancel_.load(); }
  void SetItemName(std::wstring name);
  std::wstring ItemName() const;

 private:
  std::atomic<bool> cancel_{false};
  mutable std::mutex mutex_;  // guards item_name_
  std::wstring item_name_;
};

}  // namespace kl
