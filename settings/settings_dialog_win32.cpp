// The settings sheet and its pages "Zobrazení", "Paměť" and "Procházení".
// The keys page is settings_keys_page_win32.cpp; the thumbnail cache and the
// file-type page come from the caller (SettingsSheetParts). Window thread only; the sheet is
// modal.
#include "settings/settings_dialog.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <array>
#include <string>

#include "base/common_controls_win32.h"
#include "resources/settings_ids.h"
#include "settings/settings_dialog_values.h"
#include "settings/settings_sheet_win32.h"

namespace kl {

// Shared page helpers ---------------------------------------------------------------

SettingsSheetState* SheetStateOf(HWND page) {
  // Null until WM_INITDIALOG has run StoreSheetState, so callers test the result. Valid only for
  // pages whose context is a SettingsSheetState; the file-type page gets a Settings pointer
  // instead.
  return reinterpret_cast<SettingsSheetState*>(GetWindowLongPtrW(page, DWLP_USER));
}

// For a property page, the lParam of WM_INITDIALOG points to its PROPSHEETPAGEW, and the lParam in
// there is the context given to MakePage. The pointer is borrowed: the state belongs to
// ShowSettings.
SettingsSheetState* StoreSheetState(HWND page, LPARAM init_lparam) {
  auto* sheet_page = reinterpret_cast<const PROPSHEETPAGEW*>(init_lparam);
  auto* state = reinterpret_cast<SettingsSheetState*>(sheet_page->lParam);
  SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
  FitSheetToPage(page);
  return state;
}

namespace {

void MoveBy(HWND window, HWND parent, int dx, int dy, int grow_x, int grow_y) {
  // GetDlgItem gives null for a button the sheet does not have; such a button is skipped.
  if (!window) return;
  RECT r{};
  GetWindowRect(window, &r);
  // GetWindowRect gives screen coordinates, but SetWindowPos places a child window in its parent's
  // client coordinates.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  SetWindowPos(window, nullptr, r.left + dx, r.top + dy, r.right - r.left + grow_x, r.bottom - r.top + grow_y,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

// Growing about the centre pushed a sheet that opens near the top of the
// screen (over a Viewer that fills the screen's height) 69 px past the top
// edge, where its title bar and tabs cannot be reached: the grown frame is
// moved back into the work area, its top-left corner first.
RECT KeptInWorkArea(RECT frame) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoW(MonitorFromRect(&frame, MONITOR_DEFAULTTONEAREST), &info)) return frame;
  const RECT& work = info.rcWork;
  // The first pair moves the frame left or up when it sticks out at the right or bottom; the
  // second pair then limits that so the top-left corner wins. With a work area of 0..1040 and a
  // frame of 100..1200, dy is first -160, then -100: the top lands on 0 and the bottom hangs over
  // by 60.
  LONG dx = std::min(0L, work.right - frame.right);
  LONG dy = std::min(0L, work.bottom - frame.bottom);
  dx = std::max(dx, work.left - frame.left);
  dy = std::max(dy, work.top - frame.top);
  OffsetRect(&frame, dx, dy);
  return frame;
}

}  // namespace

