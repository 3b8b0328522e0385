// The grid's inline rename: a borderless popup edit owned by the main window,
// laid over the focused item's caption. Enter, a press in the grid, losing
// the focus and moving the main window commit it; Esc, scrolling, a new
// layout and a folder change cancel it. Window thread only.
//
// Losing the focus and a window move only decide the commit (the text is
// read at once) and post it: the edit sends EN_KILLFOCUS from inside its own
// WM_KILLFOCUS, where it must not be destroyed, and a message box about a
// refused name has no place inside the focus change or the move loop.
#include "browser/browser.h"

#include "base/common_controls_win32.h"
#include "base/path.h"
#include "browser/file_operations_win32.h"

#include <cmath>

namespace kl {
namespace detail {
namespace {

constexpr DWORD kRenameBoxStyle = WS_POPUP | WS_BORDER | ES_AUTOHSCROLL | ES_CENTER;

// The posted commit after a focus loss or a move; registered, so it cannot
// meet another private message of the main window.
UINT RenameDecidedMessage() {
  static const UINT message = RegisterWindowMessageW(L"Kalinor.InlineRenameDecided");
  return message;
}

// The width in pixels of a text in a font.
int TextWidth(HWND window, HFONT font, const std::wstring& text) {
  HDC dc = GetDC(window);
  if (!dc) return 0;
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  SIZE extent{};
  GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &extent);
  if (old) SelectObject(dc, old);
  ReleaseDC(window, dc);
  return int(extent.cx);
}

std::wstring TextOf(HWND box) {
  const int length = GetWindowTextLengthW(box);
  if (length <= 0) return {};
  std::wstring text(size_t(length) + 1, L'\0');
  const int copied = GetWindowTextW(box, text.data(), length + 1);
  text.resize(size_t(copied > 0 ? copied : 0));
  return text;
}

}  // namespace
}  // namespace detail

void Browser::StartInlineRename() {
  CancelInlineRename();
  if (!grid_.has_focus() || !canvas_) return;
  const size_t index = grid_.focus();
  EnsureVisible(index);
  const FileEntry entry = grid_.items()[index].entry;
  const RectF box = RenameBoxRect(Metrics(), scroll_, index);
  POINT origin{0, 0};
  ClientToScreen(canvas_, &origin);
  RECT canvas{};
  GetClientRect(canvas_, &canvas);
  // As wide as the cell, or as the whole name with its extension (margins,
  // border and caret besides) where that is wider: centred on the cell and
  // kept on the canvas as far as it fits.
  const int margin = int(std::lround(3 * Metrics().scale));
  const int needed = detail::TextWidth(canvas_, font_, entry.name) + 2 * margin + int(std::lround(8 * Metrics().scale));
  const int width = std::max(int(std::lround(box.right - box.left)), needed);
  int left = int(std::lround((box.left + box.right) / 2)) - width / 2;
  left = std::max(0, std::min(left, int(canvas.right) - width));
  left += origin.x;
  const int top = origin.y + int(std::lround(box.top));
  HWND edit = nullptr;
  {
    CommonControlsScope scope;
    edit = CreateWindowExW(WS_EX_TOOLWINDOW, L"Edit", entry.name.c_str(), detail::kRenameBoxStyle, left, top, width,
                           int(std::lround(box.bottom)) + origin.y - top, main_, nullptr, instance_, nullptr);
  }
  if (!edit) return;
  // Set before the box is shown: showing it takes the activation from the main window.
  rename_ = InlineRename{edit, entry.path, std::nullopt};
  if (font_) SendMessageW(edit, WM_SETFONT, WPARAM(font_), FALSE);
  SendMessageW(edit, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(margin, margin));
  const size_t stem = entry.is_directory ? entry.name.size() : NameStemLength(entry.name);
  SendMessageW(edit, EM_SETSEL, 0, LPARAM(stem));
  ShowWindow(edit, SW_SHOW);
  SetFocus(edit);
}

void Browser::CommitInlineRename() {
  if (!rename_) return;
  const std::wstring text = rename_->decided ? *rename_->decided : detail::TextOf(rename_->box);
  const std::wstring path = rename_->path;
  CloseRenameBox();
  std::optional<std::wstring> renamed = RenameItem(main_, path, text);
  // A folder change may have come between a decided commit and this.
  if (renamed && PathsEqual(ParentFolder(*renamed), folder_)) StartListing(*renamed);
}

// A decided commit is not undone: the box only waits for the posted message.
void Browser::CancelInlineRename() {
  if (rename_ && !rename_->decided) CloseRenameBox();
}

void Browser::DecideInlineRename() {
  if (!rename_ || rename_->decided) return;
  rename_->decided = detail::TextOf(rename_->box);
  if (!PostMessageW(main_, detail::RenameDecidedMessage(), 0, 0)) rename_->decided.reset();
}

void Browser::CloseRenameBox() {
  HWND box = rename_->box;
  rename_.reset();
  const bool had_focus = GetFocus() == box;
  DestroyWindow(box);
  if (had_focus && canvas_) SetFocus(canvas_);
  // The caption was kept active for the box: when the program is no longer
  // the active one, it is drawn inactive now.
  if (main_ && GetActiveWindow() != main_) SendMessageW(main_, WM_NCACTIVATE, FALSE, 0);
}

bool Browser::OnRenameFrameMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  if (message == detail::RenameDecidedMessage()) {
    if (rename_ && rename_->decided) CommitInlineRename();
    result = 0;
    return true;
  }
  if (!rename_) return false;
  switch (message) {
    case WM_COMMAND:
      if (HWND(lparam) != rename_->box || HIWORD(wparam) != EN_KILLFOCUS) return false;
      DecideInlineRename();
      result = 0;
      return true;
    case WM_NCACTIVATE:
      // The box takes the activation when it is shown; the main window keeps its active caption.
      if (wparam || rename_->decided) return false;
      result = DefWindowProcW(main_, WM_NCACTIVATE, TRUE, lparam);
      return true;
    case WM_MOVE:
      DecideInlineRename();
      return false;
    default:
      return false;
  }
}

}  // namespace kl
