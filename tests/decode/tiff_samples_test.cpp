// TIFF samples into pixels (the libtiff fallback's own conversion): packed
// bit depths, byte-aligned integers, signed and float samples, palettes,
// planes, alpha kinds and the plain CMYK formula, on hand-made rows whose
// expected pixels are worked out in the comments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "decode/tiff_samples.h"

namespace kl {
namespace {

using Bytes = std::vector<uint8_t>;

template <typename T>
Bytes Native(std::initializer_list<T> values) {
  Bytes out(values.size() * sizeof(T));
  size_t i = 0;
  for (T v : values) std::memcpy(out.data() + sizeof(T) * i++, &v, sizeof(T));
  return out;
}

TiffFields Fields(uint16_t bits, uint16_t samples, TiffColour colour,
                  TiffSampleFormat format = TiffSampleFormat::unsigned_int) {
  TiffFields f;
  f.bits = bits;
  f.samples = samples;
  f.colour = colour;
  f.format = format;
  return f;
}

TiffFields WithExtra(TiffFields f, std::vector<uint16_t> extra) {
  f.extra = std::move(extra);
  return f;
}

TiffFields WithRange(TiffFields f, double low, double high) {
  f.has_float_range = true;
  f.float_min = low;
  f.float_max = high;
  return f;
}

TiffFields Planar(TiffFields f) {
  f.planar = true;
  return f;
}

// A 2-bit palette: black, red, green and (128, 128, 255).
TiffFields Palette2() {
  TiffFields f = Fields(2, 1, TiffColour::palette);
  f.colour_map = {0, 65535, 0, 0x8080, 0, 0, 65535, 0x8080, 0, 0, 0, 65535};
  return f;
}

// Pixels as 0xAARRGGBB.
std::vector<uint32_t> Convert(const TiffFields& fields, const std::vector<Bytes>& planes, uint32_t count) {
  TiffLayout layout;
  EXPECT_EQ(DescribeTiffSamples(fields, layout), Status::ok);
  std::vector<const uint8_t*> pointers;
  for (const Bytes& p : planes) pointers.push_back(p.data());
  std::vector<float> values(size_t(count) * layout.stride);
  UnpackTiffRow(layout, pointers.data(), 0, count, values.data());
  std::vector<uint8_t> bgra(size_t(count) * 4);
  EXPECT_TRUE(ComposeTiffRow(layout, values.data(), count, bgra.data()));
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = bgra.data() + 4 * i;
    out.push_back(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24));
  }
  return out;
}

struct RowCase {
  std::string name;
  TiffFields fields;
  std::vector<Bytes> planes;
  std::vector<uint32_t> expected;
};

