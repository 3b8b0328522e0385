/*
 * Runs the toolbar's child window: it turns mouse input into actions and paints flat buttons from
 * a computed layout. Window messages enter through WindowProc, which finds the object in the
 * window's user data and hands them to Message. Relayout fills layout_; painting, hit testing and
 * tooltips address its items by position, so the hot and pressed positions and the registered
 * tools are renewed with each layout. Create comes first, then AllowFullLayout; until then only
 * the background and the bottom line are painted. The last painted states are kept so that
 * RefreshStates can skip needless repaints.
 */
#include "viewer/toolbar.h"

#include <commctrl.h>

#include <utility>

#include "base/common_controls_win32.h"

namespace kl {
namespace detail {
namespace {

// A COLORREF is 0x00BBGGRR: kActive has red 0x2F, green 0x55 and blue 0x80, so it is a blue, not a
// brown.
constexpr COLORREF kBackground = 0x252525;
constexpr COLORREF kLine = 0x3A3A3A;  // the bottom line and separators
constexpr COLORREF kHot = 0x404040;
constexpr COLORREF kPressed = 0x555555;
constexpr COLORREF kActive = 0x80552F;
constexpr COLORREF kGlyph = 0xE4E4E4;
constexpr COLORREF kGlyphDisabled = 0x6C6C6C;
constexpr wchar_t kIconFont[] = L"Segoe MDL2 Assets";
// EnsureFonts measures this one text for label_width_, so a longer label in the button table has
// to be copied here.
constexpr wchar_t kLongestLabel[] = L"Nastavení klávesových zkratek";
// An index into the button table: it must follow when the table's order changes.
constexpr int kPlainSizeButton = 5;  // draws the text "1:1"

void FillColour(HDC dc, const RECT& rect, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  if (!brush) return;
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

HFONT MakeFont(const wchar_t* face, int size, int weight, DWORD quality, uint32_t dpi) {
  // A negative height asks for the character height without internal leading. Size 16 at 144 DPI
  // gives -24.
  return CreateFontW(-MulDiv(size, int(dpi), 96), 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, quality, DEFAULT_PITCH, face);
}

int CALLBACK NoteFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  // One match is enough: 0 ends the enumeration.
  return 0;
}

// CreateFontW always gives a font; whether the family itself is installed is
// asked separately (Wine has no "Segoe MDL2 Assets").
bool FontFamilyInstalled(HDC dc, const wchar_t* face) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(wanted.lfFaceName, face, LF_FACESIZE);
  bool found = false;
  EnumFontFamiliesExW(dc, &wanted, &NoteFamily, reinterpret_cast<LPARAM>(&found), 0);
  return found;
}

void DrawCentred(HDC dc, const wchar_t* text, int length, RECT rect, HFONT font, COLORREF colour, UINT align) {
  HGDIOBJ old = SelectObject(dc, font);
  SetTextColor(dc, colour);
  SetBkMode(dc, TRANSPARENT);
  // With DT_NOPREFIX an "&" in the text is drawn as it is instead of underlining the next
  // character.
  DrawTextW(dc, text, length, &rect, align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old);
}

// The tooltip window class comes with common controls 6, loaded here (inside
// the activation context) on the first hover rather than at process start.
bool LoadTooltipClass() {
  using InitFunction = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  auto init = reinterpret_cast<InitFunction>(reinterpret_cast<void*>(CommonControlsProc("InitCommonControlsEx")));
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_BAR_CLASSES};
  return init && init(&icc);
}

}  // namespace
}  // namespace detail

Toolbar::~Toolbar() { DeleteFonts(); }

bool Toolbar::Create(HINSTANCE instance, HWND parent, const KeyBindings& bindings, ActionCallback on_action,
                     StateCallback on_state) {
  instance_ = instance;
  // Only the address is kept: the bindings must outlive the toolbar, and tooltips and menu texts
  // read their current content.
  bindings_ = &bindings;
  on_action_ = std::move(on_action);
  on_state_ = std::move(on_state);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &Toolbar::WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kClassName;
  // The class outlives a toolbar window, so a second Create in the same process finds it
  // registered already.
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  dpi_ = GetDpiForWindow(parent);
  if (dpi_ == 0) dpi_ = 96;
  // The last argument reaches WindowProc in WM_NCCREATE, which ties the window to this object.
  hwnd_ = CreateWindowExW(0, kClassName, L"", WS_CHILD, 0, 0, 0, 0, parent, nullptr, instance, this);
  return hwnd_ != nullptr;
}