// The sheet sizes its page area from the templates in its own font, while the
// pages are laid out in "Segoe UI" 9, which is larger: the first page grows
// the sheet (tab, buttons, frame) until the largest page (290 x 224 units of
// the page font) fits, and every page then fills the tab's display area.
void FitSheetToPage(HWND page) {
  HWND sheet = GetParent(page);
  HWND tab = PropSheet_GetTabControl(sheet);
  if (!tab) return;
  RECT needed{0, 0, 290, 224};
  // Converts dialog units to pixels with the page's own font, so this needs a page whose window
  // already exists.
  MapDialogRect(page, &needed);
  RECT area{};
  GetWindowRect(tab, &area);
  MapWindowPoints(nullptr, sheet, reinterpret_cast<POINT*>(&area), 2);
  TabCtrl_AdjustRect(tab, FALSE, &area);
  // Negative differences become 0, so the sheet never shrinks. Once the first page has grown it,
  // later pages find enough room and are only positioned.
  int grow_x = std::max(0, int(needed.right - (area.right - area.left)));
  int grow_y = std::max(0, int(needed.bottom - (area.bottom - area.top)));
  if (grow_x > 0 || grow_y > 0) {
    MoveBy(tab, sheet, 0, 0, grow_x, grow_y);
    // The buttons move by the full growth and keep their size, which holds their distance to the
    // tab's lower right corner.
    for (int id : {IDOK, IDCANCEL, IDHELP, 0x3021 /* Apply */}) MoveBy(GetDlgItem(sheet, id), sheet, grow_x, grow_y, 0, 0);
    RECT frame{};
    GetWindowRect(sheet, &frame);
    // Half the growth goes to the left and top, the rest to the right and bottom, so an odd pixel
    // is not lost: a grow_x of 25 moves the left edge by 12 and the right edge by 13.
    frame = KeptInWorkArea(RECT{frame.left - grow_x / 2, frame.top - grow_y / 2, frame.right + grow_x - grow_x / 2,
                                frame.bottom + grow_y - grow_y / 2});
    SetWindowPos(sheet, nullptr, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // The area was measured before the tab grew, so the growth is added here instead of measuring
    // again.
    area.right += grow_x;
    area.bottom += grow_y;
  }
  SetWindowPos(page, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

// Filling the controls sends the same notifications as typing does; the initialising flag keeps
// those from marking the page as changed.
void ReportPageChanged(HWND page) {
  SettingsSheetState* state = SheetStateOf(page);
  if (state && !state->initialising) PropSheet_Changed(GetParent(page), page);
}

int PageMessageBox(HWND page, const wchar_t* text, UINT flags) {
  PageFocusKeeper keeper;
  return MessageBoxW(page, text, L"Kalinor", flags);
}

// Call this after the page's values have been read into the state. ShowSettings goes by the
// applied flag to tell confirming from cancelling. A dialog procedure answers a notification
// through DWLP_MSGRESULT, and returning TRUE makes that answer count.
INT_PTR AcceptApply(HWND page) {
  if (SettingsSheetState* state = SheetStateOf(page)) state->applied = true;
  SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_NOERROR);
  return TRUE;
}

namespace {

// An edit field, its up-down control and the inclusive range they share. InitNumber and ReadNumber
// both use the range, so what is shown and what is accepted agree. The low end must not be
// negative, as the field is read as an unsigned number.
struct NumberField {
  int edit;
  int spin;
  int low;
  int high;
};

constexpr NumberField kSlideshowField{IDC_SLIDESHOW_SECONDS, IDC_SLIDESHOW_SPIN, 1, 3600};
constexpr NumberField kCacheField{IDC_CACHE_MB, IDC_CACHE_SPIN, 64, 65536};
constexpr NumberField kAheadField{IDC_PRELOAD_AHEAD, IDC_PRELOAD_AHEAD_SPIN, 0, 20};
constexpr NumberField kBehindField{IDC_PRELOAD_BEHIND, IDC_PRELOAD_BEHIND_SPIN, 0, 20};
// In MB. The upper limit is repeated in InitMemoryPage and ReadMemoryPage, so change all three
// together.
constexpr NumberField kThumbCacheField{IDC_THUMB_CACHE_MB, IDC_THUMB_CACHE_SPIN, 10, 100000};
constexpr NumberField kThumbSizeField{IDC_THUMB_SIZE, IDC_THUMB_SIZE_SPIN, 96, 320};
constexpr NumberField kTreeWidthField{IDC_TREE_WIDTH, IDC_TREE_WIDTH_SPIN, 100, 1000};

// The up-down starts at the value clamped to its range and shows it in the field.
void InitNumber(HWND page, const NumberField& field, int value) {
  int shown = std::clamp(value, field.low, field.high);
  SendDlgItemMessageW(page, field.edit, EM_LIMITTEXT, 12, 0);
  // The range goes first, because the up-down limits a new position to the range it has at that
  // moment. The text is set last and replaces whatever the up-down wrote.
  SendDlgItemMessageW(page, field.spin, UDM_SETRANGE32, WPARAM(field.low), LPARAM(field.high));
  SendDlgItemMessageW(page, field.spin, UDM_SETPOS32, 0, LPARAM(shown));
  SetDlgItemTextW(page, field.edit, std::to_wstring(shown).c_str());
}

// Never rejects the input: an empty or unreadable field keeps the old value, and a number out of
// range moves to the nearest limit, so 5000 seconds for the slideshow becomes 3600.
int ReadNumber(HWND page, const NumberField& field, int old) {
  wchar_t text[64] = {};
  GetDlgItemTextW(page, field.edit, text, 64);
  return ClampedFieldValue(text, field.low, field.high, old);
}

void SetCheck(HWND page, int id, bool on) { CheckDlgButton(page, id, on ? BST_CHECKED : BST_UNCHECKED); }
bool IsChecked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }

// Edits, check boxes, radio buttons and the combo box report every change.
bool IsChangeNotification(WPARAM wparam) {
  WORD code = HIWORD(wparam);
  return code == EN_CHANGE || code == BN_CLICKED || code == CBN_SELCHANGE;
}

bool IsApply(LPARAM lparam) { return reinterpret_cast<const NMHDR*>(lparam)->code == PSN_APPLY; }

// The settings hold 0x00RRGGBB while a COLORREF is 0x00BBGGRR, so red and blue change places:
// 0x00FF8000 becomes 0x000080FF. RgbFromColorref is the inverse.
COLORREF ColorrefFromRgb(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }
uint32_t RgbFromColorref(COLORREF c) { return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c); }

// Page "Zobrazení" (300) --------------------------------------------------------------

void InitDisplayPage(HWND page, SettingsSheetState& state) {
  const Settings& s = state.settings;
  const int fit = int(s.fit_mode);
  if (fit >= 0 && fit <= 3) CheckRadioButton(page, IDC_FIT_ACTUAL, IDC_FIT_BOTH, IDC_FIT_ACTUAL + fit);
  CheckRadioButton(page, IDC_PLACE_CENTRE, IDC_PLACE_REMEMBER, s.centre_small_window ? IDC_PLACE_CENTRE : IDC_PLACE_REMEMBER);
  state.sample_brush = CreateSolidBrush(ColorrefFromRgb(s.background));
  SetCheck(page, IDC_TOOLBAR_VISIBLE, s.toolbar_visible);
  InitNumber(page, kSlideshowField, s.slideshow_seconds);
  SetCheck(page, IDC_COLOUR_MANAGEMENT, s.colour_management);
}

// Writes the colour straight into the sheet's copy, which is why ReadDisplayPage has no line for
// it; cancelling the sheet drops it with the copy. Custom colours stay in the state for the next
// time the colour dialog opens.
void ChooseBackground(HWND page, SettingsSheetState& state) {
  CHOOSECOLORW request{};
  request.lStructSize = sizeof(request);
  request.hwndOwner = page;
  request.rgbResult = ColorrefFromRgb(state.settings.background);
  request.lpCustColors = state.custom_colours;
  request.Flags = CC_RGBINIT | CC_FULLOPEN;
  // comdlg32 is loaded here, not imported: it would bring comctl32 into every start.
  static HMODULE dialogs = LoadLibraryW(L"comdlg32.dll");
  using ChooseFn = BOOL(WINAPI*)(CHOOSECOLORW*);
  auto choose = dialogs ? reinterpret_cast<ChooseFn>(reinterpret_cast<void*>(GetProcAddress(dialogs, "ChooseColorW")))
                        : nullptr;
  // Cancelling, a library that did not load and a function that was not found all end here with
  // the colour unchanged.
  if (!choose || !choose(&request)) return;
  state.settings.background = RgbFromColorref(request.rgbResult);
  // The state owns one brush at a time, so the old one is deleted before its handle is
  // overwritten. The repaint requested below then asks for the new brush through
  // WM_CTLCOLORSTATIC.
  if (state.sample_brush) DeleteObject(state.sample_brush);
  state.sample_brush = CreateSolidBrush(request.rgbResult);
  InvalidateRect(GetDlgItem(page, IDC_BACKGROUND_SAMPLE), nullptr, TRUE);
  ReportPageChanged(page);
}

void ReadDisplayPage(HWND page, Settings& s) {
  for (int mode = 0; mode <= 3; ++mode) {
    if (IsChecked(page, IDC_FIT_ACTUAL + mode)) s.fit_mode = FitMode(mode);
  }
  s.centre_small_window = IsChecked(page, IDC_PLACE_CENTRE);
  s.toolbar_visible = IsChecked(page, IDC_TOOLBAR_VISIBLE);
  s.slideshow_seconds = ReadNumber(page, kSlideshowField, s.slideshow_seconds);
  s.colour_management = IsChecked(page, IDC_COLOUR_MANAGEMENT);
}

INT_PTR CALLBACK DisplayPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
  // Messages can arrive before WM_INITDIALOG, when there is no state yet; the cases below test for
  // that.
  SettingsSheetState* state = SheetStateOf(page);
  switch (message) {
    case WM_INITDIALOG:
      state = StoreSheetState(page, lparam);
      // Set only after the state is stored and before any control is filled: setting a field's
      // text calls this procedure again with EN_CHANGE before it returns.
      state->initialising = true;
      InitDisplayPage(page, *state);
      state->initialising = false;
      return TRUE;
    case WM_CTLCOLORSTATIC:
      if (state && reinterpret_cast<HWND>(lparam) == GetDlgItem(page, IDC_BACKGROUND_SAMPLE)) {
        // The WM_CTLCOLOR messages are an exception: the brush is returned directly, not through
        // DWLP_MSGRESULT. The brush remains ours to delete, and a null one means default painting.
        return reinterpret_cast<INT_PTR>(state->sample_brush);
      }
      return FALSE;
    case WM_COMMAND:
      if (!state) return FALSE;
      if (LOWORD(wparam) == IDC_BACKGROUND_CHANGE && HIWORD(wparam) == BN_CLICKED) {
        ChooseBackground(page, *state);
      } else if (IsChangeNotification(wparam)) {
        ReportPageChanged(page);
      }
      return TRUE;
    case WM_NOTIFY:
      if (!state || !IsApply(lparam)) return FALSE;
      ReadDisplayPage(page, state->settings);
      return AcceptApply(page);
    case WM_DESTROY:
      // The state outlives the page, so the handle is cleared after deletion.
      if (state && state->sample_brush) {
        DeleteObject(state->sample_brush);
        state->sample_brush = nullptr;
      }
      return FALSE;
    default: return FALSE;
  }
}

