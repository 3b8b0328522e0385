// Command-line splitting and interpretation: no Windows calls, so the same code
// runs in the native sanitizer build.
#include "base/command_line.h"

#include <algorithm>
#include <limits>

namespace kl {

namespace detail {
namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The white space that _wtoi skips.
bool IsCrtSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

// Handles an option that takes the next item; returns false when no item
// follows (the option is then an ordinary argument).
bool TakeValue(const std::vector<std::wstring>& items, size_t& i, std::wstring& value) {
  // On success i is left on the value itself, so the loop in InterpretCommandLine steps past both
  // items; on failure i does not move.
  if (i + 1 >= items.size()) return false;
  value = items[++i];
  return true;
}

bool TakeNumber(const std::vector<std::wstring>& items, size_t& i, int32_t& value) {
  std::wstring text;
  if (!TakeValue(items, i, text)) return false;
  // Anything below 1 is raised to 1, so "--nav-count 0", "--nav-count -5" and "--nav-count abc"
  // all give 1.
  value = std::max<int32_t>(1, ParseDecimalInt(text));
  return true;
}

void TakeOrdinaryArgument(const std::wstring& item, const MakeAbsoluteFn& make_absolute,
                          CommandLineOptions& options) {
  // The first non-empty ordinary argument wins; later ones and the empty item that "" yields are
  // dropped.
  if (!options.file.empty() || item.empty()) return;
  options.file = make_absolute ? make_absolute(item) : item;
}

// Applies one item that is a switch; false when it is an ordinary argument.
bool ApplySwitch(const std::vector<std::wstring>& items, size_t& i, CommandLineOptions& options) {
  static constexpr std::wstring_view kDefaultPrefix = L"--vychozi=";
  const std::wstring& item = items[i];
  if (item == L"--startup-report") return TakeValue(items, i, options.startup_report_path);
  // The assignment yields true, so one statement sets the flag and reports the item as handled.
  if (item == L"--registrovat") return options.register_types = true;
  if (item == L"--odregistrovat") return options.unregister_types = true;
  if (item == L"--vychozi") return options.make_default = true;
  // substr cuts its count to the item's length, so an item shorter than the prefix compares
  // unequal instead of failing.
  if (std::wstring_view(item).substr(0, kDefaultPrefix.size()) == kDefaultPrefix) {
    options.make_default = true;
    // A bare "--vychozi=" still sets make_default but leaves default_list untouched.
    if (item.size() > kDefaultPrefix.size()) options.default_list = item.substr(kDefaultPrefix.size());
    return true;
  }
  if (item == L"--exit-after-first-frame") return options.exit_after_first_frame = true;
  if (item == L"--nav-benchmark") return TakeValue(items, i, options.nav_benchmark_path);
  if (item == L"--nav-interval") return TakeNumber(items, i, options.nav_interval_ms);
  if (item == L"--nav-count") return TakeNumber(items, i, options.nav_count);
  return false;
}

}  // namespace
}  // namespace detail

std::vector<std::wstring> SplitCommandLine(std::wstring_view text) {
  std::vector<std::wstring> items;
  size_t pos = 0;
  for (;;) {
    while (pos < text.size() && detail::IsBlank(text[pos])) ++pos;
    if (pos == text.size()) return items;
    std::wstring item;
    bool quoted = false;
    // Quotes may open and close inside an item: a"b c"d gives the single item ab cd. An unclosed
    // quote takes in everything up to the end of the text, blanks included.
    for (; pos < text.size() && (quoted || !detail::IsBlank(text[pos])); ++pos) {
      if (text[pos] == L'"')
        quoted = !quoted;
      else
        item.push_back(text[pos]);
    }
    items.push_back(std::move(item));
  }
}

int32_t ParseDecimalInt(std::wstring_view text) {
  size_t pos = 0;
  while (pos < text.size() && detail::IsCrtSpace(text[pos])) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == L'+' || text[pos] == L'-')) negative = text[pos++] == L'-';
  // Accumulates the magnitude up to just past the 32-bit range, then clamps.
  constexpr int64_t kLimit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
  int64_t magnitude = 0;
  // The clamp on each digit keeps the product near ten times kLimit at most, so even a very long
  // run of digits cannot overflow 64 bits.
  for (; pos < text.size() && text[pos] >= L'0' && text[pos] <= L'9'; ++pos)
    magnitude = std::min(kLimit, magnitude * 10 + (text[pos] - L'0'));
  // The negative range reaches one further than the positive: "-9999999999" gives -2147483648,
  // while "9999999999" gives 2147483647.
  const int64_t value = negative ? -magnitude : std::min(magnitude, kLimit - 1);
  return static_cast<int32_t>(value);
}

CommandLineOptions InterpretCommandLine(const std::vector<std::wstring>& items, const MakeAbsoluteFn& make_absolute) {
  CommandLineOptions options;
  for (size_t i = 1; i < items.size(); ++i) {
    // When ApplySwitch returns false, i still points at the same item. A value switch standing
    // last, such as "--nav-count", therefore becomes the file if none has been taken yet.
    if (!detail::ApplySwitch(items, i, options)) detail::TakeOrdinaryArgument(items[i], make_absolute, options);
  }
  return options;
}

std::wstring ChooseHomeFolder(const std::wstring& remembered, const HomeFolderSources& sources) {
  if (!remembered.empty() && sources.is_folder(remembered)) return remembered;
  if (std::wstring pictures = sources.pictures_folder(); !pictures.empty() && sources.is_folder(pictures))
    return pictures;
  // Unlike the two folders before it, the profile is only tested for being non-empty, not for
  // existing on disk.
  if (std::wstring profile = sources.user_profile(); !profile.empty()) return profile;
  return L"C:\\";
}

}  // namespace kl
