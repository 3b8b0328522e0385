// The listing of a folder's images (and, for the Browser, its subfolders) and
// the one order that the Viewer and the Browser share.
//
// ListFolder runs on a background thread of either caller and touches nothing
// shared. The order is portable: the two name comparisons it uses come in a
// NameOrder, the system's by default (StrCmpLogicalW and CompareStringOrdinal on
// Windows).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kl {

// One entry of a listing; a plain value moved into vectors.
struct FileEntry {
  std::wstring path;   // JoinPath(listed folder, name)
  std::wstring name;   // as the enumeration returned it
  uint64_t size = 0;
  uint64_t modified = 0;  // last-write FILETIME as one number
  bool is_directory = false;
};

// Stored in the settings as [Prohlizeni] Razeni: "Nazev", "Datum", "Velikost", "Typ".
enum class SortKey : uint8_t { name = 0, date = 1, size = 2, type = 3 };

// The key in the low byte, the descending flag in the high byte (any non-zero
// value means descending). Passed by value.
struct SortOrder {
  SortKey key = SortKey::name;
  uint8_t descending = 0;
};
static_assert(sizeof(SortOrder) == 2);

// A finished listing as the listing thread hands it to the window that asked
// (posted as the lParam of FolderListed / BrowserListed; the receiver frees it).
struct FolderListing {
  uint64_t generation = 0;
  std::wstring folder;
  std::vector<FileEntry> entries;
};

// The two comparisons of names the order is made of. Both return negative, 0
// or positive.
struct NameOrder {
  int (*natural)(const wchar_t* a, const wchar_t* b) = nullptr;
  int (*ordinal_ignore_case)(std::wstring_view a, std::wstring_view b) = nullptr;
};

// NaturalCompare and CompareOrdinalIgnoreCase: the system's on Windows.
NameOrder SystemNameOrder();
// PortableNaturalCompare and PortableCompareOrdinalIgnoreCase.
NameOrder PortableNameOrder();

// True when the extension of name is one of the 46 image extensions (any case).
// Works on the view; allocates nothing.
bool IsImageFileName(std::wstring_view name);

// Strict weak order of a listing: folders first, always in ascending natural
// order; files by the key (descending flips only the key), ties by ascending
// natural name order.
bool CompareEntries(const FileEntry& a, const FileEntry& b, SortOrder order,
                    const NameOrder& names = SystemNameOrder());

// Stable sort with CompareEntries: equal entries keep the enumeration order.
void SortEntries(std::vector<FileEntry>& entries, SortOrder order,
                 const NameOrder& names = SystemNameOrder());

// Lists the folder: image files (by extension) and, when include_folders is
// set, subfolders; never hidden or system entries, "." or "..". Sorted by
// order. Empty when the folder cannot be enumerated. Windows only
// (folder_list_win32.cpp).
std::vector<FileEntry> ListFolder(const std::wstring& folder, SortOrder order, bool include_folders);

// For a file opened from outside on the first listing of its folder: when its
// path is not among the entries but the file exists, an entry for it is
// appended and the entries are sorted again, so that it can be paged from
// even when it is hidden or its extension is not an image's. True when an
// entry was added. Windows only.
bool AddOpenedFile(std::vector<FileEntry>& entries, const std::wstring& path, SortOrder order);

// Position of path (PathsEqual) in a new listing's paths; when it is absent,
// min(previous_index, count - 1), and 0 for an empty list.
size_t IndexAfterListing(const std::vector<std::wstring>& paths, std::wstring_view path,
                         size_t previous_index);

// True when one of the entries has this path (PathsEqual).
bool ContainsPath(const std::vector<FileEntry>& entries, std::wstring_view path);

}  // namespace kl
