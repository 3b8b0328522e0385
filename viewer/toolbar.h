// The toolbar: a child window "Kalinor.Toolbar" along the top of the main
// window, 36 px high at 96 DPI (the main window's Layout places it), shared by
// Viewer and Browser mode. It draws its own flat buttons (GDI, double
// buffered), shows tooltips naming each button's keys and mouse gestures,
// and moves the buttons that do not fit into an overflow menu. It knows
// nothing about images: the state callback gives each button's state and the
// action callback runs a clicked button's action.
//
// To keep start-up fast, it makes no fonts and no layout before
// AllowFullLayout (after the first frame), and no tooltip window (which loads
// common controls) before the mouse first moves over it.
//
// The glyphs come from the "Segoe MDL2 Assets" font. Where that font is not
// installed (Wine, older Windows) the toolbar draws simple glyphs of its own
// with GDI lines (toolbar_glyphs_win32.cpp), so every button stays readable.
//
// Window thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "settings/actions.h"
#include "settings/key_bindings.h"
#include "viewer/toolbar_layout.h"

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
  ~Toolbar();
  Toolbar(const Toolbar&) = delete;
  Toolbar& operator=(const Toolbar&) = delete;

  // Registers the class (arrow cursor, no background brush) and creates a
  // WS_CHILD window of size 0 with the parent's DPI. False when either fails.
  bool Create(HINSTANCE instance, HWND parent, const KeyBindings& bindings, ActionCallback on_action,
              StateCallback on_state);
  // Once, after the first frame: from now on the toolbar lays out and paints its buttons.
  void AllowFullLayout();
  // Deletes the fonts (the next layout makes them at the new DPI) and sets the tooltip width.
  void SetDpi(uint32_t dpi);
  void SetBrowserMode(bool browser_mode);
  void Relayout();
  // Repaints when visible.
  void Invalidate();
  // Repaints when visible and a button's state differs from the one it was
  // last painted with: the Viewer asks after every title change, and a page
  // turn seldom changes a button.
  void RefreshStates();

  HWND hwnd() const { return hwnd_; }
  uint32_t dpi() const { return dpi_; }
  // For tests: the laid-out items and whether the icon font was found.
  const std::vector<ToolbarItem>& items() const { return layout_.items; }
  bool uses_icon_font() const { return icon_font_present_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT Message(UINT message, WPARAM wparam, LPARAM lparam);
  void EnsureFonts();
  void DeleteFonts();
  void Paint();
  void PaintItems(HDC dc);
  void PaintItem(HDC dc, size_t position);
  void PaintGlyph(HDC dc, const ToolbarItem& item, const RECT& square, bool active, COLORREF colour);
  ButtonState StateOf(const ToolbarItem& item) const;
  int HitTest(POINT p) const;
  void OnMouseMove(POINT p);
  void OnButtonUp(POINT p);
  void ShowOverflowMenu();
  void EnsureTooltip();
  void RegisterTools();
  LRESULT OnNotify(NMHDR* header);

  HINSTANCE instance_ = nullptr;
  HWND hwnd_ = nullptr;
  const KeyBindings* bindings_ = nullptr;
  ActionCallback on_action_;
  StateCallback on_state_;
  uint32_t dpi_ = 96;
  HFONT glyph_font_ = nullptr;
  HFONT label_font_ = nullptr;
  HFONT bold_font_ = nullptr;
  bool icon_font_present_ = false;
  ToolbarLayout layout_;
  std::vector<ButtonState> painted_;  // per item of layout_, as last painted
  int hot_ = -1;
  int pressed_ = -1;
  size_t registered_tools_ = 0;
  bool tracking_leave_ = false;
  bool menu_open_ = false;
  bool browser_mode_ = false;
  bool full_layout_allowed_ = false;
  HWND tooltip_ = nullptr;
  int label_width_ = 0;
  std::wstring tooltip_text_;
};

// Draws the program's own glyph of a button (index into the button table, -1
// for the overflow button) centred in `square`, in `colour`.
void DrawToolbarGlyph(HDC dc, int button, bool active, const RECT& square, COLORREF colour, uint32_t dpi);

}  // namespace kl
