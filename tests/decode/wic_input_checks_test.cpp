// The header checks made before bytes go to the Windows Imaging Component:
// byte fixtures of BMP and DDS headers with the sides that crashed Wine's
// codecs in the hostile-input test, and the 2 GiB full-size rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "decode/decoders.h"
#include "tests/support/decode_fixtures.h"

namespace kl {
namespace {

using test::BmpHeader;
using test::DdsHeader;
using test::PutLe;

// The vector is taken by value, so the fixture passed in is never shortened itself. An n above its
// size would pad with zeros instead of cutting.
std::vector<uint8_t> Cut(std::vector<uint8_t> b, size_t n) {
  b.resize(n);
  return b;
}

// The span only borrows the bytes. A temporary vector passed here lives until the end of the full
// expression, long enough for the check called in it, but a span kept in a variable would dangle.
ByteSpan Span(const std::vector<uint8_t>& b) { return ByteSpan{b.data(), b.size()}; }

TEST(WicInputChecks, BmpSides) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    Status header;
    // Compared only when header is ok; in the corrupt rows it is just a filler.
    Status full_size;
  };
  // At four bytes a pixel, 23170 x 23170 takes 2,147,395,600 bytes, just under 2^31 =
  // 2,147,483,648, while 46400 x 46400 takes about 8.6 billion.
  const Case cases[] = {
      {"plain", BmpHeader(640, 480), Status::ok, Status::ok},
      {"top-down (negative height)", BmpHeader(640, uint32_t(-480)), Status::ok, Status::ok},
      {"OS/2 core header", BmpHeader(65535, 65535, true), Status::ok, Status::out_of_memory},
      {"zero width", BmpHeader(0, 480), Status::corrupt, Status::ok},
      {"zero height", BmpHeader(640, 0), Status::corrupt, Status::ok},
      // Crashed Wine's BMP decoder (its row size overflowed to 0).
      {"sides 0xFFFFFFFF", BmpHeader(0xFFFFFFFF, 0xFFFFFFFF), Status::corrupt, Status::ok},
      {"height INT32_MIN", BmpHeader(16, 0x80000000u), Status::corrupt, Status::ok},
      {"46400 x 46400", BmpHeader(46400, 46400), Status::ok, Status::out_of_memory},
      {"23170 x 23170 (just within 2 GiB)", BmpHeader(23170, 23170), Status::ok, Status::ok},
      {"cut inside the sides", Cut(BmpHeader(1, 1), 20), Status::corrupt, Status::ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PixelSize size;
    EXPECT_EQ(CheckWicHeader(Span(c.bytes), ImageKind::bmp, size), c.header);
    if (c.header == Status::ok) {
      EXPECT_EQ(CheckFullSizeFits(size.width, size.height), c.full_size);
    }
  }
}

TEST(WicInputChecks, DdsSides) {
  PixelSize size;
  EXPECT_EQ(CheckWicHeader(Span(DdsHeader(256, 128)), ImageKind::dds, size), Status::ok);
  EXPECT_EQ(size, (PixelSize{256, 128}));
  EXPECT_EQ(CheckWicHeader(Span(DdsHeader(0, 128)), ImageKind::dds, size), Status::corrupt);
  // Crashed Wine's DDS decoder (srcstride 0x1ffffffe).
  EXPECT_EQ(CheckWicHeader(Span(DdsHeader(0xFFFFFFFF, 0xFFFFFFFF)), ImageKind::dds, size), Status::ok);
  // Uses the sides left in size by the call above: huge DDS sides pass the header check, and it is
  // this second check that refuses them.
  EXPECT_EQ(CheckFullSizeFits(size.width, size.height), Status::out_of_memory);
  // A DDS magic and header take 128 bytes together, so 100 bytes end inside the header.
  EXPECT_EQ(CheckWicHeader(Span(Cut(DdsHeader(4, 4), 100)), ImageKind::dds, size), Status::corrupt);
}

TEST(WicInputChecks, OtherKindsPass) {
  const std::vector<uint8_t> bytes(32, 0xFF);
  // Starts non-zero so that the comparison below proves the call resets it for a kind whose header
  // it does not parse.
  PixelSize size{1, 1};
  EXPECT_EQ(CheckWicHeader(Span(bytes), ImageKind::tiff, size), Status::ok);
  EXPECT_EQ(size, (PixelSize{0, 0}));
  EXPECT_EQ(CheckFullSizeFits(0, 0), Status::ok);
  EXPECT_EQ(CheckFullSizeFits(0xFFFFFFFFull, 0xFFFFFFFFull), Status::out_of_memory);
  // 2^62 * 8 is 2^65, which wraps to 0 in 64 bits, so a plain multiplication would let it pass.
  EXPECT_EQ(CheckFullSizeFits(uint64_t(1) << 62, 8), Status::out_of_memory);  // the product overflows
}

// A directory of `count` entries followed by one image: a bitmap header of
// the given depth, or a PNG signature.
std::vector<uint8_t> IconDirectory(uint16_t type, uint16_t count, bool png, uint16_t depth) {
  // The image follows the 6-byte header and the 16-byte entries: with two entries it starts at 38.
  const size_t image = 6 + 16 * size_t(count);
  std::vector<uint8_t> b(image + 40, 0);
  PutLe(b, 2, type, 2);
  PutLe(b, 4, count, 2);
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = 6 + 16 * i;
    b[entry] = b[entry + 1] = 16;
    // An icon entry keeps its planes and bit count in these same four bytes, hence the non-zero
    // hotspot: an unpatched field shows up in the test.
    PutLe(b, entry + 4, 9, 2);   // hotspot x
    PutLe(b, entry + 6, 12, 2);  // hotspot y
    PutLe(b, entry + 8, 40, 4);
    // All entries point at the one shared image.
    PutLe(b, entry + 12, uint32_t(image), 4);
  }
  if (png) {
    std::memcpy(&b[image], "\x89PNG", 4);
  } else {
    PutLe(b, image, 40, 4);
    PutLe(b, image + 14, depth, 2);
  }
  return b;
}

