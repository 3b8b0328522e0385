// integration_tool: what the registration and settings end-to-end scripts
// need from a second Windows process.
//
//   integration_tool dump KEY...        every value under HKCU\KEY (recursive), one line
//                                       each: "KEY|NAME|TYPE|DATA" (UTF-8; NAME "@" for the
//                                       default value; newlines in DATA as \n)
//   integration_tool box MATCH MS ANSWER waits up to MS ms for a message box or dialog of a
//                                       process whose path contains MATCH, prints
//                                       "text=..." (its static texts, newlines as \n) and
//                                       "viewer=N" (that process's Kalinor.Viewer windows),
//                                       then answers it: ok, yes, no or cancel
//   integration_tool icon LOCATION...   "LOCATION ok" or "LOCATION missing" for each
//                                       "path,-N" icon location
//   integration_tool mirror FILE EXT... Wine's HKEY_CLASSES_ROOT is HKLM\Software\Classes
//                                       without the per-user classes; this copies Kalinor's
//                                       ProgIDs there and makes them the types' defaults, as
//                                       Windows would see a registration that is the
//                                       default; the previous defaults go to FILE
//   integration_tool restore FILE       undoes mirror
//   integration_tool sheet MATCH wait MS | gone MS | page N | focus | tab | rect | text ID |
//                                       control-rect ID
//                                       the settings sheet "Nastavení Kalinor" of that
//                                       process: wait for it, wait until it is closed,
//                                       show page N, print the focused control's id, a
//                                       screen point on the first tab, the sheet's window
//                                       rectangle and its monitor's work area
//                                       ("window=L,T,R,B", "work=L,T,R,B"), a visible
//                                       control's text, or its screen rectangle ("x y w h")
//   integration_tool click TITLE MS TEXT waits up to MS ms for a visible, enabled button
//                                       (push button or check box) whose text without "&"
//                                       is TEXT, in a visible window whose title contains
//                                       TITLE (the installer's and uninstaller's pages),
//                                       and clicks it
//
// Exit code 0 on success, 2 when no box was found, 1 on bad arguments.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>
#include "tests/e2e/tool_process.h"

namespace {

using kl::e2e::Utf8;

std::wstring Escaped(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    if (c == L'\n') {
      out += L"\\n";
    } else if (c != L'\r') {
      out += c;
    }
  }
  return out;
}

const char* TypeName(DWORD type) {
  switch (type) {
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_NONE: return "REG_NONE";
    case REG_DWORD: return "REG_DWORD";
    case REG_BINARY: return "REG_BINARY";
    default: return "REG_OTHER";
  }
}

void DumpKey(HKEY parent, const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  for (DWORD i = 0;; ++i) {
    wchar_t name[16384];
    DWORD name_length = 16384;
    DWORD type = 0;
    std::vector<BYTE> data(65536);
    DWORD bytes = DWORD(data.size());
    if (RegEnumValueW(key, i, name, &name_length, nullptr, &type, data.data(), &bytes) != ERROR_SUCCESS) break;
    std::wstring text;
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
      text.assign(reinterpret_cast<const wchar_t*>(data.data()), bytes / 2);
      while (!text.empty() && text.back() == L'\0') text.pop_back();
    } else if (type == REG_DWORD && bytes == 4) {
      text = std::to_wstring(*reinterpret_cast<const DWORD*>(data.data()));
    }
    std::printf("HKCU\\%s|%s|%s|%s\n", Utf8(path).c_str(), name_length ? Utf8(name).c_str() : "@", TypeName(type),
                Utf8(Escaped(text)).c_str());
  }
  std::vector<std::wstring> children;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD name_length = 256;
    if (RegEnumKeyExW(key, i, name, &name_length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    children.emplace_back(name);
  }
  RegCloseKey(key);
  for (const std::wstring& child : children) DumpKey(parent, path + L"\\" + child);
}

using kl::e2e::ProgramPath;

struct BoxSearch {
  const wchar_t* match;
  const wchar_t* title;
  HWND found;
};

