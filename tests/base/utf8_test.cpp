// The UTF-8 decoder and encoder: every invalid form becomes U+FFFD, one per
// maximal invalid subsequence, and unpaired surrogates are written as U+FFFD.
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace kl {
namespace {

struct Utf8Case {
  const char* bytes;
  std::u32string expected;
};

std::u32string CodePoints(const std::wstring& w) {
  std::u32string out;
  for (size_t i = 0; i < w.size(); ++i) {
    char32_t c = char32_t(w[i]);
    if (sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF && i + 1 < w.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(w[++i]) - 0xDC00);
    }
    out.push_back(c);
  }
  return out;
}

TEST(Utf8, InvalidSequencesBecomeOneReplacementEach) {
  const Utf8Case cases[] = {
      {"abc", U"abc"},
      {"\xC5\xBD", U"\u017D"},
      {"\xE2\x82\xAC", U"\u20AC"},
      {"\xF0\x9F\x98\x80", U"\U0001F600"},
      {"\xC0\xAF", U"\uFFFD\uFFFD"},           // overlong
      {"\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},  // overlong
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xE2\x82" "A", U"\uFFFDA"},              // truncated, then a letter
      {"\xF0\x9F\x98", U"\uFFFD"},               // truncated at the end
      {"\x80\xBF", U"\uFFFD\uFFFD"},             // lone continuation bytes
      {"\xFE\xFF", U"\uFFFD\uFFFD"},
  };
  for (const Utf8Case& c : cases) EXPECT_EQ(CodePoints(WideFromUtf8(c.bytes)), c.expected) << c.bytes;
  EXPECT_EQ(Utf8FromWide(WideFromUtf8("\xE2\x82" "A")), "\xEF\xBF\xBD" "A");
}

TEST(Utf8, UnpairedSurrogatesAreWrittenAsReplacement) {
  std::wstring text = L"a";
  text.push_back(wchar_t(0xD800));
  text += L"b";
  text.push_back(wchar_t(0xDC00));
  EXPECT_EQ(Utf8FromWide(text), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(Utf8FromWide(L"\U0001F600\u017D"), "\xF0\x9F\x98\x80\xC5\xBD");
}

}  // namespace
}  // namespace kl
