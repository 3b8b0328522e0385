// Watching one folder for changes made by other programs (and by our own file
// operations): overlapped ReadDirectoryChangesW on a thread of its own, each
// batch of changed names handed to a callback.
//
// Threads:
//  - The owner's thread (the window thread): Watch, Stop, destruction. Watch
//    returns only after the new thread has issued its first read, so no change
//    after Watch returns is missed. Stop joins the thread; the thread never
//    waits for the owner (the callback must only store and post), so the join
//    cannot deadlock.
//  - The watching thread: its own buffer and events, then the callback with a
//    vector of names relative to the folder, in notification order; an empty
//    vector means the buffer overflowed (too many changes to tell).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "decode/status.h"

namespace kl {

using DirectoryChangeCallback = std::function<void(std::vector<std::wstring> names)>;

// Size of the notification buffer (64 KiB; a larger batch overflows).
inline constexpr uint32_t kDirectoryChangeBufferSize = 65536;

// The names of the FILE_NOTIFY_INFORMATION records in the first `bytes` of a
// notification buffer, every action alike. Bounded: a record that does not fit
// ends the walk. Portable.
std::vector<std::wstring> ParseDirectoryChanges(ByteSpan buffer);

// When the folder is listed again after changes: a quiet period after the
// last batch, which collapses a burst (a copy of many files, an editor's save
// sequence) into one listing, but never more than a longest delay after the
// first batch since the last listing, so that a long copy (a card import of
// minutes) refreshes the folder every second instead of only after its end.
// Times are milliseconds of a monotonic clock. Portable; the owner's thread.
inline constexpr uint32_t kRescanQuietMs = 300;
inline constexpr uint32_t kRescanLongestDelayMs = 1000;

class RescanSchedule {
 public:
  // A batch of changes arrived at `now_ms`: the delay to (re)start the timer
  // with (at most the quiet period, at least 0).
  uint32_t DelayAfterChange(uint64_t now_ms);
  // The listing is starting: the next batch begins a new burst. True when the
  // changes went quiet, false when the longest delay cut a burst that goes on.
  bool Rescanned();
  bool pending() const { return first_change_.has_value(); }

 private:
  std::optional<uint64_t> first_change_;  // the first batch since the last listing
  bool cut_ = false;                      // the last delay was shortened by the bound
};

class DirectoryWatcher {
 public:
  DirectoryWatcher();
  ~DirectoryWatcher();  // Stop()
  DirectoryWatcher(const DirectoryWatcher&) = delete;
  DirectoryWatcher& operator=(const DirectoryWatcher&) = delete;

  // Stops any watch, then watches `folder`; false when it cannot be opened.
  bool Watch(const std::wstring& folder, DirectoryChangeCallback callback);
  // Ends the watch (joins the thread). Harmless when idle.
  void Stop();
  // A thread was started and has not been stopped (it may have ended by itself
  // after a failed read, for example when the folder was deleted).
  bool watching() const { return thread_.joinable(); }
  // The thread is still reading (false once it ended by itself).
  bool alive() const;

 private:
  struct State;  // handles; directory_watcher_win32.cpp
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace kl
