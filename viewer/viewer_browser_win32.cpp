// The Viewer's side of the Browser: creating it on the first switch to
// browsing, the hooks it calls back through, the main window's messages it
// gets, and the image jobs that take its selection. Window thread only.
#include <utility>

#include "browser/browser.h"
#include "settings/settings_dialog.h"
#include "viewer/viewer.h"

namespace kl {

void Viewer::EnsureBrowser() {
  if (browser_ || !main_ || !canvas_) return;
  browser_ = std::make_unique<Browser>(instance_, main_, canvas_, renderer_, settings_, MakeBrowserHooks());
  Browser* browser = browser_.get();
  watch_.SetBrowserHooks([browser](const std::vector<std::wstring>& names) { browser->ForgetThumbnails(names); },
                        [browser] { browser->RefreshListing(); });
}

BrowserHooks Viewer::MakeBrowserHooks() {
  BrowserHooks hooks;
  hooks.open_in_viewer = [this](std::vector<FileEntry> entries, size_t index) {
    std::vector<std::wstring> paths;
    paths.reserve(entries.size());
    for (FileEntry& entry : entries) paths.push_back(std::move(entry.path));
    SwitchToViewer(std::move(paths), index);
  };
  hooks.folder_changed = [this](const std::wstring& folder) {
    folder_ = folder;
    watch_.Watch(folder);
    UpdateTitle();
  };
  hooks.status_changed = [this] {
    UpdateTitle();
    UpdateStatus();
  };
  hooks.toggle_information = [this] { ToggleInfoPanel(); };
  hooks.rotate_files = [this](std::vector<std::wstring> paths, int turns) { RotateFiles(std::move(paths), turns); };
  hooks.open_settings = [this] { OpenSettings(kSettingsFirstPage); };
  hooks.toggle_toolbar = [this] {
    settings_.toolbar_visible = !settings_.toolbar_visible;
    Layout();
    toolbar_.Invalidate();
    Repaint();
  };
  hooks.toolbar_shown = [this] { return settings_.toolbar_visible && !fullscreen_; };
  hooks.print_files = [this](std::vector<std::wstring> paths) { PrintFiles(std::move(paths)); };
  hooks.resize_files = [this](std::vector<std::wstring> paths) { ResizeFiles(std::move(paths)); };
  hooks.redraw = [this] { Repaint(); };
  hooks.show_message = [this](std::wstring text) { ShowMessage(std::move(text)); };
  hooks.graphics_device = [this] { return device_slot_.Get(); };
  return hooks;
}

bool Viewer::OnBrowserFrameMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  return browser_ && browser_->OnFrameMessage(message, wparam, lparam, result);
}

// The image jobs of the selection: printing is viewer_print_win32.cpp,
// lossless rotation and resize/convert are viewer_writers_win32.cpp.

}  // namespace kl
