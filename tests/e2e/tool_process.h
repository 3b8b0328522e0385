// What the end-to-end helper programs share: the image path of the process
// that owns a window, so that a search finds only the windows of the program
// under test (another test run's Kalinor, Wine's own boxes, are skipped).
#pragma once

#include <windows.h>

#include <string>

namespace kl::e2e {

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
