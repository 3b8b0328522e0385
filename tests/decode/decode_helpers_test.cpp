// The size rules and pixel conversions the still decoders share.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "decode/decoders.h"
#include "tests/support/decode_fixtures.h"

namespace kl {
namespace {

using test::Options;

// Each row gives a source size, a requested scale and a limit on the larger side. The limit can
// only lower the scale: 1000x500 at 1.0 with limit 400 gives 400 / 1000 = 0.4, while a request of
// 0.2 already yields 200 pixels and stays 0.2. A NaN request counts as full size, not as zero.
TEST(EffectiveScale, ClampsAndFitsTheLimit) {
  struct Case {
    uint32_t w, h;
    double scale;
    // 0 means no limit, so those rows test the clamp to the range 0 to 1 by itself.
    uint32_t max;
    double expected;
  };
  const Case cases[] = {
      {1000, 500, 0.5, 0, 0.5},
      {1000, 500, 1.5, 0, 1.0},       // never above full size
      {1000, 500, -0.5, 0, 0.0},
      {1000, 500, 1.0, 400, 0.4},     // the larger side decides
      {500, 1000, 1.0, 400, 0.4},
      {1000, 500, 0.2, 400, 0.2},     // already within the limit
      {1000, 500, 0.5, 500, 0.5},     // exactly at the limit is fine
      {1000, 500, std::numeric_limits<double>::quiet_NaN(), 0, 1.0},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(EffectiveScale(c.w, c.h, Options(c.scale, c.max)), c.expected)
        << c.w << "x" << c.h << " scale " << c.scale << " max " << c.max;
}

// The chosen factor is the smallest of 1/1, 1/2, 1/4 and 1/8 that is not below the requested
// scale, then shrunk further if the limit demands it. For 0.2, 1/8 = 0.125 is too small and 1/4 =
// 0.25 is taken. With limit 1000 that would leave a side of 2000, so 1/8 is used although it lies
// below the request.
TEST(ChooseJpegScaling, FactorTable) {
  struct Case {
    uint32_t w, h;
    double scale;
    uint32_t max;
    // False when even 1/8 leaves the larger side above the limit; the three expectations after it
    // are then unused zeros.
    bool ok;
    int denom;
    uint32_t out_w, out_h;
  };
  // Output sides are rounded up, not down: 1001 / 8 = 125.125 becomes 126, and 3 / 8 becomes 1.
  const Case cases[] = {
      {8000, 6000, 0.2, 0, true, 4, 2000, 1500},    // smallest factor still >= 0.2
      {8000, 6000, 0.2, 1000, true, 8, 1000, 750},  // 1/4 would exceed the limit
      {8000, 6000, 0.2, 500, false, 0, 0, 0},       // not even 1/8 fits
      {8000, 6000, 1.0, 0, true, 1, 8000, 6000},
      {8000, 6000, 0.5, 0, true, 2, 4000, 3000},
      {8000, 6000, 0.5000000005, 0, true, 2, 4000, 3000},  // within the tolerance
      {8000, 6000, 0.51, 0, true, 1, 8000, 6000},
      {8000, 6000, 0.01, 0, true, 8, 1000, 750},    // none that small: 1/8
      {8000, 6000, 1.0, 5000, true, 2, 4000, 3000}, // largest eligible
      {1001, 1001, 0.1, 0, true, 8, 126, 126},      // sides round up
      {1001, 3, 0.1, 0, true, 8, 126, 1},
      {8000, 6000, std::numeric_limits<double>::quiet_NaN(), 0, true, 1, 8000, 6000},
  };
  for (const Case& c : cases) {
    JpegScaling s;
    const bool ok = ChooseJpegScaling(c.w, c.h, Options(c.scale, c.max), s);
    ASSERT_EQ(ok, c.ok) << c.w << "x" << c.h << " scale " << c.scale << " max " << c.max;
    // After a refusal nothing is expected of s, so callers must not rely on its contents.
    if (!ok) continue;
    EXPECT_EQ(s.num, 1);
    EXPECT_EQ(s.denom, c.denom) << "scale " << c.scale << " max " << c.max;
    EXPECT_EQ(s.size, (PixelSize{c.out_w, c.out_h})) << "scale " << c.scale << " max " << c.max;
  }
}

// The larger side becomes exactly the limit and the other is side * limit / larger side, rounded
// down: 64 * 50 / 127 = 25.19 gives 25. A limit of 0, or one the image already meets, leaves the
// size alone.
TEST(FitWithin, ExactFloorOfTheLimit) {
  EXPECT_EQ(FitWithin(127, 64, 0), (PixelSize{127, 64}));
  EXPECT_EQ(FitWithin(127, 64, 127), (PixelSize{127, 64}));
  EXPECT_EQ(FitWithin(127, 64, 50), (PixelSize{50, 25}));
  EXPECT_EQ(FitWithin(64, 127, 50), (PixelSize{25, 50}));
  EXPECT_EQ(FitWithin(22, 10, 15), (PixelSize{15, 6}));    // 22 * (15 / 22.0) < 15 in doubles
  EXPECT_EQ(FitWithin(3000, 2000, 1000), (PixelSize{1000, 666}));
  EXPECT_EQ(FitWithin(100000, 3, 10), (PixelSize{10, 1}));  // never below 1
  // Side times limit needs 64 bits here; 32-bit arithmetic would wrap.
  EXPECT_EQ(FitWithin(4294967295u, 4294967295u, 4294967294u), (PixelSize{4294967294u, 4294967294u}));
}

// The larger side is capped at 16384 and the other follows in proportion: 100000x50000 shrinks by
// 0.16384 to 16384x8192.
TEST(SvgIntrinsicSize, DefaultAndCap) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(SvgIntrinsicSize(0, 0), (PixelSize{512, 512}));
  EXPECT_EQ(SvgIntrinsicSize(300, 0), (PixelSize{512, 512}));  // one side missing: both default
  EXPECT_EQ(SvgIntrinsicSize(-5, 100), (PixelSize{512, 512}));
  // NaN compares false with everything, so a plain "<= 0" test would let it through.
  EXPECT_EQ(SvgIntrinsicSize(nan, 100), (PixelSize{512, 512}));
  EXPECT_EQ(SvgIntrinsicSize(200, 100), (PixelSize{200, 100}));
  EXPECT_EQ(SvgIntrinsicSize(100.4, 99.5), (PixelSize{100, 100}));  // rounded half away from zero
  EXPECT_EQ(SvgIntrinsicSize(100000, 50000), (PixelSize{16384, 8192}));
  EXPECT_EQ(SvgIntrinsicSize(50000, 100000), (PixelSize{8192, 16384}));
  EXPECT_EQ(SvgIntrinsicSize(1e9, 10), (PixelSize{16384, 1}));  // the narrow side stays >= 1
  // Both sides round to 0 and are raised to 1; a tiny positive size is not treated as a missing
  // one.
  EXPECT_EQ(SvgIntrinsicSize(0.3, 0.2), (PixelSize{1, 1}));
}

// When found is false, the two fields after it are not checked.
struct RootCase {
  const char* text;
  bool found;
  bool declared;
  const char* at_end;  // the text from attribute_end on starts with this
};

// A size counts as declared when width and height are both absolute and positive, or when the
// viewBox has a positive width and height. The scan has to skip comments, quoted ">" characters
// and longer element names such as svgfoo to reach the real root.
TEST(FindSvgRootTag, SizeDeclarationsAndTagEnd) {
  const RootCase cases[] = {
      {R"(<svg width="200" height="100">)", true, true, ">"},
      {R"(<svg viewBox="0 0 200 100">)", true, true, ">"},
      {R"(<svg viewBox="0,0,200,100"/>)", true, true, "/>"},
      {R"(<svg xmlns="http://www.w3.org/2000/svg"><rect/></svg>)", true, false, "><rect"},
      {R"(<svg width="200"><rect/></svg>)", true, false, "><rect"},  // height missing
      {R"(<svg width="100%" height="100%">)", true, false, ">"},     // relative sizes
      {R"(<svg width="0" height="10">)", true, false, ">"},
      {R"(<svg viewBox="0 0 0 100">)", true, false, ">"},
      {R"(<svg width='2in' height='1in'>)", true, true, ">"},
      {"<svg\n  width = \"5\"\theight=\"6\"\n>", true, true, ">"},
      {R"(<svg data-x="a>b" width="5" height="6">)", true, true, ">"},  // ">" inside quotes
      {R"(<?xml version="1.0"?><!-- <svg width="1" height="1"> --><svg>)", true, false, ">"},
      {R"(<svgfoo width="1" height="1"><svg width="2" height="2">)", true, true, ">"},
      {R"(<html><body>)", false, false, ""},
      {R"(<svg width="5" height="6")", false, false, ""},  // never closed
      {R"(<!-- <svg> )", false, false, ""},
      {"", false, false, ""},
  };
  for (const RootCase& c : cases) {
    const SvgRootTag tag = FindSvgRootTag(c.text, std::strlen(c.text));
    ASSERT_EQ(tag.found, c.found) << c.text;
    if (!tag.found) continue;
    EXPECT_EQ(tag.size_declared, c.declared) << c.text;
    // Checked with ASSERT before the offset is added to the pointer below, because an offset past
    // the terminator would read outside the text.
    ASSERT_LE(tag.attribute_end, std::strlen(c.text));
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(std::string(c.text + tag.attribute_end).rfind(c.at_end, 0), 0u) << c.text;
  }
}

// The bytes are copied in one run from the start of the buffer, so rows must follow each other
// without padding and the list must not exceed the allocation. An empty list leaves the pixels as
// AllocateBitmap made them.
Bitmap MakeBitmap(uint32_t w, uint32_t h, std::initializer_list<uint8_t> bytes) {
  Bitmap b;
  EXPECT_TRUE(AllocateBitmap(b, w, h));
  if (bytes.size() != 0) std::memcpy(b.pixels.get(), bytes.begin(), bytes.size());
  return b;
}

// Colours are scaled by alpha / 255: with alpha 128, 200 becomes 100, 100 becomes 50 and 50
// becomes 25. Alpha 0 clears the colours, and 255 at alpha 1 becomes 1.
TEST(PixelConversions, RgbaToPremultipliedBgra) {
  const uint8_t rgba[] = {200, 100, 50, 128,  10, 20, 30, 0,  1, 2, 3, 255,  255, 255, 255, 1};
  Bitmap b = MakeBitmap(4, 1, {});
  ConvertRgbaToBgra(rgba, sizeof rgba, true, b);
  const uint8_t expected[] = {25, 50, 100, 128,  0, 0, 0, 0,  3, 2, 1, 255,  1, 1, 1, 1};
  EXPECT_EQ(0, std::memcmp(b.pixels.get(), expected, sizeof expected));

  ConvertRgbaToBgra(rgba, sizeof rgba, false, b);  // no alpha: opaque, colours unchanged
  const uint8_t opaque[] = {50, 100, 200, 255,  30, 20, 10, 255,  3, 2, 1, 255,  255, 255, 255, 255};
  EXPECT_EQ(0, std::memcmp(b.pixels.get(), opaque, sizeof opaque));
}

// Source and destination are the same buffer, so the converter has to read a whole pixel before it
// writes any of it.
TEST(PixelConversions, RgbaToBgraInPlace) {
  Bitmap b = MakeBitmap(2, 2, {200, 100, 50, 128,  10, 20, 30, 255,
                               1, 2, 3, 0,         4, 5, 6, 255});
  ConvertRgbaToBgra(b.pixels.get(), b.stride, true, b);
  const uint8_t expected[] = {25, 50, 100, 128,  30, 20, 10, 255,  0, 0, 0, 0,  6, 5, 4, 255};
  EXPECT_EQ(0, std::memcmp(b.pixels.get(), expected, sizeof expected));
}

TEST(PixelConversions, RgbToBgraAndStride) {
  // Two rows of two pixels with 2 bytes of padding per source row.
  const uint8_t rgb[] = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE,  7, 8, 9, 10, 11, 12, 0xEE, 0xEE};
  Bitmap b = MakeBitmap(2, 2, {});
  // The source stride is 8: two pixels of 3 bytes plus 2 of padding. Stepping by 6 instead would
  // bring 0xEE into the second row.
  ConvertRgbToBgra(rgb, 8, b);
  const uint8_t expected[] = {3, 2, 1, 255,  6, 5, 4, 255,  9, 8, 7, 255,  12, 11, 10, 255};
  EXPECT_EQ(0, std::memcmp(b.pixels.get(), expected, sizeof expected));
}

TEST(PixelConversions, PremultiplyAndTransparencyTest) {
  Bitmap b = MakeBitmap(3, 1, {50, 100, 200, 128,  9, 9, 9, 0,  7, 8, 9, 255});
  EXPECT_TRUE(HasTransparentPixel(b));
  // The input is already in BGRA order, so channels keep their places and only the values change.
  PremultiplyBgra(b);
  const uint8_t expected[] = {25, 50, 100, 128,  0, 0, 0, 0,  7, 8, 9, 255};
  EXPECT_EQ(0, std::memcmp(b.pixels.get(), expected, sizeof expected));

  Bitmap opaque = MakeBitmap(2, 1, {1, 2, 3, 255,  4, 5, 6, 255});
  EXPECT_FALSE(HasTransparentPixel(opaque));
}

}  // namespace
}  // namespace kl
