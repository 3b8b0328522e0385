// The names in a directory-change notification buffer, and when a burst of
// changes is listed again. Portable. The buffer walk is bounded: the buffer
// comes from the system, but a record that would reach past the bytes the
// read reported ends the walk instead of being trusted.
#include <algorithm>
#include <utility>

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

uint32_t RescanSchedule::DelayAfterChange(uint64_t now_ms) {
  if (!first_change_) first_change_ = now_ms;
  const uint64_t deadline = *first_change_ + kRescanLongestDelayMs;
  const uint64_t left = now_ms >= deadline ? 0 : deadline - now_ms;
  cut_ = left < kRescanQuietMs;
  return uint32_t(std::min<uint64_t>(kRescanQuietMs, left));
}

bool RescanSchedule::Rescanned() {
  first_change_.reset();
  return !std::exchange(cut_, false);
}

}  // namespace kl
