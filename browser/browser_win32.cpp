// The Browser's frame: construction of the path box and the folder tree, the
// layout beside the canvas with the splitter, entering a folder and listing
// it on a detached thread, the path box, the dialog-style keyboard focus and
// the hand-over to the Viewer. Window thread only (the listing thread is
// described in browser.h).
#include "browser/browser.h"

#include <shellapi.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "base/app_message_win32.h"
#include "base/common_controls_win32.h"
#include "base/path.h"
#include "browser/thumbnail_pool_win32.h"
#include "render/renderer.h"

namespace kl {
namespace detail {
namespace {

// The tree's background and, through edit_brush_, the path box share this colour, so the two read
// as one surface.
constexpr COLORREF kBrowserBackground = RGB(37, 37, 37);
constexpr COLORREF kBrowserText = RGB(221, 221, 221);
// The path box's frame: the edit draws none of its own on the dark bar.
constexpr COLORREF kPathBoxBorder = RGB(112, 112, 112);
// Style bits for the tree's creation in CreateChildren. Double buffering is an extended style and
// is set by a message afterwards.
constexpr DWORD kTreeFullRowSelect = 0x1000;
constexpr DWORD kTreeShowSelAlways = 0x20;
constexpr DWORD kTreeHasButtons = 0x1;
constexpr WPARAM kTreeDoubleBuffer = 0x4;
// In characters, without the terminator: the buffers in CommitPathBox are one longer.
constexpr DWORD kMaxPathText = 2048;

// Sizes in this code are written for 96 dpi and scaled on use: 30 becomes 45 at 144 dpi. MulDiv
// rounds to the nearest whole number.
int Scaled(int value, uint32_t dpi) { return MulDiv(value, int(dpi), 96); }

// GetKeyState reports a held key in the top bit of a SHORT, which makes the value negative.
bool KeyDown(int virtual_key) { return GetKeyState(virtual_key) < 0; }

// uxtheme is loaded only here, when the first Browser is made.
void ApplyDarkTheme(HWND tree) {
  HMODULE uxtheme = LoadLibraryW(L"uxtheme.dll");
  if (!uxtheme) return;
  using SetThemeFn = HRESULT(WINAPI*)(HWND, LPCWSTR, LPCWSTR);
  // Looked up at run time: without the library or the function the tree just keeps its standard
  // look.
  auto set_theme = reinterpret_cast<SetThemeFn>(reinterpret_cast<void*>(GetProcAddress(uxtheme, "SetWindowTheme")));
  if (set_theme) set_theme(tree, L"DarkMode_Explorer", nullptr);
}

// Sizes are held to at least 1, since a narrow window can make the computed rest zero or negative.
// Activation and z-order stay as they are, so laying out does not disturb the focus.
void Place(HWND hwnd, int x, int y, int width, int height) {
  SetWindowPos(hwnd, nullptr, x, y, std::max(width, 1), std::max(height, 1), SWP_NOZORDER | SWP_NOACTIVATE);
}

// The listing thread: everything by value; only posts.
void ListOnThread(HWND window, uint64_t generation, std::wstring folder, SortOrder order, std::wstring focus) {
  // The thread is detached and may outlive the Browser, so it works on its own copies and hands
  // the finished record over with the post.
  auto record = std::make_unique<BrowserListingRecord>();
  record->generation = generation;
  // The folder has to be read before it is moved into the record on the next line.
  record->entries = ListFolder(folder, order, true);
  record->folder = std::move(folder);
  record->focus_path = std::move(focus);
  PostRecord(window, AppMessage::BrowserListed, std::move(record));
}

}  // namespace
}  // namespace detail

// Construction -----------------------------------------------------------------------------

Browser::Browser(HINSTANCE instance, HWND main_window, HWND canvas, Renderer& renderer, Settings& settings,
                 BrowserHooks hooks)
    : instance_(instance),
      main_(main_window),
      canvas_(canvas),
      renderer_(renderer),
      settings_(settings),
      hooks_(std::move(hooks)) {
  edit_brush_ = CreateSolidBrush(detail::kBrowserBackground);
  border_brush_ = CreateSolidBrush(detail::kPathBoxBorder);
  // The tree must exist before its roots are built and before RegisterTreeDropTarget, which
  // registers nothing while tree_ is null.
  CreateChildren();
  BuildTreeRoots();
  RegisterTreeDropTarget();
  try {
    thumbnails_ = CreateThumbnailPool(main_, hooks_.graphics_device);
  } catch (...) {
    // No workers: the cells keep their placeholders.
  }
  StartThumbnailCachePruning(settings_.thumbnail_dir, settings_.thumbnail_cache_bytes);
}

// The workers stop first, the windows go next, and the GDI objects last, because the controls use
// the font and the brushes for as long as they exist.
Browser::~Browser() {
  if (thumbnails_) thumbnails_->Stop();
  if (clipboard_listener_ && main_) RemoveClipboardFormatListener(main_);
  if (rename_ && IsWindow(rename_->box)) DestroyWindow(rename_->box);
  rename_.reset();
  // A drop registration belongs to a window, so it is given up while the tree still exists.
  tree_drop_.Reset();
  if (path_box_) DestroyWindow(path_box_);
  if (tree_) DestroyWindow(tree_);
  if (font_) DeleteObject(font_);
  if (edit_brush_) DeleteObject(edit_brush_);
  if (border_brush_) DeleteObject(border_brush_);
}

void Browser::CreateChildren() {
  {
    // The context is needed only while the two windows are created; the block ends it before the
    // messages below.
    CommonControlsScope scope;
    // Both children start hidden and 1 by 1: Layout gives them their places and ShowChildren makes
    // them visible once a folder is opened.
    path_box_ = CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_TABSTOP | ES_AUTOHSCROLL, 0, 0, 1, 1, main_, nullptr,
                                instance_, nullptr);
    DWORD tree_style = WS_CHILD | WS_TABSTOP | detail::kTreeFullRowSelect | detail::kTreeShowSelAlways |
                       detail::kTreeHasButtons;
    tree_ = CreateWindowExW(0, L"SysTreeView32", L"", tree_style, 0, 0, 1, 1, main_, nullptr, instance_, nullptr);
  }
  if (!tree_) return;
  detail::ApplyDarkTheme(tree_);
  // The first value is the mask and the second the new bits, so no other extended style changes.
  SendMessageW(tree_, TVM_SETEXTENDEDSTYLE, detail::kTreeDoubleBuffer, detail::kTreeDoubleBuffer);
  SendMessageW(tree_, TVM_SETBKCOLOR, 0, LPARAM(detail::kBrowserBackground));
  SendMessageW(tree_, TVM_SETTEXTCOLOR, 0, LPARAM(detail::kBrowserText));
  SHFILEINFOW info{};
  // With SHGFI_SYSICONINDEX the return value is the system's small-icon image list, not a plain
  // success flag. The list belongs to the shell and must not be destroyed here.
  auto images = SHGetFileInfoW(L"C:\\", 0, &info, sizeof(info), SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
  if (images) SendMessageW(tree_, TVM_SETIMAGELIST, TVSIL_NORMAL, LPARAM(images));
}

// SW_SHOWNA shows a window without activating it, so the keyboard focus stays where it is.
void Browser::ShowChildren(bool show) {
  if (path_box_) ShowWindow(path_box_, show ? SW_SHOWNA : SW_HIDE);
  if (tree_) ShowWindow(tree_, show ? SW_SHOWNA : SW_HIDE);
}

// Falls back to 96 when there is no window or the call fails; a zero would shrink every scaled
// size to nothing.
uint32_t Browser::Dpi() const {
  UINT dpi = main_ ? GetDpiForWindow(main_) : 0;
  return dpi ? dpi : 96;
}

// Layout -------------------------------------------------------------------------------------

void Browser::ApplyFont(uint32_t dpi) {
  // Layout calls this on each step of a splitter drag, so the font is made anew only when the dpi
  // differs.
  if (font_ && font_dpi_ == dpi) return;
  // Must be read before font_ is replaced. The first font is not a change, so it does not reset
  // the thumbnails at the end.
  bool dpi_changed = font_ != nullptr;
  // 10 points as a pixel height: 13 at 96 dpi, 20 at 144. The minus sign asks for the height of
  // the characters, not of the whole line.
  HFONT font = CreateFontW(-MulDiv(10, int(dpi), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Segoe UI");
  // The old font and font_dpi_ stay in use, so the next Layout tries again.
  if (!font) return;
  if (path_box_) {
    SendMessageW(path_box_, WM_SETFONT, WPARAM(font), TRUE);
    const int margin = detail::Scaled(4, dpi);
    SendMessageW(path_box_, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(margin, margin));
  }
  if (tree_) SendMessageW(tree_, WM_SETFONT, WPARAM(font), TRUE);
  // Deleted only now that both controls have been given the new font; before that they would still
  // be drawing with it.
  if (font_) DeleteObject(font_);
  font_ = font;
  font_dpi_ = dpi;
  if (dpi_changed) ResetThumbnails();
}

void Browser::Layout(int width, int bottom, uint32_t dpi, int top) {
  // Kept even while the Browser is inactive: OpenFolder lays out from these values on entry, and
  // the splitter drag repeats them with a new tree width.
  layout_width_ = width;
  layout_bottom_ = bottom;
  layout_top_ = top;
  layout_dpi_ = dpi;
  ApplyFont(dpi);
  if (!active_) return;
  RunFileOperation(FileOperation::cancel_rename);
  using detail::Scaled;
  const int bar = Scaled(30, dpi);
  const int margin = Scaled(4, dpi);
  const int box_height = Scaled(22, dpi);
  if (path_box_) {
    // At 96 dpi the bar is 30 high and the box 22, so the box sits 4 px below the top with 4 px
    // free at each side.
    detail::Place(path_box_, margin, top + (bar - box_height) / 2, width - 2 * margin, box_height);
    RECT strip{0, top, width, top + bar};  // the frame is drawn around the box's new place
    if (main_) InvalidateRect(main_, &strip, TRUE);
  }
  // The tree gets at least 100 and leaves 200 for the rest (at 96 dpi). In a window 250 wide the
  // upper limit would be 50, below the lower one, which std::clamp does not allow; the inner max
  // raises it to 100.
  const int min_tree = Scaled(100, dpi);
  const int tree_width =
      std::clamp(Scaled(settings_.tree_width, dpi), min_tree, std::max(min_tree, width - Scaled(200, dpi)));
  const int y = top + bar;
  const int height = std::max(bottom - y, 1);
  if (tree_) detail::Place(tree_, 0, y, tree_width, height);
  const int splitter = Scaled(5, dpi);
  // The splitter is no window of its own but a bare strip of the main window, found by hit-testing
  // this rectangle. In a window 1000 wide with a 250 tree it spans 250 to 255 at 96 dpi, and the
  // canvas gets the remaining 745.
  splitter_ = RECT{tree_width, y, tree_width + splitter, y + height};
  if (canvas_) detail::Place(canvas_, tree_width + splitter, y, width - tree_width - splitter, height);
}

bool Browser::OnSplitterMessage(UINT message, LPARAM lparam, LRESULT& result) {
  // The casts to short keep the sign: during a drag the cursor can be left of the window, and -5
  // would otherwise read as 65531.
  const POINT point{short(LOWORD(lparam)), short(HIWORD(lparam))};
  switch (message) {
    case WM_LBUTTONDOWN:
      if (!active_ || !PtInRect(&splitter_, point)) return false;
      splitter_dragging_ = true;
      // Without the capture the moves and the button release would go to the tree or the canvas as
      // soon as the cursor is over them.
      SetCapture(main_);
      result = 0;
      return true;
    case WM_MOUSEMOVE:
      if (!splitter_dragging_) return false;
      // Stored for 96 dpi, so the setting fits other screens too: x = 300 at 144 dpi is kept as
      // 200. The upper limit depends on the window's width and is applied in Layout.
      settings_.tree_width = std::max(100, MulDiv(point.x, 96, int(layout_dpi_)));
      Layout(layout_width_, layout_bottom_, layout_dpi_, layout_top_);
      result = 0;
      return true;
    case WM_LBUTTONUP:
      if (!splitter_dragging_) return false;
      // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back into this method.
      splitter_dragging_ = false;
      ReleaseCapture();
      result = 0;
      return true;
    // Another window took the capture: the drag ends with the width reached so far. False lets the
    // message go on to other handlers.
    case WM_CAPTURECHANGED:
      splitter_dragging_ = false;
      return false;
    default:
      return false;
  }
}

// True means the message is handled and result is its reply; false leaves it to the caller. The
// rename handler is asked first, then this switch, and whatever is left goes to the splitter.
bool Browser::OnFrameMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  if (OnRenameFrameMessage(message, wparam, lparam, result)) return true;
  switch (message) {
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      return header && header->hwndFrom == tree_ && OnTreeNotify(*header, result);
    }
    case WM_PAINT:
      if (!active_ || !path_box_) return false;
      PaintPathBoxFrame();
      result = 0;
      return true;
    case WM_CLIPBOARDUPDATE:
      OnClipboardUpdate();
      result = 0;
      return true;
    case WM_CTLCOLOREDIT:
      // lparam is the edit that asks for its colours; other edits are not answered here.
      if (HWND(lparam) != path_box_) return false;
      SetTextColor(HDC(wparam), detail::kBrowserText);
      SetBkColor(HDC(wparam), detail::kBrowserBackground);
      // The reply is the brush for the edit's background. The edit does not take ownership, so the
      // brush is a member and lives as long as the box.
      result = LRESULT(edit_brush_);
      return true;
    case WM_SETCURSOR: {
      POINT cursor{};
      // The message carries no position, so the cursor is asked for it. wparam names the window
      // under the cursor: over a child window that child keeps its own cursor.
      GetCursorPos(&cursor);
      ScreenToClient(main_, &cursor);
      if (!splitter_dragging_ && (!active_ || HWND(wparam) != main_ || !PtInRect(&splitter_, cursor))) return false;
      SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
      result = TRUE;
      return true;
    }
    default:
      return OnSplitterMessage(message, lparam, result);
  }
}

// The path box's frame on the main window, 1 px (scaled) around the box.
void Browser::PaintPathBoxFrame() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(main_, &paint);
  if (!dc) return;
  RECT box{};
  GetWindowRect(path_box_, &box);
  MapWindowPoints(nullptr, main_, reinterpret_cast<POINT*>(&box), 2);
  const int width = std::max(1, detail::Scaled(1, layout_dpi_));
  // FrameRect draws a line one pixel thick, so a thicker frame is built from nested ones, growing
  // outwards from the edit: two at 144 dpi.
  for (int i = 0; i < width; ++i) {
    InflateRect(&box, 1, 1);
    FrameRect(dc, &box, border_brush_);
  }
  EndPaint(main_, &paint);
}

