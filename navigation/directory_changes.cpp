// The names in a directory-change notification buffer. Portable and bounded:
// the buffer comes from the system, but a record that would reach past the
// bytes the read reported ends the walk instead of being trusted.
#include "decode/byte_reader.h"
#include "navigation/directory_watcher.h"

namespace kl {
namespace detail {
namespace {

// FILE_NOTIFY_INFORMATION: NextEntryOffset, Action, FileNameLength (bytes), FileName[].
constexpr uint64_t kRecordHeader = 12;

}  // namespace
}  // namespace detail

std::vector<std::wstring> ParseDirectoryChanges(ByteSpan buffer) {
  std::vector<std::wstring> names;
  ByteReader reader(buffer);
  uint64_t at = 0;
  for (;;) {
    std::optional<uint32_t> next = reader.LE32(at);
    std::optional<uint32_t> name_bytes = reader.LE32(at + 8);
    if (!next || !name_bytes) break;
    std::optional<ByteSpan> name = reader.Sub(at + detail::kRecordHeader, *name_bytes / 2 * 2);
    if (!name) break;
    std::wstring text(size_t(name->size / 2), L'\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = wchar_t(LoadLe16(name->data + 2 * i));
    names.push_back(std::move(text));
    if (*next == 0) break;
    at += *next;
  }
  return names;
}

}  // namespace kl
