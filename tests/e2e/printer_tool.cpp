// printer_tool: the printers of the test run's Wine prefix, and the dialogs
// of a running Kalinor, from a second Windows process.
//
//   printer_tool add NAME UNIX_FILE [PPD]
//                                       installs Wine's PostScript driver with
//                                       the PPD (Ghostscript's ghostpdf.ppd by
//                                       default; copied into the driver folder
//                                       as ghostpdf.ppd) and a printer NAME
//                                       whose port pipes every job into
//                                       UNIX_FILE
//   printer_tool default NAME           makes NAME the default printer
//   printer_tool delete NAME            removes the printer
//   printer_tool list                   one printer name per line (UTF-8)
//   printer_tool wait MATCH TITLE MS    waits for a visible dialog titled TITLE
//                                       of a program whose path contains MATCH
//   printer_tool rect MATCH TITLE ID    the screen rectangle of control ID of
//                                       that dialog: "left top width height"
//   printer_tool text MATCH TITLE ID    the control's text (UTF-8)
//   printer_tool command MATCH TITLE ID posts WM_COMMAND ID (a button press)
//   printer_tool enabled MATCH TITLE ID "1" or "0"
//   printer_tool choose MATCH TITLE ID TEXT  chooses the combo box entry TEXT
//   printer_tool select MATCH TITLE ID N  chooses entry N of a combo box, as a
//                                       user would (with its CBN_SELCHANGE)
//   printer_tool gone MATCH TITLE MS    waits until no such dialog is shown
//   printer_tool set MATCH TITLE ID TEXT  sets the text of control ID (an edit
//                                       sends its EN_CHANGE, as when typed)
//   printer_tool click MATCH TITLE WHICH  clicks a button as a user would
//                                       (BM_CLICK): WHICH is its control ID or
//                                       the start of its text (a task dialog's
//                                       check box has no ID of its own)
//   printer_tool checked MATCH TITLE WHICH  "1" or "0" for that button
//
// TITLE is the whole caption; "CAPTION#ID" takes only a dialog with that
// caption that has a control ID (dialogs that share a caption: the convert
// settings, its progress and its question).
//
// Exit code 0 on success, 2 when the dialog or printer is not there, 1 otherwise.
#include <windows.h>
#include <winspool.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>
#include "tests/e2e/tool_process.h"