// Folders ----------------------------------------------------------------------------------

void Browser::OpenFolder(const std::wstring& folder, const std::wstring& focus_path) {
  // ActivateItem passes a path that lives in the grid's own items, which grid_.Clear() below
  // discards, so only this copy is used from here on.
  std::wstring target = NormalizeFolder(folder);
  RunFileOperation(FileOperation::cancel_rename);
  const bool entering = !active_;
  if (entering) {
    // Set before the call, because Layout places nothing while the Browser is inactive.
    active_ = true;
    Layout(layout_width_, layout_bottom_, layout_dpi_, layout_top_);
  }
  // Compared before folder_ is overwritten on the next line.
  const bool changed = !PathsEqual(target, folder_);
  folder_ = std::move(target);
  settings_.last_folder = folder_;
  if (path_box_) SetWindowTextW(path_box_, folder_.c_str());
  SelectPathInTree(folder_);
  if (changed) {
    grid_.Clear();
    scroll_ = 0;
    drop_highlight_.reset();
    EndMouseMode();
    ResetThumbnails();
  } else if (std::optional<size_t> named = focus_path.empty() ? std::nullopt : grid_.IndexOf(focus_path)) {
    // Back from the Viewer: its file is focused and in view now, in the items
    // kept from the last listing, not when the new listing arrives (0.3-0.6 s).
    grid_.SelectOnly(*named);
    MoveScroll(ScrollToShow(Metrics(), scroll_, *named));
    RequestThumbnails();
  }
  // Lists even an unchanged folder, since its files may have changed meanwhile.
  StartListing(focus_path);
  if (hooks_.folder_changed) hooks_.folder_changed(folder_);
  Redraw();
  if (hooks_.redraw) hooks_.redraw();
  // Shown once the grid and its status are those of the new state.
  if (entering) ShowChildren(true);
}

