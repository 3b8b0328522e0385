// libFuzzer target of the print header and footer templates and the texts
// they are filled with. Besides the sanitizers' checks it asserts:
//  - a text without "{" and "·" comes back unchanged;
//  - a value is put in as it is, never expanded again (a file name may hold
//    braces);
//  - with a "·" the pieces come back trimmed, none of them empty.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "print/page_layout.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// ASCII bytes stand for themselves, the bytes 0x80.. for the characters the
// templates use, the others start a 16-bit code unit.
std::wstring TextOf(const std::vector<uint8_t>& bytes) {
  static constexpr wchar_t kCommon[] = {L'{', L'}', L'\u00B7', L' ', L'\t', L'\\', L'\u00D7'};
  constexpr size_t kCommonCount = sizeof kCommon / sizeof kCommon[0];
  std::wstring text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] < 0x80) {
      text.push_back(wchar_t(bytes[i]));
    } else if (bytes[i] < 0x80 + kCommonCount) {
      text.push_back(kCommon[bytes[i] - 0x80]);
    } else if (i + 1 < bytes.size()) {
      text.push_back(wchar_t((bytes[i] & 0x7F) << 8 | bytes[i + 1]));
      ++i;
    }
  }
  return text;
}

std::wstring TextOf(FuzzedDataProvider& in, size_t max_bytes) {
  return TextOf(in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, max_bytes)));
}

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t'; }

void CheckPieces(const std::wstring& out) {
  if (out.empty()) return;
  Check(!IsSpace(out.front()) && !IsSpace(out.back()));
  Check(out.front() != L'\u00B7' && out.back() != L'\u00B7');
  Check(out.find(L"\u00B7  ") == std::wstring::npos && out.find(L"\u00B7\u00B7") == std::wstring::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  kl::TemplateContext context;
  context.name = TextOf(in, 64);
  context.path = TextOf(in, 64);
  context.folder = kl::FolderNameOf(context.path);
  context.dimensions = kl::DimensionsText(in.ConsumeFloatingPoint<double>(), in.ConsumeFloatingPoint<double>());
  context.size = kl::PrintSizeText(in.ConsumeIntegral<uint64_t>());
  context.print_date = kl::PrintDateText(in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>());
  context.date = kl::ExifDateText(in.ConsumeRandomLengthString(32));
  context.page = in.ConsumeIntegral<size_t>();
  context.page_count = in.ConsumeIntegral<size_t>();
  const std::wstring text = TextOf(in.ConsumeRemainingBytes<uint8_t>());

  const std::wstring out = kl::ExpandTemplate(text, context);
  if (text.find_first_of(L"{\u00B7") == std::wstring::npos) Check(out == text);
  if (out.find(L'\u00B7') != std::wstring::npos) CheckPieces(out);
  if (context.name.find(L'\u00B7') == std::wstring::npos) {
    Check(kl::ExpandTemplate(L"{nazev}", context) == context.name);
    Check(kl::ExpandTemplate(L"{NaZeV}{cesta}", context) == context.name + context.path ||
          context.path.find(L'\u00B7') != std::wstring::npos);
  }
  return 0;
}