namespace {

constexpr wchar_t kEnvironment[] = L"Windows x64";
constexpr wchar_t kPpdSource[] = L"Z:\\usr\\share\\ghostscript\\10.00.0\\lib\\ghostpdf.ppd";

using kl::e2e::Utf8;

std::wstring DriverDirectory() {
  wchar_t dir[MAX_PATH * 2] = {};
  DWORD needed = 0;
  if (!GetPrinterDriverDirectoryW(nullptr, const_cast<wchar_t*>(kEnvironment), 1, reinterpret_cast<BYTE*>(dir),
                                  sizeof(dir), &needed))
    return {};
  return dir;
}

// The PPD may come from another Ghostscript version: the first ghostpdf.ppd
// under /usr/share/ghostscript.
std::wstring FindPpd() {
  if (GetFileAttributesW(kPpdSource) != INVALID_FILE_ATTRIBUTES) return kPpdSource;
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(L"Z:\\usr\\share\\ghostscript\\*", &data);
  if (find == INVALID_HANDLE_VALUE) return {};
  std::wstring found;
  do {
    std::wstring candidate = std::wstring(L"Z:\\usr\\share\\ghostscript\\") + data.cFileName + L"\\lib\\ghostpdf.ppd";
    if (data.cFileName[0] != L'.' && GetFileAttributesW(candidate.c_str()) != INVALID_FILE_ATTRIBUTES) found = candidate;
  } while (found.empty() && FindNextFileW(find, &data));
  FindClose(find);
  return found;
}

int Add(const std::wstring& name, const std::wstring& unix_file, std::wstring ppd) {
  std::wstring dir = DriverDirectory();
  if (ppd.empty()) ppd = FindPpd();
  if (dir.empty() || ppd.empty()) {
    std::fprintf(stderr, "no driver folder or no ghostpdf.ppd\n");
    return 1;
  }
  // One driver per PPD file name: the PPD belongs to the driver, not to the printer.
  std::wstring ppd_name = ppd.substr(ppd.find_last_of(L"\\/") + 1);
  std::wstring driver_name = L"Kalinor PostScript " + ppd_name;
  std::wstring target = dir + L"\\" + ppd_name;
  if (!CopyFileW(ppd.c_str(), target.c_str(), FALSE)) {
    std::fprintf(stderr, "copying the PPD failed: %lu\n", GetLastError());
    return 1;
  }
  DRIVER_INFO_3W driver{};
  driver.cVersion = 3;
  driver.pName = driver_name.data();
  driver.pEnvironment = const_cast<wchar_t*>(kEnvironment);
  driver.pDriverPath = const_cast<wchar_t*>(L"wineps.drv");
  driver.pDataFile = ppd_name.data();
  driver.pConfigFile = const_cast<wchar_t*>(L"wineps.drv");
  if (!AddPrinterDriverExW(nullptr, 3, reinterpret_cast<BYTE*>(&driver), APD_COPY_NEW_FILES) &&
      GetLastError() != ERROR_PRINTER_DRIVER_ALREADY_INSTALLED) {
    std::fprintf(stderr, "AddPrinterDriverExW failed: %lu\n", GetLastError());
    return 1;
  }
  std::wstring port = L"|cat > " + unix_file;
  PRINTER_INFO_2W info{};
  info.pPrinterName = const_cast<wchar_t*>(name.c_str());
  info.pPortName = port.data();
  info.pDriverName = driver_name.data();
  info.pPrintProcessor = const_cast<wchar_t*>(L"WinPrint");
  info.pDatatype = const_cast<wchar_t*>(L"RAW");
  info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
  HANDLE printer = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
  if (!printer) {
    std::fprintf(stderr, "AddPrinterW failed: %lu\n", GetLastError());
    return 1;
  }
  ClosePrinter(printer);
  return 0;
}

int Delete(const std::wstring& name) {
  PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE printer = nullptr;
  if (!OpenPrinterW(const_cast<wchar_t*>(name.c_str()), &printer, &access)) return 2;
  BOOL ok = DeletePrinter(printer);
  ClosePrinter(printer);
  return ok ? 0 : 1;
}

int List() {
  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 4, nullptr, 0, &needed, &count);
  if (needed == 0) return 0;
  std::vector<BYTE> buffer(needed);
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 4, buffer.data(), needed, &needed, &count))
    return 1;
  auto* info = reinterpret_cast<PRINTER_INFO_4W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) std::printf("%s\n", Utf8(info[i].pPrinterName ? info[i].pPrinterName : L"").c_str());
  return 0;
}

using kl::e2e::ProgramPath;

struct Search {
  const wchar_t* match;
  std::wstring title;
  int control;  // the dialog must have it (0: any)
  HWND found;
};

