// The window title, the status line and the transient messages, composed from
// the Viewer's state by text_format.h. Window thread only.
#include <algorithm>

#include "base/path.h"
#include "base/text_format.h"
#include "browser/browser.h"
#include "decode/status.h"
#include "viewer/viewer.h"

namespace kl {
namespace detail {
namespace {

std::wstring WindowText(HWND hwnd) {
  std::wstring text(size_t(std::max(GetWindowTextLengthW(hwnd), 0)) + 1, L'\0');
  text.resize(size_t(std::max(GetWindowTextW(hwnd, text.data(), int(text.size())), 0)));
  return text;
}

std::wstring WidenAscii(const char* text) {
  std::wstring out;
  for (const char* p = text; p && *p; ++p) out.push_back(wchar_t(static_cast<unsigned char>(*p)));
  return out;
}

}  // namespace
}  // namespace detail

void Viewer::UpdateTitle() {
  if (!main_) return;
  TitleFacts facts;
  facts.browser_mode = mode_ == ViewerMode::browser;
  if (browser_ && !browser_->current_folder().empty()) {
    facts.has_browser = true;
    facts.browser_folder_name = browser_->FolderDisplayName();
  }
  if (!current_path_.empty()) facts.file_name = FileNameOf(current_path_);
  facts.index = current_index_;
  facts.count = files_.size();
  if (displayed_ && displayed_->status == Status::ok && PathsEqual(displayed_->path, current_path_)) {
    facts.frame_count = displayed_->info.frame_count;
    facts.animated = displayed_->info.animated;
    facts.shown_frame = shown_frame_;
    facts.paused = animation_paused_;
  }
  // A page turn composes the title twice (the new file, then its image), and
  // setting a title is a wineserver call and an X property change under Wine.
  std::wstring title = ComposeTitle(facts);
  if (title != detail::WindowText(main_)) SetWindowTextW(main_, title.c_str());
  toolbar_.RefreshStates();  // its buttons follow the same state
  info_.Refresh();  // the title changes with the current file; so does the panel's
}

void Viewer::UpdateStatus() {
  // The Browser shows its own status; before the first frame the strip stays
  // empty so that the first frame needs no text.
  if (mode_ != ViewerMode::viewer) {
    if (browser_) renderer_.SetStatus(browser_->StatusText());
    return;
  }
  if (!first_frame_done_) {
    renderer_.SetStatus(L"");
    return;
  }
  StatusFacts facts;
  facts.message = message_;
  if (const DecodedImage* image = displayed_.get()) {
    facts.has_image = true;
    facts.file_name = FileNameOf(image->path);
    facts.image_error = image->status != Status::ok;
    SizeD shown = DisplayedSize(image->info.width, image->info.height,
                                DisplayedOrientation(image->info.orientation, view_rotation_));
    facts.displayed_width = shown.width;
    facts.displayed_height = shown.height;
    facts.file_size = image->file_size;
    facts.format = detail::WidenAscii(ImageKindName(image->info.kind));
    facts.show_index = !files_.empty() && PathsEqual(image->path, current_path_);
    facts.index = current_index_;
    facts.count = files_.size();
    facts.frame_count = image->info.frame_count;
    facts.animated = image->info.animated;
    facts.shown_frame = shown_frame_;
    facts.zoom = view_.zoom;
    facts.view_rotation = view_rotation_;
    facts.slideshow = slideshow_.running();
    facts.has_selection = selection_.active;
    facts.selection_width = selection_.width();
    facts.selection_height = selection_.height();
  }
  // In parts: a narrow strip leaves some out and shortens the file name.
  renderer_.SetStatusParts(ComposeStatusParts(facts));
}

void Viewer::PublishDrawnFrame() {
  // The Browser keeps its own status there. Reading the text back is a call
  // within this thread; setting it or a property goes to the wineserver, so
  // only on a change.
  if (!canvas_ || !main_) return;
  const DrawnFrame& frame = renderer_.last_drawn();
  const uintptr_t panel = frame.panel_drawn ? (frame.panel_label_cut ? 2 : 1) : 0;
  if (panel != published_panel_) {
    published_panel_ = panel;
    SetPropW(main_, L"Kalinor.Panel", reinterpret_cast<HANDLE>(panel));
  }
  if (mode_ != ViewerMode::viewer) return;
  if (frame.status != detail::WindowText(canvas_)) SetWindowTextW(canvas_, frame.status.c_str());
}

void Viewer::ShowMessage(std::wstring text) {
  message_ = std::move(text);
  if (browser_ && mode_ == ViewerMode::browser) browser_->SetStatusOverride(message_);
  UpdateStatus();
  Repaint();
  if (main_) SetTimer(main_, TimerValue(TimerId::MessageExpiry), kMessageExpiryMs, nullptr);
}

void Viewer::ClearMessage() {
  message_.clear();
  if (browser_) browser_->SetStatusOverride(L"");
  UpdateStatus();
  Repaint();
}

}  // namespace kl
