// Watching the folder on screen: the directory watcher's thread stores the
// changed names under the change lock and posts FolderChanged; on the window
// thread a batch drops the cached decodes of the changed files (a cached
// failure with them, so a file that was still being copied is decoded again),
// lets the Browser forget their thumbnails, and arms the Rescan timer, which
// lists the folder again 300 ms after the last batch, or 1 s after the first
// batch while changes keep coming (RescanSchedule). An overflowed batch (any
// file may have changed) clears the whole cache once, at the rescan after the
// burst went quiet.
//
// Threads: the watcher thread runs OnDirectoryChanges only (the change lock's
// fields and a post to the window the Host names); everything else is the
// window thread's. The watcher is the last member, so its thread is joined
// before anything its callback touches goes away.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "navigation/directory_watcher.h"

namespace kl {

class FolderWatch {
 public:
  struct Host {
    std::function<HWND()> post_window;                     // any thread: where FolderChanged goes
    std::function<void(const std::wstring& path)> forget_decode;  // drop a cached decode
    std::function<void()> clear_decodes;                   // drop every cached decode
    std::function<void()> counts_changed;                  // the published counts are due
  };

  FolderWatch(Host host, UINT_PTR rescan_timer);
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // The main window, which owns the Rescan timer.
  void SetWindow(HWND window) { window_ = window; }
  // Watches `folder` unless it is already watched (path equality).
  void Watch(const std::wstring& folder);
  // Browser mode's share of a batch: `forget` drops the thumbnails of the
  // changed names (relative to the folder), `refresh` lists the folder again.
  void SetBrowserHooks(std::function<void(const std::vector<std::wstring>& names)> forget,
                       std::function<void()> refresh);
  // FolderChanged on the window thread; `browser_mode` says who shows the folder.
  void OnFolderChanged(bool browser_mode);
  // The Rescan timer's first step: a new burst begins, and the one cache clear
  // owed to overflowed batches is made once the changes went quiet.
  void OnRescan();
  // The Rescan timer's Browser step.
  void RefreshBrowser();
  // Whole-cache clears after overflowed batches so far.
  uint64_t cache_clears() const { return cache_clears_; }
  // Ends the watch (joins the thread).
  void Stop() { watcher_.Stop(); }

 private:
  void OnDirectoryChanges(std::vector<std::wstring> names);
  void ClearDecodesAfterOverflow();

  Host host_;
  UINT_PTR rescan_timer_;
  RescanSchedule rescan_schedule_;  // when the Rescan timer fires
  HWND window_ = nullptr;
  std::wstring watched_folder_;
  std::function<void(const std::vector<std::wstring>&)> browser_forget_changed_;
  std::function<void()> browser_refresh_;
  bool clear_on_rescan_ = false;  // an overflowed batch arrived since the last rescan
  uint64_t cache_clears_ = 0;
  std::mutex change_lock_;  // guards the two fields after it, which the watcher thread fills
  std::vector<std::wstring> pending_changes_;
  bool changes_overflowed_ = false;
  DirectoryWatcher watcher_;
};

}  // namespace kl
