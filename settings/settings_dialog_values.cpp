/*
 * Turns the text of a number field into a value within its range and formats two lines shown on
 * the pages. ClampedFieldValue builds on ReadUnsignedField and falls back to the old value when
 * that finds no number.
 */
#include "settings/settings_dialog_values.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <fmt/xchar.h>

namespace kl {
namespace {

constexpr bool IsFieldSpace(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\u00A0' || c == L'\u202F';
}

}  // namespace

std::optional<uint64_t> ReadUnsignedField(std::wstring_view text) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  uint64_t value = 0;
  bool any_digit = false;
  for (wchar_t c : text) {
    if (IsFieldSpace(c)) continue;
    if (c < L'0' || c > L'9') return std::nullopt;
    uint64_t digit = uint64_t(c - L'0');
    // The limit is tested before multiplying, so the product cannot wrap; once at kMax, further
    // digits leave it there.
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    any_digit = true;
  }
  if (!any_digit) return std::nullopt;
  return value;
}

int ClampedFieldValue(std::wstring_view text, int low, int high, int old) {
  std::optional<uint64_t> value = ReadUnsignedField(text);
  if (!value) return old;
  // A negative low counts as 0, because the cast would make it huge; high must not be negative.
  if (*value < uint64_t(std::max(low, 0))) return low;
  return *value > uint64_t(high) ? high : int(*value);
}

std::wstring ThumbnailCacheUsageText(uint64_t bytes, std::wstring_view folder) {
  std::wstring megabytes = fmt::format(L"{:.1f}", double(bytes) / 1048576.0);
  std::replace(megabytes.begin(), megabytes.end(), L'.', L',');
  return fmt::format(L"Nyní zabírá {} MB ({})", megabytes, folder);
}

std::wstring RecentTargetsText(size_t count) {
  return fmt::format(L"Naposledy použité cílové složky (Kopírovat / Přesunout do): {}", count);
}

}  // namespace kl
