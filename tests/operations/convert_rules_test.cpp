// Target sizes, the resampler, output names and the writers' texts.
#include "operations/convert_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "operations/encode.h"

namespace kl {
namespace {

// One row of the size table: source size, mode, its value in percent or pixels, whether enlarging
// is barred, and the expected result.
struct SizeCase {
  uint64_t w, h;
  SizeMode mode;
  uint64_t value;
  bool no_enlarge;
  SizeU64 expected;
};

class TargetSizeTest : public testing::TestWithParam<SizeCase> {};

TEST_P(TargetSizeTest, Table) {
  const SizeCase& c = GetParam();
  EXPECT_EQ(TargetSize(c.w, c.h, c.mode, c.value, c.no_enlarge), c.expected);
}

// The other side follows the ratio: 4000 x 3000 with longer side 1920 gives 3000 x 1920 / 4000 =
// 1440. At 50 percent 801 becomes 400.5 and rounds to 401. A value of 0 keeps the size, and a
// source with an empty side gives 0 x 0. The last row shows that no upper limit applies here; that
// is reported by ConvertResultLine.
INSTANTIATE_TEST_SUITE_P(
    Modes, TargetSizeTest,
    testing::Values(SizeCase{4000, 3000, SizeMode::longer_side, 1920, true, {1920, 1440}},
                    SizeCase{3000, 4000, SizeMode::longer_side, 1920, true, {1440, 1920}},
                    SizeCase{4000, 3000, SizeMode::percent, 50, true, {2000, 1500}},
                    SizeCase{800, 600, SizeMode::width, 1920, true, {800, 600}},
                    SizeCase{800, 600, SizeMode::width, 1920, false, {1920, 1440}},
                    SizeCase{800, 600, SizeMode::height, 300, true, {400, 300}},
                    SizeCase{800, 600, SizeMode::percent, 200, true, {800, 600}},
                    SizeCase{801, 601, SizeMode::percent, 50, true, {401, 301}},  // half away from zero
                    SizeCase{10000, 1, SizeMode::longer_side, 100, true, {100, 1}},  // never below 1
                    SizeCase{800, 600, SizeMode::unchanged, 50, true, {800, 600}},
                    SizeCase{800, 600, SizeMode::width, 0, false, {800, 600}},
                    SizeCase{0, 600, SizeMode::width, 100, false, {0, 0}},
                    SizeCase{60000, 100, SizeMode::percent, 1000, false, {600000, 1000}}));

// The resampler --------------------------------------------------------------------------

Bitmap Make(uint32_t w, uint32_t h, bool alpha, std::vector<uint8_t> pixels) {
  Bitmap b;
  b.has_alpha = alpha;
  EXPECT_TRUE(AllocateBitmap(b, w, h));
  // Copies only when the list fills the buffer exactly, counting four bytes per pixel and any row
  // padding. A list of the wrong length is not copied, so the pixel comparison that follows is
  // where a typing slip shows up.
  if (!b.empty() && pixels.size() == b.ByteSize()) std::memcpy(b.pixels.get(), pixels.data(), pixels.size());
  return b;
}

std::vector<uint8_t> Pixels(const Bitmap& b) { return std::vector<uint8_t>(b.pixels.get(), b.pixels.get() + b.ByteSize()); }

TEST(ResizeBitmap, ShrinkingAveragesAreas) {
  // Two source pixels per target pixel: exact means.
  Bitmap src = Make(4, 1, false, {10, 20, 30, 255, 30, 40, 50, 255, 100, 0, 0, 255, 200, 0, 2, 255});
  Bitmap out = ResizeBitmap(src, 2, 1);
  ASSERT_EQ(out.width, 2u);
  EXPECT_EQ(Pixels(out), (std::vector<uint8_t>{20, 30, 40, 255, 150, 0, 1, 255}));

  // 3 -> 2: the middle pixel is shared, half to each side (weights 2/3, 1/3).
  Bitmap three = Make(3, 1, false, {0, 0, 0, 255, 90, 90, 90, 255, 180, 180, 180, 255});
  // Each target pixel covers 1.5 source pixels, a whole one and half of the middle one: 0 x 2/3 +
  // 90 x 1/3 = 30 and 90 x 1/3 + 180 x 2/3 = 150.
  Bitmap two = ResizeBitmap(three, 2, 1);
  EXPECT_EQ(Pixels(two), (std::vector<uint8_t>{30, 30, 30, 255, 150, 150, 150, 255}));
}

TEST(ResizeBitmap, EnlargingKeepsFlatAreasAndLimitsColourToAlpha) {
  const std::vector<uint8_t> flat = {60, 70, 80, 255, 60, 70, 80, 255, 60, 70, 80, 255, 60, 70, 80, 255};
  // Neither 5 nor 3 is a multiple of 2, so target pixels fall at uneven positions between source
  // pixels. The flat colour must come back exactly, at the borders too, where part of the filter
  // reaches outside the image.
  Bitmap out = ResizeBitmap(Make(2, 2, false, flat), 5, 3);
  ASSERT_EQ(out.width, 5u);
  ASSERT_EQ(out.height, 3u);
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 5; ++x)
      EXPECT_EQ(std::vector<uint8_t>(out.Row(y) + 4 * x, out.Row(y) + 4 * x + 4), (std::vector<uint8_t>{60, 70, 80, 255}));