void Toolbar::AllowFullLayout() {
  full_layout_allowed_ = true;
  Relayout();
}

void Toolbar::SetDpi(uint32_t dpi) {
  // The fonts stay null until the next Relayout, so the caller has to follow with a resize or a
  // Relayout.
  DeleteFonts();
  dpi_ = dpi ? dpi : 96;
  if (tooltip_) SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, MulDiv(420, int(dpi_), 96));
}

void Toolbar::SetBrowserMode(bool browser_mode) {
  if (browser_mode_ == browser_mode) return;
  browser_mode_ = browser_mode;
  Invalidate();
}

void Toolbar::EnsureFonts() {
  if (glyph_font_ && label_font_ && bold_font_) return;
  DeleteFonts();
  glyph_font_ = detail::MakeFont(detail::kIconFont, 16, FW_NORMAL, ANTIALIASED_QUALITY, dpi_);
  label_font_ = detail::MakeFont(L"Segoe UI", 12, FW_NORMAL, CLEARTYPE_QUALITY, dpi_);
  bold_font_ = detail::MakeFont(L"Segoe UI", 12, FW_SEMIBOLD, CLEARTYPE_QUALITY, dpi_);
  HDC dc = GetDC(hwnd_);
  if (!dc) return;
  // Decides in PaintGlyph between the font's glyphs and the ones drawn with lines.
  icon_font_present_ = detail::FontFamilyInstalled(dc, detail::kIconFont);
  HGDIOBJ old = SelectObject(dc, label_font_);
  SIZE extent{};
  GetTextExtentPoint32W(dc, detail::kLongestLabel, int(wcslen(detail::kLongestLabel)), &extent);
  label_width_ = extent.cx;
  SelectObject(dc, old);
  ReleaseDC(hwnd_, dc);
}

void Toolbar::DeleteFonts() {
  for (HFONT* font : {&glyph_font_, &label_font_, &bold_font_}) {
    if (*font) DeleteObject(*font);
    *font = nullptr;
  }
}

void Toolbar::Relayout() {
  if (!full_layout_allowed_ || !hwnd_) return;
  // Must come before the layout: it measures label_width_, which the metrics need.
  EnsureFonts();
  RECT client{};
  GetClientRect(hwnd_, &client);
  layout_ = LayOutToolbar(client.right, client.bottom, ScaledToolbarMetrics(dpi_, label_width_));
  // Both are positions in the old layout and could now name another button. A press under way is
  // thereby given up: its release does nothing.
  hot_ = -1;
  pressed_ = -1;
  RegisterTools();
  Invalidate();
}

void Toolbar::Invalidate() {
  if (hwnd_ && IsWindowVisible(hwnd_)) InvalidateRect(hwnd_, nullptr, FALSE);
}

void Toolbar::RefreshStates() {
  // Before the full layout only the background is painted: no state to show.
  if (!full_layout_allowed_ || !hwnd_ || !IsWindowVisible(hwnd_)) return;
  // The sizes differ when a new layout has not been painted yet; the loop is then skipped and a
  // repaint asked for.
  bool same = painted_.size() == layout_.items.size();
  for (size_t i = 0; same && i < layout_.items.size(); ++i) {
    ButtonState state = StateOf(layout_.items[i]);
    same = state.enabled == painted_[i].enabled && state.active == painted_[i].active;
  }
  if (!same) InvalidateRect(hwnd_, nullptr, FALSE);
}

