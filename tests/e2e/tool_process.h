// What the end-to-end helper programs share: the image path of the process
// that owns a window, so that a search finds only the windows of the program
// under test (another test run's Kalinor, Wine's own boxes, are skipped), and
// the UTF-8 form of the texts they print.
#pragma once

#include <windows.h>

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

}  // namespace kl::e2e