// Page "Paměť" (320) ------------------------------------------------------------------

void ShowThumbnailUsage(HWND page, const SettingsSheetState& state) {
  const Settings& s = state.settings;
  std::wstring text = ThumbnailCacheUsageText(state.parts->thumbnail_cache_size(s.thumbnail_dir), s.thumbnail_dir);
  SetDlgItemTextW(page, IDC_THUMB_CACHE_USAGE, text.c_str());
}

void InitMemoryPage(HWND page, const SettingsSheetState& state) {
  const Settings& s = state.settings;
  InitNumber(page, kCacheField, s.cache_mb);
  InitNumber(page, kAheadField, s.preload_ahead);
  InitNumber(page, kBehindField, s.preload_behind);
  InitNumber(page, kThumbCacheField, int(std::min<uint64_t>(s.thumbnail_cache_bytes / kMiB, 100000)));
  ShowThumbnailUsage(page, state);
}

// At once, not on confirmation: cancelling the sheet does not bring the files back.
void ClearThumbnails(HWND page, const SettingsSheetState& state) {
  if (PageMessageBox(page, kClearThumbnailsQuestion, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  state.parts->clear_thumbnail_cache(state.settings.thumbnail_dir);
  ShowThumbnailUsage(page, state);
}

void ReadMemoryPage(HWND page, Settings& s) {
  s.cache_mb = ReadNumber(page, kCacheField, s.cache_mb);
  s.preload_ahead = ReadNumber(page, kAheadField, s.preload_ahead);
  s.preload_behind = ReadNumber(page, kBehindField, s.preload_behind);
  // The same conversion as in InitMemoryPage, so an unreadable field falls back to whole MB. The
  // cast to 64 bits before multiplying is needed: 100000 MB is 104857600000 bytes, too much for an
  // int.
  int old_mb = int(std::min<uint64_t>(s.thumbnail_cache_bytes / kMiB, 100000));
  s.thumbnail_cache_bytes = uint64_t(ReadNumber(page, kThumbCacheField, old_mb)) * kMiB;
}

INT_PTR CALLBACK MemoryPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
  SettingsSheetState* state = SheetStateOf(page);
  switch (message) {
    case WM_INITDIALOG:
      state = StoreSheetState(page, lparam);
      state->initialising = true;
      InitMemoryPage(page, *state);
      state->initialising = false;
      return TRUE;
    case WM_COMMAND:
      if (!state) return FALSE;
      if (LOWORD(wparam) == IDC_THUMB_CACHE_CLEAR && HIWORD(wparam) == BN_CLICKED) {
        ClearThumbnails(page, *state);
      } else if (HIWORD(wparam) == EN_CHANGE) {
        ReportPageChanged(page);
      }
      return TRUE;
    case WM_NOTIFY:
      if (!state || !IsApply(lparam)) return FALSE;
      ReadMemoryPage(page, state->settings);
      return AcceptApply(page);
    default: return FALSE;
  }
}

// Page "Procházení" (340) ---------------------------------------------------------------

constexpr std::array<const wchar_t*, 4> kSortNames{L"Podle názvu", L"Podle data", L"Podle velikosti", L"Podle typu"};

void ShowRecentTargets(HWND page, const Settings& s) {
  SetDlgItemTextW(page, IDC_RECENT_TARGETS, RecentTargetsText(s.recent_targets.size()).c_str());
  EnableWindow(GetDlgItem(page, IDC_RECENT_CLEAR), !s.recent_targets.empty());
}

void InitBrowsingPage(HWND page, const Settings& s) {
  // A name's position in the list is its SortKey value, both here and in ReadBrowsingPage, so the
  // names must keep the order of the enum and the combo box must not sort them.
  for (const wchar_t* name : kSortNames) SendDlgItemMessageW(page, IDC_SORT_KEY, CB_ADDSTRING, 0, LPARAM(name));
  // As unsigned, a negative key turns into a large number and fails the same single test. With
  // nothing selected, CB_GETCURSEL returns -1 and ReadBrowsingPage keeps the old key.
  auto key = static_cast<unsigned>(s.sort_order.key);
  if (key < kSortNames.size()) SendDlgItemMessageW(page, IDC_SORT_KEY, CB_SETCURSEL, key, 0);
  SetCheck(page, IDC_SORT_DESCENDING, s.sort_order.descending != 0);
  InitNumber(page, kThumbSizeField, s.thumbnail_size);
  InitNumber(page, kTreeWidthField, s.tree_width);
  ShowRecentTargets(page, s);
  // This limits typing only; text set by the program is not cut by it. ReadBrowsingPage passes the
  // text through SanitizeSuffix in any case.
  SendDlgItemMessageW(page, IDC_RESIZE_SUFFIX, EM_LIMITTEXT, kMaxSuffixLength, 0);
  SetDlgItemTextW(page, IDC_RESIZE_SUFFIX, s.convert.suffix.c_str());
}

void ReadBrowsingPage(HWND page, Settings& s) {
  LRESULT selection = SendDlgItemMessageW(page, IDC_SORT_KEY, CB_GETCURSEL, 0, 0);
  if (selection >= 0 && selection < LRESULT(kSortNames.size())) s.sort_order.key = static_cast<SortKey>(selection);
  s.sort_order.descending = IsChecked(page, IDC_SORT_DESCENDING) ? 1 : 0;
  s.thumbnail_size = ReadNumber(page, kThumbSizeField, s.thumbnail_size);
  s.tree_width = ReadNumber(page, kTreeWidthField, s.tree_width);
  wchar_t suffix[64] = {};
  GetDlgItemTextW(page, IDC_RESIZE_SUFFIX, suffix, 64);
  s.convert.suffix = SanitizeSuffix(suffix);
}

INT_PTR CALLBACK BrowsingPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
  SettingsSheetState* state = SheetStateOf(page);
  switch (message) {
    case WM_INITDIALOG:
      state = StoreSheetState(page, lparam);
      state->initialising = true;
      InitBrowsingPage(page, state->settings);
      state->initialising = false;
      return TRUE;
    case WM_COMMAND:
      if (!state) return FALSE;
      if (LOWORD(wparam) == IDC_RECENT_CLEAR && HIWORD(wparam) == BN_CLICKED) {
        state->settings.recent_targets.clear();  // in the copy: cancelling restores the list
        ShowRecentTargets(page, state->settings);
        ReportPageChanged(page);
      } else if (IsChangeNotification(wparam)) {
        ReportPageChanged(page);
      }
      return TRUE;
    case WM_NOTIFY:
      if (!state || !IsApply(lparam)) return FALSE;
      ReadBrowsingPage(page, state->settings);
      return AcceptApply(page);
    default: return FALSE;
  }
}

