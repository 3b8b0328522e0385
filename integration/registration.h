// Per-user file-type registration and the default-program step: the registry
// work behind the command-line modes and the settings dialog's file-type page.
// Everything runs on the calling thread (the window thread, or the entry point
// before any window exists); nothing is kept in memory, the registry is the
// state.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "integration/file_types.h"

namespace kl {

// Writes every key and value of the registration for `exe_path` under
// HKEY_CURRENT_USER and tells the shell. 46 when every write succeeded, -1
// when any failed (all writes are still attempted; what was written stays).
int RegisterExtensions(std::wstring_view exe_path);
// Removes the program's trees and its own values elsewhere; missing keys are
// no error. Returns the number of types (46).
int UnregisterExtensions();
// The executable the registered open command names, or empty.
std::wstring RegisteredExePath();
// Makes Kalinor the effective default for the registered types in the filter
// (empty: all), as far as Windows lets it (see registration_win32.cpp).
DefaultProgramResult MakeDefaultProgram(const std::vector<std::wstring>& filter);
// Opens the Default apps page of the Windows settings on Kalinor.
void OpenDefaultAppsSettings();

// The step shared by the file-type page and the command line: the default
// program for the comma-separated `filter_text`, then a box (none when
// `silent` and everything succeeded) whose text ends with `suffix`, owned by
// `owner` (may be null). True when there were candidates and none failed.
bool RunDefaultProgramStep(HWND owner, std::wstring_view filter_text, bool silent, std::wstring_view suffix,
                           bool show_wait_cursor);

// The full path of the running executable.
std::wstring RunningExePath();

// The same work under another root key than HKEY_CURRENT_USER, so that tests
// can register into a scratch key.
int RegisterExtensionsUnder(HKEY root, std::wstring_view exe_path);
int UnregisterExtensionsUnder(HKEY root);
std::wstring RegisteredExePathUnder(HKEY root);

}  // namespace kl
