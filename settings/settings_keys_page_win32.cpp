// The settings sheet's "Klávesy" page (resource 360): one list row per action
// with its keys; the selected action's keys are edited as text and applied
// with "Nastavit" (or reset with "Výchozí"), a key taken from another action
// is reported. Every change goes into the sheet's copy of the bindings.
#include <windows.h>
#include <commctrl.h>

#include <string>

#include "resources/settings_ids.h"
#include "settings/actions.h"
#include "settings/key_bindings.h"
#include "settings/settings_sheet_win32.h"

namespace kl {
namespace {

HWND KeyList(HWND page) { return GetDlgItem(page, IDC_KEY_LIST); }

// The selected row's action, or nothing.
std::optional<Action> SelectedAction(HWND page) {
  // The search starts at -1, before the first row, so row 0 can be found too; with nothing
  // selected the list answers -1, which the next test turns into nullopt.
  int row = int(SendMessageW(KeyList(page), LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
  // The row number doubles as the index for ActionAt, because InitKeysPage inserts the rows in
  // that order. Sorting or filtering the list would break this mapping.
  if (row < 0 || size_t(row) >= kActionCount) return std::nullopt;
  return ActionAt(size_t(row));
}

// Writes the text of column 1, the keys. The row must already exist, since LVM_SETITEMTEXTW
// changes an item and does not add one; it takes the row from wParam and reads the column from
// iSubItem.
void SetRowKeys(HWND page, int row, const std::wstring& keys) {
  LVITEMW item{};
  item.iSubItem = 1;
  item.pszText = const_cast<wchar_t*>(keys.c_str());
  SendMessageW(KeyList(page), LVM_SETITEMTEXTW, WPARAM(row), LPARAM(&item));
}

// Rewrites the keys of all rows, because setting one action's keys can take keys away from others.
void RefreshRows(HWND page, const KeyBindings& bindings) {
  for (size_t i = 0; i < kActionCount; ++i) SetRowKeys(page, int(i), BindingsText(bindings, ActionAt(i)));
}

// The detail fields follow the selection: label, key text, and the editing
// controls enabled only while a row is selected.
void ShowSelection(HWND page, const KeyBindings& bindings) {
  std::optional<Action> action = SelectedAction(page);
  SetDlgItemTextW(page, IDC_KEY_ACTION, action ? std::wstring(ActionLabel(*action)).c_str() : L"");
  SetDlgItemTextW(page, IDC_KEY_TEXT, action ? BindingsText(bindings, *action).c_str() : L"");
  for (int id : {IDC_KEY_TEXT, IDC_KEY_SET, IDC_KEY_DEFAULT}) EnableWindow(GetDlgItem(page, id), action.has_value());
}

void AddColumns(HWND list) {
  RECT client{};
  GetClientRect(list, &client);
  // Room for a vertical scroll bar is set aside. With a client width of 400 and a bar of 17, 383
  // remains: 383 * 62 / 100 gives 237 for the first column, and the second takes the other 146, so
  // rounding loses no pixel.
  int width = client.right - client.left - GetSystemMetrics(SM_CXVSCROLL);
  int action_width = width * 62 / 100;
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  column.pszText = const_cast<wchar_t*>(L"Akce");
  column.cx = action_width;
  SendMessageW(list, LVM_INSERTCOLUMNW, 0, LPARAM(&column));
  column.pszText = const_cast<wchar_t*>(L"Klávesy");
  column.cx = width - action_width;
  SendMessageW(list, LVM_INSERTCOLUMNW, 1, LPARAM(&column));
}

// Order matters here: columns first, then rows with their labels, then RefreshRows, which needs
// the rows in place.
void InitKeysPage(HWND page, const KeyBindings& bindings) {
  HWND list = KeyList(page);
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER,
               LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  AddColumns(list);
  for (size_t i = 0; i < kActionCount; ++i) {
    // A named copy gives the item a writable, null-terminated buffer that lives until the insert
    // message returns.
    std::wstring label(ActionLabel(ActionAt(i)));
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = int(i);
    item.pszText = label.data();
    SendMessageW(list, LVM_INSERTITEMW, 0, LPARAM(&item));
  }
  RefreshRows(page, bindings);
  ShowSelection(page, bindings);
}

// The editing rule: an unreadable item changes nothing; keys taken from other
// actions are listed; the result becomes the copy's bindings.
void ApplyKeys(HWND page, SettingsSheetState& state, Action action, std::wstring_view text) {
  BindingEdit edit = EditActionBindings(state.settings.key_bindings, action, text);
  if (!edit.readable) {
    PageMessageBox(page, kUnreadableKeysMessage, MB_OK | MB_ICONWARNING);
    return;
  }
  if (!edit.stripped.empty()) {
    PageMessageBox(page, StrippedActionsText(edit.stripped).c_str(), MB_OK | MB_ICONINFORMATION);
  }
  // Nothing is stored before this point, so the early return above leaves the copy as it was.
  state.settings.key_bindings = std::move(edit.bindings);
  RefreshRows(page, state.settings.key_bindings);
  // Replaces the typed text with the text made from the stored bindings, so the field and the row
  // read the same.
  ShowSelection(page, state.settings.key_bindings);
  ReportPageChanged(page);
}

// Needs no selected row. Any answer other than Yes leaves the bindings alone.
void ResetAllKeys(HWND page, SettingsSheetState& state) {
  if (PageMessageBox(page, kResetKeysQuestion, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  state.settings.key_bindings = DefaultKeyBindings();
  RefreshRows(page, state.settings.key_bindings);
  ShowSelection(page, state.settings.key_bindings);
  ReportPageChanged(page);
}

void OnKeysCommand(HWND page, SettingsSheetState& state, WPARAM wparam) {
  // Drops the edit field's own notifications, including those caused by ShowSelection setting its
  // text; typed keys take effect through the button.
  if (HIWORD(wparam) != BN_CLICKED) return;
  std::optional<Action> action = SelectedAction(page);
  switch (LOWORD(wparam)) {
    case IDC_KEY_SET:
      if (action) {
        wchar_t text[1024] = {};
        GetDlgItemTextW(page, IDC_KEY_TEXT, text, 1024);
        ApplyKeys(page, state, *action, text);
      }
      break;
    case IDC_KEY_DEFAULT:
      // The default keys take the same path as typed ones, so a default key now held by another
      // action is taken from it and reported.
      if (action) ApplyKeys(page, state, *action, ActionDefaultKeys(*action));
      break;
    case IDC_KEY_ALL_DEFAULT: ResetAllKeys(page, state); break;
    default: break;
  }
}

INT_PTR OnKeysNotify(HWND page, SettingsSheetState& state, const NMHDR& header) {
  if (header.code == PSN_APPLY) return AcceptApply(page);  // the copy already holds every change
  if (header.idFrom != IDC_KEY_LIST) return FALSE;
  if (header.code == LVN_ITEMCHANGED) {
    const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
    // Reacts when the selected bit flips, not when just the focus moves. With focused = 1 and
    // selected = 2, going from 1 to 3 gives 1 ^ 3 = 2 and refreshes the fields; going from 2 to 3
    // gives 1 and is ignored.
    if ((change.uChanged & LVIF_STATE) && ((change.uNewState ^ change.uOldState) & LVIS_SELECTED)) {
      ShowSelection(page, state.settings.key_bindings);
    }
  } else if (header.code == NM_DBLCLK && SelectedAction(page)) {
    HWND edit = GetDlgItem(page, IDC_KEY_TEXT);
    SetFocus(edit);
    // Selects the whole text, so that typing replaces the old keys.
    SendMessageW(edit, EM_SETSEL, 0, -1);
  }
  return FALSE;
}

}  // namespace

INT_PTR CALLBACK KeysPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
  SettingsSheetState* state = SheetStateOf(page);
  switch (message) {
    case WM_INITDIALOG:
      state = StoreSheetState(page, lparam);
      // The flag keeps ReportPageChanged quiet while the controls are being filled; otherwise
      // opening the page could count as an edit.
      state->initialising = true;
      InitKeysPage(page, state->settings.key_bindings);
      state->initialising = false;
      return TRUE;
    case WM_COMMAND:
      // Messages can arrive before WM_INITDIALOG has stored the state, so a null state means the
      // message is left unhandled.
      if (!state) return FALSE;
      OnKeysCommand(page, *state, wparam);
      return TRUE;
    case WM_NOTIFY:
      if (!state) return FALSE;
      return OnKeysNotify(page, *state, *reinterpret_cast<const NMHDR*>(lparam));
    default: return FALSE;
  }
}

}  // namespace kl