  // A hard edge overshoots with Catmull-Rom; premultiplied colour never exceeds alpha.
  Bitmap edge = Make(4, 1, true, {0, 0, 0, 0, 0, 0, 0, 0, 200, 200, 200, 200, 200, 200, 200, 200});
  // Enlarging by 4 puts several target pixels around the step from 0 to 200, where the filter
  // swings past both values. Colour above alpha would be impossible in premultiplied form and
  // would overflow when the alpha is divided out again.
  Bitmap big = ResizeBitmap(edge, 16, 1);
  for (uint32_t x = 0; x < 16; ++x) {
    const uint8_t* p = big.Row(0) + 4 * x;
    EXPECT_LE(p[0], p[3]);
    EXPECT_LE(p[2], p[3]);
  }
  EXPECT_TRUE(big.has_alpha);
}

TEST(ResizeBitmap, CopiesAndRefusals) {
  Bitmap src = Make(2, 1, false, {1, 2, 3, 255, 4, 5, 6, 255});
  // An unchanged size must give back the same bytes, without any softening from the filter.
  EXPECT_EQ(Pixels(ResizeBitmap(src, 2, 1)), Pixels(src));
  // A refusal is an empty bitmap, so callers have to test for it before they read pixels.
  EXPECT_TRUE(ResizeBitmap(src, 0, 5).empty());
  EXPECT_TRUE(ResizeBitmap(Bitmap{}, 5, 5).empty());
  EXPECT_TRUE(ResizeBitmap(src, 40000, 40000).empty());  // over 2 GiB
}

TEST(ComputeTaps, ShrinkWeightsSumToOne) {
  // Each of the 7 targets covers about 142.9 source pixels, so the ranges begin and end inside a
  // pixel and the edge weights are fractions.
  ResampleTaps taps = ComputeTaps(1000, 7);
  for (uint32_t i = 0; i < 7; ++i) {
    float sum = 0;
    // The weights lie in one array with stride slots per target, of which the first count are
    // used. A count above the stride would run into the next target's weights. A sum other than 1
    // would brighten or darken the picture.
    for (uint32_t t = 0; t < taps.count[i]; ++t) sum += taps.weights[i * taps.stride + t];
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
    EXPECT_LE(taps.count[i], taps.stride);
  }
}

// PNG pixel preparation ---------------------------------------------------------------------

TEST(StraightSamples, UndoesPremultiplication) {
  // Half transparent: 64 x 255 / 128 = 127.5, rounded to 128. Alpha 0 gives zeros, since there is
  // nothing to divide by, and alpha 255 leaves the colour as it is.
  Bitmap b = Make(3, 1, true, {64, 64, 64, 128, 0, 0, 0, 0, 10, 20, 30, 255});
  std::vector<uint8_t> out;
  ASSERT_TRUE(StraightSamples(b, out));
  EXPECT_EQ(out, (std::vector<uint8_t>{128, 128, 128, 128, 0, 0, 0, 0, 10, 20, 30, 255}));
  b.has_alpha = false;
  ASSERT_TRUE(StraightSamples(b, out));
  // An opaque bitmap drops its alpha: 3 pixels of 3 samples make 9 bytes, where 4 samples would
  // make 12.
  EXPECT_EQ(out.size(), 9u);
  EXPECT_EQ(PngBufferSize(3, 1, 1), uint64_t(4 + 1 + 0 + 1 + 128));
}

// Names ---------------------------------------------------------------------------------------

TEST(OutputPaths, NamesAndNumbers) {
  EXPECT_EQ(OutputPathFor(L"C:\\a\\foto.webp", false, false, L"_resized"), L"C:\\a\\foto_resized.jpg");
  EXPECT_EQ(OutputPathFor(L"C:\\a\\foto.webp", false, false, L""), L"C:\\a\\foto.jpg");
  // An extension that already suits the format keeps its spelling, capitals included. With an
  // empty suffix the result is then the source's own path.
  EXPECT_EQ(OutputPathFor(L"C:\\a\\foto.PNG", true, true, L""), L"C:\\a\\foto.PNG");
  EXPECT_EQ(OutputPathFor(L"C:\\a\\foto.jpeg", true, false, L"_x"), L"C:\\a\\foto_x.jpeg");
  // The dot in the folder a.b does not start an extension, so the suffix and the new extension go
  // at the end.
  EXPECT_EQ(OutputPathFor(L"C:\\a.b\\noext", true, true, L"_x"), L"C:\\a.b\\noext_x.png");
  // A leading dot belongs to the name here, so .jpg is added after .hidden instead of replacing
  // it. ExtensionOf treats such a name differently and returns what follows the dot.
  EXPECT_EQ(OutputPathFor(L"C:\\a\\.hidden", false, false, L""), L"C:\\a\\.hidden.jpg");
  EXPECT_EQ(NumberedPath(L"C:\\a\\foto.png", 2), L"C:\\a\\foto (2).png");
  // The number goes before the extension, or at the end if the name has none. A forward slash ends
  // the folder as well, so the dot in a.b is again passed over.
  EXPECT_EQ(NumberedPath(L"C:\\a.b/foto", 12), L"C:\\a.b/foto (12)");
}

// Texts ------------------------------------------------------------------------------------------

TEST(WriterTexts, PhrasesAndSummaries) {
  // Czech has three forms: one for 1, one for 2 to 4, and one for 0 and for 5 and more.
  EXPECT_EQ(FilesPhrase(0), L"0 souborů");
  EXPECT_EQ(FilesPhrase(1), L"1 soubor");
  EXPECT_EQ(FilesPhrase(4), L"4 soubory");
  EXPECT_EQ(FilesPhrase(5), L"5 souborů");

  EXPECT_EQ(RotationSummary(1, 0, false), L"Otočení uloženo");
  EXPECT_EQ(RotationSummary(3, 2, true), L"Otočení uloženo (3 souborů), přeskočeno 2 souborů, které nejsou JPEG, zrušeno");
  // Parts with a zero count are left out, separators included, so a run cancelled before its first
  // file says just that.
  EXPECT_EQ(RotationSummary(0, 0, true), L"zrušeno");
  EXPECT_EQ(RotationSummary(0, 0, false), L"");

  // One saved file is named with its size; from two on, the count takes the place of both.
  EXPECT_EQ(ConvertSummary({1, L"a.jpg", 1920, 1440}), L"Uloženo: a.jpg (1920 × 1440 px)");
  EXPECT_EQ(ConvertSummary({2, L"b.jpg", 1, 1, 0, 0, true}), L"Uloženo: 2 soubory, zrušeno");
  EXPECT_EQ(ConvertSummary({0, L"", 0, 0, 1, 2, false}), L"přeskočeno: 1, nepodařilo se: 2");
  // Unlike RotationSummary, an empty outcome still gives a sentence here.
  EXPECT_EQ(ConvertSummary({}), L"Nic se neuložilo");

  // The width 1920 would enlarge 800 x 600, which is barred, so the line gives the old size and
  // says that it stays.
  EXPECT_EQ(ConvertResultLine(true, 800, 600, SizeMode::width, 1920, true), L"Výsledek: 800 × 600 px (velikost se nezmění)");
  EXPECT_EQ(ConvertResultLine(true, 4000, 3000, SizeMode::longer_side, 1920, true), L"Výsledek: 1920 × 1440 px");
  // 1000 percent of 7000 is 70000, above the 65535 pixels a JPEG side can have.
  EXPECT_EQ(ConvertResultLine(true, 7000, 3000, SizeMode::percent, 1000, false),
            L"Výsledek by byl příliš velký (nejvýš 65 535 px).");
  // The first argument tells whether the source size is known. Without it no result can be worked
  // out, so the line only says that the ratio is kept, and for an unchanged size it is empty.
  EXPECT_EQ(ConvertResultLine(false, 0, 0, SizeMode::percent, 50, false), L"Poměr stran se zachovává.");
  EXPECT_EQ(ConvertResultLine(false, 0, 0, SizeMode::unchanged, 50, false), L"");
}

TEST(WriterTexts, FailureListsShowEightAndNameTheTemporary) {
  std::vector<std::pair<std::wstring, Status>> five, eleven;
  for (int i = 0; i < 5; ++i) five.emplace_back(L"C:\\f\\" + std::to_wstring(i) + L".jpg", Status::corrupt);
  for (int i = 0; i < 11; ++i) eleven.emplace_back(L"C:\\f\\" + std::to_wstring(i) + L".jpg", Status::write_error);
  std::wstring text = FailureList(five);
  EXPECT_EQ(text.rfind(L"\n4.jpg: "), text.find(L"\n4.jpg: "));
  EXPECT_EQ(text.find(L"…"), std::wstring::npos);
  // Names 0 to 7 fill the eight lines, and the closing line counts the remaining 11 - 8 = 3.
  text = FailureList(eleven);
  EXPECT_NE(text.find(L"\n7.jpg: "), std::wstring::npos);
  EXPECT_EQ(text.find(L"\n8.jpg: "), std::wstring::npos);
  EXPECT_EQ(text.substr(text.rfind(L'\n')), L"\n… a dalších 3");

  // With this status the result was left under a temporary name, so the text must give that full
  // path for the user to find it. Each entry begins with a line break, the first included, which
  // is why the name is found at position 0.
  text = FailureList({{L"C:\\f\\photo.jpg", Status::kept_in_temporary}});
  EXPECT_EQ(text.find(L"\nphoto.jpg: "), 0u);
  EXPECT_NE(text.find(L"„C:\\f\\photo.jpg.kalinor-tmp“"), std::wstring::npos);
}

}  // namespace
}  // namespace kl