TEST(WicInputChecks, CursorIsPresentedAsAnIcon) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool cursor;
    uint16_t depth;  // bit count written into every entry
  };
  // Two entries end at byte 38, so the cut at 30 falls inside the second.
  const Case cases[] = {
      {"cursor, 32-bit bitmap", IconDirectory(2, 1, false, 32), true, 32},
      {"cursor, 4-bit bitmap, two entries", IconDirectory(2, 2, false, 4), true, 4},
      {"cursor, PNG image", IconDirectory(2, 1, true, 0), true, 32},
      {"icon", IconDirectory(1, 1, false, 32), false, 0},
      {"cursor, directory cut short", Cut(IconDirectory(2, 2, false, 8), 30), false, 0},
      {"cursor, image offset outside", [] {
         std::vector<uint8_t> b = IconDirectory(2, 1, false, 8);
         // Byte 18 is the first entry's offset field (6 + 12). Adding a 40-byte header to this
         // value in 32 bits would wrap to 24, inside the buffer.
         PutLe(b, 18, 0xFFFFFFF0u, 4);
         return b;
       }(), true, 0},
      {"too short", std::vector<uint8_t>{0, 0, 2}, false, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> icon;
    ASSERT_EQ(CursorAsIcon(Span(c.bytes), icon), c.cursor) << c.name;
    if (!c.cursor) {
      EXPECT_TRUE(icon.empty()) << c.name;
      continue;
    }
    // Fatal on mismatch, because the loops below index both buffers by the same positions.
    ASSERT_EQ(icon.size(), c.bytes.size()) << c.name;
    EXPECT_EQ(icon[2] | (icon[3] << 8), 1) << c.name;
    // Reads only the low byte of the count, enough for these fixtures of one or two entries.
    const size_t count = c.bytes[4];
    for (size_t i = 0; i < count; ++i) {
      const size_t entry = 6 + 16 * i;
      EXPECT_EQ(icon[entry + 4] | (icon[entry + 5] << 8), 1) << c.name;  // planes
      EXPECT_EQ(icon[entry + 6] | (icon[entry + 7] << 8), c.depth) << c.name;
    }
    // Everything but the type and the two fields of each entry is kept.
    for (size_t at = 0; at < icon.size(); ++at) {
      // With two entries the patched bytes are 2, 10 to 13 and 26 to 29.
      const bool patched = at == 2 || (at >= 6 && at < 6 + 16 * count && (at - 6) % 16 >= 4 && (at - 6) % 16 < 8);
      if (!patched) {
        EXPECT_EQ(icon[at], c.bytes[at]) << c.name << " byte " << at;
      }
    }
  }
}

