// What the pages of the settings sheet share: the sheet's state (the edited
// copy and the applied flag; each page's PROPSHEETPAGEW lParam points here)
// and the helpers every page uses. Internal to the settings dialog.
#pragma once

#include <windows.h>

#include "settings/settings.h"
#include "settings/settings_dialog.h"

namespace kl {

struct SettingsSheetState {
  Settings settings;                  // the copy the pages edit
  bool applied = false;               // a page received PSN_APPLY
  HBRUSH sample_brush = nullptr;      // the background sample; the display page deletes it
  COLORREF custom_colours[16] = {};   // the colour chooser's, kept for the sheet's life
  bool initialising = false;          // a page is filling its controls: no change is reported
  const SettingsSheetParts* parts = nullptr;  // the caller's, for the sheet's life
};

// The state stored by a page's WM_INITDIALOG (from the PROPSHEETPAGEW lParam).
SettingsSheetState* SheetStateOf(HWND page);
SettingsSheetState* StoreSheetState(HWND page, LPARAM init_lparam);
// Grows the sheet so that the page's template fits; called by every page's WM_INITDIALOG.
void FitSheetToPage(HWND page);
// Tells the sheet that the page changed something (not while initialising).
void ReportPageChanged(HWND page);
// A box (title "Kalinor") owned by the page; afterwards the control that had
// the focus gets it back (Wine leaves it on the page itself, where Tab no
// longer reaches the sheet's buttons).
int PageMessageBox(HWND page, const wchar_t* text, UINT flags);
// Keeps the focused control across a call that may show boxes of its own.
class PageFocusKeeper {
 public:
  PageFocusKeeper() : focus_(GetFocus()) {}
  ~PageFocusKeeper() {
    if (focus_ && IsWindow(focus_) && IsWindowEnabled(focus_)) SetFocus(focus_);
  }
  PageFocusKeeper(const PageFocusKeeper&) = delete;
  PageFocusKeeper& operator=(const PageFocusKeeper&) = delete;

 private:
  HWND focus_;
};
// Answers PSN_APPLY: the applied flag is set, the page stays closable.
INT_PTR AcceptApply(HWND page);

INT_PTR CALLBACK KeysPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace kl