// Lists the current folder again without naming an item to focus; before the first OpenFolder
// there is nothing to list.
void Browser::RefreshListing() {
  if (!folder_.empty()) StartListing(L"");
}

void Browser::StartListing(const std::wstring& focus_path) {
  // A new number for each listing: if folder A was started as 1 and B as 2, a late result for A
  // still carries 1 and can be told from the current one.
  const uint64_t generation = ++listing_generation_;
  try {
    std::thread(detail::ListOnThread, main_, generation, folder_, settings_.sort_order, focus_path).detach();
  } catch (...) {
    // No thread: the grid keeps its items until the next listing.
  }
}

void Browser::GoToParent() {
  std::wstring parent = ParentFolder(folder_);
  // There is nowhere to go up to when the parent comes back as "." or as the folder itself.
  if (parent == L"." || PathsEqual(parent, folder_)) return;
  // A copy is needed: OpenFolder takes its arguments by reference and overwrites folder_ before it
  // uses focus_path. The folder just left is then the item to focus in its parent.
  std::wstring left = folder_;
  OpenFolder(parent, left);
}

std::wstring Browser::FolderDisplayName() const {
  std::wstring name = FileNameOf(folder_);
  return name.empty() ? folder_ : name;
}

void Browser::Deactivate() {
  RunFileOperation(FileOperation::cancel_rename);
  // Cleared before the calls below, which act differently once the Browser is inactive.
  active_ = false;
  CatchUp();  // only stops its timer now
  ShowChildren(false);
  EndMouseMode();
  RequestThumbnails();  // inactive: the queue is emptied
}

