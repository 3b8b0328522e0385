/*
 * Pins the exact Czech texts for numbers, file counts, the window title and the status line. The
 * number formatters are checked alone first, then the title and the status line are composed from
 * plain structs of facts. Those tests change a few facts at a time on the same or a copied struct,
 * so a later expectation also depends on the values set before it.
 */
#include "base/text_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace kl {
namespace {

// Stands between two parts of the status line; a part that is left out takes its separator with
// it.
const std::wstring kSep = L"   |   ";

// Rounding may carry into a new digit, as 99.96 gives 100,0, and thousands are not grouped. Odd
// counts of decimals are accepted: 2.5 with 7 prints one decimal, 2.4 with -3 prints none.
TEST(FormatDecimal, DecimalCommaAndRounding) {
  struct Case {
    double value;
    int decimals;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {25.0, 0, L"25"},      {5.0, 1, L"5,0"},     {3.2966, 1, L"3,3"},  {1023.999, 0, L"1024"},
      {0.0, 0, L"0"},        {12.34, 1, L"12,3"},  {99.96, 1, L"100,0"}, {1234567.0, 0, L"1234567"},
      {2.5, 7, L"2,5"},      {2.4, -3, L"2"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDecimal(c.value, c.decimals), c.expected) << c.value;
}

// The unit follows the byte count, not the rounded number: 1048575 bytes are 1023.999 kB and print
// as 1024 kB, while one byte more gives 1,0 MB. There is no unit above MB, so 5 · 2^40 bytes print
// as 5242880,0 MB.
TEST(FormatFileSize, KilobytesBelowOneMebibyteThenMegabytes) {
  EXPECT_EQ(FormatFileSize(0), L"0 kB");
  EXPECT_EQ(FormatFileSize(1536), L"2 kB");
  EXPECT_EQ(FormatFileSize(1048575), L"1024 kB");
  EXPECT_EQ(FormatFileSize(1048576), L"1,0 MB");
  EXPECT_EQ(FormatFileSize(3456789), L"3,3 MB");
  EXPECT_EQ(FormatFileSize(uint64_t(5) << 40), L"5242880,0 MB");
}

// The limit is tested before rounding: 0.0999 is 9.99 %, still below ten, so it keeps its decimal
// and reads 10,0 %, while 0.1 reads 10 %.
TEST(FormatZoom, OneDecimalOnlyBelowTenPercent) {
  EXPECT_EQ(FormatZoom(0.05), L"5,0 %");
  EXPECT_EQ(FormatZoom(0.0999), L"10,0 %");
  EXPECT_EQ(FormatZoom(0.1), L"10 %");
  EXPECT_EQ(FormatZoom(0.25), L"25 %");
  EXPECT_EQ(FormatZoom(1.5625), L"156 %");
  EXPECT_EQ(FormatZoom(16), L"1600 %");
}

// The form depends on the size of the number without its sign: 1, then 2 to 4, then the rest,
// including 0. The last digit does not matter, so 22 takes the third form. The lowest int64_t is a
// case of its own because its magnitude does not fit the type.
TEST(CzechCount, SingularFewAndMany) {
  struct Case {
    int64_t n;
    const wchar_t* expected;
  };
  const Case cases[] = {{0, L"0 souborů"},  {1, L"1 soubor"},    {2, L"2 soubory"}, {4, L"4 soubory"},
                        {5, L"5 souborů"},  {11, L"11 souborů"}, {22, L"22 souborů"}, {-1, L"1 soubor"},
                        {-3, L"-3 soubory"}};
  for (const Case& c : cases) EXPECT_EQ(CzechCount(c.n, L"1 soubor", L"{} soubory", L"{} souborů"), c.expected) << c.n;
  // The most negative value still picks a form and prints its digits.
  EXPECT_EQ(CzechCount(std::numeric_limits<int64_t>::min(), L"x", L"y", L"{}"), L"-9223372036854775808");
  // Only the first field is filled; a form without one is used as it stands.
  EXPECT_EQ(CzechCount(7, L"", L"", L"{} a {}"), L"7 a {}");
  EXPECT_EQ(FillField(L"bez pole", L"9"), L"bez pole");
}

// Index and shown frame count from 0 but print from 1, so index 5 of 120 reads 6/120. The expected
// texts spell out the version, so a new one in the title must be entered here too.
TEST(ComposeTitle, EveryMode) {
  TitleFacts none;
  EXPECT_EQ(ComposeTitle(none), L"Kalinor 1.4.19");

  TitleFacts browser;
  browser.browser_mode = true;
  browser.file_name = L"ignored.jpg";
  EXPECT_EQ(ComposeTitle(browser), L"Kalinor 1.4.19");  // no Browser object yet
  browser.has_browser = true;
  browser.browser_folder_name = L"Obrázky";
  EXPECT_EQ(ComposeTitle(browser), L"Obrázky \u2013 Kalinor 1.4.19");

  TitleFacts file;
  file.file_name = L"foto.jpg";
  EXPECT_EQ(ComposeTitle(file), L"foto.jpg \u2013 Kalinor 1.4.19");  // before the listing
  file.index = 5;
  file.count = 120;
  EXPECT_EQ(ComposeTitle(file), L"foto.jpg (6/120) \u2013 Kalinor 1.4.19");

  TitleFacts pages = file;
  pages.frame_count = 4;
  pages.shown_frame = 1;
  EXPECT_EQ(ComposeTitle(pages), L"foto.jpg (6/120) \u2013 strana 2/4 \u2013 Kalinor 1.4.19");

  // Only the animated flag differs from the paged file above, and the frame part goes; pausing
  // brings it back with another wording.
  TitleFacts playing = pages;
  playing.animated = true;
  EXPECT_EQ(ComposeTitle(playing), L"foto.jpg (6/120) \u2013 Kalinor 1.4.19");  // no per-frame titles
  playing.paused = true;
  EXPECT_EQ(ComposeTitle(playing), L"foto.jpg (6/120) \u2013 pozastaveno, snímek 2/4 \u2013 Kalinor 1.4.19");
}

// The common starting point of the status line tests: each call returns a fresh struct, so changes
// in one test do not reach another.
StatusFacts PhotoFacts() {
  StatusFacts f;
  f.has_image = true;
  f.file_name = L"foto.jpg";
  f.displayed_width = 4000;
  f.displayed_height = 3000;
  f.file_size = 3456789;
  f.format = L"JPEG";
  f.show_index = true;
  f.index = 5;
  f.count = 120;
  f.zoom = 0.25;
  return f;
}

TEST(ComposeStatusLine, PhotoInAFolder) {
  EXPECT_EQ(ComposeStatusLine(PhotoFacts()),
            L"foto.jpg" + kSep + L"4000 \u00D7 3000" + kSep + L"3,3 MB" + kSep + L"JPEG" + kSep + L"6/120" + kSep +
                L"25 %");
}

TEST(ComposeStatusLine, OptionalParts) {
  StatusFacts f = PhotoFacts();
  f.show_index = false;
  f.frame_count = 12;
  f.animated = true;
  f.shown_frame = 2;
  f.zoom = 0.05;
  // Counts quarter turns clockwise from 0: 3 reads 270° and 2, further down, 180°.
  f.view_rotation = 3;
  f.slideshow = true;
  f.has_selection = true;
  f.selection_width = 99.5;
  f.selection_height = 10.4;
  f.displayed_width = 2999.5;  // rounded half away from zero
  f.message = L"Zkopírováno do schránky (100 × 10)";
  EXPECT_EQ(ComposeStatusLine(f), L"foto.jpg" + kSep + L"3000 \u00D7 3000" + kSep + L"3,3 MB" + kSep + L"JPEG" +
                                      kSep + L"snímek 3/12" + kSep + L"5,0 %" + kSep + L"otočeno o 270°" + kSep +
                                      L"prezentace" + kSep + L"výběr 100 \u00D7 10" + kSep +
                                      L"Zkopírováno do schránky (100 × 10)");
  // The frame count of 12 stays set, so without animation the same frame is named as a page,
  // strana 3/12.
  f.animated = false;
  f.has_selection = false;
  f.slideshow = false;
  f.view_rotation = 2;
  f.message.clear();
  EXPECT_EQ(ComposeStatusLine(f), L"foto.jpg" + kSep + L"3000 \u00D7 3000" + kSep + L"3,3 MB" + kSep + L"JPEG" +
                                      kSep + L"strana 3/12" + kSep + L"5,0 %" + kSep + L"otočeno o 180°");
}

TEST(ComposeStatusLine, ErrorsAndMessages) {
  // The size, format, index and zoom are still filled in here; the error flag alone keeps them out
  // of the line.
  StatusFacts error = PhotoFacts();
  error.image_error = true;
  EXPECT_EQ(ComposeStatusLine(error), L"foto.jpg");
  error.message = L"Prezentace zastavena";
  EXPECT_EQ(ComposeStatusLine(error), L"foto.jpg" + kSep + L"Prezentace zastavena");

  StatusFacts empty;
  EXPECT_EQ(ComposeStatusLine(empty), L"");
  empty.message = L"Prezentace zastavena";  // no separator before a message alone
  EXPECT_EQ(ComposeStatusLine(empty), L"Prezentace zastavena");
}

}  // namespace
}  // namespace kl
