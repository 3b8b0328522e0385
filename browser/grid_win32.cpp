// The thumbnail grid on the canvas: listing results, scrolling, keyboard
// (navigation, selection, type-ahead), mouse (click, Ctrl, Shift, rubber band,
// the overlay scrollbar, the wheel), thumbnail requests and results, the
// status text and the draw list handed to the renderer. Window thread only;
// the rules are in grid_model.h.
#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/path.h"
#include "browser/browser.h"
#include "render/renderer.h"

namespace kl {

// Turns canvas messages into changes of selection, focus and scroll offset, and turns that state
// into a scene for the renderer. Layout is computed afresh from the client size, settings and item
// count whenever it is needed, so handlers share the scroll offset but no stored geometry. Redraw
// hands over the scene; Changed also fires the redraw and status hooks. Thumbnail jobs are
// replaced after a scroll or a listing, and results must match the current generation, index and
// path to be used. The mouse handlers share mouse_mode_: 0 idle, 1 a pressed item, 2 a rubber
// band, 3 the scrollbar thumb.
struct GridBitmap {
  Microsoft::WRL::ComPtr<ID2D1Bitmap1> bitmap;
};

namespace detail {
namespace {

// The high bit of the SHORT marks a held key, which makes the value negative. GetKeyState follows
// the messages already read, so it matches the key message being handled.
bool KeyIsDown(int virtual_key) { return GetKeyState(virtual_key) < 0; }

// The canvas timer that shows the grid once held keys or wheel notches stop coming.
constexpr UINT_PTR kCatchUpTimer = 1;

// Keys and wheel notches still waiting in the thread's queue (mouse moves do
// not count). GetQueueStatus dispatches nothing, unlike PeekMessage.
bool NavigationInputQueued() { return (HIWORD(GetQueueStatus(QS_KEY | QS_MOUSEBUTTON)) & (QS_KEY | QS_MOUSEBUTTON)) != 0; }

D2D1_RECT_F ToD2D(const RectF& r) { return D2D1_RECT_F{r.left, r.top, r.right, r.bottom}; }

// Ordinal and case-blind, so the result does not depend on the locale. Lengths are passed because
// a view need not end in a null.
bool SameLetter(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), int(a.size()), b.data(), int(b.size()), TRUE) == CSTR_EQUAL;
}

// "d. m. yyyy h:mm" in the current time zone; empty when a conversion fails.
std::wstring FormatModified(uint64_t modified) {
  // A FILETIME is one 64-bit count split into two 32-bit halves, low half first.
  FILETIME utc{DWORD(modified & 0xFFFFFFFF), DWORD(modified >> 32)};
  SYSTEMTIME system{}, local{};
  if (!FileTimeToSystemTime(&utc, &system) || !SystemTimeToTzSpecificLocalTime(nullptr, &system, &local)) return {};
  wchar_t text[64] = {};
  swprintf(text, 64, L"%u. %u. %u %u:%02u", local.wDay, local.wMonth, local.wYear, local.wHour, local.wMinute);
  return text;
}

}  // namespace
}  // namespace detail

// Geometry and scrolling ---------------------------------------------------------------------

GridMetrics Browser::Metrics() const {
  // Without a canvas the rectangle stays zero. The status strip is taken off the height, so cells
  // and the scrollbar end above it.
  RECT client{};
  if (canvas_) GetClientRect(canvas_, &client);
  const float height = float(client.bottom) - renderer_.StatusStripPixels();
  return ComputeGridMetrics(settings_.thumbnail_size, Dpi(), float(client.right), height, grid_.size());
}

bool Browser::MoveScroll(float y) {
  const float clamped = ClampScroll(Metrics(), y);
  if (clamped == scroll_) return false;
  RunFileOperation(FileOperation::cancel_rename);
  scroll_ = clamped;
  return true;
}

void Browser::SetScroll(float y) {
  if (!MoveScroll(y)) return;
  RequestThumbnails();
  Redraw();
  if (hooks_.redraw) hooks_.redraw();
}

void Browser::EnsureVisible(size_t index) {
  // The bound check also covers an empty grid, where callers still pass focus().
  if (index < grid_.size()) SetScroll(ScrollToShow(Metrics(), scroll_, index));
}

