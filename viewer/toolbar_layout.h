// The toolbar's buttons and their layout, and the texts of its tooltips and
// overflow menu. Portable: toolbar_win32.cpp draws and runs what this decides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/actions.h"
#include "settings/key_bindings.h"

namespace kl {

// One button of the table, in display order.
struct ToolbarButton {
  Action action;
  wchar_t glyph;          // "Segoe MDL2 Assets" code point; 0: the text "1:1"
  wchar_t active_glyph;   // 0: the same glyph when active
  const wchar_t* label;
  const wchar_t* browser_label;  // null: the label
  const wchar_t* description;    // null: none
  bool has_second_action;
  Action second_action;
  const wchar_t* mouse;  // null: none
  bool group;            // starts a group: a separator before it
};

inline constexpr size_t kToolbarButtonCount = 17;
inline constexpr size_t kKeySettingsButton = 16;  // placed apart at the right end
inline constexpr wchar_t kOverflowGlyph = 0xE712;
const ToolbarButton& ToolbarButtonAt(size_t index);

// One laid-out item: its rectangle, the button (-1: the overflow button) and
// whether its label is drawn beside the glyph.
struct ToolbarItem {
  int left = 0, top = 0, right = 0, bottom = 0;
  int button = -1;
  bool wide = false;
};

struct ToolbarLayout {
  std::vector<ToolbarItem> items;
  std::vector<size_t> overflow;  // buttons in the overflow menu, in order
};

// Sizes in pixels at the window's DPI.
struct ToolbarMetrics {
  int button = 32;
  int gap = 9;
  int margin = 4;
  int label_gap = 10;
  int label_width = 0;  // the longest label's extent
};
ToolbarMetrics ScaledToolbarMetrics(uint32_t dpi, int label_width);

// The buttons for a client area of width x height.
ToolbarLayout LayOutToolbar(int width, int height, const ToolbarMetrics& m);

// The tooltip of a button (or of the overflow button for index -1).
std::wstring ToolbarTooltip(int button, bool browser_mode, const KeyBindings& bindings);

// An overflow menu item: the label, then a tab and the first key when bound.
std::wstring ToolbarMenuText(size_t button, bool browser_mode, const KeyBindings& bindings);

}  // namespace kl