BOOL CALLBACK Visit(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  wchar_t class_name[64] = {};
  wchar_t title[512] = {};
  GetClassNameW(window, class_name, 64);
  GetWindowTextW(window, title, 512);
  if (std::wcscmp(class_name, L"#32770") == 0 && IsWindowVisible(window) && search->title == title &&
      (search->control == 0 || GetDlgItem(window, search->control)) &&
      std::wcsstr(ProgramPath(window).c_str(), search->match)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

HWND FindDialog(const wchar_t* match, const wchar_t* title) {
  Search search{match, title, 0, nullptr};
  if (size_t hash = search.title.rfind(L'#'); hash != std::wstring::npos) {
    search.control = int(std::wcstol(search.title.c_str() + hash + 1, nullptr, 10));
    search.title.resize(hash);
  }
  EnumWindows(&Visit, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

struct ButtonSearch {
  const wchar_t* text;
  HWND found;
};

BOOL CALLBACK VisitButton(HWND child, LPARAM context) {
  auto* search = reinterpret_cast<ButtonSearch*>(context);
  wchar_t class_name[64] = {};
  wchar_t text[512] = {};
  GetClassNameW(child, class_name, 64);
  SendMessageTimeoutW(child, WM_GETTEXT, 512, LPARAM(text), SMTO_ABORTIFHUNG, 5000, nullptr);
  if (_wcsicmp(class_name, L"Button") == 0 && std::wcsncmp(text, search->text, std::wcslen(search->text)) == 0) {
    search->found = child;
    return FALSE;
  }
  return TRUE;
}

// A button of the dialog by its control ID or by the start of its text.
HWND FindButton(HWND dialog, const wchar_t* which) {
  wchar_t* end = nullptr;
  const long id = std::wcstol(which, &end, 10);
  if (end && *end == 0 && end != which) return GetDlgItem(dialog, int(id));
  ButtonSearch search{which, nullptr};
  EnumChildWindows(dialog, &VisitButton, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 1;
  std::wstring command = argv[1];
  if (command == L"add" && argc >= 4) return Add(argv[2], argv[3], argc >= 5 ? argv[4] : L"");
  if (command == L"default" && argc >= 3) return SetDefaultPrinterW(argv[2]) ? 0 : 1;
  if (command == L"delete" && argc >= 3) return Delete(argv[2]);
  if (command == L"list") return List();
  if (argc < 5) return 1;
  const wchar_t* match = argv[2];
  const wchar_t* title = argv[3];
  DWORD number = DWORD(std::wcstoul(argv[4], nullptr, 10));
  if (command == L"wait" || command == L"gone") {
    bool want = command == L"wait";
    for (DWORD waited = 0;; waited += 50) {
      if ((FindDialog(match, title) != nullptr) == want) return 0;
      if (waited >= number) return 2;
      Sleep(50);
    }
  }
  HWND dialog = FindDialog(match, title);
  if (!dialog) return 2;
  if (command == L"command") return PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(number, BN_CLICKED), 0) ? 0 : 1;
  if (command == L"click" || command == L"checked") {
    HWND button = FindButton(dialog, argv[4]);
    if (!button) return 2;
    DWORD_PTR state = 0;
    if (command == L"checked") {
      SendMessageTimeoutW(button, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 5000, &state);
      std::printf("%d\n", state == BST_CHECKED ? 1 : 0);
      return 0;
    }
    // Posted: a click that ends the dialog would otherwise hold this tool.
    return PostMessageW(button, BM_CLICK, 0, 0) ? 0 : 1;
  }
  HWND control = GetDlgItem(dialog, int(number));
  if (!control) return 2;
  if (command == L"rect") {
    RECT r{};
    GetClientRect(control, &r);
    MapWindowPoints(control, nullptr, reinterpret_cast<POINT*>(&r), 2);
    std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
    return 0;
  }
  if (command == L"enabled") {
    std::printf("%d\n", IsWindowEnabled(control) ? 1 : 0);
    return 0;
  }
  if (command == L"select" && argc >= 6) {
    SendMessageW(control, CB_SETCURSEL, WPARAM(std::wcstoul(argv[5], nullptr, 10)), 0);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(number, CBN_SELCHANGE), LPARAM(control));
    return 0;
  }
  if (command == L"choose" && argc >= 6) {
    LRESULT index = SendMessageW(control, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(argv[5]));
    if (index == CB_ERR) return 2;
    SendMessageW(control, CB_SETCURSEL, WPARAM(index), 0);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(number, CBN_SELCHANGE), LPARAM(control));
    return 0;
  }
  if (command == L"set" && argc >= 6) {
    DWORD_PTR done = 0;
    SendMessageTimeoutW(control, WM_SETTEXT, 0, LPARAM(argv[5]), SMTO_ABORTIFHUNG, 5000, &done);
    return done ? 0 : 1;
  }
  if (command == L"text") {
    // GetWindowTextW does not ask another process's edit controls for their text.
    wchar_t text[2048] = {};
    SendMessageTimeoutW(control, WM_GETTEXT, 2048, LPARAM(text), SMTO_ABORTIFHUNG, 5000, nullptr);
    std::printf("%s\n", Utf8(text).c_str());
    return 0;
  }
  return 1;
}