// Held PgDn or a spun wheel queue messages faster than a full step (thumbnail
// requests, the draw list, the status and the title) is done: the grid fell
// up to 1.6 s behind the keys. Each message moves focus and scroll at once;
// the rest waits until no key or notch is queued, and the canvas timer (it
// comes only after input and painting) does it then.
void Browser::ShowNavigation() {
  if (detail::NavigationInputQueued() && canvas_) {
    if (!catch_up_pending_) SetTimer(canvas_, detail::kCatchUpTimer, USER_TIMER_MINIMUM, nullptr);
    catch_up_pending_ = true;
    return;
  }
  CatchUp();
}

void Browser::CatchUp() {
  if (catch_up_pending_ && canvas_) KillTimer(canvas_, detail::kCatchUpTimer);
  catch_up_pending_ = false;
  if (!active_) return;
  RequestThumbnails();
  Changed();
}

void Browser::OnSurfaceResized() {
  if (!active_) return;
  RunFileOperation(FileOperation::cancel_rename);
  // SetScroll would return early when the offset stays the same, but a new surface size changes
  // the layout and the visible items anyway, so the jobs and the scene are renewed here
  // unconditionally.
  scroll_ = ClampScroll(Metrics(), scroll_);
  RequestThumbnails();
  Redraw();
}

std::optional<RECT> Browser::ItemRectOnCanvas(size_t index) const {
  if (index >= grid_.size()) return std::nullopt;
  // Cell rectangles are in content coordinates; taking off the scroll offset gives canvas ones. A
  // cell top of 500 at offset 320 lands at 180, and an item scrolled out of view gets a rectangle
  // outside the surface.
  const RectF cell = Metrics().CellRect(index);
  return RECT{LONG(std::lround(cell.left)), LONG(std::lround(cell.top - scroll_)), LONG(std::lround(cell.right)),
              LONG(std::lround(cell.bottom - scroll_))};
}

// Listing --------------------------------------------------------------------------------------

void Browser::OnListing(std::unique_ptr<BrowserListingRecord> record) {
  if (!record || record->generation != listing_generation_ || !PathsEqual(record->folder, folder_)) return;
  std::vector<std::wstring> folder_names;
  for (const FileEntry& entry : record->entries) {
    if (entry.is_directory) folder_names.push_back(entry.name);
  }
  const bool focus_named = grid_.ApplyListing(std::move(record->entries), record->focus_path);
  if (thumbnails_) thumbnails_->SetFolderItems(grid_.ImageJobs());
  RefreshCurrentTreeNode(folder_names);
  if (focus_named) {
    EnsureVisible(grid_.focus());
  } else {
    scroll_ = ClampScroll(Metrics(), scroll_);
  }
  RequestThumbnails();
  Changed();
}

// Thumbnails -------------------------------------------------------------------------------------

void Browser::RequestThumbnails() {
  if (!thumbnails_) return;
  if (!active_ || grid_.empty()) {
    thumbnails_->Pause();  // the Viewer's decodes get the cores
    return;
  }
  const GridMetrics metrics = Metrics();
  const auto [near_first, near_end] = grid_.VisibleItems(metrics, scroll_);
  thumbnails_->SetJobs(grid_.CollectThumbnailJobs(metrics, scroll_), near_first, near_end);
}

// Folder, size and DPI changes: every bitmap goes, and the pool gets the
// folder's store (the one it holds when the folder is the same), the box side
// in pixels and the new generation.
void Browser::ResetThumbnails() {
  ++thumbnail_generation_;
  grid_.ResetThumbnails();
  if (!thumbnails_) return;
  std::shared_ptr<FolderThumbnails> store;
  if (!folder_.empty()) {
    store = PathsEqual(store_folder_, folder_) ? thumbnails_->store() : nullptr;
    if (!store) store = OpenFolderThumbnails(settings_.thumbnail_dir, folder_);
  }
  store_folder_ = store ? folder_ : std::wstring();
  const uint32_t side = uint32_t(MulDiv(settings_.thumbnail_size, int(Dpi()), 96));
  thumbnails_->SetFolder(std::move(store), side, thumbnail_generation_);
  thumbnails_->SetFolderItems(grid_.ImageJobs());  // none after a folder change: the grid is cleared first
}

