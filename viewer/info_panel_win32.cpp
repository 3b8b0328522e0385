// The information panel: the request to the metadata worker, its rows taken
// in (InfoReady) and the GPS row's map link. Window thread.
#include "viewer/info_panel_win32.h"

#include <shellapi.h>

#include "base/app_message_win32.h"
#include "base/path.h"
#include "decode/exif.h"

namespace kl {

// Emptying path_ makes the next Refresh ask again, even for the same file; nullopt takes the panel
// off the screen.
void InfoPanel::Clear() {
  path_.clear();
  position_.reset();
  host_.show_rows(std::nullopt);
}

void InfoPanel::Toggle() {
  open_ = !open_;
  if (open_) {
    Refresh();
  } else {
    Clear();
  }
}

void InfoPanel::Refresh() {
  if (!open_ || !window_) return;
  std::wstring path = host_.path_to_describe();
  if (path.empty()) {
    Clear();
    return;
  }
  // Case is ignored here, so a path that differs only in case is not asked about again.
  if (!path_.empty() && CompareOrdinalIgnoreCase(path, path_) == 0) return;
  path_ = path;
  if (!worker_) {
    HWND window = window_;
    // The callback holds the window handle by value because the worker's thread runs it; it must
    // not touch the panel's fields.
    worker_ = std::make_unique<InfoWorker>(&BuildImageInfo, [window] { PostToWindow(window, AppMessage::InfoReady); });
  }
  // Each request gets a new number, the first being 1; OnInfoReady compares it to drop answers to
  // older requests.
  worker_->Request(path, ++request_);
}

void InfoPanel::FileChanged(const std::wstring& path) {
  if (path_.empty() || (!path.empty() && !PathsEqual(path, path_))) return;
  // With path_ left filled, Refresh would see an unchanged file and return without asking.
  path_.clear();
  Refresh();
}

bool InfoPanel::OnInfoReady() {
  if (!worker_) return false;
  std::optional<InfoRecord> record = worker_->Collect();
  if (!record || !open_ || record->request_id != request_) return false;
  position_.reset();
  // The link needs both coordinates; a record with only one leaves position_ empty, so OverMapLink
  // stays false.
  if (record->latitude && record->longitude) position_ = std::make_pair(*record->latitude, *record->longitude);
  MetadataRows rows;
  rows.link_row = record->gps_row;
  for (InfoRow& row : record->rows) rows.rows.push_back(MetadataRow{std::move(row.first), std::move(row.second)});
  host_.show_rows(std::move(rows));
  return true;
}

bool InfoPanel::OverMapLink(POINT client) const {
  if (!open_ || !position_) return false;
  std::optional<D2D1_RECT_F> rect = host_.link_rect();
  return rect && client.x >= rect->left && client.x < rect->right && client.y >= rect->top && client.y < rect->bottom;
}

bool InfoPanel::OpenMapLinkAt(POINT client) {
  // Past this test position_ holds a value, so it can be dereferenced below.
  if (!OverMapLink(client)) return false;
  std::wstring link = MapLink(position_->first, position_->second);
  ShellExecuteW(window_, L"open", link.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return true;
}

}  // namespace kl
