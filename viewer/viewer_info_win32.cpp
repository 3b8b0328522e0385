// The information panel on the Viewer's side: opening and closing it, asking
// the metadata worker for the shown file, taking its rows in (InfoReady) and
// the GPS row's map link. Window thread; the worker builds the rows on its
// own thread and only posts InfoReady (decode/image_info.h).
#include "viewer/viewer.h"

#include "browser/browser.h"

#include <shellapi.h>

#include "base/path.h"
#include "decode/exif.h"
#include "decode/image_info.h"

namespace kl {

void Viewer::ToggleInfoPanel() {
  info_panel_open_ = !info_panel_open_;
  if (info_panel_open_) {
    RefreshInfoPanel();
  } else {
    info_path_.clear();
    info_position_.reset();
    renderer_.SetMetadata(std::nullopt);
  }
  toolbar_.Invalidate();
  Repaint();
}

// The file to describe: the Browser's focused item while it is the active
// view, else the Viewer's current file.
std::wstring Viewer::InfoPanelPath() const {
  if (mode_ == ViewerMode::browser) return browser_ && browser_->active() ? browser_->Selection().focus_path : L"";
  return current_path_;
}

void Viewer::RefreshInfoPanel() {
  if (!info_panel_open_ || !main_) return;
  std::wstring path = InfoPanelPath();
  if (path.empty()) {
    info_path_.clear();
    info_position_.reset();
    renderer_.SetMetadata(std::nullopt);
    return;
  }
  if (!info_path_.empty() && CompareOrdinalIgnoreCase(path, info_path_) == 0) return;
  info_path_ = path;
  if (!info_worker_) {
    HWND window = main_;
    info_worker_ = std::make_unique<InfoWorker>(&BuildImageInfo,
                                                [window] { PostToWindow(window, AppMessage::InfoReady); });
  }
  info_worker_->Request(path, ++info_request_);
}

void Viewer::OnInfoReady() {
  if (!info_worker_) return;
  std::optional<InfoRecord> record = info_worker_->Collect();
  if (!record || !info_panel_open_ || record->request_id != info_request_) return;
  info_position_.reset();
  if (record->latitude && record->longitude) info_position_ = std::make_pair(*record->latitude, *record->longitude);
  MetadataRows rows;
  rows.link_row = record->gps_row;
  for (InfoRow& row : record->rows) rows.rows.push_back(MetadataRow{std::move(row.first), std::move(row.second)});
  renderer_.SetMetadata(std::move(rows));
  Repaint();
}

bool Viewer::OverMapLink(POINT client) const {
  if (!info_panel_open_ || !info_position_) return false;
  std::optional<D2D1_RECT_F> rect = renderer_.metadata_link_rect();
  return rect && client.x >= rect->left && client.x < rect->right && client.y >= rect->top && client.y < rect->bottom;
}

bool Viewer::OpenMapLinkAt(POINT client) {
  if (!OverMapLink(client)) return false;
  std::wstring link = MapLink(info_position_->first, info_position_->second);
  ShellExecuteW(main_, L"open", link.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return true;
}

void Viewer::StopInfoPanel() { info_worker_.reset(); }

}  // namespace kl
