#include "settings/ini_document.h"

#include <gtest/gtest.h>

namespace kl {
namespace {

IniDocument Parsed(std::string_view bytes) {
  IniDocument doc;
  doc.Parse(bytes);
  return doc;
}

// Raw line texts alone, for the tests that care about splitting and not about keys.
std::vector<std::wstring> Texts(const IniDocument& doc) {
  std::vector<std::wstring> texts;
  for (const IniLine& line : doc.lines()) texts.push_back(line.text);
  return texts;
}

TEST(IniParse, SplitsLinesAndFindsSectionsKeysAndValues) {
  IniDocument doc = Parsed(
      "top = 1\r\n"
      "; Cache = 5\r\n"
      "# x = y\n"
      "  [ Pamet ]  \r\n"
      "  Cache  =\t2048 \r\n"
      "Empty=\n"
      "= orphan\n"
      "NoEquals\n"
      "a = b = c\n"
      "[]\n"
      "k=v");
  const std::vector<IniLine>& l = doc.lines();
  // The last line counts although no line end follows it.
  ASSERT_EQ(l.size(), 11u);
  EXPECT_EQ(l[0].section, L"");
  EXPECT_EQ(l[0].key, L"top");
  EXPECT_EQ(l[1].key, L"");  // comment lines hold no key
  EXPECT_EQ(l[2].key, L"");
  EXPECT_EQ(l[3].section, L"Pamet");
  // Blanks are trimmed from the section name, both around and inside the brackets, but stay in the
  // raw text.
  EXPECT_EQ(l[3].text, L"  [ Pamet ]  ");
  EXPECT_EQ(l[4].section, L"Pamet");
  EXPECT_EQ(l[4].key, L"Cache");
  EXPECT_EQ(l[4].value, L"2048");
  EXPECT_EQ(l[4].text, L"  Cache  =\t2048 ");
  EXPECT_EQ(l[5].key, L"Empty");
  EXPECT_EQ(l[5].value, L"");
  EXPECT_EQ(l[6].key, L"");
  // A line without a key still has its value filled in, yet no lookup reaches it.
  EXPECT_EQ(l[6].value, L"orphan");
  EXPECT_EQ(l[7].key, L"");
  EXPECT_EQ(l[8].key, L"a");
  // The first equals sign splits the line; later ones belong to the value.
  EXPECT_EQ(l[8].value, L"b = c");
  // Empty brackets lead back to the unnamed section, so k below is found under the same empty name
  // as top.
  EXPECT_EQ(l[9].section, L"");
  EXPECT_EQ(l[10].key, L"k");

  EXPECT_EQ(doc.Get(L"pamet", L"CACHE"), L"2048");
  EXPECT_EQ(doc.Get(L"", L"top"), L"1");
  EXPECT_EQ(doc.Get(L"Pamet", L""), std::nullopt);  // "= orphan" is never found
  EXPECT_EQ(doc.Get(L"Pamet", L"NoEquals"), std::nullopt);
  EXPECT_EQ(doc.Get(L"", L"k"), L"v");
  // The commented-out Cache does not count, and the real one belongs to Pamet.
  EXPECT_FALSE(doc.Has(L"", L"Cache"));
}

struct SplitCase {
  const char* bytes;
  std::vector<std::wstring> lines;
};

// A line end closes a line and does not open a new one: "a\n" is one line, "a\n\n" is two.
TEST(IniParse, LineEnds) {
  const SplitCase cases[] = {
      {"", {}},
      {"\n", {L""}},
      {"\r\n", {L""}},
      {"a", {L"a"}},
      {"a\n", {L"a"}},
      {"a\n\n", {L"a", L""}},
      {"a\r\nb\nc\r\n\r\nd", {L"a", L"b", L"c", L"", L"d"}},
      {"a\r\r\n", {L"a\r"}},     // only one carriage return belongs to the line end
      {"a\rb\n", {L"a\rb"}},     // a lone carriage return stays inside the line
      {"\xEF\xBB\xBFx=1\n", {L"x=1"}},  // byte-order mark skipped
      {"\xEF\xBB\xBF", {}},
      {"\xEF\xBB\xBF\xEF\xBB\xBF[A]\n", {L"[A]"}},  // a doubled mark too
      {"\xEF\xBB", {L"\uFFFD"}},                 // two bytes are no mark
  };
  for (const SplitCase& c : cases) EXPECT_EQ(Texts(Parsed(c.bytes)), c.lines) << c.bytes;
}

TEST(IniSerialize, EndsEveryLineWithCrLfAndWritesNoByteOrderMark) {
  EXPECT_EQ(Parsed("").Serialize(), "");
  // The last line gets a line end even if the input had none.
  EXPECT_EQ(Parsed("\xEF\xBB\xBF[A]\nx=1").Serialize(), "[A]\r\nx=1\r\n");
  EXPECT_EQ(Parsed("a\r\nb\n\nc").Serialize(), "a\r\nb\r\n\r\nc\r\n");
  // A file in the written form comes back byte for byte.
  const std::string canonical =
      "; komentář – ž\r\n\r\n[Sekce]\r\n  odd\t=  spacing  \r\n#x\r\n\x7F\x01\r\n"
      "a\rb\r\n\xF0\x9F\x98\x80 = \xE2\x82\xAC\r\n";
  EXPECT_EQ(Parsed(canonical).Serialize(), canonical);
}

TEST(IniGet, FirstMatchWins) {
  // [A] and [a] are the same section and k and K the same key, so three lines match.
  IniDocument doc = Parsed("[A]\nk = 1\n[a]\nK = 2\nk = 3\n");
  EXPECT_EQ(doc.Get(L"A", L"k"), L"1");
}

TEST(IniSet, RewritesTheFirstMatchingLineOnly) {
  IniDocument doc = Parsed("[A]\r\n  k=1 ; old\r\n[a]\r\nK = 2\r\n");
  doc.Set(L"a", L"K", L"9");
  // The whole line is rebuilt from the key as spelled in the call, so the indentation and the ";
  // old" tail are lost. Set must pick the line that Get finds, or the new value would stay hidden.
  EXPECT_EQ(doc.Serialize(), "[A]\r\nK = 9\r\n[a]\r\nK = 2\r\n");
  EXPECT_EQ(doc.Get(L"A", L"k"), L"9");
}

TEST(IniSet, AddsNewKeysAtTheEndOfTheirSectionBeforeTrailingBlankLines) {
  IniDocument doc = Parsed("[A]\nx = 1\n; note\n\n\n[B]\ny = 2\n");
  doc.Set(L"A", L"New", L"v");
  doc.Set(L"A", L"Second", L"");
  // New keys go after the comment, the last line that is not blank, and the two blank lines still
  // part the sections. An empty value is written with its equals sign and reads back as empty, not
  // as missing.
  EXPECT_EQ(doc.Serialize(), "[A]\r\nx = 1\r\n; note\r\nNew = v\r\nSecond = \r\n\r\n\r\n[B]\r\ny = 2\r\n");
  EXPECT_EQ(doc.Get(L"a", L"new"), L"v");
  EXPECT_EQ(doc.Get(L"A", L"Second"), L"");
}

TEST(IniSet, AHeaderAloneTakesTheNewKeyRightAfterIt) {
  IniDocument doc = Parsed("[A]\n\n[B]\n");
  doc.Set(L"A", L"k", L"1");
  EXPECT_EQ(doc.Serialize(), "[A]\r\nk = 1\r\n\r\n[B]\r\n");
}

TEST(IniSet, ASectionThatAppearsTwiceGrowsAtItsLastLine) {
  IniDocument doc = Parsed("[A]\nx = 1\n[B]\n[A]\ny = 2\n\n[C]\n");
  doc.Set(L"A", L"z", L"3");
  // The new key joins the later [A] block, after y and before the blank line.
  EXPECT_EQ(doc.Serialize(), "[A]\r\nx = 1\r\n[B]\r\n[A]\r\ny = 2\r\nz = 3\r\n\r\n[C]\r\n");
}

TEST(IniSet, AppendsAMissingSectionAfterOneBlankLine) {
  IniDocument doc = Parsed("[A]\nx = 1");
  doc.Set(L"New", L"k", L"v");
  EXPECT_EQ(doc.Serialize(), "[A]\r\nx = 1\r\n\r\n[New]\r\nk = v\r\n");
  // A blank line already at the end is not doubled, and an empty document gets none at the top.
  IniDocument ending_blank = Parsed("[A]\n\n");
  ending_blank.Set(L"New", L"k", L"v");
  EXPECT_EQ(ending_blank.Serialize(), "[A]\r\n\r\n[New]\r\nk = v\r\n");
  IniDocument empty;
  empty.Set(L"New", L"k", L"v");
  EXPECT_EQ(empty.Serialize(), "[New]\r\nk = v\r\n");
  EXPECT_EQ(empty.Get(L"new", L"K"), L"v");
}

TEST(IniSetAll, RewritesEveryMatchingLineOrAddsOne) {
  IniDocument doc = Parsed("[K]\nA = 1\nB = 2\n[k]\na = 3\n");
  doc.SetAll(L"K", L"A", L"9");
  doc.SetAll(L"K", L"C", L"4");
  // Both A lines change, the second also taking the key's spelling from the call. C matches
  // nothing and is added once, at the section's last line.
  EXPECT_EQ(doc.Serialize(), "[K]\r\nA = 9\r\nB = 2\r\n[k]\r\nA = 9\r\nC = 4\r\n");
}

TEST(IniSet, AValueCannotStartANewLine) {
  IniDocument doc;
  doc.Set(L"A", L"k", L"one\n[Injected]\nx = 1");
  // The line breaks become spaces; written as they are, they would create a section and a key at
  // the next parse.
  EXPECT_EQ(doc.Serialize(), "[A]\r\nk = one [Injected] x = 1\r\n");
  IniDocument reread = Parsed(doc.Serialize());
  EXPECT_EQ(reread.lines().size(), 2u);
  EXPECT_EQ(reread.Get(L"Injected", L"x"), std::nullopt);
}

}  // namespace
}  // namespace kl
