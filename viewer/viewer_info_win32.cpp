// The information panel on the Viewer's side: which file it describes and
// where its rows are drawn (viewer/info_panel_win32.h holds the panel).
// Window thread.
#include "viewer/viewer.h"

#include "browser/browser.h"

namespace kl {

void Viewer::ConnectInfoPanel() {
  InfoPanel::Host host;
  host.path_to_describe = [this] { return InfoPanelPath(); };
  host.show_rows = [this](std::optional<MetadataRows> rows) { renderer_.SetMetadata(std::move(rows)); };
  host.link_rect = [this] { return renderer_.metadata_link_rect(); };
  info_.SetHost(std::move(host));
}

void Viewer::ToggleInfoPanel() {
  info_.Toggle();
  toolbar_.Invalidate();
  Repaint();
}

// The file to describe: the Browser's focused item while it is the active
// view, else the Viewer's current file.
std::wstring Viewer::InfoPanelPath() const {
  if (mode_ == ViewerMode::browser) return browser_ && browser_->active() ? browser_->Selection().focus_path : L"";
  return current_path_;
}

}  // namespace kl
