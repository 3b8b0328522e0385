// Path helpers: pure string work on either separator, no file system calls.
#include "base/path.h"

namespace kl {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Position of the last '\' or '/', or npos.
size_t LastSeparator(std::wstring_view path) { return path.find_last_of(L"\\/"); }

}  // namespace

std::wstring JoinPath(std::wstring_view folder, std::wstring_view name) {
  std::wstring result;
  result.reserve(folder.size() + name.size() + 1);
  result.append(folder);
  if (!folder.empty() && !IsSeparator(folder.back())) result.push_back(L'\\');
  result.append(name);
  return result;
}

std::wstring ParentFolder(std::wstring_view path) {
  while (path.size() > 3 && IsSeparator(path.back())) path.remove_suffix(1);
  size_t separator = LastSeparator(path);
  if (separator == std::wstring_view::npos) return L".";
  if (separator == 2 && path[1] == L':') return std::wstring(path.substr(0, 3));
  // "\x.jpg" names a file in the root of the current drive: its folder is that
  // root, not the empty string (which JoinPath would turn into a relative name).
  if (separator == 0) return std::wstring(path.substr(0, 1));
  return std::wstring(path.substr(0, separator));
}

std::wstring FileNameOf(std::wstring_view path) {
  size_t separator = LastSeparator(path);
  if (separator == std::wstring_view::npos) return std::wstring(path);
  return std::wstring(path.substr(separator + 1));
}

std::wstring_view ExtensionOf(std::wstring_view name) {
  size_t dot = name.rfind(L'.');
  if (dot == std::wstring_view::npos) return {};
  return name.substr(dot + 1);
}

std::wstring PathExtension(std::wstring_view path) {
  size_t separator = LastSeparator(path);
  size_t name_start = separator == std::wstring_view::npos ? 0 : separator + 1;
  size_t dot = path.rfind(L'.');
  if (dot == std::wstring_view::npos || dot <= name_start) return L"";
  return std::wstring(path.substr(dot));
}

bool PathsEqual(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() && CompareOrdinalIgnoreCase(a, b) == 0;
}

bool IsFolderPrefixOf(std::wstring_view folder, std::wstring_view path) {
  if (folder.empty() || folder.size() > path.size()) return false;
  if (CompareOrdinalIgnoreCase(path.substr(0, folder.size()), folder) != 0) return false;
  return folder.back() == L'\\' || path.size() == folder.size() || path[folder.size()] == L'\\';
}

}  // namespace kl
