// Folder enumeration for the listings of the Viewer and the Browser. Runs on
// the caller's background thread; nothing here is shared.
#include <windows.h>

#include <memory>
#include <new>
#include <utility>

#include "base/path.h"
#include "navigation/folder_list.h"

namespace kl {
namespace detail {
namespace {

struct FindCloser {
  void operator()(HANDLE handle) const { FindClose(handle); }
};
using FindHandle = std::unique_ptr<void, FindCloser>;

uint64_t JoinHalves(DWORD high, DWORD low) { return (uint64_t(high) << 32) + low; }

bool IsDotEntry(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

bool IsWanted(const WIN32_FIND_DATAW& data, bool include_folders) {
  if (data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) return false;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    return include_folders && !IsDotEntry(data.cFileName);
  return IsImageFileName(data.cFileName);
}

FileEntry EntryOf(const std::wstring& folder, const WIN32_FIND_DATAW& data) {
  FileEntry entry;
  entry.name = data.cFileName;
  entry.path = JoinPath(folder, entry.name);
  entry.size = JoinHalves(data.nFileSizeHigh, data.nFileSizeLow);
  entry.modified = JoinHalves(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime);
  entry.is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return entry;
}

}  // namespace
}  // namespace detail

std::vector<FileEntry> ListFolder(const std::wstring& folder, SortOrder order, bool include_folders) {
  using namespace detail;
  std::vector<FileEntry> entries;
  try {
    // Always "\*" appended, also after a trailing separator: "C:\\*" is accepted.
    std::wstring pattern = folder + L"\\*";
    WIN32_FIND_DATAW data;
    // No 8.3 names and large fetches keep big folders cheap.
    FindHandle find(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (find.get() == INVALID_HANDLE_VALUE) {
      find.release();
      return entries;
    }
    do {
      if (IsWanted(data, include_folders)) entries.push_back(EntryOf(folder, data));
    } while (FindNextFileW(find.get(), &data));
    find.reset();
    SortEntries(entries, order);
  } catch (const std::bad_alloc&) {
    // A listing that does not fit in memory is reported like one that cannot be read.
    entries.clear();
  }
  return entries;
}

bool AddOpenedFile(std::vector<FileEntry>& entries, const std::wstring& path, SortOrder order) {
  if (ContainsPath(entries, path)) return false;
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes)) return false;
  FileEntry entry;
  entry.path = path;
  entry.name = FileNameOf(path);
  entry.size = detail::JoinHalves(attributes.nFileSizeHigh, attributes.nFileSizeLow);
  entry.modified = detail::JoinHalves(attributes.ftLastWriteTime.dwHighDateTime,
                                      attributes.ftLastWriteTime.dwLowDateTime);
  entry.is_directory = (attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  entries.push_back(std::move(entry));
  SortEntries(entries, order);
  return true;
}

}  // namespace kl
