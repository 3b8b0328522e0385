// The portable encoder against the system's: Utf8FromWide gives the bytes of
// WideCharToMultiByte(CP_UTF8), unpaired and reversed surrogates included.
#include "base/utf8.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace kl {
namespace {

std::string SystemUtf8(const std::wstring& text) {
  int length = int(text.size());
  int needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string out(size_t(needed > 0 ? needed : 0), '\0');
  if (needed > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), needed, nullptr, nullptr);
  return out;
}

TEST(Utf8FromWide, GivesTheSystemsBytes) {
  const std::wstring cases[] = {
      L"",
      L"C:\\Obrázky\\žluťoučký kůň.jpg",
      L"\u20AC \U0001F600 \u07FF \u0800 \uFFFF",
      std::wstring{L'a', wchar_t(0xD800), L'b'},           // lone high surrogate
      std::wstring{L'a', wchar_t(0xDC00)},                 // lone low surrogate at the end
      std::wstring{wchar_t(0xDC00), wchar_t(0xD800)},      // a pair the wrong way round
      std::wstring{wchar_t(0xD83D), wchar_t(0xD83D), wchar_t(0xDE00)},  // high, then a whole pair
      std::wstring{L'x', L'\0', L'y'},                     // an embedded NUL
  };
  for (const std::wstring& text : cases) {
    EXPECT_EQ(Utf8FromWide(text), SystemUtf8(text)) << "case of " << text.size() << " units";
  }
}

}  // namespace
}  // namespace kl
