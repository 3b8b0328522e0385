// The GIF block walk behind the probe: logical screen, frame count, cut-short
// and damaged block structures, with GIFs assembled byte by byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/decoders.h"

namespace kl {
namespace {

using Bytes = std::vector<uint8_t>;

void Append(Bytes& b, std::initializer_list<uint8_t> bytes) {
  for (uint8_t byte : bytes) b.push_back(byte);
}
void Le16(Bytes& b, uint32_t v) { Append(b, {uint8_t(v), uint8_t(v >> 8)}); }

// Header and logical screen; `table_bits` > 0 adds a global colour table of
// 2^table_bits entries.
Bytes Header(uint32_t width, uint32_t height, int table_bits = 1) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  Le16(b, width);
  Le16(b, height);
  Append(b, {uint8_t(table_bits > 0 ? 0x80 | (table_bits - 1) : 0), 0, 0});
  if (table_bits > 0) b.insert(b.end(), size_t(3) << table_bits, 0x55);
  return b;
}

// An image descriptor with a local colour table of 4 entries and two data
// sub-blocks (the pixels are never decoded, so any bytes do).
void Image(Bytes& b, uint32_t width, uint32_t height) {
  Append(b, {0x2C, 0, 0, 0, 0});
  Le16(b, width);
  Le16(b, height);
  Append(b, {0x81});
  b.insert(b.end(), 12, 0x33);
  Append(b, {2, 3, 0x44, 0x01, 0x02, 1, 0x04, 0});
}

// A graphic control extension and a NETSCAPE loop block.
void Extensions(Bytes& b) {
  Append(b, {0x21, 0xF9, 4, 0x05, 10, 0, 0, 0});
  Append(b, {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0});
}

Bytes Animation(uint32_t width, uint32_t height, int frames) {
  Bytes b = Header(width, height);
  for (int i = 0; i < frames; ++i) {
    Extensions(b);
    Image(b, 7, 5);
  }
  b.push_back(0x3B);
  return b;
}

Bytes Cut(Bytes b, size_t n) {
  b.resize(n);
  return b;
}

TEST(GifLayout, ScreenAndFramesFromTheBlocks) {
  struct Case {
    std::string name;
    Bytes bytes;
    Status status;
    uint32_t width, height, frames;
  };
  Bytes no_table = Header(20, 10, 0);
  Image(no_table, 3, 3);
  no_table.push_back(0x3B);
  Bytes zero_screen = Header(0, 0);
  Image(zero_screen, 9, 4);
  Bytes garbage = Animation(30, 20, 2);
  garbage.back() = 0x99;  // no trailer: a stray byte ends the walk
  garbage.insert(garbage.end(), {0x2C, 1, 2, 3});
  const Bytes three = Animation(300, 200, 3);
  const Case cases[] = {
      {"one frame", Animation(300, 200, 1), Status::ok, 300, 200, 1},
      {"three frames", three, Status::ok, 300, 200, 3},
      {"a canvas of 65535 x 65535 is only read", Animation(65535, 65535, 2), Status::ok, 65535, 65535, 2},
      {"no global table", no_table, Status::ok, 20, 10, 1},
      {"zero screen takes the first frame", zero_screen, Status::ok, 9, 4, 1},
      {"stray byte after two frames", garbage, Status::ok, 30, 20, 2},
      {"cut in the last frame's data", Cut(three, three.size() - 4), Status::ok, 300, 200, 3},
      {"cut in the last descriptor", Cut(three, three.size() - 30), Status::ok, 300, 200, 2},
      {"no frame", Cut(Animation(10, 10, 1), 13 + 6 + 27), Status::corrupt, 0, 0, 0},
      {"cut in the colour table", Cut(Animation(10, 10, 1), 15), Status::corrupt, 0, 0, 0},
      {"header only", Cut(Animation(10, 10, 1), 10), Status::corrupt, 0, 0, 0},
      {"not a GIF", Bytes{'G', 'I', 'F', '9', '0', 'a', 1, 0, 1, 0, 0, 0, 0}, Status::corrupt, 0, 0, 0},
      {"zero screen and zero frame", [] {
         Bytes b = Header(0, 0);
         Image(b, 0, 0);
         return b;
       }(), Status::corrupt, 0, 0, 1},
  };
  for (const Case& c : cases) {
    GifLayout layout;
    EXPECT_EQ(ReadGifLayout(ByteSpan{c.bytes.data(), c.bytes.size()}, layout), c.status) << c.name;
    if (c.status != Status::ok) continue;
    EXPECT_EQ(layout.width, c.width) << c.name;
    EXPECT_EQ(layout.height, c.height) << c.name;
    EXPECT_EQ(layout.frame_count, c.frames) << c.name;
  }
}

}  // namespace
}  // namespace kl