void Browser::OnDeviceRecreated() {
  // Bitmaps belong to the device that made them and cannot be drawn with a new one, so all are
  // dropped and requested again.
  ResetThumbnails();
  RequestThumbnails();
  Redraw();
}

void Browser::OnThumbnailsReady() {
  if (!thumbnails_) return;
  bool changed = false;
  for (ReadyThumbnail& result : thumbnails_->TakeResults()) {
    if (result.generation != thumbnail_generation_ || result.index >= grid_.size()) continue;
    GridItem& item = grid_.mutable_items()[size_t(result.index)];
    // OnListing does not advance the thumbnail generation, so an index may by now hold another
    // item; the path settles it.
    if (!PathsEqual(item.entry.path, result.path)) continue;
    item.source_width = result.source_width;
    item.source_height = result.source_height;
    // Failed stands unless a bitmap is really made below. A missing texture gives a null cast and
    // ends here too, while the source size is kept in both cases.
    item.state = ThumbnailState::Failed;
    const auto* texture = dynamic_cast<const GpuTexture*>(result.texture.get());
    Microsoft::WRL::ComPtr<ID2D1Bitmap1> bitmap;
    if (texture && SUCCEEDED(renderer_.CreateBitmapFromTexture(*texture, bitmap)) && bitmap) {
      item.thumbnail = std::make_shared<GridBitmap>(GridBitmap{std::move(bitmap)});
      item.thumbnail_width = texture->width();
      item.thumbnail_height = texture->height();
      item.state = ThumbnailState::Ready;
    }
    changed = true;
  }
  if (!changed) return;
  Redraw();
  if (hooks_.redraw) hooks_.redraw();
}

void Browser::SetThumbnailSize(int size) {
  // Clamped before the comparison, so a step beyond the limit leaves the size and the loaded
  // thumbnails alone.
  size = std::clamp(size, kMinThumbnailSize, kMaxThumbnailSize);
  if (size == settings_.thumbnail_size) return;
  settings_.thumbnail_size = size;
  OnThumbnailSizeChanged();
}

void Browser::OnThumbnailSizeChanged() {
  RunFileOperation(FileOperation::cancel_rename);
  ResetThumbnails();
  // Metrics already uses the new size here. The old offset is first brought into the new range,
  // then moved only as far as the focused item needs.
  scroll_ = ClampScroll(Metrics(), scroll_);
  EnsureVisible(grid_.focus());
  RequestThumbnails();
  Changed();
}

void Browser::ApplySettings(bool thumbnail_size_changed, bool sort_order_changed) {
  // The flags only say what changed; settings_ must already hold the new size, since the handler
  // reads it from there.
  if (thumbnail_size_changed) OnThumbnailSizeChanged();
  if (sort_order_changed) RefreshListing();
}

// Status and drawing ---------------------------------------------------------------------------

std::wstring Browser::StatusText() const { return GridStatusText(grid_, status_override_, &detail::FormatModified); }

void Browser::SetStatusOverride(std::wstring text) {
  status_override_ = std::move(text);
  Redraw();
  if (hooks_.redraw) hooks_.redraw();
}