TEST(TiffSamples, RowsBecomePremultipliedBgra) {
  const RowCase cases[] = {
      // Bits 1, 0, 1: ink, paper, ink.
      {"1-bit min-is-white", Fields(1, 1, TiffColour::min_is_white), {{0b10100000}},
       {0xFF000000, 0xFFFFFFFF, 0xFF000000}},
      // 0, 15 and 8 of 15: 8 × 255 / 15 = 136.
      {"4-bit grey", Fields(4, 1, TiffColour::min_is_black), {{0x0F, 0x80}}, {0xFF000000, 0xFFFFFFFF, 0xFF888888}},
      // 0xABC and 0x123 packed MSB first: 2748 × 255 / 4095 = 171.1, 291 → 18.1.
      {"12-bit grey", Fields(12, 1, TiffColour::min_is_black), {{0xAB, 0xC1, 0x23}}, {0xFFABABAB, 0xFF121212}},
      // 32768 / 65535 × 255 = 127.502, rounded to 128.
      {"16-bit RGB", Fields(16, 3, TiffColour::rgb), {Native<uint16_t>({65535, 0, 32768})}, {0xFFFF0080}},
      // Three bytes in the machine's order (libtiff swaps them): 0x800000 → 128.
      {"24-bit grey", Fields(24, 1, TiffColour::min_is_black), {{0x00, 0x00, 0x80}}, {0xFF808080}},
      {"32-bit grey", Fields(32, 1, TiffColour::min_is_black), {Native<uint32_t>({0xFFFFFFFFu, 0})},
       {0xFFFFFFFF, 0xFF000000}},
      // -128 is the bottom of the range, 127 its top, 0 the middle (128 / 255).
      {"signed 8-bit grey", Fields(8, 1, TiffColour::min_is_black, TiffSampleFormat::signed_int),
       {Native<int8_t>({-128, 127, 0})}, {0xFF000000, 0xFFFFFFFF, 0xFF808080}},
      {"signed 16-bit grey", Fields(16, 1, TiffColour::min_is_black, TiffSampleFormat::signed_int),
       {Native<int16_t>({-32768, 32767})}, {0xFF000000, 0xFFFFFFFF}},
      {"float RGB", Fields(32, 3, TiffColour::rgb, TiffSampleFormat::ieee_float), {Native<float>({1.0f, 0.5f, 0.0f})},
       {0xFFFF8000}},
      // Half floats 1.0 (0x3C00), 0.5 (0x3800) and -2 (0xC000, clamped).
      {"half-float grey", Fields(16, 1, TiffColour::min_is_black, TiffSampleFormat::ieee_float),
       {Native<uint16_t>({0x3C00, 0x3800, 0xC000})}, {0xFFFFFFFF, 0xFF808080, 0xFF000000}},
      // SMinSampleValue -1, SMaxSampleValue 1: 0 is the middle.
      {"double with a sample range",
       WithRange(Fields(64, 1, TiffColour::min_is_black, TiffSampleFormat::ieee_float), -1, 1),
       {Native<double>({0.0, 1.0, -1.0})}, {0xFF808080, 0xFFFFFFFF, 0xFF000000}},
      // Indices 0, 1, 2, 3 of the 2-bit palette; 0x8080 of 65535 is 128.
      {"2-bit palette", Palette2(), {{0b00011011}}, {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF8080FF}},
      // (200, 100, 50) at alpha 128: (200 × 128 + 127) / 255 = 100, 50, 25.
      {"unassociated alpha", WithExtra(Fields(8, 4, TiffColour::rgb), {2}), {{200, 100, 50, 128}}, {0x80643219}},
      // Already premultiplied; a colour above its alpha is clamped to it.
      {"associated alpha", WithExtra(Fields(8, 4, TiffColour::rgb), {1}), {{100, 200, 25, 128}}, {0x80648019}},
      // An unspecified extra sample is no alpha.
      {"unspecified extra sample", WithExtra(Fields(8, 2, TiffColour::min_is_black), {0}), {{100, 0}},
       {0xFF646464}},
      {"grey with alpha", WithExtra(Fields(8, 2, TiffColour::min_is_black), {2}), {{255, 0, 255, 51}},
       {0x00000000, 0x33333333}},
      {"planar RGB", Planar(Fields(8, 3, TiffColour::rgb)), {{10, 20}, {30, 40}, {50, 60}},
       {0xFF0A1E32, 0xFF14283C}},
      {"planar RGBA, 16 bits", Planar(WithExtra(Fields(16, 4, TiffColour::rgb), {2})),
       {Native<uint16_t>({65535}), Native<uint16_t>({0}), Native<uint16_t>({65535}), Native<uint16_t>({0})},
       {0x00000000}},
      // C 128, M 0, Y 255, K 64: R = 255 × (1 − 128/255)(1 − 64/255) = 95.1,
      // G = 255 × (1 − 64/255) = 191, B = 0.
      {"CMYK by the plain formula", Fields(8, 4, TiffColour::cmyk), {{128, 0, 255, 64}}, {0xFF5FBF00}},
      {"CMYK, 16 bits, no ink and full black", Fields(16, 4, TiffColour::cmyk),
       {Native<uint16_t>({0, 0, 0, 0, 0, 0, 0, 65535})}, {0xFFFFFFFF, 0xFF000000}},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Convert(c.fields, c.planes, uint32_t(c.expected.size())), c.expected);
  }
}

TEST(TiffSamples, PixelsFromTheMiddleOfARow) {
  // A block row read from pixel 2 on: 12-bit samples 2 and 3 start mid-byte.
  TiffLayout layout;
  ASSERT_EQ(DescribeTiffSamples(Fields(12, 1, TiffColour::min_is_black), layout), Status::ok);
  const Bytes row = {0x00, 0x00, 0x00, 0xFF, 0xF0, 0x00};  // 0, 0, 0xFFF, 0
  const uint8_t* planes[] = {row.data()};
  float values[2];
  UnpackTiffRow(layout, planes, 2, 2, values);
  EXPECT_EQ(values[0], 4095.0f);
  EXPECT_EQ(values[1], 0.0f);
}

