// The clipboard's picture: the displayed part, turned as on screen, as a
// bottom-up 24-bit DIB composed over white.
#include "viewer/clipboard_image.h"

#include <gtest/gtest.h>

#include <vector>

namespace kl {
namespace {

// A w x h bitmap whose pixel (x, y) has blue = 10 * y + x, green = 7, red = 9, opaque.
Bitmap Numbered(uint32_t w, uint32_t h) {
  Bitmap b;
  EXPECT_TRUE(AllocateBitmap(b, w, h));
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = b.Row(y) + x * 4;
      p[0] = uint8_t(10 * y + x);
      p[1] = 7;
      p[2] = 9;
      p[3] = 255;
    }
  }
  return b;
}

std::vector<std::vector<int>> Blues(const Bitmap& b) {
  std::vector<std::vector<int>> rows(b.height);
  for (uint32_t y = 0; y < b.height; ++y)
    for (uint32_t x = 0; x < b.width; ++x) rows[y].push_back(b.Row(y)[x * 4]);
  return rows;
}

TEST(ClipboardImage, OrientationSixTurnsClockwise) {
  // Stored 3 x 2:  0 1 2 / 10 11 12. Orientation 6 shows it turned right: 2 x 3.
  Bitmap shown = ClipboardPixels(Numbered(3, 2), 6, std::nullopt);
  ASSERT_EQ(shown.width, 2u);
  ASSERT_EQ(shown.height, 3u);
  EXPECT_EQ(Blues(shown), (std::vector<std::vector<int>>{{10, 0}, {11, 1}, {12, 2}}));
}

TEST(ClipboardImage, SelectionIsTakenInDisplayedPixels) {
  // Stored 4 x 3; shown with orientation 6 it is 3 x 4:
  //   20 10 0 / 21 11 1 / 22 12 2 / 23 13 3. The selection x 1..3, y 1..3.
  Bitmap part = ClipboardPixels(Numbered(4, 3), 6, PixelRect{1, 1, 3, 3});
  ASSERT_EQ(part.width, 2u);
  ASSERT_EQ(part.height, 2u);
  EXPECT_EQ(Blues(part), (std::vector<std::vector<int>>{{11, 1}, {12, 2}}));
  // Orientation 3 (half turn) and 8 (turned left), whole image.
  EXPECT_EQ(Blues(ClipboardPixels(Numbered(3, 2), 3, std::nullopt)),
            (std::vector<std::vector<int>>{{12, 11, 10}, {2, 1, 0}}));
  EXPECT_EQ(Blues(ClipboardPixels(Numbered(3, 2), 8, std::nullopt)),
            (std::vector<std::vector<int>>{{2, 12}, {1, 11}, {0, 10}}));
}

TEST(ClipboardImage, EmptyOrOutsideSelectionsCopyNothing) {
  EXPECT_TRUE(ClipboardPixels(Numbered(4, 3), 1, PixelRect{2, 2, 2, 3}).empty());
  EXPECT_TRUE(ClipboardPixels(Numbered(4, 3), 1, PixelRect{5, 0, 9, 2}).empty());
  EXPECT_TRUE(ClipboardPixels(Bitmap{}, 1, std::nullopt).empty());
  // A selection reaching past the edge is clamped.
  Bitmap clamped = ClipboardPixels(Numbered(4, 3), 1, PixelRect{2, 1, 40, 30});
  EXPECT_EQ(clamped.width, 2u);
  EXPECT_EQ(clamped.height, 2u);
}

TEST(ClipboardImage, DibIsBottomUpOverWhite) {
  Bitmap b;
  ASSERT_TRUE(AllocateBitmap(b, 3, 2));
  const uint8_t top[4] = {0, 0, 128, 128};   // half-transparent red, premultiplied
  const uint8_t bottom[4] = {0, 0, 0, 0};    // fully transparent
  for (uint32_t x = 0; x < 3; ++x) {
    std::copy(top, top + 4, b.Row(0) + x * 4);
    std::copy(bottom, bottom + 4, b.Row(1) + x * 4);
  }
  ASSERT_EQ(ClipboardDibSize(3, 2), 40u + 12u * 2);  // rows of 9 bytes padded to 12
  std::vector<uint8_t> dib(ClipboardDibSize(3, 2), 0xCC);
  WriteClipboardDib(b, dib.data());
  EXPECT_EQ(dib[0], 40);
  EXPECT_EQ(dib[4], 3);
  EXPECT_EQ(dib[8], 2);   // positive height: bottom-up
  EXPECT_EQ(dib[12], 1);
  EXPECT_EQ(dib[14], 24);
  EXPECT_EQ(dib[20], 24);  // image size
  // First stored row is the bottom one: transparent over white.
  EXPECT_EQ(dib[40], 255);
  EXPECT_EQ(dib[41], 255);
  EXPECT_EQ(dib[42], 255);
  EXPECT_EQ(dib[49], 0);  // padding
  // Then the top row: B 127, G 127, R 255.
  EXPECT_EQ(dib[52], 127);
  EXPECT_EQ(dib[53], 127);
  EXPECT_EQ(dib[54], 255);
  EXPECT_EQ(ClipboardDibSize(40000, 40000), 0u);  // past 2 GiB
}

}  // namespace
}  // namespace kl
