// The toolbar: a child window "Kalinor.Toolbar" along the top of the main
// window, 36 px high at 96 DPI (the main window's Layout places it).
//
// This is its frame: the window, the callbacks to the Viewer and the strip it
// paints. The buttons, their layout, tooltips and the overflow menu are built
// on AllowFullLayout (after the first frame), so that start-up creates no
// fonts here.
//
// Window thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>

#include "settings/actions.h"
#include "settings/key_bindings.h"

namespace kl {

class Toolbar {
 public:
  struct ButtonState {
    bool enabled = true;
    bool active = false;  // drawn highlighted; checked in the overflow menu
  };
  using ActionCallback = std::function<void(Action)>;
  using StateCallback = std::function<ButtonState(Action)>;

  static constexpr wchar_t kClassName[] = L"Kalinor.Toolbar";

  Toolbar() = default;
  ~Toolbar() = default;
  Toolbar(const Toolbar&) = delete;
  Toolbar& operator=(const Toolbar&) = delete;

  // Registers the class (arrow cursor, no background brush) and creates a
  // WS_CHILD window of size 0 with the parent's DPI. False when either fails.
  bool Create(HINSTANCE instance, HWND parent, const KeyBindings& bindings, ActionCallback on_action,
              StateCallback on_state);
  // Once, after the first frame: from now on the toolbar lays out and paints its buttons.
  void AllowFullLayout();
  void SetDpi(uint32_t dpi);
  void SetBrowserMode(bool browser_mode);
  void Relayout();
  // Repaints when visible.
  void Invalidate();

  HWND hwnd() const { return hwnd_; }
  uint32_t dpi() const { return dpi_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT Message(UINT message, WPARAM wparam, LPARAM lparam);
  void Paint();

  HINSTANCE instance_ = nullptr;
  HWND hwnd_ = nullptr;
  const KeyBindings* bindings_ = nullptr;
  ActionCallback on_action_;
  StateCallback on_state_;
  uint32_t dpi_ = 96;
  bool browser_mode_ = false;
  bool full_layout_allowed_ = false;
};

}  // namespace kl
