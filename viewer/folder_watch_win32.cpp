// Watching the folder on screen (see the header for the threads).
#include "viewer/folder_watch_win32.h"

#include <iterator>
#include <utility>

#include "base/app_message_win32.h"
#include "base/path.h"

namespace kl {

FolderWatch::FolderWatch(Host host, UINT_PTR rescan_timer) : host_(std::move(host)), rescan_timer_(rescan_timer) {}

void FolderWatch::Watch(const std::wstring& folder) {
  if (folder.empty()) return;
  // A thread that ended by itself (its folder was deleted or renamed away) is
  // watched again, so a folder made anew under the same name is followed.
  if (watcher_.watching() && watcher_.alive() && PathsEqual(folder, watched_folder_)) return;
  watched_folder_ = folder;
  if (!watcher_.Watch(folder, [this](std::vector<std::wstring> names) { OnDirectoryChanges(std::move(names)); }))
    watcher_.Stop();
}

void FolderWatch::SetBrowserHooks(std::function<void(const std::vector<std::wstring>& names)> forget,
                                  std::function<void()> refresh) {
  browser_forget_changed_ = std::move(forget);
  browser_refresh_ = std::move(refresh);
}

// Watcher thread: only the change lock's fields and a post.
void FolderWatch::OnDirectoryChanges(std::vector<std::wstring> names) {
  {
    std::lock_guard lock(change_lock_);
    if (names.empty()) {
      changes_overflowed_ = true;
    } else {
      try {
        pending_changes_.insert(pending_changes_.end(), std::make_move_iterator(names.begin()),
                                std::make_move_iterator(names.end()));
      } catch (...) {
        changes_overflowed_ = true;  // out of memory: treat it as too many changes
      }
    }
  }
  PostToWindow(host_.post_window(), AppMessage::FolderChanged);
}

void FolderWatch::OnFolderChanged(bool browser_mode) {
  std::vector<std::wstring> names;
  bool overflowed = false;
  {
    std::lock_guard lock(change_lock_);
    names.swap(pending_changes_);
    overflowed = std::exchange(changes_overflowed_, false);
  }
  if (!overflowed && names.empty()) return;  // an earlier message took this batch
  // An overflow means any file may have changed. A copy of thousands of files
  // overflows many times in a row (three times for 3000 files under Wine), so
  // the clear waits for the rescan after the burst's last change (listings
  // during a long burst leave it for later), which also drops whatever was
  // decoded while the burst went on.
  if (overflowed) clear_on_rescan_ = true;
  for (const std::wstring& name : names) host_.forget_decode(JoinPath(watched_folder_, name));
  if (browser_mode && browser_forget_changed_ && !names.empty()) browser_forget_changed_(names);
  if (window_) SetTimer(window_, rescan_timer_, rescan_schedule_.DelayAfterChange(GetTickCount64()), nullptr);
  host_.counts_changed();
}

void FolderWatch::OnRescan() {
  // An overflowed burst that goes on is cleared once, after it went quiet.
  if (rescan_schedule_.Rescanned()) ClearDecodesAfterOverflow();
}

void FolderWatch::ClearDecodesAfterOverflow() {
  if (!std::exchange(clear_on_rescan_, false)) return;
  host_.clear_decodes();
  ++cache_clears_;
  host_.counts_changed();
}

void FolderWatch::RefreshBrowser() {
  if (browser_refresh_) browser_refresh_();
}

}  // namespace kl