// Entries whose byte count runs past the end of the file get the bytes there
// are, those too small for their image's header the bytes up to the next
// image; an icon whose entries are sound goes to the codec as it is.
TEST(WicInputChecks, IconEntryBytesAreCutToTheFile) {
  auto claiming = [](std::vector<uint8_t> b, size_t entry, uint32_t bytes, uint32_t offset) {
    PutLe(b, 6 + 16 * entry + 8, bytes, 4);
    PutLe(b, 6 + 16 * entry + 12, offset, 4);
    return b;
  };
  // IconDirectory(_, 2, ...) has 38 bytes of directory and its image at 38..78.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool copied;
    std::vector<uint32_t> entry_bytes;  // in the copy
    uint16_t type;                      // in the copy
  };
  const Case cases[] = {
      {"icon that fits", IconDirectory(1, 2, false, 32), false, {}, 0},
      {"icon, 4096 bytes claimed", claiming(IconDirectory(1, 2, false, 32), 1, 4096, 38), true, {40, 40}, 1},
      {"icon, 0xFFFFFFFF claimed", claiming(IconDirectory(1, 1, false, 32), 0, 0xFFFFFFFF, 22), true, {40}, 1},
      {"icon, offset at the end", claiming(IconDirectory(1, 1, false, 32), 0, 40, 62), true, {0}, 1},
      {"icon, offset far outside", claiming(IconDirectory(1, 2, false, 32), 0, 40, 0xFFFFFFF0u), true, {0, 40}, 1},
      {"cursor that fits", IconDirectory(2, 1, false, 32), true, {40}, 1},
      {"cursor, 4096 bytes claimed", claiming(IconDirectory(2, 1, false, 32), 0, 4096, 22), true, {40}, 1},
      // Too small for the 40-byte bitmap header: up to the next image, or the end.
      {"icon, 8 bytes claimed", claiming(IconDirectory(1, 1, false, 32), 0, 8, 22), true, {40}, 1},
      {"cursor, 8 bytes claimed", claiming(IconDirectory(2, 1, false, 32), 0, 8, 22), true, {40}, 1},
      {"two images, the first 8 bytes claimed", claiming(claiming(IconDirectory(1, 2, false, 32), 0, 8, 38), 1, 10, 68),
       true, {30, 10}, 1},
      {"PNG image, 8 bytes claimed", claiming(IconDirectory(1, 1, true, 0), 0, 8, 22), true, {40}, 1},
      {"PNG image, 33 bytes claimed", claiming(IconDirectory(1, 1, true, 0), 0, 33, 22), false, {}, 0},
      {"icon, directory cut short", Cut(IconDirectory(1, 2, false, 8), 30), false, {}, 0},
      {"not an icon", std::vector<uint8_t>(64, 0xFF), false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> icon;
    ASSERT_EQ(IconForCodec(Span(c.bytes), icon), c.copied);
    if (!c.copied) {
      EXPECT_TRUE(icon.empty());
      continue;
    }
    ASSERT_EQ(icon.size(), c.bytes.size());
    EXPECT_EQ(icon[2] | (icon[3] << 8), c.type);
    for (size_t i = 0; i < c.entry_bytes.size(); ++i) {
      const size_t at = 6 + 16 * i + 8;
      EXPECT_EQ(uint32_t(icon[at] | icon[at + 1] << 8 | icon[at + 2] << 16 | uint32_t(icon[at + 3]) << 24),
                c.entry_bytes[i])
          << "entry " << i;
    }
    // The images themselves are untouched.
    EXPECT_TRUE(std::equal(icon.begin() + 6 + 16 * icon[4], icon.end(), c.bytes.begin() + 6 + 16 * icon[4]));
  }
}

}  // namespace
}  // namespace kl
