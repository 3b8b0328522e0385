// The order of a listing and the image extension test: portable, with the name
// comparisons passed in (the system's by default).
#include "navigation/folder_list.h"

#include <algorithm>
#include <array>

#include "base/path.h"

namespace kl {
namespace detail {
namespace {

// What a listing contains; whether a file really is an image is decided later
// from its content. The order has no effect beyond the order of the tests.
constexpr std::array<std::wstring_view, 46> kImageExtensions = {
    L"jpg", L"jpeg", L"jpe", L"jfif", L"png", L"gif", L"bmp", L"dib", L"tif", L"tiff",
    L"webp", L"heic", L"heif", L"hif", L"avif", L"avifs", L"ico", L"cur", L"jxl", L"psd",
    L"psb", L"tga", L"svg", L"cr2", L"cr3", L"crw", L"nef", L"nrw", L"arw", L"srf",
    L"sr2", L"dng", L"orf", L"rw2", L"raf", L"pef", L"srw", L"3fr", L"iiq", L"erf",
    L"mef", L"mos", L"x3f", L"rwl", L"kdc", L"dcr"};

constexpr size_t kLongestExtension = 5;

bool IsAscii(std::wstring_view text) {
  return std::all_of(text.begin(), text.end(), [](wchar_t c) { return unsigned(c) < 0x80; });
}

wchar_t AsciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? wchar_t(c + 0x20) : c; }

bool AsciiEqualIgnoreCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

int Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

int CompareNumbers(uint64_t a, uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// The key's comparison of two files: negative when a goes first (ascending).
int CompareFilesByKey(const FileEntry& a, const FileEntry& b, SortKey key, const NameOrder& names) {
  switch (key) {
    case SortKey::name: return Sign(names.natural(a.name.c_str(), b.name.c_str()));
    case SortKey::date: return CompareNumbers(a.modified, b.modified);
    case SortKey::size: return CompareNumbers(a.size, b.size);
    case SortKey::type:
      // No extension compares as the empty string: before every other.
      return Sign(names.ordinal_ignore_case(ExtensionOf(a.name), ExtensionOf(b.name)));
  }
  return 0;
}

}  // namespace
}  // namespace detail

NameOrder SystemNameOrder() { return NameOrder{&NaturalCompare, &CompareOrdinalIgnoreCase}; }

NameOrder PortableNameOrder() {
  return NameOrder{&PortableNaturalCompare, &PortableCompareOrdinalIgnoreCase};
}

bool IsImageFileName(std::wstring_view name) {
  using namespace detail;
  std::wstring_view extension = ExtensionOf(name);
  if (extension.empty() || extension.size() > kLongestExtension) return false;
  // ASCII against ASCII folds exactly as CompareStringOrdinal does; anything
  // else goes to the system comparison (some non-ASCII letters upper-case to
  // ASCII ones there).
  bool ascii = IsAscii(extension);
  for (std::wstring_view image : kImageExtensions) {
    if (image.size() != extension.size()) continue;
    if (ascii ? AsciiEqualIgnoreCase(image, extension)
              : CompareOrdinalIgnoreCase(image, extension) == 0)
      return true;
  }
  return false;
}

bool CompareEntries(const FileEntry& a, const FileEntry& b, SortOrder order, const NameOrder& names) {
  if (a.is_directory != b.is_directory) return a.is_directory;
  if (a.is_directory) return names.natural(a.name.c_str(), b.name.c_str()) < 0;
  int c = detail::CompareFilesByKey(a, b, order.key, names);
  if (order.descending != 0) c = -c;
  if (c != 0) return c < 0;
  // Ties stand in ascending name order in either direction.
  return names.natural(a.name.c_str(), b.name.c_str()) < 0;
}

void SortEntries(std::vector<FileEntry>& entries, SortOrder order, const NameOrder& names) {
  // std::stable_sort merges through a temporary buffer and, when that cannot
  // be had, merges in place: equal entries keep the enumeration order either way.
  std::stable_sort(entries.begin(), entries.end(),
                   [order, &names](const FileEntry& a, const FileEntry& b) {
                     return CompareEntries(a, b, order, names);
                   });
}

size_t IndexAfterListing(const std::vector<std::wstring>& paths, std::wstring_view path,
                         size_t previous_index) {
  if (paths.empty()) return 0;
  for (size_t i = 0; i < paths.size(); ++i)
    if (PathsEqual(paths[i], path)) return i;
  return std::min(previous_index, paths.size() - 1);
}

bool ContainsPath(const std::vector<FileEntry>& entries, std::wstring_view path) {
  return std::any_of(entries.begin(), entries.end(),
                     [path](const FileEntry& entry) { return PathsEqual(entry.path, path); });
}

}  // namespace kl