// Keyboard focus and the path box -----------------------------------------------------------

bool Browser::PreTranslateMessage(const MSG& msg) {
  // True means the key is consumed and must not be dispatched. Alt combinations arrive as
  // WM_SYSKEYDOWN and pass through.
  if (!active_ || msg.message != WM_KEYDOWN) return false;
  return PreTranslateKey(msg);
}

bool Browser::PreTranslateKey(const MSG& msg) {
  HWND target = msg.hwnd;
  if (rename_ && target == rename_->box) {
    if (msg.wParam == VK_RETURN) CommitInlineRename();
    if (msg.wParam == VK_ESCAPE) CancelInlineRename();
    // Tests the key again and not rename_, which the two calls above may have ended. Other keys,
    // Tab included, go on to the rename box.
    return msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE;
  }
  const bool in_box = target == path_box_;
  // A window inside the tree counts as the tree.
  const bool in_tree = target == tree_ || (tree_ && IsChild(tree_, target));
  const bool in_grid = target == canvas_;
  if (msg.wParam == VK_TAB && (in_box || in_tree || in_grid) && !detail::KeyDown(VK_CONTROL) &&
      !detail::KeyDown(VK_MENU)) {
    CycleFocus(in_box ? path_box_ : in_tree ? tree_ : canvas_, detail::KeyDown(VK_SHIFT));
    return true;
  }
  if (in_box && msg.wParam == VK_RETURN) {
    CommitPathBox();
    return true;
  }
  if (in_box && msg.wParam == VK_ESCAPE) {
    // Esc drops the typed text and puts the open folder's path back.
    SetWindowTextW(path_box_, folder_.c_str());
    SetFocus(canvas_);
    return true;
  }
  if (in_tree && msg.wParam == VK_RETURN) {
    SetFocus(canvas_);
    return true;
  }
  return false;
}

