/*
 * Drives a property page whose buttons change the per-user file-type registration directly.
 * Initialisation stores the portable flag in the page window, picks the matching layout and shows
 * the current state. A handled click then runs one action and reads the registry again, so the
 * status text and the unregister button follow what is actually stored, even after a failure or a
 * refusal.
 */
#include "integration/file_types_page.h"

#include <commctrl.h>

#include "integration/registration.h"
#include "resources/settings_ids.h"
#include "settings/settings.h"
#include "settings/settings_sheet_win32.h"

namespace kl {
namespace {

constexpr wchar_t kPortableIntro[] =
    L"Přenosná verze: Kalinor může zaregistrovat všechny podporované přípony obrázků jen pro vás (bez práv správce) a "
    L"nastavit se pro ně jako výchozí program. Objeví se také v nabídce „Otevřít v programu“ a ve Výchozích aplikacích "
    L"Windows. Po přesunutí kalinor.exe jinam registrujte znovu.";
constexpr wchar_t kInstalledIntro[] =
    L"Nainstalovaná verze: přípony registruje instalátor (lze je změnit jeho opětovným spuštěním). Tlačítkem níže "
    L"nastavíte Kalinor jako výchozí program pro všechny zaregistrované přípony najednou.";

bool IsPortable(HWND page) { return GetWindowLongPtrW(page, DWLP_USER) != 0; }

void RefreshStatus(HWND page) {
  std::wstring registered = RegisteredExePath();
  SetDlgItemTextW(page, IDC_TYPES_STATUS, RegistrationStatusText(registered, RunningExePath()).c_str());
  // The registered path need not equal the running one: a portable copy that was moved can still
  // remove the old registration.
  EnableWindow(GetDlgItem(page, IDC_TYPES_UNREGISTER), IsPortable(page) && !registered.empty());
}

int TopOf(HWND page, int id) {
  RECT r{};
  GetWindowRect(GetDlgItem(page, id), &r);
  // A RECT is passed as two points, turning screen coordinates into the page's client coordinates,
  // which SetWindowPos expects for a child.
  MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
  return r.top;
}

// An installed copy has no register buttons: the default-program row and the
// note below it move up into their place.
void HideRegisterButtons(HWND page) {
  // Measured before the loop moves the default-program button. With tops at 60 and 100 the shift
  // is 40, and a note at 140 lands at 100.
  int shift = TopOf(page, IDC_TYPES_MAKE_DEFAULT) - TopOf(page, IDC_TYPES_REGISTER);
  ShowWindow(GetDlgItem(page, IDC_TYPES_REGISTER), SW_HIDE);
  ShowWindow(GetDlgItem(page, IDC_TYPES_UNREGISTER), SW_HIDE);
  for (int id : {IDC_TYPES_MAKE_DEFAULT, IDC_TYPES_DEFAULT_APPS, IDC_TYPES_NOTE}) {
    HWND control = GetDlgItem(page, id);
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
    SetWindowPos(control, nullptr, r.left, r.top - shift, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void InitPage(HWND page, bool portable) {
  FitSheetToPage(page);
  // Must precede RefreshStatus, which reads the flag through IsPortable; a slot still at zero
  // would leave the unregister button disabled.
  SetWindowLongPtrW(page, DWLP_USER, portable ? 1 : 0);
  SetDlgItemTextW(page, IDC_TYPES_INTRO, portable ? kPortableIntro : kInstalledIntro);
  if (!portable) HideRegisterButtons(page);
  RefreshStatus(page);
}

void Register(HWND page) {
  // A negative result means at least one write failed; the others stay in place, so the refresh
  // afterwards may still find a registration.
  if (RegisterExtensions(RunningExePath()) < 0) {
    PageMessageBox(page, kRegistrationFailedMessage, MB_OK | MB_ICONERROR);
  } else {
    // The empty filter selects all types, and silent being false makes the result box appear on
    // success too.
    RunDefaultProgramStep(page, L"", false, L"", true);
  }
}

void Unregister(HWND page) {
  if (PageMessageBox(page, kUnregisterQuestion, MB_YESNO | MB_ICONQUESTION) == IDYES) UnregisterExtensions();
}

void OnCommand(HWND page, WPARAM wparam) {
  if (HIWORD(wparam) != BN_CLICKED) return;
  // Lives until the function returns, so it also spans the refresh, which can disable the button
  // just clicked.
  PageFocusKeeper keeper;  // the default-program step shows boxes of its own
  switch (LOWORD(wparam)) {
    case IDC_TYPES_REGISTER: Register(page); break;
    case IDC_TYPES_UNREGISTER: Unregister(page); break;
    case IDC_TYPES_MAKE_DEFAULT: RunDefaultProgramStep(page, L"", false, L"", true); break;
    case IDC_TYPES_DEFAULT_APPS: OpenDefaultAppsSettings(); break;
    default: return;
  }
  RefreshStatus(page);
}

}  // namespace

INT_PTR CALLBACK FileTypesPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      auto* sheet_page = reinterpret_cast<const PROPSHEETPAGEW*>(lparam);
      InitPage(page, reinterpret_cast<const Settings*>(sheet_page->lParam)->portable);
      return TRUE;
    }
    case WM_COMMAND:
      OnCommand(page, wparam);
      return TRUE;
    default: return FALSE;
  }
}

}  // namespace kl