// With dwFlags left at 0, the template is taken from the resources and the tab's title from the
// template's caption. The context is kept as a bare pointer: it must outlive the sheet and have
// the type the page procedure casts it to.
PROPSHEETPAGEW MakePage(int resource, DLGPROC procedure, void* context) {
  PROPSHEETPAGEW page{};
  page.dwSize = sizeof(page);
  page.hInstance = GetModuleHandleW(nullptr);
  page.pszTemplate = MAKEINTRESOURCEW(resource);
  page.pfnDlgProc = procedure;
  page.lParam = reinterpret_cast<LPARAM>(context);
  return page;
}

}  // namespace

bool ShowSettings(HWND owner, Settings& settings, int start_page, const SettingsSheetParts& parts) {
  SettingsSheetState state;
  state.settings = settings;
  state.parts = &parts;
  PROPSHEETPAGEW pages[] = {
      MakePage(IDD_SETTINGS_DISPLAY, &DisplayPageProc, &state),
      MakePage(IDD_SETTINGS_MEMORY, &MemoryPageProc, &state),
      MakePage(IDD_SETTINGS_BROWSING, &BrowsingPageProc, &state),
      MakePage(IDD_SETTINGS_KEYS, &KeysPageProc, &state),
      MakePage(IDD_SETTINGS_FILE_TYPES, parts.file_types_page, &state.settings),
  };
  PROPSHEETHEADERW header{};
  header.dwSize = sizeof(header);
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW | PSH_NOCONTEXTHELP | PSH_USEICONID;
  header.hwndParent = owner;
  header.hInstance = GetModuleHandleW(nullptr);
  header.pszIcon = MAKEINTRESOURCEW(1);
  header.pszCaption = kSettingsSheetCaption;
  header.nPages = UINT(std::size(pages));
  header.nStartPage = UINT(std::clamp(start_page, 0, int(std::size(pages)) - 1));
  header.ppsp = pages;

  // Version 6 through the program's activation context; PropertySheetW comes
  // from the library loaded inside it, never from an import.
  CommonControlsScope controls;
  using SheetFn = INT_PTR(WINAPI*)(LPCPROPSHEETHEADERW);
  auto run = reinterpret_cast<SheetFn>(reinterpret_cast<void*>(CommonControlsProc("PropertySheetW")));
  if (!run) return false;
  run(&header);
  if (!state.applied) return false;
  settings = std::move(state.settings);
  return true;
}

}  // namespace kl
