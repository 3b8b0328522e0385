// Finding the settings file: beside the executable (portable copy) or under
// APPDATA (installed copy).
#include <windows.h>

#include <string>

#include "base/path.h"
#include "settings/settings.h"

namespace kl {

namespace {

// The executable's full path. The path may be longer than MAX_PATH (the program
// is long-path aware), so the buffer grows until the name fits.
std::wstring ModulePath() {
  std::wstring buffer(520, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    if (length == 0) return std::wstring();
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    if (buffer.size() >= 32768) return std::wstring();
    buffer.resize(buffer.size() * 2);
  }
}

std::wstring ProgramFolder() {
  return ParentFolder(ModulePath());
}

// A variable counts only with a length of 1 to 259 characters.
std::wstring EnvironmentVariable(const wchar_t* name) {
  wchar_t buffer[260];
  DWORD length = GetEnvironmentVariableW(name, buffer, 260);
  if (length < 1 || length > 259) return std::wstring();
  return std::wstring(buffer, length);
}

bool IsFile(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

SettingsLocation FindSettingsLocation() {
  LocationFacts facts;
  facts.program_folder = ProgramFolder();
  facts.ini_beside_program = IsFile(JoinPath(facts.program_folder, L"kalinor.ini"));
  facts.appdata = EnvironmentVariable(L"APPDATA");
  facts.local_appdata = EnvironmentVariable(L"LOCALAPPDATA");
  return ChooseSettingsLocation(facts);
}

}  // namespace kl
