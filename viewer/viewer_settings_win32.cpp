// The settings dialog from the Viewer's side: opening the sheet, saving the
// confirmed settings and applying what changed to the running program.
// Window thread only. Values that are read whenever they are used (preload
// counts, slideshow interval, key bindings, the resize suffix) need nothing
// here; the rest is compared with the old settings and applied.
#include "browser/browser.h"
#include "browser/folder_thumbnails.h"
#include "decode/colour.h"
#include "integration/file_types_page.h"
#include "settings/settings_dialog.h"
#include "viewer/viewer.h"

namespace kl {
namespace {

bool SameSortOrder(const SortOrder& a, const SortOrder& b) {
  return a.key == b.key && (a.descending != 0) == (b.descending != 0);
}

}  // namespace

void Viewer::OpenSettings(int start_page) {
  if (fullscreen_) LeaveFullscreen();
  StopSlideshow();
  Settings edited = settings_;
  SettingsSheetParts parts{&ThumbnailCacheSize, &ClearThumbnailCache, &FileTypesPageProc};
  bool confirmed = ShowSettings(main_, edited, start_page, parts);
  if (mode_ == ViewerMode::viewer && canvas_) SetFocus(canvas_);  // the keys go to the canvas again
  if (!confirmed) return;
  Settings old = std::move(settings_);
  settings_ = std::move(edited);
  if (!SaveSettings(settings_, true)) ShowMessage(kSettingsSaveFailedMessage);
  ApplySettings(old);
}

void Viewer::ApplySettings(const Settings& old) {
  renderer_.SetBackground(ColourFromRgb(settings_.background));
  if (settings_.cache_mb != old.cache_mb && cache_) cache_->SetBudget(uint64_t(settings_.cache_mb) * kMiB);
  if (settings_.thumbnail_cache_bytes != old.thumbnail_cache_bytes) {
    StartThumbnailCachePruning(settings_.thumbnail_dir, settings_.thumbnail_cache_bytes);
  }
  const bool colour_changed = settings_.colour_management != old.colour_management;
  if (colour_changed) {
    SetColourManagementEnabled(settings_.colour_management);
    profile_monitor_ = nullptr;
    if (settings_.colour_management) CheckMonitorProfile();
    if (cache_) cache_->Clear();
  }
  if (settings_.toolbar_visible != old.toolbar_visible) Layout();
  ApplySettingsToBrowser(old);
  if (mode_ == ViewerMode::viewer) ApplySettingsToView(old, colour_changed);
  toolbar_.Invalidate();
  Repaint();
}

// The Browser's share of a confirmed settings change. It reads the shared
// settings record, so a new tree width takes effect with the layout; a new
// thumbnail size or sort order makes it rebuild its thumbnails or listing.
void Viewer::ApplySettingsToBrowser(const Settings& old) {
  if (!browser_) return;
  if (settings_.tree_width != old.tree_width) Layout();
  browser_->ApplySettings(settings_.thumbnail_size != old.thumbnail_size,
                          !SameSortOrder(settings_.sort_order, old.sort_order));
}

void Viewer::ApplySettingsToView(const Settings& old, bool colour_changed) {
  if (!SameSortOrder(settings_.sort_order, old.sort_order)) StartFolderListing();
  if (displayed_ && displayed_->status == Status::ok) {
    if (settings_.fit_mode != old.fit_mode || settings_.toolbar_visible != old.toolbar_visible) {
      ResetView();
    } else if (settings_.centre_small_window && !old.centre_small_window) {
      SizeWindowToImage();
    }
  }
  if (colour_changed) {
    DropDisplayedImage();
    full_res_requested_ = false;
  }
  RequestDecodes();
  RequestFullResolutionIfNeeded();
  PushTransform();
  ShowCurrent();
}

}  // namespace kl