void Browser::Redraw() {
  if (!active_) return;
  const GridMetrics metrics = Metrics();
  GridScene scene;
  for (const GridTile& tile : VisibleTiles(metrics, scroll_, grid_)) {
    const GridItem& item = grid_.items()[tile.index];
    GridCell cell;
    cell.cell = detail::ToD2D(tile.cell);
    cell.thumbnail_rect = detail::ToD2D(tile.thumbnail);
    cell.label_rect = detail::ToD2D(tile.caption);
    cell.label = item.entry.name;
    if (item.thumbnail) cell.thumbnail = item.thumbnail->bitmap;
    cell.folder = item.entry.is_directory;
    cell.selected = item.selected;
    cell.focused = grid_.has_focus() && grid_.focus() == tile.index;
    cell.drop_target = drop_highlight_ && *drop_highlight_ == tile.index;
    cell.thumbnail_failed = item.state == ThumbnailState::Failed;
    cell.dimmed = IsCut(item.entry.path);
    scene.cells.push_back(std::move(cell));
  }
  if (mouse_mode_ == GridMouse::rubber_band) {
    scene.rubber_band = D2D1_RECT_F{std::min(band_x0_, band_x1_), std::min(band_y0_, band_y1_) - scroll_,
                                    std::max(band_x0_, band_x1_), std::max(band_y0_, band_y1_) - scroll_};
  }
  if (std::optional<RectF> thumb = ScrollThumbRect(metrics, scroll_)) scene.scroll_thumb = detail::ToD2D(*thumb);
  if (grid_.listed() && grid_.empty()) scene.empty_text = L"Ve složce nejsou žádné obrázky ani podsložky.";
  renderer_.SetGrid(std::move(scene));
  std::wstring status = StatusText();
  // The canvas's window text carries the status line too, for screen
  // readers and for tools that read the window from outside.
  if (canvas_) SetWindowTextW(canvas_, status.c_str());
  renderer_.SetStatus(std::move(status));
}

void Browser::Changed() {
  Redraw();
  if (hooks_.redraw) hooks_.redraw();
  if (hooks_.status_changed) hooks_.status_changed();
}

// Canvas messages ------------------------------------------------------------------------------

bool Browser::OnCanvasMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  if (!active_) return false;
  result = 0;
  const float x = float(GET_X_LPARAM(lparam));
  const float y = float(GET_Y_LPARAM(lparam));
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      return OnGridKeyDown(wparam);
    case WM_CHAR:
      if (key_handled_) {
        key_handled_ = false;
        return true;
      }
      if (wparam >= 32) OnGridChar(wchar_t(wparam));
      return true;
    case WM_SYSCHAR:
      if (!key_handled_) return false;
      key_handled_ = false;
      return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      OnGridButtonDown(message, wparam, x, y);
      return true;
    case WM_MOUSEMOVE:
      OnGridMouseMove(x, y);
      return true;
    case WM_LBUTTONUP:
      OnGridButtonUp();
      return true;
    case WM_CAPTURECHANGED:
      if (mouse_mode_ != GridMouse::none) EndMouseMode();
      return true;
    case WM_MOUSEWHEEL:
      OnGridWheel(GET_WHEEL_DELTA_WPARAM(wparam), GET_KEYSTATE_WPARAM(wparam));
      return true;
    case WM_TIMER:
      if (wparam != detail::kCatchUpTimer) return false;
      CatchUp();
      return true;
    case WM_CONTEXTMENU:
      ShowContextMenu(lparam);
      return true;
    case WM_SETCURSOR:
      if (LOWORD(lparam) != HTCLIENT) return false;
      SetCursor(LoadCursorW(nullptr, IDC_ARROW));
      result = TRUE;
      return true;
    default:
      return false;
  }
}

// Keyboard ----------------------------------------------------------------------------------------

bool Browser::OnGridKeyDown(WPARAM wparam) {
  const uint16_t key = uint16_t(wparam & 0xFFFF);
  const bool ctrl = detail::KeyIsDown(VK_CONTROL);
  const bool shift = detail::KeyIsDown(VK_SHIFT);
  const bool alt = detail::KeyIsDown(VK_MENU);
  // Each early return below leaves this set; only a key that nothing takes clears it. Keys without
  // a character leave it set too, until the next key-down writes it again.
  key_handled_ = true;
  if (!ctrl && !shift && !alt && key == VK_BACK) {
    GoToParent();
    return true;
  }
  if (!ctrl && !shift && !alt && key == VK_F5) {
    RefreshListing();
    return true;
  }
  // The grid's own keys come before the configured bindings, so a binding on Ctrl+C is not looked
  // up.
  if (!grid_.empty() && !ctrl && !alt && OnGridNavigationKey(key, shift)) return true;
  if (ctrl && !shift && !alt && OnGridControlKey(key)) return true;
  // A key bound to ProchazeniSlozky or Prezentace stays with the grid (S types ahead).
  if (std::optional<Action> action = settings_.key_bindings.Find(MakeKeyChord(key, ctrl, shift, alt))) {
    if (*action != Action::ProchazeniSlozky && *action != Action::Prezentace && RunBrowserAction(*action)) {
      return true;
    }
  }
  if (key == VK_ESCAPE && main_) {
    DestroyWindow(main_);
    return true;
  }
  key_handled_ = false;
  return false;
}

