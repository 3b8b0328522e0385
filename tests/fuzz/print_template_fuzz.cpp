// libFuzzer target of the print header and footer templates and the texts
// they are filled with. Besides the sanitizers' checks it asserts:
//  - a text without "{" and "·" comes back unchanged;
//  - a value is put in as it is, never expanded again (a file name may hold
//    braces);
//  - with a "·" the pieces come back trimmed, none of them empty.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "print/page_layout.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// 16-bit code units with the template's own characters made common.
std::wstring TextOf(FuzzedDataProvider& in, size_t max_units) {
  static constexpr wchar_t kCommon[] = {L'{', L'}', L'\u00B7', L' ', L'\t', L'\\'};
  std::wstring text;
  const size_t units = in.ConsumeIntegralInRange<size_t>(0, max_units);
  for (size_t i = 0; i < units && in.remaining_bytes(); ++i) {
    const uint16_t u = in.ConsumeIntegral<uint16_t>();
    text.push_back((u >> 8) == 0xFF ? kCommon[(u & 0xFF) % (sizeof kCommon / sizeof kCommon[0])]
                                    : (u >> 8) >= 0xF0 ? wchar_t(u & 0x7F) : wchar_t(u));
  }
  return text;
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
  const std::wstring text = TextOf(in, 4096);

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