LRESULT CALLBACK Toolbar::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* self = static_cast<Toolbar*>(create->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    // Set here because messages handled before CreateWindowExW returns already use hwnd_.
    self->hwnd_ = hwnd;
  }
  auto* self = reinterpret_cast<Toolbar*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
  // The callbacks and allocations below may throw, and an exception must not pass through the
  // system's code that called this procedure.
  try {
    return self->Message(message, wparam, lparam);
  } catch (...) {
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

LRESULT Toolbar::Message(UINT message, WPARAM wparam, LPARAM lparam) {
  // The casts to short keep the sign: with the mouse captured, a point left of the window arrives
  // as 0xFFFB and means -5, not 65531.
  POINT p{short(LOWORD(lparam)), short(HIWORD(lparam))};
  switch (message) {
    case WM_ERASEBKGND:
      // Paint covers the whole client area, so erasing first would only flicker.
      return 1;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_SIZE:
      Relayout();
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(p);
      return 0;
    case WM_MOUSELEAVE:
      // Leave tracking ends with this message; the next move has to ask for it again.
      tracking_leave_ = false;
      if (hot_ != -1) {
        hot_ = -1;
        Invalidate();
      }
      return 0;
    case WM_LBUTTONDOWN:
      pressed_ = hot_ = HitTest(p);
      // The capture brings the button's release here even when it happens outside the window.
      if (pressed_ >= 0) SetCapture(hwnd_);
      Invalidate();
      return 0;
    case WM_LBUTTONUP:
      OnButtonUp(p);
      return 0;
    case WM_CAPTURECHANGED:
      pressed_ = -1;
      Invalidate();
      return 0;
    case WM_NOTIFY:
      return OnNotify(reinterpret_cast<NMHDR*>(lparam));
    case WM_NCDESTROY: {
      // The member is cleared before the last call, which still needs the handle. With the user
      // data at 0, later messages go straight to DefWindowProcW.
      HWND hwnd = hwnd_;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      hwnd_ = nullptr;
      tooltip_ = nullptr;  // owned by the toolbar: destroyed with it
      return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    default:
      return DefWindowProcW(hwnd_, message, wparam, lparam);
  }
}

// Mouse ----------------------------------------------------------------------------

int Toolbar::HitTest(POINT p) const {
  for (size_t i = 0; i < layout_.items.size(); ++i) {
    const ToolbarItem& item = layout_.items[i];
    // Right and bottom are exclusive: an item from 4 to 36 takes x from 4 to 35, so adjoining
    // items never both match.
    if (p.x >= item.left && p.x < item.right && p.y >= item.top && p.y < item.bottom) return int(i);
  }
  return -1;
}

void Toolbar::OnMouseMove(POINT p) {
  if (!tracking_leave_) {
    TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, hwnd_, 0};
    tracking_leave_ = TrackMouseEvent(&track) != FALSE;
  }
  EnsureTooltip();
  int hit = HitTest(p);
  if (hit != hot_) {
    hot_ = hit;
    Invalidate();
  }
}

void Toolbar::OnButtonUp(POINT p) {
  // Copied first, since ReleaseCapture sends WM_CAPTURECHANGED at once and its handler sets
  // pressed_ to -1.
  int pressed = pressed_;
  if (GetCapture() == hwnd_) ReleaseCapture();
  pressed_ = -1;
  int hit = HitTest(p);
  Invalidate();
  // A click counts only when pressed and released on the same item, so sliding off a button
  // cancels it.
  if (pressed < 0 || hit != pressed) return;
  // A copy, because the callbacks may replace layout_.
  const ToolbarItem item = layout_.items[size_t(hit)];
  if (item.button < 0) {
    ShowOverflowMenu();
    return;
  }
  if (!StateOf(item).enabled || !on_action_) return;
  Action action = ToolbarButtonAt(size_t(item.button)).action;
  on_action_(action);  // may lay the toolbar out again: nothing of it is used after this
}

Toolbar::ButtonState Toolbar::StateOf(const ToolbarItem& item) const {
  // The overflow button has no action to ask about: it is enabled and stays highlighted while its
  // menu is open.
  if (item.button < 0) return ButtonState{true, menu_open_};
  if (!on_state_) return ButtonState{};
  return on_state_(ToolbarButtonAt(size_t(item.button)).action);
}

void Toolbar::ShowOverflowMenu() {
  HMENU menu = CreatePopupMenu();
  if (!menu || layout_.items.empty()) return;
  for (size_t k = 0; k < layout_.overflow.size(); ++k) {
    size_t button = layout_.overflow[k];
    const ToolbarButton& b = ToolbarButtonAt(button);
    // No separator at the very top, even when the first hidden button starts a group.
    if (k > 0 && b.group) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ButtonState state = on_state_ ? on_state_(b.action) : ButtonState{};
    UINT flags = MF_STRING | (state.enabled ? 0 : MF_GRAYED) | (state.active ? MF_CHECKED : 0);
    // Ids start at 1, because TrackPopupMenu returns 0 when nothing was chosen: button 0 has id 1.
    AppendMenuW(menu, flags, button + 1, ToolbarMenuText(button, browser_mode_, *bindings_).c_str());
  }
  const ToolbarItem& overflow = layout_.items.back();
  POINT corner{overflow.right, overflow.bottom};
  ClientToScreen(hwnd_, &corner);
  menu_open_ = true;
  Invalidate();
  // Paints the highlighted button now, before the menu's own message loop takes over.
  UpdateWindow(hwnd_);
  // TPM_RETURNCMD gives the choice as the result instead of a WM_COMMAND. Messages are dispatched
  // while the menu is open and may replace layout_, so the reference to its last item must not be
  // used after this.
  UINT id = UINT(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTALIGN, corner.x, corner.y, 0, hwnd_, nullptr));
  DestroyMenu(menu);
  menu_open_ = false;
  Invalidate();
  if (id >= 1 && id <= kToolbarButtonCount && on_action_) on_action_(ToolbarButtonAt(id - 1).action);
}