// Enter and the navigation keys, with Shift extending from the anchor.
bool Browser::OnGridNavigationKey(uint16_t key, bool shift) {
  if (key == VK_RETURN && !shift) {
    ActivateItem(grid_.focus());
    return true;
  }
  std::optional<GridKey> move = GridKeyOf(key);
  if (!move) return false;
  const GridMetrics metrics = Metrics();
  const size_t target = GridKeyTarget(*move, grid_.focus(), grid_.size(), metrics.columns, metrics.page_rows());
  if (shift) {
    grid_.MoveFocus(target);
    grid_.SelectRange(grid_.anchor(), grid_.focus(), false);
  } else {
    grid_.SelectOnly(target);
  }
  MoveScroll(ScrollToShow(metrics, scroll_, target));
  ShowNavigation();
  return true;
}

// Ctrl alone: Space, A, the clipboard keys and the thumbnail size.
bool Browser::OnGridControlKey(uint16_t key) {
  switch (key) {
    case VK_SPACE:
      if (!grid_.empty()) grid_.Toggle(grid_.focus());
      Changed();
      return true;
    case 'A':
      grid_.SelectAll();
      Changed();
      return true;
    case 'C': RunFileOperation(FileOperation::copy); return true;
    case 'X': RunFileOperation(FileOperation::cut); return true;
    case 'V': RunFileOperation(FileOperation::paste); return true;
    // These are the numeric keypad keys. Plus and minus in the main row have other codes and go on
    // to the key bindings.
    case VK_ADD: SetThumbnailSize(settings_.thumbnail_size + kThumbnailSizeStep); return true;
    case VK_SUBTRACT: SetThumbnailSize(settings_.thumbnail_size - kThumbnailSizeStep); return true;
    default: return false;
  }
}

void Browser::OnGridChar(wchar_t ch) {
  if (grid_.empty()) return;
  // Without a match the selection and the scroll offset stay as they are.
  if (std::optional<size_t> target = grid_.TypeAheadTarget(ch, &detail::SameLetter)) {
    grid_.SelectOnly(*target);
    EnsureVisible(*target);
    Changed();
  }
}

// Mouse -------------------------------------------------------------------------------------------

// A press on the scroll bar: a drag of its thumb, or a page up or down.
// False when the press is not on the bar.
bool Browser::PressScrollbar(const GridMetrics& metrics, float x, float y) {
  std::optional<RectF> thumb = ScrollThumbRect(metrics, scroll_);
  if (!thumb || x < metrics.surface_width - 10 * metrics.scale) return false;
  if (y >= thumb->top && y < thumb->bottom) {
    mouse_mode_ = GridMouse::scrollbar_drag;
    thumb_grab_ = y - thumb->top;
    SetCapture(canvas_);
  } else {
    SetScroll(scroll_ + (y < thumb->top ? -metrics.surface_height : metrics.surface_height));
  }
  return true;
}

// A single press on an item: the selection by the modifiers; a drag may follow.
void Browser::PressItem(size_t hit, bool ctrl, bool shift, float x, float y) {
  if (shift) {
    grid_.MoveFocus(hit);
    grid_.SelectRange(grid_.anchor(), hit, ctrl);
  } else if (ctrl) {
    grid_.Toggle(hit);
  } else if (grid_.items()[hit].selected) {
    grid_.SetFocusAndAnchor(hit);
    pressed_selected_ = true;
  } else {
    grid_.SelectOnly(hit);
  }
  mouse_mode_ = GridMouse::pressed_item;
  pressed_item_ = hit;
  press_point_ = POINT{LONG(x), LONG(y)};
}

