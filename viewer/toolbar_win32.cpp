#include "viewer/toolbar.h"

#include <utility>

namespace kl {
namespace detail {
namespace {

constexpr COLORREF kToolbarBackground = 0x252525;
constexpr COLORREF kToolbarLine = 0x3A3A3A;  // the bottom line and separators

void FillRectColour(HDC dc, const RECT& rect, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  if (!brush) return;
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

}  // namespace
}  // namespace detail

bool Toolbar::Create(HINSTANCE instance, HWND parent, const KeyBindings& bindings, ActionCallback on_action,
                     StateCallback on_state) {
  instance_ = instance;
  bindings_ = &bindings;
  on_action_ = std::move(on_action);
  on_state_ = std::move(on_state);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &Toolbar::WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kClassName;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  dpi_ = GetDpiForWindow(parent);
  if (dpi_ == 0) dpi_ = 96;
  hwnd_ = CreateWindowExW(0, kClassName, L"", WS_CHILD, 0, 0, 0, 0, parent, nullptr, instance, this);
  return hwnd_ != nullptr;
}

void Toolbar::AllowFullLayout() {
  full_layout_allowed_ = true;
  Relayout();
}

void Toolbar::SetDpi(uint32_t dpi) { dpi_ = dpi ? dpi : 96; }

void Toolbar::SetBrowserMode(bool browser_mode) {
  if (browser_mode_ == browser_mode) return;
  browser_mode_ = browser_mode;
  Invalidate();
}

void Toolbar::Relayout() { Invalidate(); }

void Toolbar::Invalidate() {
  if (hwnd_ && IsWindowVisible(hwnd_)) InvalidateRect(hwnd_, nullptr, FALSE);
}

LRESULT CALLBACK Toolbar::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* self = static_cast<Toolbar*>(create->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->hwnd_ = hwnd;
  }
  auto* self = reinterpret_cast<Toolbar*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
  return self->Message(message, wparam, lparam);
}

LRESULT Toolbar::Message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_NCDESTROY: {
      HWND hwnd = hwnd_;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      hwnd_ = nullptr;
      return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    default:
      return DefWindowProcW(hwnd_, message, wparam, lparam);
  }
}

// The strip: background and the bottom line (the last row of pixels).
void Toolbar::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  if (!dc) return;
  RECT client{};
  GetClientRect(hwnd_, &client);
  RECT body = client;
  if (body.bottom > body.top) body.bottom -= 1;
  detail::FillRectColour(dc, body, detail::kToolbarBackground);
  RECT line = client;
  line.top = body.bottom;
  detail::FillRectColour(dc, line, detail::kToolbarLine);
  EndPaint(hwnd_, &ps);
}

}  // namespace kl
