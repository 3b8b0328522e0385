// The Viewer's side of watching the folder on screen (the watch itself is
// viewer/folder_watch_win32.h): what a batch of changes drops, and the counts
// published on the main window for the end-to-end tests. Window thread, except
// the post_window hook, which the watcher thread calls.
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

FolderWatch::Host Viewer::MakeFolderWatchHost() {
  FolderWatch::Host host;
  host.post_window = [this] { return post_window_.load(); };
  // The panel's rows of a rewritten file are as stale as its decode.
  host.forget_decode = [this](const std::wstring& path) {
    if (cache_) cache_->Remove(path);
    info_.FileChanged(path);
  };
  host.clear_decodes = [this] {
    if (cache_) cache_->Clear();
    info_.FileChanged(L"");
  };
  host.counts_changed = [this] { PublishCounts(); };
  return host;
}

void Viewer::PublishCounts() {
  if (!main_) return;
  ThumbnailCounts thumbnails;
  if (browser_ && browser_->thumbnail_pool()) thumbnails = browser_->thumbnail_pool()->counts();
  const uint64_t values[] = {listing_generation_, watch_.cache_clears(), thumbnails.source_reads, thumbnails.made,
                             thumbnails.from_store};
  for (size_t i = 0; i < std::size(values); ++i)
    SetPropW(main_, detail::kCountProperties[i], reinterpret_cast<HANDLE>(uintptr_t(values[i])));
}

void Viewer::RemoveCounts() {
  if (!main_) return;
  for (const wchar_t* name : detail::kCountProperties) RemovePropW(main_, name);
  RemovePropW(main_, L"Kalinor.Panel");
}

}  // namespace kl