void Browser::CycleFocus(HWND from, bool backwards) {
  // The Tab ring. Two steps forward in a ring of three are one step back, which avoids a negative
  // index: from the canvas (0) backwards gives 2, the path box.
  HWND order[] = {canvas_, tree_, path_box_};
  size_t at = from == tree_ ? 1 : from == path_box_ ? 2 : 0;
  HWND next = order[(at + (backwards ? 2 : 1)) % 3];
  if (!next) return;
  SetFocus(next);
  if (next == path_box_) SendMessageW(path_box_, EM_SETSEL, 0, -1);
}

void Browser::CommitPathBox() {
  wchar_t typed[detail::kMaxPathText + 1] = {};
  GetWindowTextW(path_box_, typed, int(detail::kMaxPathText));
  std::wstring path = TrimPathText(typed);
  wchar_t expanded[detail::kMaxPathText + 1] = {};
  DWORD length = ExpandEnvironmentStringsW(path.c_str(), expanded, detail::kMaxPathText);
  // The length includes the terminator. Zero is a failure and a larger value means the text did
  // not fit; in both cases the unexpanded path is used.
  if (length > 0 && length <= detail::kMaxPathText) path = expanded;
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // The box keeps the text as typed, to be mended.
    MessageBeep(MB_ICONWARNING);
    if (hooks_.show_message) hooks_.show_message(L"Složka „" + std::wstring(TrimPathText(typed)) + L"“ neexistuje.");
    return;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    OpenFolder(path, L"");
  } else {
    // The path of a file opens its folder with that file focused.
    OpenFolder(ParentFolder(path), path);
  }
  SetFocus(canvas_);
}