TEST(TiffSamples, FloatsOutsideZeroToOneStretchOverTheirRange) {
  struct Case {
    const char* name;
    std::vector<float> values;
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      {"within [0, 1]: taken as they are", {0.25f, 1.0f}, {0xFF404040, 0xFFFFFFFF}},
      // -pi..pi phase data: -3 is the darkest, 3 the brightest.
      {"outside: stretched", {-3.0f, 0.0f, 3.0f}, {0xFF000000, 0xFF808080, 0xFFFFFFFF}},
      {"one value: black", {5.0f, 5.0f}, {0xFF000000, 0xFF000000}},
      {"not-a-number is left out of the range", {NAN, 2.0f, 4.0f}, {0xFF000000, 0xFF000000, 0xFFFFFFFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiffLayout layout;
    ASSERT_EQ(DescribeTiffSamples(Fields(32, 1, TiffColour::min_is_black, TiffSampleFormat::ieee_float), layout),
              Status::ok);
    FloatRange range;
    range.Add(layout, c.values.data(), uint32_t(c.values.size()));
    ApplyFloatRange(range, layout);
    std::vector<uint8_t> bgra(c.values.size() * 4);
    ASSERT_TRUE(ComposeTiffRow(layout, c.values.data(), uint32_t(c.values.size()), bgra.data()));
    for (size_t i = 0; i < c.values.size(); ++i) {
      const uint8_t* p = bgra.data() + 4 * i;
      EXPECT_EQ(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24), c.expected[i]) << "pixel " << i;
    }
  }
}

TEST(TiffSamples, LayoutsThatAreNotReadOrContradictThemselves) {
  TiffFields no_map = Fields(8, 1, TiffColour::palette);
  TiffFields short_map = Palette2();
  short_map.colour_map.pop_back();
  TiffFields wide_palette = Fields(32, 1, TiffColour::palette);
  const std::pair<TiffFields, Status> cases[] = {
      {Fields(24, 1, TiffColour::min_is_black, TiffSampleFormat::ieee_float), Status::unsupported},
      {Fields(64, 1, TiffColour::min_is_black), Status::unsupported},  // 64-bit integers
      {Fields(0, 1, TiffColour::min_is_black), Status::unsupported},
      {Fields(8, 0, TiffColour::min_is_black), Status::unsupported},
      {Fields(8, 2, TiffColour::rgb), Status::corrupt},  // RGB needs three samples
      {Fields(8, 3, TiffColour::cmyk), Status::corrupt},
      {Fields(8, 3, TiffColour::xyz), Status::unsupported},  // SGILog comes as floats
      {no_map, Status::corrupt},
      {short_map, Status::corrupt},
      {wide_palette, Status::unsupported},
      {WithRange(Fields(32, 1, TiffColour::min_is_black, TiffSampleFormat::ieee_float), 1, 1), Status::corrupt},
      {Fields(1, kMaxContiguousSamples + 1, TiffColour::min_is_black), Status::unsupported},
  };
  for (const auto& [fields, status] : cases) {
    TiffLayout layout;
    EXPECT_EQ(DescribeTiffSamples(fields, layout), status)
        << "bits " << fields.bits << " samples " << fields.samples << " colour " << int(fields.colour);
  }
}

TEST(TiffSamples, OnlyTheUsedSamplesAreUnpacked) {
  // 65535 planes of one grey and unspecified extras: one value a pixel, from plane 0.
  TiffFields many = Planar(WithExtra(Fields(8, 65535, TiffColour::min_is_black), std::vector<uint16_t>(65534, 0)));
  TiffLayout layout;
  ASSERT_EQ(DescribeTiffSamples(many, layout), Status::ok);
  EXPECT_EQ(layout.stride, 1u);
  EXPECT_TRUE(IsSampleUsed(layout, 0));
  EXPECT_FALSE(IsSampleUsed(layout, 1));
  const Bytes plane = {7, 9};
  std::vector<const uint8_t*> planes(65535, nullptr);  // unused planes are never read
  planes[0] = plane.data();
  float values[2];
  UnpackTiffRow(layout, planes.data(), 0, 2, values);
  EXPECT_EQ(values[0], 7.0f);
  EXPECT_EQ(values[1], 9.0f);

  // RGB, an unspecified extra, then alpha: the extra sits inside the stride
  // but is not unpacked.
  ASSERT_EQ(DescribeTiffSamples(WithExtra(Fields(8, 5, TiffColour::rgb), {0, 2}), layout), Status::ok);
  EXPECT_EQ(layout.alpha, 4);
  EXPECT_EQ(layout.stride, 5u);
  EXPECT_FALSE(IsSampleUsed(layout, 3));
  const Bytes row = {255, 0, 0, 99, 255};
  const uint8_t* contiguous[] = {row.data()};
  float rgba[5] = {0, 0, 0, -1, 0};
  UnpackTiffRow(layout, contiguous, 0, 1, rgba);
  EXPECT_EQ(rgba[3], -1.0f);
  EXPECT_EQ(rgba[4], 255.0f);
}

TEST(TiffSamples, LabIsLeftToTheColourTransform) {
  TiffLayout layout;
  ASSERT_EQ(DescribeTiffSamples(Fields(8, 3, TiffColour::cie_lab), layout), Status::ok);
  const float values[3] = {255, 0, 0};
  uint8_t bgra[4];
  EXPECT_FALSE(ComposeTiffRow(layout, values, 1, bgra));
}

}  // namespace
}  // namespace kl
