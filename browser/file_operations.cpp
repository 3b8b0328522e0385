// The portable side of the file operations: texts, name checks, the effect
// rule and the reader of a DROPFILES block. No state.
#include "browser/file_operations.h"

#include <algorithm>

#include "base/path.h"
#include "base/text_format.h"
#include "decode/byte_reader.h"

namespace kl {
namespace detail {
namespace {

// These functions turn strings, byte blocks and drop facts into answers, and leave file, clipboard
// and dialog work to the Win32 side. A rename passes through them in order: the name is trimmed,
// checked for forbidden characters, compared by extension, and a failed move gets its message
// here. A clipboard block is bounds-checked as a whole before its paths are judged one by one.
// Path comparisons go through PathsEqual, while extensions and recent targets are compared as text
// without regard to case.
constexpr std::wstring_view kInvalidNameCharacters = L"\\/:*?\"<>|";
constexpr size_t kDropFilesHeaderSize = 20;  // pFiles, pt.x, pt.y, fNC, fWide
constexpr size_t kLongestPath = 32767;

std::wstring Quoted(std::wstring_view text) { return L"\u201E" + std::wstring(text) + L"\u201C"; }

// The NUL-separated names from `offset` on, up to the terminating empty name.
template <typename Char>
bool ReadNameList(const uint8_t* block, size_t size, size_t offset, std::vector<std::wstring>& names) {
  std::wstring name;
  // Each step needs a whole character inside the block, so an odd last byte of a wide list is not
  // read and the loop ends as unterminated.
  for (size_t at = offset; RangeFits(at, sizeof(Char), size); at += sizeof(Char)) {
    uint32_t c = sizeof(Char) == 2 ? LoadLe16(block + at) : block[at];
    if (c != 0) {
      name.push_back(wchar_t(c));
      continue;
    }
    // An empty name ends the list: "a", NUL, "b", NUL, NUL gives two names. A list that starts
    // with NUL is complete and empty.
    if (name.empty()) return true;  // the list's double NUL
    names.push_back(std::move(name));
    // A moved-from string has no guaranteed content, so it is emptied before the next name.
    name.clear();
  }
  return false;  // ran off the end of the block
}

}  // namespace
}  // namespace detail

// The NULs are part of the string's size, so copy it by size() and not by a C string length. An
// empty list gives a single NUL.
std::wstring FileListString(const std::vector<std::wstring>& paths) {
  std::wstring list;
  for (const std::wstring& path : paths) {
    list += path;
    list.push_back(L'\0');
  }
  list.push_back(L'\0');
  return list;
}

std::wstring DescribeItems(const std::vector<std::wstring>& paths, bool single_is_folder) {
  if (paths.size() == 1) {
    return std::wstring(single_is_folder ? L"složku " : L"soubor ") + detail::Quoted(FileNameOf(paths[0]));
  }
  return CzechCount(int64_t(paths.size()), L"1 položka", L"{} položky", L"{} položek");
}

bool AllInsideFolder(const std::vector<std::wstring>& paths, std::wstring_view folder) {
  // An empty list counts as inside, so callers rule that out first.
  return std::all_of(paths.begin(), paths.end(),
                     [&](const std::wstring& path) { return PathsEqual(ParentFolder(path), folder); });
}

bool AnyIsFolder(const std::vector<std::wstring>& paths, std::wstring_view folder) {
  return std::any_of(paths.begin(), paths.end(), [&](const std::wstring& path) { return PathsEqual(path, folder); });
}

void RememberRecentTarget(std::vector<std::wstring>& targets, const std::wstring& folder) {
  // The old entry goes before the new one is inserted, so A, B, C with "b" becomes b, A, C.
  // `folder` must not refer to an element of `targets`, because the erase shifts them.
  std::erase_if(targets, [&](const std::wstring& t) { return CompareOrdinalIgnoreCase(t, folder) == 0; });
  targets.insert(targets.begin(), folder);
  if (targets.size() > kMaxRecentTargetCount) targets.resize(kMaxRecentTargetCount);
}

std::wstring TrimNewName(std::wstring_view name) {
  size_t begin = name.find_first_not_of(L' ');
  if (begin == std::wstring_view::npos) return {};
  // Leading dots stay, trailing ones go: "  a.b. " has begin 2 and end 4 and gives "a.b". A name
  // of dots and spaces alone gives an empty string.
  size_t end = name.find_last_not_of(L" .");
  if (end == std::wstring_view::npos || end < begin) return {};
  return std::wstring(name.substr(begin, end + 1 - begin));
}

bool HasInvalidNameCharacter(std::wstring_view name) {
  return name.find_first_of(detail::kInvalidNameCharacters) != std::wstring_view::npos;
}

std::wstring InvalidNameMessage() {
  std::wstring text = L"Název nesmí obsahovat znaky";
  // Built from the same constant as the check, so the message and the rule cannot drift apart.
  for (wchar_t c : detail::kInvalidNameCharacters) {
    text.push_back(L' ');
    text.push_back(c);
  }
  return text;
}

std::optional<std::wstring> ExtensionQuestion(std::wstring_view old_name, std::wstring_view new_name) {
  const std::wstring old_ext = PathExtension(old_name);
  const std::wstring new_ext = PathExtension(new_name);
  // After this line the old extension is not empty and differs, so an empty new one means removal.
  if (old_ext.empty() || CompareOrdinalIgnoreCase(old_ext, new_ext) == 0) return std::nullopt;
  if (new_ext.empty()) return std::wstring(L"Opravdu odebrat příponu souboru? Soubor pak nemusí jít otevřít.");
  return L"Opravdu změnit příponu z " + detail::Quoted(old_ext) + L" na " + detail::Quoted(new_ext) + L"?";
}

std::wstring RenameErrorMessage(uint32_t error, std::wstring_view new_name) {
  switch (error) {
    case 2:   // ERROR_FILE_NOT_FOUND
    case 3:   // ERROR_PATH_NOT_FOUND
      return L"Soubor už neexistuje.";
    case 5:   // ERROR_ACCESS_DENIED
    case 32:  // ERROR_SHARING_VIOLATION
      return L"Soubor je otevřený v jiném programu, nebo k němu nemáte oprávnění.";
    case 80:   // ERROR_FILE_EXISTS
    case 183:  // ERROR_ALREADY_EXISTS
      return L"Položka s názvem " + detail::Quoted(new_name) + L" už existuje.";
    default:
      return L"Přejmenování se nepodařilo (chyba " + std::to_wstring(error) + L").";
  }
}

size_t NameStemLength(std::wstring_view name) {
  // "foto.jpg" has 8 characters and a 4-character extension, which leaves 4.
  return name.size() - PathExtension(name).size();
}

uint32_t ChooseDropEffectFrom(const DropFacts& facts) {
  // Ctrl is tested first and wins when both keys are down.
  uint32_t effect = facts.control ? kEffectCopy
                    : facts.shift ? kEffectMove
                    : facts.same_volume ? kEffectMove
                                        : kEffectCopy;
  if (!(facts.allowed & effect)) {
    effect = (facts.allowed & kEffectCopy) ? kEffectCopy : (facts.allowed & kEffectMove) ? kEffectMove : kEffectNone;
  }
  // Tested after the fallback, so a Ctrl copy that became a move because the source allows nothing
  // else is refused too. A copy into the same folder stays allowed.
  if (effect == kEffectMove && facts.all_inside) return kEffectNone;
  if (facts.target_in_list) return kEffectNone;
  return effect;
}

DropFilesBlock ReadDropFilesBlock(const uint8_t* block, size_t size) {
  DropFilesBlock result;
  // The 20 bytes guarantee that the reads at offsets 0 and 16 stay inside the block.
  if (!block || size < detail::kDropFilesHeaderSize) return result;
  uint32_t offset = LoadLe32(block);
  result.wide = LoadLe32(block + 16) != 0;
  // A smaller offset would read header fields as names.
  if (offset < detail::kDropFilesHeaderSize || offset >= size) return result;
  result.valid = result.wide ? detail::ReadNameList<char16_t>(block, size, offset, result.names)
                             : detail::ReadNameList<char>(block, size, offset, result.names);
  // Names collected before the list ran off the end are discarded.
  if (!result.valid) result.names.clear();
  return result;
}

bool IsFullPath(std::wstring_view path) {
  // The backslash is required because "C:foo" depends on the current folder of that drive.
  bool drive = path.size() >= 3 && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
               path[1] == L':' && path[2] == L'\\';
  bool unc = path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\' && path[2] != L'\\';
  return drive || unc;
}

bool UsableDroppedPath(std::wstring_view path) {
  // The strict limit leaves room for the terminating NUL.
  return !path.empty() && path.size() < detail::kLongestPath && IsFullPath(path);
}

std::wstring CopyName(std::wstring_view name, bool folder, int n) {
  // A folder's dots are not an extension: folder "v1.2" becomes "v1.2 - kopie", while file
  // "foto.jpg" with n = 2 is split after 4 characters into "foto - kopie (2).jpg".
  size_t stem = folder ? name.size() : NameStemLength(name);
  std::wstring suffix = n <= 1 ? L" - kopie" : L" - kopie (" + std::to_wstring(n) + L")";
  return std::wstring(name.substr(0, stem)) + suffix + std::wstring(name.substr(stem));
}

std::wstring MovedToMessage(std::wstring_view folder) { return L"Přesunuto do " + detail::Quoted(folder); }
std::wstring CopiedToMessage(std::wstring_view folder) { return L"Zkopírováno do " + detail::Quoted(folder); }

}  // namespace kl