void Browser::OnGridButtonDown(UINT message, WPARAM keys, float x, float y) {
  RunFileOperation(FileOperation::commit_rename);
  if (canvas_) SetFocus(canvas_);
  const GridMetrics metrics = Metrics();
  if (PressScrollbar(metrics, x, y)) return;
  const bool ctrl = (keys & MK_CONTROL) != 0;
  pressed_selected_ = false;
  std::optional<size_t> hit = GridHitTest(metrics, scroll_, grid_.size(), x, y);
  // The first press of a double click may have scrolled its item from under the pointer.
  if (message == WM_LBUTTONDBLCLK && scrolled_press_) hit = scrolled_press_;
  scrolled_press_.reset();
  if (hit) {
    if (message == WM_LBUTTONDBLCLK) {
      grid_.SelectOnly(*hit);
      Changed();
      ActivateItem(*hit);
      return;
    }
    PressItem(*hit, ctrl, (keys & MK_SHIFT) != 0, x, y);
    // A cell cut off at an edge comes into view, as with the keys.
    if (MoveScroll(ScrollToShow(metrics, scroll_, *hit))) {
      scrolled_press_ = hit;
      RequestThumbnails();
    }
  } else {
    // The rubber band, from the selection as it was (Ctrl adds to it).
    if (!ctrl) grid_.ClearSelection();
    band_snapshot_ = grid_.SelectionSnapshot();
    mouse_mode_ = GridMouse::rubber_band;
    band_x0_ = band_x1_ = x;
    band_y0_ = band_y1_ = y + scroll_;
  }
  SetCapture(canvas_);
  Changed();
}

void Browser::OnGridMouseMove(float x, float y) {
  const GridMetrics metrics = Metrics();
  switch (mouse_mode_) {
    case GridMouse::pressed_item:
      if (std::abs(LONG(x) - press_point_.x) >= GetSystemMetrics(SM_CXDRAG) ||
          std::abs(LONG(y) - press_point_.y) >= GetSystemMetrics(SM_CYDRAG)) {
        mouse_mode_ = GridMouse::none;
        ReleaseCapture();
        RunFileOperation(FileOperation::drag_out);
      }
      return;
    case GridMouse::rubber_band: {
      if (y < 0) SetScroll(scroll_ + y);
      if (y > metrics.surface_height) SetScroll(scroll_ + (y - metrics.surface_height));
      band_x1_ = x;
      band_y1_ = y + scroll_;
      const RectF band{std::min(band_x0_, band_x1_), std::min(band_y0_, band_y1_), std::max(band_x0_, band_x1_),
                       std::max(band_y0_, band_y1_)};
      grid_.ApplyBand(metrics, band, band_snapshot_);
      Changed();
      return;
    }
    case GridMouse::scrollbar_drag: {
      std::optional<RectF> thumb = ScrollThumbRect(metrics, scroll_);
      if (!thumb) return;
      const float track = metrics.surface_height - thumb->height();
      if (track > 0) SetScroll((y - thumb_grab_) / track * (metrics.content_height - metrics.surface_height));
      return;
    }
    case GridMouse::none:
      return;
  }
}

void Browser::OnGridButtonUp() {
  if (mouse_mode_ == GridMouse::pressed_item && pressed_selected_) grid_.SelectOnly(pressed_item_);
  EndMouseMode();
  Changed();
}

void Browser::EndMouseMode() {
  const bool captured = mouse_mode_ != GridMouse::none;
  mouse_mode_ = GridMouse::none;
  pressed_selected_ = false;
  band_snapshot_.clear();
  if (captured && canvas_ && GetCapture() == canvas_) ReleaseCapture();
}

void Browser::OnGridWheel(int delta, WORD keys) {
  wheel_remainder_ += delta;
  const int steps = wheel_remainder_ / WHEEL_DELTA;
  wheel_remainder_ %= WHEEL_DELTA;
  if (steps == 0) return;
  if (keys & MK_CONTROL) {
    SetThumbnailSize(settings_.thumbnail_size + kThumbnailSizeStep * steps);
    return;
  }
  const GridMetrics metrics = Metrics();
  if (MoveScroll(scroll_ - float(steps) * std::max(48 * metrics.scale, metrics.cell_height / 2))) ShowNavigation();
}

}  // namespace kl
