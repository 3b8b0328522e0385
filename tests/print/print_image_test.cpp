#include "print/print_image.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kl {
namespace {

// A stored bitmap whose pixel (x, y) has blue = x, green = y, red = 7, alpha 255.
Bitmap Numbered(uint32_t w, uint32_t h) {
  Bitmap b;
  EXPECT_TRUE(AllocateBitmap(b, w, h));
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = b.Row(y) + x * 4;
      p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 7, p[3] = 255;
    }
  }
  return b;
}

const uint8_t* At(const Bitmap& b, uint32_t x, uint32_t y) { return b.Row(y) + x * 4; }

TEST(ShapePrintBitmap, TurnsUprightAndSwapsResolution) {
  PrintItem item;
  PrintImage image;
  image.dpi_x = 300;
  image.dpi_y = 150;
  // Orientation 6: turned 90 degrees clockwise, so the stored top-left pixel ends top-right.
  ASSERT_TRUE(ShapePrintBitmap(Numbered(4, 2), 6, 0, 0, item, false, 0, image));
  EXPECT_EQ(image.bitmap.width, 2u);
  EXPECT_EQ(image.bitmap.height, 4u);
  EXPECT_EQ(image.width, 2u);
  EXPECT_EQ(image.height, 4u);
  EXPECT_EQ(At(image.bitmap, 1, 0)[0], 0);  // stored (0, 0)
  EXPECT_EQ(At(image.bitmap, 1, 0)[1], 0);
  EXPECT_EQ(At(image.bitmap, 0, 3)[0], 3);  // stored (3, 1)
  EXPECT_EQ(At(image.bitmap, 0, 3)[1], 1);
  EXPECT_EQ(image.dpi_x, 150);
  EXPECT_EQ(image.dpi_y, 300);
  EXPECT_FALSE(image.cropped);
}

TEST(ShapePrintBitmap, CropsTheSelectionOfAReducedDecode) {
  // A 80 x 40 image decoded at half size; the selection is in full pixels.
  PrintItem item;
  item.has_selection = true;
  item.selection_left = 10, item.selection_top = 11, item.selection_right = 31, item.selection_bottom = 30;
  PrintImage image;
  ASSERT_TRUE(ShapePrintBitmap(Numbered(40, 20), 1, 80, 40, item, true, 0, image));
  // Left/top rounded down (5, 5), right/bottom up (16, 15).
  EXPECT_EQ(image.bitmap.width, 11u);
  EXPECT_EQ(image.bitmap.height, 10u);
  EXPECT_EQ(At(image.bitmap, 0, 0)[0], 5);
  EXPECT_EQ(At(image.bitmap, 0, 0)[1], 5);
  EXPECT_EQ(image.width, 21u);  // printed at the selection's full size
  EXPECT_EQ(image.height, 19u);
  EXPECT_TRUE(image.cropped);

  // Not asked to crop, or an empty selection: the whole image at its full size.
  PrintImage whole;
  ASSERT_TRUE(ShapePrintBitmap(Numbered(40, 20), 1, 80, 40, item, false, 0, whole));
  EXPECT_EQ(whole.bitmap.width, 40u);
  EXPECT_EQ(whole.width, 80u);
  item.selection_right = item.selection_left;
  ASSERT_TRUE(ShapePrintBitmap(Numbered(40, 20), 1, 80, 40, item, true, 0, whole));
  EXPECT_FALSE(whole.cropped);
}

TEST(ShapePrintBitmap, SelectionOnATurnedImage) {
  // Stored 6 x 4, shown turned clockwise (6): displayed 4 x 6. The selection
  // is the displayed top row's right half: x 2..4, y 0..1.
  PrintItem item;
  item.has_selection = true;
  item.selection_left = 2, item.selection_top = 0, item.selection_right = 4, item.selection_bottom = 1;
  PrintImage image;
  ASSERT_TRUE(ShapePrintBitmap(Numbered(6, 4), 6, 0, 0, item, true, 0, image));
  EXPECT_EQ(image.bitmap.width, 2u);
  EXPECT_EQ(image.bitmap.height, 1u);
  // Displayed (3, 0) of a clockwise turn is stored (0, 0); displayed (2, 0) is stored (0, 1).
  EXPECT_EQ(At(image.bitmap, 1, 0)[0], 0);
  EXPECT_EQ(At(image.bitmap, 1, 0)[1], 0);
  EXPECT_EQ(At(image.bitmap, 0, 0)[1], 1);
}

TEST(ShapePrintBitmap, ShrinksIntoTheLimitAndFlattensOnWhite) {
  PrintItem item;
  Bitmap b;
  ASSERT_TRUE(AllocateBitmap(b, 100, 50));
  b.has_alpha = true;
  for (uint32_t y = 0; y < 50; ++y) {
    for (uint32_t x = 0; x < 100; ++x) {
      uint8_t* p = b.Row(y) + x * 4;
      // Left half fully transparent, right half red at half coverage (premultiplied).
      bool right = x >= 50;
      p[0] = 0, p[1] = 0, p[2] = right ? 100 : 0, p[3] = right ? 128 : 0;
    }
  }
  PrintImage image;
  ASSERT_TRUE(ShapePrintBitmap(std::move(b), 1, 0, 0, item, false, 20, image));
  EXPECT_EQ(image.bitmap.width, 20u);
  EXPECT_EQ(image.bitmap.height, 10u);
  EXPECT_EQ(image.width, 100u);  // still laid out at its full size
  EXPECT_FALSE(image.bitmap.has_alpha);
  const uint8_t* left = At(image.bitmap, 0, 0);
  EXPECT_EQ(left[0], 255);
  EXPECT_EQ(left[2], 255);
  EXPECT_EQ(left[3], 255);
  const uint8_t* right = At(image.bitmap, 19, 9);
  EXPECT_EQ(right[0], 127);  // 0 + 255 - 128
  EXPECT_EQ(right[2], 227);  // 100 + 255 - 128
}

TEST(RotatePrintImage, OddTurnsSwapSizeAndResolution) {
  PrintImage image;
  image.bitmap = Numbered(4, 2);
  image.width = 400, image.height = 200, image.dpi_x = 300, image.dpi_y = 100;
  ASSERT_TRUE(RotatePrintImage(image, 3));  // a quarter turn to the left
  EXPECT_EQ(image.bitmap.width, 2u);
  EXPECT_EQ(image.bitmap.height, 4u);
  EXPECT_EQ(At(image.bitmap, 0, 0)[0], 3);  // the stored top-right pixel is now top-left
  EXPECT_EQ(image.width, 200u);
  EXPECT_EQ(image.dpi_x, 100);
  ASSERT_TRUE(RotatePrintImage(image, 2));
  EXPECT_EQ(image.width, 200u);
  EXPECT_EQ(image.dpi_x, 100);
  ASSERT_TRUE(RotatePrintImage(image, -4));
  EXPECT_EQ(image.bitmap.width, 2u);
}

}  // namespace
}  // namespace kl
