// The print command of the Viewer (and of the Browser, which hands over its
// selected files): the print dialog and job, then the settings saved and the
// summary shown. Window thread only.
#include <cmath>

#include "print/print_dialog_win32.h"
#include "viewer/viewer.h"

namespace kl {

void Viewer::PrintFiles(const std::vector<PrintItem>& items) {
  if (items.empty()) return;
  StopSlideshow();
  std::wstring summary = PrintImages(instance_, main_, items, settings_);
  if (summary.empty()) return;
  SaveSettings(settings_, false);
  ShowMessage(summary);
}

void Viewer::PrintFiles(std::vector<std::wstring> paths) {
  std::vector<PrintItem> items;
  items.reserve(paths.size());
  for (std::wstring& path : paths) {
    PrintItem item;
    item.path = std::move(path);  // the Browser prints files as stored: no rotation, no selection
    items.push_back(std::move(item));
  }
  PrintFiles(items);
}

void Viewer::PrintCurrent() {
  if (current_path_.empty() || !displayed_ || displayed_->status != Status::ok) return;
  PrintItem item;
  item.path = displayed_->path;  // the view's rotation and selection were made on it
  item.rotation = view_rotation_;
  if (selection_.active && selection_.width() >= 1 && selection_.height() >= 1) {
    item.has_selection = true;
    item.selection_left = int32_t(std::floor(selection_.left));
    item.selection_top = int32_t(std::floor(selection_.top));
    item.selection_right = int32_t(std::ceil(selection_.right));
    item.selection_bottom = int32_t(std::ceil(selection_.bottom));
  }
  if (const std::shared_ptr<const Frame>& frame = animation_.shown_frame(); frame && animation_.has_player())
    item.bitmap = std::shared_ptr<const Bitmap>(frame, &frame->bitmap);
  PrintFiles({item});
}

}  // namespace kl