// Hand-over ------------------------------------------------------------------------------------

void Browser::ActivateItem(size_t index) {
  if (index >= grid_.size()) return;
  const FileEntry& entry = grid_.items()[index].entry;
  if (entry.is_directory) {
    OpenFolder(entry.path, L"");
    return;
  }
  std::vector<FileEntry> images;
  // The Viewer gets only images, so the grid index is turned into a position in that list. Without
  // a position nothing is opened.
  std::optional<size_t> position = grid_.ImageEntries(index, images);
  if (position && hooks_.open_in_viewer) hooks_.open_in_viewer(std::move(images), *position);
}

bool Browser::OpenFocusedImage() {
  if (grid_.image_count() == 0) return false;
  // When the focus is not on an image, the item right after the folders is taken: with 3 folders
  // in front, index 3.
  ActivateItem(grid_.IsImage(grid_.focus()) ? grid_.focus() : grid_.folder_count());
  return true;
}

BrowserSelection Browser::Selection() const {
  // Built from copies, so an operation can clear the selection or list the folder again and still
  // use these paths. Without a focused item focus_path stays empty, which RunFileOperation checks.
  BrowserSelection selection;
  selection.paths = grid_.SelectedPaths();
  selection.image_paths = grid_.SelectedImagePaths();
  if (grid_.has_focus()) {
    selection.focus = grid_.focus();
    selection.focus_path = grid_.items()[grid_.focus()].entry.path;
    selection.focus_is_folder = grid_.items()[grid_.focus()].entry.is_directory;
  }
  return selection;
}

}  // namespace kl
