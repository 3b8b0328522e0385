// The Windows look-ups of the command line: absolute paths and the home folder.
#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <memory>

#include "base/command_line.h"

namespace kl {

namespace detail {
namespace {

bool IsExistingFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit too, so a missing path would pass
  // as a folder without the first test.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

struct CoTaskMemDeleter {
  void operator()(wchar_t* p) const { CoTaskMemFree(p); }
};

std::wstring PicturesFolder() {
  wchar_t* raw = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_Pictures, 0, nullptr, &raw);
  std::unique_ptr<wchar_t, CoTaskMemDeleter> path(raw);  // freed on failure too
  return SUCCEEDED(hr) && path ? std::wstring(path.get()) : std::wstring();
}

std::wstring UserProfile() {
  wchar_t buffer[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"USERPROFILE", buffer, MAX_PATH);
  // GetEnvironmentVariableW returns 0 for an unset variable, the length without the terminator
  // when the value fits, and the required size when it does not. Only a length from 1 to MAX_PATH
  // - 1 means that buffer holds the value.
  return length >= 1 && length < MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

}  // namespace
}  // namespace detail

std::wstring FullPathOf(const std::wstring& argument) {
  // With no buffer the call returns the size needed, terminating null included.
  const DWORD needed = GetFullPathNameW(argument.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return argument;
  std::wstring buffer(needed, L'\0');
  const DWORD written = GetFullPathNameW(argument.c_str(), needed, buffer.data(), nullptr);
  // A successful second call counts without the terminator, so it returns less than needed. A
  // result of needed or more means the path grew between the calls, for instance through a changed
  // current directory, and the buffer is not usable.
  if (written == 0 || written >= needed) return argument;
  buffer.resize(written);
  return buffer;
}

CommandLineOptions ParseCommandLine(std::wstring_view text) {
  return InterpretCommandLine(SplitCommandLine(text), &FullPathOf);
}

std::wstring HomeFolder(const std::wstring& remembered) {
  const HomeFolderSources sources{&detail::IsExistingFolder, &detail::PicturesFolder, &detail::UserProfile};
  return ChooseHomeFolder(remembered, sources);
}

}  // namespace kl