// A visible dialog-class window with exactly this title of a process whose
// path contains the match: message boxes are titled "Kalinor", the settings
// sheet "Nastavení Kalinor".
BOOL CALLBACK VisitBox(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<BoxSearch*>(context);
  wchar_t class_name[64] = {};
  wchar_t title[256] = {};
  GetClassNameW(window, class_name, 64);
  GetWindowTextW(window, title, 256);
  if (std::wcscmp(class_name, L"#32770") == 0 && std::wcscmp(title, search->title) == 0 && IsWindowVisible(window) &&
      std::wcsstr(ProgramPath(window).c_str(), search->match)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK CollectStatic(HWND child, LPARAM context) {
  wchar_t class_name[64] = {};
  GetClassNameW(child, class_name, 64);
  if (_wcsicmp(class_name, L"Static") != 0) return TRUE;
  wchar_t text[4096] = {};
  GetWindowTextW(child, text, 4096);
  auto* all = reinterpret_cast<std::wstring*>(context);
  if (text[0]) {
    if (!all->empty()) *all += L"|";
    *all += text;
  }
  return TRUE;
}

struct ViewerCount {
  DWORD process_id;
  int count;
};

BOOL CALLBACK CountViewers(HWND window, LPARAM context) {
  auto* viewers = reinterpret_cast<ViewerCount*>(context);
  wchar_t class_name[64] = {};
  GetClassNameW(window, class_name, 64);
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  if (process_id == viewers->process_id && std::wcscmp(class_name, L"Kalinor.Viewer") == 0) ++viewers->count;
  return TRUE;
}

HWND WaitForDialog(const wchar_t* match, const wchar_t* title, DWORD timeout_ms) {
  BoxSearch search{match, title, nullptr};
  for (DWORD waited = 0; !search.found && waited <= timeout_ms; waited += 50) {
    EnumWindows(&VisitBox, reinterpret_cast<LPARAM>(&search));
    if (!search.found) Sleep(50);
  }
  return search.found;
}

int AnswerBox(const wchar_t* match, DWORD timeout_ms, const wchar_t* answer) {
  BoxSearch search{match, L"Kalinor", WaitForDialog(match, L"Kalinor", timeout_ms)};
  if (!search.found) return 2;
  Sleep(100);  // let the box finish its WM_INITDIALOG
  std::wstring text;
  EnumChildWindows(search.found, &CollectStatic, reinterpret_cast<LPARAM>(&text));
  ViewerCount viewers{0, 0};
  GetWindowThreadProcessId(search.found, &viewers.process_id);
  EnumWindows(&CountViewers, reinterpret_cast<LPARAM>(&viewers));
  std::printf("text=%s\nviewer=%d\n", Utf8(Escaped(text)).c_str(), viewers.count);
  std::fflush(stdout);
  int id = IDOK;
  if (std::wcscmp(answer, L"yes") == 0) id = IDYES;
  if (std::wcscmp(answer, L"no") == 0) id = IDNO;
  if (std::wcscmp(answer, L"cancel") == 0) id = IDCANCEL;
  PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
  return 0;
}

int CheckIcons(int count, wchar_t** locations) {
  for (int i = 0; i < count; ++i) {
    std::wstring location = locations[i];
    size_t comma = location.rfind(L',');
    HICON icon = nullptr;
    UINT found = 0;
    if (comma != std::wstring::npos) {
      found = ExtractIconExW(location.substr(0, comma).c_str(), _wtoi(location.c_str() + comma + 1), &icon, nullptr, 1);
    }
    std::printf("%s %s\n", Utf8(location).c_str(), found == 1 && icon ? "ok" : "missing");
    if (icon) DestroyIcon(icon);
  }
  return 0;
}

struct ChildSearch {
  int id;
  HWND found;
};

BOOL CALLBACK VisitChild(HWND child, LPARAM context) {
  auto* search = reinterpret_cast<ChildSearch*>(context);
  if (GetDlgCtrlID(child) == search->id && IsWindowVisible(child)) {
    search->found = child;
    return FALSE;
  }
  return TRUE;
}

// The settings sheet: wait, switch page (PSM_SETCURSEL, 0x0400 + 101), the
// focused control's id, a control's text, or wait until the sheet is gone.
int Sheet(const wchar_t* match, const std::wstring& what, const wchar_t* argument) {
  const wchar_t kSheet[] = L"Nastavení Kalinor";
  DWORD wait_ms = what == L"wait" || what == L"gone" ? DWORD(_wtoi(argument)) : 5000;
  if (what == L"gone") {
    for (DWORD waited = 0; waited <= wait_ms; waited += 50) {
      if (!WaitForDialog(match, kSheet, 0)) return 0;
      Sleep(50);
    }
    return 2;
  }
  HWND sheet = WaitForDialog(match, kSheet, wait_ms);
  if (!sheet) return 2;
  if (what == L"page") {
    SendMessageW(sheet, WM_USER + 101, WPARAM(_wtoi(argument)), 0);
  } else if (what == L"focus") {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    GetGUIThreadInfo(GetWindowThreadProcessId(sheet, nullptr), &info);
    std::printf("%d\n", info.hwndFocus ? GetDlgCtrlID(info.hwndFocus) : -1);
  } else if (what == L"tab") {
    // A screen point inside the first tab's header, for a click that focuses the tabs.
    RECT r{};
    GetWindowRect(FindWindowExW(sheet, nullptr, L"SysTabControl32", nullptr), &r);
    std::printf("%ld %ld\n", r.left + 12, r.top + 8);
  } else if (what == L"rect") {
    RECT r{};
    GetWindowRect(sheet, &r);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(sheet, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& w = monitor.rcWork;
    std::printf("window=%ld,%ld,%ld,%ld\nwork=%ld,%ld,%ld,%ld\n", r.left, r.top, r.right, r.bottom, w.left, w.top,
                w.right, w.bottom);
  } else if (what == L"text") {
    ChildSearch search{_wtoi(argument), nullptr};
    EnumChildWindows(sheet, &VisitChild, reinterpret_cast<LPARAM>(&search));
    if (!search.found) return 2;
    // WM_GETTEXT itself: GetWindowTextW of another process's window gives
    // only the text it was created with, not what an edit holds now.
    wchar_t text[4096] = {};
    SendMessageTimeoutW(search.found, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, nullptr);
    std::printf("%s\n", Utf8(Escaped(text)).c_str());
  } else if (what == L"control-rect") {
    ChildSearch search{_wtoi(argument), nullptr};
    EnumChildWindows(sheet, &VisitChild, reinterpret_cast<LPARAM>(&search));
    if (!search.found) return 2;
    RECT r{};
    GetWindowRect(search.found, &r);
    std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
  }
  return 0;
}

struct ButtonSearch {
  const wchar_t* title;
  const wchar_t* text;
  HWND found;
};

BOOL CALLBACK VisitButton(HWND child, LPARAM context) {
  auto* search = reinterpret_cast<ButtonSearch*>(context);
  wchar_t class_name[64] = {};
  GetClassNameW(child, class_name, 64);
  if (_wcsicmp(class_name, L"Button") != 0 || !IsWindowVisible(child) || !IsWindowEnabled(child)) return TRUE;
  wchar_t text[256] = {};
  GetWindowTextW(child, text, 256);
  std::wstring plain;
  for (const wchar_t* c = text; *c; ++c) {
    if (*c != L'&') plain += *c;
  }
  if (plain == search->text) {
    search->found = child;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK VisitButtonWindow(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<ButtonSearch*>(context);
  wchar_t title[256] = {};
  GetWindowTextW(window, title, 256);
  if (!IsWindowVisible(window) || !std::wcsstr(title, search->title)) return TRUE;
  EnumChildWindows(window, &VisitButton, context);
  return search->found ? FALSE : TRUE;
}

int ClickButton(const wchar_t* title, DWORD timeout_ms, const wchar_t* text) {
  ButtonSearch search{title, text, nullptr};
  for (DWORD waited = 0; !search.found && waited <= timeout_ms; waited += 50) {
    EnumWindows(&VisitButtonWindow, reinterpret_cast<LPARAM>(&search));
    if (!search.found) Sleep(50);
  }
  if (!search.found) return 2;
  // Posted: a click that starts the uninstallation must not wait for it.
  PostMessageW(search.found, BM_CLICK, 0, 0);
  return 0;
}

const wchar_t kClasses[] = L"Software\\Classes\\";

std::wstring ReadDefault(const std::wstring& key) {
  wchar_t buffer[1024] = {};
  DWORD bytes = sizeof(buffer);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buffer, &bytes) != ERROR_SUCCESS) {
    return L"<absent>";
  }
  return buffer;
}

void WriteDefault(const std::wstring& key, const std::wstring& value) {
  RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, REG_SZ, value.c_str(), DWORD((value.size() + 1) * 2));
}

int Mirror(const wchar_t* file, int count, wchar_t** extensions) {
  FILE* saved = _wfopen(file, L"w");
  if (!saved) return 1;
  for (int i = 0; i < count; ++i) {
    std::wstring ext = extensions[i];
    std::wstring dotted = kClasses + (L"." + ext);
    std::fprintf(saved, "%s\t%s\n", Utf8(ext).c_str(), Utf8(ReadDefault(dotted)).c_str());
    WriteDefault(kClasses + (L"Kalinor." + ext), L"Kalinor");
    WriteDefault(dotted, L"Kalinor." + ext);
  }
  std::fclose(saved);
  return 0;
}

int Restore(const wchar_t* file) {
  FILE* saved = _wfopen(file, L"r");
  if (!saved) return 1;
  char line[2048];
  while (std::fgets(line, sizeof(line), saved)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    size_t tab = text.find('\t');
    if (tab == std::string::npos) continue;
    std::wstring ext(text.begin(), text.begin() + long(tab));
    std::wstring prior(text.begin() + long(tab) + 1, text.end());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (kClasses + (L"Kalinor." + ext)).c_str());
    std::wstring dotted = kClasses + (L"." + ext);
    if (prior == L"<absent>") {
      RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, dotted.c_str(), nullptr);
    } else {
      WriteDefault(dotted, prior);
    }
  }
  std::fclose(saved);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 1;
  std::wstring command = argv[1];
  if (command == L"dump") {
    for (int i = 2; i < argc; ++i) DumpKey(HKEY_CURRENT_USER, argv[i]);
    return 0;
  }
  if (command == L"box" && argc >= 5) return AnswerBox(argv[2], DWORD(_wtoi(argv[3])), argv[4]);
  if (command == L"icon") return CheckIcons(argc - 2, argv + 2);
  if (command == L"mirror" && argc >= 3) return Mirror(argv[2], argc - 3, argv + 3);
  if (command == L"restore" && argc >= 3) return Restore(argv[2]);
  if (command == L"click" && argc >= 5) return ClickButton(argv[2], DWORD(_wtoi(argv[3])), argv[4]);
  if (command == L"sheet" && argc >= 4) return Sheet(argv[2], argv[3], argc >= 5 ? argv[4] : L"0");
  return 1;
}
