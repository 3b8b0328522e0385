// The canvas's keyboard and mouse input in Viewer mode: keys through the key
// bindings, panning and selecting with the left button, the wheel (files, or
// zoom with Ctrl), the double click and the middle button, and the cursor.
// Window thread only. The rules themselves are portable (input_commands.h).
#include <windowsx.h>

#include "base/path.h"
#include "browser/browser.h"
#include "viewer/input_commands.h"
#include "viewer/viewer.h"

namespace kl {
namespace detail {
namespace {

bool KeyDown(int virtual_key) { return GetKeyState(virtual_key) < 0; }

PointD ClientPoint(LPARAM lparam) { return PointD{double(GET_X_LPARAM(lparam)), double(GET_Y_LPARAM(lparam))}; }

LPCWSTR CursorResource(CanvasCursor cursor) {
  switch (cursor) {
    case CanvasCursor::hand: return IDC_HAND;
    case CanvasCursor::cross: return IDC_CROSS;
    case CanvasCursor::size_all: return IDC_SIZEALL;
    case CanvasCursor::arrow: break;
  }
  return IDC_ARROW;
}

}  // namespace
}  // namespace detail

// WM_SETCURSOR over the client area: the hand over the map link, else the
// cursor of the current state.
bool Viewer::SetCanvasCursor(LPARAM lparam, LRESULT& result) {
  if (LOWORD(lparam) != HTCLIENT) return false;
  POINT cursor{};
  GetCursorPos(&cursor);
  ScreenToClient(canvas_, &cursor);
  if (info_.OverMapLink(cursor)) {
    SetCursor(LoadCursorW(nullptr, IDC_HAND));
  } else {
    RefreshCursor();
  }
  result = TRUE;
  return true;
}

// Browser mode: the Browser gets the canvas's input first once it exists
// (its grid); a key it leaves alone goes on, and Esc closes the window.
bool Viewer::HandleBrowserCanvasInput(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  if (browser_ && browser_->OnCanvasMessage(message, wparam, lparam, result)) return true;
  if (message != WM_KEYDOWN || wparam != VK_ESCAPE || !main_) return false;
  DestroyWindow(main_);
  result = 0;
  return true;
}

bool Viewer::HandleCanvasInput(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  if (message == WM_SETCURSOR) return SetCanvasCursor(lparam, result);
  // The information panel's map link, in both modes.
  if (message == WM_LBUTTONDOWN && info_.OpenMapLinkAt(POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)})) {
    result = 0;
    return true;
  }
  if (mode_ != ViewerMode::viewer) return HandleBrowserCanvasInput(message, wparam, lparam, result);
  result = 0;
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      return OnKeyDown(wparam);
    case WM_KEYUP:
      if (wparam == VK_SHIFT) RefreshCursor();
      return false;
    case WM_CHAR:
    case WM_SYSCHAR:
      // The character of a handled key is swallowed; other WM_SYSCHAR go on
      // (Alt + letter menus, the beep), other WM_CHAR mean nothing here.
      if (key_handled_) {
        key_handled_ = false;
        return true;
      }
      return message == WM_CHAR;
    case WM_LBUTTONDOWN:
      OnLeftButtonDown(wparam, detail::ClientPoint(lparam));
      return true;
    case WM_LBUTTONDBLCLK:
      RunAction(Action::ProchazeniSlozky);
      return true;
    case WM_MOUSEMOVE:
      OnMouseMove(detail::ClientPoint(lparam));
      return true;
    case WM_LBUTTONUP:
      EndDrag();
      if (GetCapture() == canvas_) ReleaseCapture();
      return true;
    case WM_CAPTURECHANGED:
      EndDrag();
      return true;
    case WM_MBUTTONDOWN:
      ToggleFullscreen();
      return true;
    case WM_CONTEXTMENU:
      OnContextMenuMessage(lparam);
      return true;
    case WM_MOUSEWHEEL:
      OnMouseWheel(GET_WHEEL_DELTA_WPARAM(wparam), GET_KEYSTATE_WPARAM(wparam),
                   POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
      return true;
    default:
      return false;
  }
}

