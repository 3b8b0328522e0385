/*
 * Builds small JPEG, PNG, BMP and EXIF byte sequences in memory and checks the dots per inch that
 * ReadImageDpi and ExifResolution get from them. The integer helpers lay down bytes in big- or
 * little-endian order, and the format builders stack on them: an EXIF block goes into a JPEG
 * segment, chunks go into a PNG. A result of 0 stands for "no usable resolution". The last test
 * also cuts the fixtures at each length, so the builders must return complete byte vectors.
 */
#include "print/print_resolution.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace kl {
namespace {

using Bytes = std::vector<uint8_t>;

// The list is of int so that character literals, hex constants and run-time values such as units
// can stand together; each is cut to its low 8 bits.
void Append(Bytes& b, std::initializer_list<int> values) {
  for (int v : values) b.push_back(uint8_t(v));
}
void Be16(Bytes& b, uint32_t v) { Append(b, {int(v >> 8 & 0xFF), int(v & 0xFF)}); }
void Be32(Bytes& b, uint32_t v) { Append(b, {int(v >> 24), int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)}); }
void Le16(Bytes& b, uint32_t v) { Append(b, {int(v & 0xFF), int(v >> 8 & 0xFF)}); }
void Le32(Bytes& b, uint32_t v) { Append(b, {int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF), int(v >> 24)}); }
// The span does not own its bytes. Passing a temporary is fine because it lives until the end of
// the full expression with the call; a span kept from a temporary would dangle.
ByteSpan Span(const Bytes& b) { return ByteSpan{b.data(), b.size()}; }

Bytes JfifApp0(int units, uint32_t x, uint32_t y) {
  Bytes b;
  b.reserve(256);
  Append(b, {0xFF, 0xE0});
  // The length counts itself but not the marker: 2 + 5 for the identifier with its zero + 2
  // version + 1 units + 4 densities + 2 thumbnail sizes = 16.
  Be16(b, 16);
  Append(b, {'J', 'F', 'I', 'F', 0, 1, 2, units});
  Be16(b, x);
  Be16(b, y);
  Append(b, {0, 0});
  return b;
}

// A little-endian TIFF structure with IFD0 holding the given resolution tags
// (x and y as rationals num/1, 0 = absent) and a ResolutionUnit (0 = absent).
Bytes ExifTiff(uint32_t x, uint32_t y, uint32_t unit) {
  struct Entry {
    uint16_t tag, type;
    uint32_t value;
  };
  std::vector<Entry> entries;
  // The entries are added in ascending tag order, as TIFF requires.
  if (x) entries.push_back({0x011A, 5, x});
  if (y) entries.push_back({0x011B, 5, y});
  if (unit) entries.push_back({0x0128, 3, unit});
  Bytes t;
  t.reserve(256);
  Append(t, {'I', 'I', 42, 0});
  Le32(t, 8);
  Le16(t, uint32_t(entries.size()));
  // Rationals do not fit an entry's four-byte value field, so they follow the directory: 8 header
  // bytes, 2 for the count, 12 per entry, 4 for the next offset. With three entries that is 50, so
  // x lies at 50 and y at 58.
  uint32_t data = 8 + 2 + 12 * uint32_t(entries.size()) + 4;
  Bytes rationals;
  for (const Entry& e : entries) {
    Le16(t, e.tag);
    Le16(t, e.type);
    Le32(t, 1);
    if (e.type == 5) {
      Le32(t, data + uint32_t(rationals.size()));
      Le32(rationals, e.value);
      Le32(rationals, 1);
    } else {
      // A 16-bit value takes the first two bytes of the four-byte field; zeros fill the rest.
      Le16(t, e.value);
      Le16(t, 0);
    }
  }
  // No further directory. These four bytes are part of the sum in data, so they must come before
  // the rationals.
  Le32(t, 0);
  t.insert(t.end(), rationals.begin(), rationals.end());
  return t;
}

