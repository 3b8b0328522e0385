// What the end-to-end helper programs and the bench probes share: the image
// path of the process that owns a window, the search for the main window of
// the program under test (another test run's Kalinor, Wine's own boxes, are
// skipped), and the UTF-8 form of the texts they print.
#pragma once

#include <windows.h>

#include <cwchar>
#include <string>

namespace kl::e2e {

inline std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

inline std::wstring ProgramPath(HWND window) {
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (!process) return {};
  wchar_t path[MAX_PATH * 2] = {};
  DWORD size = MAX_PATH * 2;
  if (!QueryFullProcessImageNameW(process, 0, path, &size)) path[0] = L'\0';
  CloseHandle(process);
  return path;
}

namespace detail {

struct ViewerSearch {
  const wchar_t* match;
  bool visible_only;
  HWND found;
};

inline BOOL CALLBACK VisitViewer(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<ViewerSearch*>(context);
  wchar_t class_name[64] = {};
  wchar_t title[1024] = {};
  GetClassNameW(window, class_name, 64);
  if (std::wcscmp(class_name, L"Kalinor.Viewer") != 0) return TRUE;
  if (search->visible_only && !IsWindowVisible(window)) return TRUE;
  GetWindowTextW(window, title, 1024);
  if (!std::wcsstr(title, search->match) && !std::wcsstr(ProgramPath(window).c_str(), search->match)) return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace detail

// The first "Kalinor.Viewer" window whose title or program path contains
// `match` (an empty match takes any), or null.
inline HWND FindViewerWindow(const wchar_t* match, bool visible_only) {
  detail::ViewerSearch search{match, visible_only, nullptr};
  EnumWindows(&detail::VisitViewer, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace kl::e2e