// Keys -------------------------------------------------------------------------------

bool Viewer::OnKeyDown(WPARAM virtual_key) {
  key_handled_ = false;
  if (virtual_key == VK_SHIFT) RefreshCursor();
  std::optional<Action> action =
      ActionForKey(settings_.key_bindings, uint16_t(virtual_key & 0xFFFF), detail::KeyDown(VK_CONTROL),
                   detail::KeyDown(VK_SHIFT), detail::KeyDown(VK_MENU));
  if (!action) return false;
  key_handled_ = true;
  RunAction(*action);
  return true;
}

// Mouse ------------------------------------------------------------------------------

bool Viewer::ImageReady() const {
  return displayed_ && displayed_->status == Status::ok && renderer_.has_image();
}

bool Viewer::ShownImageIsCurrent() const {
  return !current_path_.empty() && displayed_ && PathsEqual(displayed_->path, current_path_);
}

void Viewer::OnLeftButtonDown(WPARAM keys, PointD point) {
  if (canvas_) SetFocus(canvas_);
  if (ImageReady()) {
    drag_.last = point;
    if (keys & MK_SHIFT) {
      drag_.mode = DragMode::select;
      drag_.anchor = ImagePixelAt(view_, point);
      selection_ = SpanSelection(drag_.anchor, drag_.anchor);
    } else if (view_.LargerThanView()) {
      drag_.mode = DragMode::pan;
    }
    if (drag_.mode != DragMode::none) SetCapture(canvas_);
  }
  RefreshCursor();
}

void Viewer::OnMouseMove(PointD point) {
  if (drag_.mode == DragMode::none) return;
  if (drag_.mode == DragMode::pan) {
    view_.DragBy(point.x - drag_.last.x, point.y - drag_.last.y);
  } else {
    selection_ = SpanSelection(drag_.anchor, ImagePixelAt(view_, point));
    UpdateStatus();
  }
  drag_.last = point;
  PushTransform();
  Repaint();
}

void Viewer::EndDrag() {
  if (drag_.mode == DragMode::none) return;
  bool selecting = drag_.mode == DragMode::select;
  drag_.mode = DragMode::none;
  if (selecting && IsSelectionTooSmall(selection_)) selection_ = Selection{};
  PushTransform();
  UpdateStatus();
  Repaint();
  RefreshCursor();
}

void Viewer::OnMouseWheel(int delta, WORD keys, POINT screen_point) {
  int notches = wheel_.Add(delta);
  if (notches == 0) return;
  if (keys & MK_CONTROL) {
    if (!ImageReady()) return;
    POINT client = screen_point;
    if (canvas_) ScreenToClient(canvas_, &client);
    ApplyZoom(WheelZoom(view_.zoom, notches), PointD{double(client.x), double(client.y)});
    return;
  }
  StopSlideshow();
  int sign = notches > 0 ? 1 : -1;
  for (int i = 0; i != notches; i += sign) {
    std::optional<NavigationStep> step = WheelStep(sign, current_index_, files_.size());
    if (!step) break;
    GoToIndex(int64_t(step->index), step->direction);
  }
}

void Viewer::RefreshCursor() {
  if (!canvas_) return;
  // Only over the canvas, unless a drag runs (the capture then has the cursor).
  POINT p{};
  GetCursorPos(&p);
  if (drag_.mode == DragMode::none && WindowFromPoint(p) != canvas_) return;
  CursorState state;
  state.panning = drag_.mode == DragMode::pan;
  state.selecting = drag_.mode == DragMode::select;
  state.shift_down = detail::KeyDown(VK_SHIFT);
  state.image_uploaded = mode_ == ViewerMode::viewer && ImageReady();
  state.larger_than_view = state.image_uploaded && view_.LargerThanView();
  SetCursor(LoadCursorW(nullptr, detail::CursorResource(CursorFor(state))));
}

}  // namespace kl