// An empty app0 or tiff leaves its segment out; with both empty just the start, scan and end
// markers remain.
Bytes Jpeg(const Bytes& app0, const Bytes& tiff) {
  Bytes b;
  b.reserve(256);
  Append(b, {0xFF, 0xD8});
  b.insert(b.end(), app0.begin(), app0.end());
  if (!tiff.empty()) {
    Append(b, {0xFF, 0xE1});
    // The extra 8 are the two length bytes and the six of the Exif identifier.
    Be16(b, uint32_t(tiff.size() + 8));
    Append(b, {'E', 'x', 'i', 'f', 0, 0});
    b.insert(b.end(), tiff.begin(), tiff.end());
  }
  Append(b, {0xFF, 0xDA, 0, 2, 0xFF, 0xD9});
  return b;
}

Bytes PngChunk(const char* type, const Bytes& data) {
  Bytes b;
  // A PNG chunk length counts the data alone, not the type or the CRC.
  Be32(b, uint32_t(data.size()));
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(type[i]));
  b.insert(b.end(), data.begin(), data.end());
  Be32(b, 0);  // the CRC is not checked here
  return b;
}

// With phys_first false the pHYs chunk comes after IDAT, where PNG does not allow it.
Bytes Png(bool phys_first, uint32_t ppm_x, uint32_t ppm_y, int unit) {
  Bytes b;
  b.reserve(256);
  Append(b, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
  Bytes ihdr(13, 0);
  Bytes phys;
  Be32(phys, ppm_x);
  Be32(phys, ppm_y);
  phys.push_back(uint8_t(unit));
  Bytes chunks = PngChunk("IHDR", ihdr);
  Bytes idat = PngChunk("IDAT", Bytes(4, 0));
  Bytes p = PngChunk("pHYs", phys);
  b.insert(b.end(), chunks.begin(), chunks.end());
  if (phys_first) b.insert(b.end(), p.begin(), p.end());
  b.insert(b.end(), idat.begin(), idat.end());
  if (!phys_first) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// header_size changes just the size field; the bytes after it keep the 40-byte layout, so with 12
// the densities are still present but must be ignored.
Bytes Bmp(uint32_t header_size, int32_t ppm_x, int32_t ppm_y) {
  Bytes b;
  b.reserve(256);
  Append(b, {'B', 'M'});
  Le32(b, 70);
  Le32(b, 0);
  Le32(b, 54);
  Le32(b, header_size);
  Le32(b, 1);
  Le32(b, 1);
  Le16(b, 1);
  Le16(b, 32);
  Le32(b, 0);
  Le32(b, 4);
  Le32(b, uint32_t(ppm_x));
  Le32(b, uint32_t(ppm_y));
  Le32(b, 0);
  Le32(b, 0);
  Append(b, {0, 0, 0, 0});
  return b;
}

TEST(PrintResolution, JpegJfifThenExif) {
  ImageDpi inch = ReadImageDpi(Span(Jpeg(JfifApp0(1, 300, 240), {})), ImageKind::jpeg);
  EXPECT_DOUBLE_EQ(inch.x, 300);
  EXPECT_DOUBLE_EQ(inch.y, 240);
  // 118 dots per cm times 2.54 is 299.72 per inch.
  ImageDpi cm = ReadImageDpi(Span(Jpeg(JfifApp0(2, 118, 118), {})), ImageKind::jpeg);
  EXPECT_NEAR(cm.x, 299.72, 1e-9);
  // JFIF without units (an aspect ratio only) or out of range: the EXIF resolution.
  ImageDpi aspect = ReadImageDpi(Span(Jpeg(JfifApp0(0, 1, 1), ExifTiff(180, 180, 2))), ImageKind::jpeg);
  EXPECT_DOUBLE_EQ(aspect.x, 180);
  // One axis out of range discards the whole JFIF pair: its y of 300 is not kept either.
  ImageDpi huge = ReadImageDpi(Span(Jpeg(JfifApp0(1, 30000, 300), ExifTiff(72, 0, 0))), ImageKind::jpeg);
  EXPECT_DOUBLE_EQ(huge.x, 72);  // a missing axis takes the other's value; the unit defaults to inch
  EXPECT_DOUBLE_EQ(huge.y, 72);
  EXPECT_DOUBLE_EQ(ReadImageDpi(Span(Jpeg({}, {})), ImageKind::jpeg).x, 0);
}

TEST(PrintResolution, ExifUnits) {
  // Unit 3 is per centimetre, so 100 and 50 become 254 and 127. An axis that is absent or out of
  // range, such as 25000, takes the other axis's value.
  struct Case {
    uint32_t x, y, unit;
    double want_x, want_y;
  } cases[] = {
      {300, 300, 2, 300, 300}, {100, 50, 3, 254, 127}, {300, 300, 1, 0, 0},   // unit "none"
      {0, 200, 0, 200, 200},   {25000, 150, 2, 150, 150}, {0, 0, 2, 0, 0},
  };
  for (const Case& c : cases) {
    ImageDpi dpi = ExifResolution(Span(ExifTiff(c.x, c.y, c.unit)));
    EXPECT_NEAR(dpi.x, c.want_x, 1e-9) << c.x << " " << c.y << " " << c.unit;
    EXPECT_NEAR(dpi.y, c.want_y, 1e-9) << c.x << " " << c.y << " " << c.unit;
  }
  EXPECT_EQ(ExifResolution(ByteSpan{}).x, 0);
}

TEST(PrintResolution, PngBmpAndDamagedHeaders) {
  // PNG stores pixels per metre: 11811 * 0.0254 = 299.9994 and 5906 * 0.0254 = 150.0124.
  ImageDpi png = ReadImageDpi(Span(Png(true, 11811, 5906, 1)), ImageKind::png);
  EXPECT_NEAR(png.x, 299.9994, 1e-4);
  EXPECT_NEAR(png.y, 150.0124, 1e-4);
  EXPECT_EQ(ReadImageDpi(Span(Png(true, 11811, 11811, 0)), ImageKind::png).x, 0);  // aspect only
  EXPECT_EQ(ReadImageDpi(Span(Png(false, 11811, 11811, 1)), ImageKind::png).x, 0);  // after IDAT
  ImageDpi bmp = ReadImageDpi(Span(Bmp(40, 2835, 2835)), ImageKind::bmp);
  EXPECT_NEAR(bmp.x, 72.009, 1e-9);
  EXPECT_EQ(ReadImageDpi(Span(Bmp(12, 2835, 2835)), ImageKind::bmp).x, 0);  // an old core header
  // Negative and zero densities both count as unknown.
  EXPECT_EQ(ReadImageDpi(Span(Bmp(40, -2835, 0)), ImageKind::bmp).x, 0);
  // Every prefix of the fixtures reads without a fault.
  for (const Bytes& whole : {Jpeg(JfifApp0(1, 300, 300), ExifTiff(72, 72, 2)), Png(true, 1, 1, 1), Bmp(40, 1, 1)}) {
    for (size_t n = 0; n <= whole.size(); ++n) {
      // A fresh vector of n bytes, not a shortened span over the whole, keeps the bytes past the
      // cut out of the buffer, so a memory checker can catch a read beyond the end. Each prefix is
      // also read as the wrong kinds.
      Bytes part(whole.begin(), whole.begin() + long(n));
      for (ImageKind kind : {ImageKind::jpeg, ImageKind::png, ImageKind::bmp, ImageKind::tiff})
        (void)ReadImageDpi(Span(part), kind);
    }
  }
  // The kind passed in decides, not the bytes: a good BMP read as GIF gives 0.
  EXPECT_EQ(ReadImageDpi(Span(Bmp(40, 2835, 2835)), ImageKind::gif).x, 0);
}

}  // namespace
}  // namespace kl
