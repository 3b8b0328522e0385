// libFuzzer target of the command line: the splitter, the number reader and
// the interpretation on any text. Besides the sanitizers' checks it asserts:
//  - the items of a split, each written back in quotes, split into the same
//    items again (no item holds a quote, a split drops them all);
//  - a number is read as the digits after the white space and sign say,
//    clamped to 32 bits;
//  - the interpretation takes the first ordinary argument as the file and
//    keeps the benchmark's interval and count at 1 or more.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/command_line.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Raw 16-bit code units, so the text reaches every character (lone
// surrogates and zeros included); a few bytes map to the characters the
// grammar uses to make those common.
std::wstring TextOf(const uint8_t* data, size_t size) {
  static constexpr wchar_t kCommon[] = {L' ', L'\t', L'"', L'-', L'=', L'\\', L'0', L'9'};
  std::wstring text;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] < 0x80) {
      text.push_back(wchar_t(data[i]));
    } else if (data[i] < 0x80 + sizeof kCommon / sizeof kCommon[0]) {
      text.push_back(kCommon[data[i] - 0x80]);
    } else if (i + 1 < size) {
      text.push_back(wchar_t((data[i] & 0x7F) << 8 | data[i + 1]));
      ++i;
    }
  }
  return text;
}

// The value of the leading white space, sign and digits, as a reference.
int64_t ReferenceNumber(const std::wstring& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == L' ' || (text[i] >= L'\t' && text[i] <= L'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    value = value * 10 + (text[i] - L'0');
    if (value > (int64_t(1) << 32)) value = int64_t(1) << 32;
  }
  value = negative ? -value : value;
  return value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value;
}

bool IsSwitch(const std::wstring& item) { return item.size() > 2 && item[0] == L'-' && item[1] == L'-'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring text = TextOf(data, size);
  const std::vector<std::wstring> items = kl::SplitCommandLine(text);
  std::wstring quoted;
  for (const std::wstring& item : items) {
    Check(item.find(L'"') == std::wstring::npos);
    quoted += L"\"" + item + L"\" ";
  }
  Check(kl::SplitCommandLine(quoted) == items);

  for (const std::wstring& item : items) Check(kl::ParseDecimalInt(item) == ReferenceNumber(item));

  const kl::CommandLineOptions options =
      kl::InterpretCommandLine(items, [](const std::wstring& item) { return L"C:\\" + item; });
  Check(options.nav_interval_ms >= 1 && options.nav_count >= 1);
  if (!options.file.empty()) {
    Check(options.file.rfind(L"C:\\", 0) == 0);
    // The file is an item; every switch-free command line takes its first.
    bool any_switch = false;
    for (size_t i = 1; i < items.size(); ++i) any_switch = any_switch || IsSwitch(items[i]);
    if (!any_switch) {
      size_t first = 1;
      while (first < items.size() && items[first].empty()) ++first;
      Check(first < items.size() && options.file == L"C:\\" + items[first]);
    }
  }
  if (!options.default_list.empty()) Check(options.make_default);
  return 0;
}
