// Watching the folder on screen: the watcher thread's callback (stores the
// names under the change lock and posts FolderChanged), and the window
// thread's handling of a batch: cached decodes of the changed files are
// dropped (a cached failure with them, so a file that was still being copied
// is decoded again), the Browser forgets their thumbnails, and the Rescan
// timer lists the folder again 300 ms after the last batch, or 1 s after the
// first batch while changes keep coming (RescanSchedule).
#include <utility>

#include "base/path.h"
#include "browser/browser.h"
#include "browser/thumbnail_pool.h"
#include "viewer/viewer.h"

namespace kl {
namespace detail {
namespace {

// Counts a test or a benchmark reads from outside with GetPropW (they prove,
// for example, that a second visit to a folder read no image file). Names of
// properties, each holding a number.
constexpr const wchar_t* kCountProperties[] = {L"Kalinor.Listings", L"Kalinor.CacheClears",
                                               L"Kalinor.ThumbnailReads", L"Kalinor.ThumbnailsMade",
                                               L"Kalinor.ThumbnailsFromStore"};

}  // namespace
}  // namespace detail

void Viewer::WatchFolder(const std::wstring& folder) {
  if (folder.empty()) return;
  // A thread that ended by itself (its folder was deleted or renamed away) is
  // watched again, so a folder made anew under the same name is followed.
  if (watcher_.watching() && watcher_.alive() && PathsEqual(folder, watched_folder_)) return;
  watched_folder_ = folder;
  if (!watcher_.Watch(folder, [this](std::vector<std::wstring> names) { OnDirectoryChanges(std::move(names)); }))
    watcher_.Stop();
}

void Viewer::SetBrowserChangeHooks(std::function<void(const std::vector<std::wstring>& names)> forget,
                                   std::function<void()> refresh) {
  browser_forget_changed_ = std::move(forget);
  browser_refresh_ = std::move(refresh);
}

// Watcher thread: only the change lock's fields and a post.
void Viewer::OnDirectoryChanges(std::vector<std::wstring> names) {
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
  PostToWindow(post_window_.load(), AppMessage::FolderChanged);
}

void Viewer::OnFolderChanged() {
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
  if (cache_) {
    for (const std::wstring& name : names) cache_->Remove(JoinPath(watched_folder_, name));
  }
  if (mode_ == ViewerMode::browser && browser_forget_changed_ && !names.empty()) browser_forget_changed_(names);
  if (main_) SetTimer(main_, TimerValue(TimerId::Rescan), rescan_schedule_.DelayAfterChange(GetTickCount64()), nullptr);
  PublishCounts();
}

void Viewer::ClearCacheAfterOverflow() {
  if (!std::exchange(clear_on_rescan_, false)) return;
  if (cache_) cache_->Clear();
  ++cache_clears_;
  PublishCounts();
}

void Viewer::PublishCounts() {
  if (!main_) return;
  ThumbnailCounts thumbnails;
  if (browser_ && browser_->thumbnail_pool()) thumbnails = browser_->thumbnail_pool()->counts();
  const uint64_t values[] = {listing_generation_, cache_clears_, thumbnails.source_reads, thumbnails.made,
                             thumbnails.from_store};
  for (size_t i = 0; i < std::size(values); ++i)
    SetPropW(main_, detail::kCountProperties[i], reinterpret_cast<HANDLE>(uintptr_t(values[i])));
}

void Viewer::RemoveCounts() {
  if (!main_) return;
  for (const wchar_t* name : detail::kCountProperties) RemovePropW(main_, name);
}

}  // namespace kl