// Tooltips ---------------------------------------------------------------------------

void Toolbar::EnsureTooltip() {
  if (tooltip_ || !full_layout_allowed_) return;
  CommonControlsScope controls;
  if (!detail::LoadTooltipClass()) return;
  tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr, instance_,
                             nullptr);
  if (!tooltip_) return;
  // Setting a maximum width also lets the tooltip break its text into several lines.
  SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, MulDiv(420, int(dpi_), 96));
  SendMessageW(tooltip_, TTM_SETDELAYTIME, TTDT_AUTOPOP, MAKELPARAM(20000, 0));
  RegisterTools();
}

void Toolbar::RegisterTools() {
  if (!tooltip_) return;
  // Removes the tools by the count registered last time, not by layout_, which already holds the
  // new items.
  for (size_t i = 0; i < registered_tools_; ++i) {
    TOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.hwnd = hwnd_;
    tool.uId = i;
    SendMessageW(tooltip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  registered_tools_ = 0;
  for (const ToolbarItem& item : layout_.items) {
    TOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    // The tooltip watches the toolbar's mouse messages itself, so none need to be relayed to it.
    tool.uFlags = TTF_SUBCLASS;
    tool.hwnd = hwnd_;
    tool.uId = registered_tools_;
    tool.rect = RECT{item.left, item.top, item.right, item.bottom};
    // The text is asked for through OnNotify when a tip is to show, so a changed mode or key
    // binding needs no new registration.
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    ++registered_tools_;
  }
}

LRESULT Toolbar::OnNotify(NMHDR* header) {
  if (!header || header->hwndFrom != tooltip_ || header->code != TTN_GETDISPINFOW) return 0;
  auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
  size_t position = size_t(header->idFrom);
  if (position >= layout_.items.size()) return 0;
  // Kept in a member because the tooltip reads the pointer after this function has returned.
  tooltip_text_ = ToolbarTooltip(layout_.items[position].button, browser_mode_, *bindings_);
  info->lpszText = tooltip_text_.data();
  return 0;
}

// Painting ---------------------------------------------------------------------------

void Toolbar::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  if (!dc) return;
  RECT client{};
  GetClientRect(hwnd_, &client);
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = memory ? CreateCompatibleBitmap(dc, client.right, client.bottom) : nullptr;
  // Without a memory bitmap the toolbar is drawn straight to the window: it may flicker but still
  // appears.
  HDC target = bitmap ? memory : dc;
  HGDIOBJ old_bitmap = bitmap ? SelectObject(memory, bitmap) : nullptr;
  RECT body = client;
  // Leaves the lowest pixel row for the line: at a height of 36 the body covers rows 0 to 34 and
  // the line row 35.
  if (body.bottom > body.top) body.bottom -= 1;
  detail::FillColour(target, body, detail::kBackground);
  RECT line = client;
  line.top = body.bottom;
  detail::FillColour(target, line, detail::kLine);
  if (full_layout_allowed_) PaintItems(target);
  if (bitmap) {
    BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    // A bitmap still selected into a device context cannot be deleted, so the old one goes back
    // first.
    SelectObject(memory, old_bitmap);
    DeleteObject(bitmap);
  }
  if (memory) DeleteDC(memory);
  EndPaint(hwnd_, &ps);
}

void Toolbar::PaintItems(HDC dc) {
  painted_.clear();
  // All states are taken before drawing, in item order, so that painted_ matches layout_ position
  // by position for RefreshStates.
  for (const ToolbarItem& item : layout_.items) painted_.push_back(StateOf(item));
  for (size_t i = 0; i < layout_.items.size(); ++i) PaintItem(dc, i);
}

void Toolbar::PaintItem(HDC dc, size_t position) {
  const ToolbarItem& item = layout_.items[position];
  ButtonState state = painted_[position];
  int s = MulDiv(1, int(dpi_), 96);
  if (item.button >= 0 && ToolbarButtonAt(size_t(item.button)).group && !item.wide) {
    int gap = MulDiv(9, int(dpi_), 96);
    // Centres the line in the gap before the group: a gap of 9 puts it at left - 5, with four
    // pixels on either side.
    int x = item.left - gap / 2 - 1;
    detail::FillColour(dc, RECT{x, item.top + 6 * s, x + 1, item.bottom - 6 * s}, detail::kLine);
  }
  bool hot = int(position) == hot_;
  bool pressed = int(position) == pressed_;
  RECT rect{item.left, item.top, item.right, item.bottom};
  // The order sets the priority: a press shows over the active colour, and the active colour over
  // hovering. Dragging off the pressed button removes its pressed look.
  if (state.enabled && pressed && hot) {
    detail::FillColour(dc, rect, detail::kPressed);
  } else if (state.active) {
    detail::FillColour(dc, rect, detail::kActive);
  } else if (state.enabled && hot) {
    detail::FillColour(dc, rect, detail::kHot);
  }
  COLORREF colour = state.enabled ? detail::kGlyph : detail::kGlyphDisabled;
  // The glyph gets a square as wide as the item is high; a wide item's label takes the rest.
  int a = item.bottom - item.top;
  RECT square{item.left, item.top, item.left + a, item.bottom};
  PaintGlyph(dc, item, square, state.active, colour);
  if (item.wide) {
    const wchar_t* label = ToolbarButtonAt(size_t(item.button)).label;
    RECT text{square.right, item.top, item.right, item.bottom};
    detail::DrawCentred(dc, label, -1, text, label_font_, colour, DT_LEFT);
  }
}

void Toolbar::PaintGlyph(HDC dc, const ToolbarItem& item, const RECT& square, bool active, COLORREF colour) {
  // Tested before the icon font, so this button looks the same with or without it.
  if (item.button == detail::kPlainSizeButton) {
    detail::DrawCentred(dc, L"1:1", 3, square, bold_font_, colour, DT_CENTER);
    return;
  }
  if (!icon_font_present_) {
    DrawToolbarGlyph(dc, item.button, active, square, colour, dpi_);
    return;
  }
  wchar_t glyph = kOverflowGlyph;
  if (item.button >= 0) {
    const ToolbarButton& b = ToolbarButtonAt(size_t(item.button));
    glyph = active && b.active_glyph ? b.active_glyph : b.glyph;
  }
  detail::DrawCentred(dc, &glyph, 1, square, glyph_font_, colour, DT_CENTER);
}

}  // namespace kl
