/*
 * Exercises the BGRA bitmap helpers: allocation, the eight orientations, cropping, shrinking,
 * flattening, and the choice of decode scale. Small bitmaps are built whose bytes tell where a
 * pixel came from, so a result can be traced to its source without stored reference images. The
 * orientation tests lean on one another: a literal table pins ApplyOrientation, which then serves
 * as the reference for OrientRect and ComposeOrientation. If the table test fails, look there
 * first, since the later failures may follow from it.
 */
#include "decode/image.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace kl {
namespace {

// A bitmap whose every pixel names its own stored position: blue = x, green = y
// (sizes below 256), red = 200, alpha = 255.
Bitmap TaggedBitmap(uint32_t width, uint32_t height, bool has_alpha = true) {
  Bitmap bitmap;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and do not
  // compile in a function that returns a Bitmap.
  EXPECT_TRUE(AllocateBitmap(bitmap, width, height));
  bitmap.has_alpha = has_alpha;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = bitmap.Row(y) + x * 4;
      p[0] = uint8_t(x);
      p[1] = uint8_t(y);
      p[2] = 200;
      p[3] = 255;
    }
  return bitmap;
}

// Pixel (x, y) as one BGRA word.
uint32_t PixelAt(const Bitmap& bitmap, uint32_t x, uint32_t y) {
  uint32_t value;
  // Copying the bytes avoids an aliasing cast. The numeric value depends on the machine's byte
  // order, which does not matter when two such words are compared.
  std::memcpy(&value, bitmap.Row(y) + x * 4, 4);
  return value;
}

// Compares width * 4 bytes a row, so padding within a larger stride would not count. The has_alpha
// flag is not compared; tests that care check it themselves.
bool SamePixels(const Bitmap& a, const Bitmap& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (uint32_t y = 0; y < a.height; ++y)
    if (std::memcmp(a.Row(y), b.Row(y), size_t(a.width) * 4) != 0) return false;
  return true;
}

// Takes the blue values row by row and needs at least width * height of them, as the index is not
// checked. With width 3, i = 4 lands in row 1, column 1. Green is the complement of blue, so
// mixed-up channels show.
Bitmap FilledBitmap(uint32_t width, uint32_t height, const std::vector<uint8_t>& blue) {
  Bitmap bitmap;
  EXPECT_TRUE(AllocateBitmap(bitmap, width, height));
  for (uint32_t i = 0; i < width * height; ++i) {
    uint8_t* p = bitmap.Row(i / width) + (i % width) * 4;
    p[0] = blue[i];
    p[1] = uint8_t(255 - blue[i]);
    p[2] = 0;
    p[3] = 255;
  }
  return bitmap;
}

std::vector<uint8_t> BlueChannel(const Bitmap& bitmap) {
  std::vector<uint8_t> out;
  for (uint32_t y = 0; y < bitmap.height; ++y)
    for (uint32_t x = 0; x < bitmap.width; ++x) out.push_back(bitmap.Row(y)[x * 4]);
  return out;
}

// Orientations -----------------------------------------------------------------

// The 3 x 2 source numbered 0 1 2 / 3 4 5 (number = y * 3 + x), and what every
// orientation makes of it, row by row.
struct OrientationCase {
  uint32_t orientation;
  uint32_t width, height;
  std::array<int, 6> numbers;
};
// Orientations 1 to 4 keep the 3 x 2 size, 5 to 8 swap the sides. Number 6 starts with the row 3
// 0, the left source column read from bottom to top, which is a clockwise quarter turn.
constexpr OrientationCase kOrientationCases[] = {
    {1, 3, 2, {0, 1, 2, 3, 4, 5}}, {2, 3, 2, {2, 1, 0, 5, 4, 3}},
    {3, 3, 2, {5, 4, 3, 2, 1, 0}}, {4, 3, 2, {3, 4, 5, 0, 1, 2}},
    {5, 2, 3, {0, 3, 1, 4, 2, 5}}, {6, 2, 3, {3, 0, 4, 1, 5, 2}},
    {7, 2, 3, {5, 2, 4, 1, 3, 0}}, {8, 2, 3, {2, 5, 1, 4, 0, 3}},
};

TEST(ApplyOrientation, EveryOrientationMovesPixelsAsTheTableSays) {
  Bitmap source = TaggedBitmap(3, 2);
  for (const OrientationCase& c : kOrientationCases) {
    SCOPED_TRACE(c.orientation);
    Bitmap turned = ApplyOrientation(source, c.orientation);
    // The sizes are asserted before the loop below, which would otherwise index rows that a
    // wrongly sized result does not have.
    ASSERT_EQ(turned.width, c.width);
    ASSERT_EQ(turned.height, c.height);
    EXPECT_EQ(turned.stride, c.width * 4);
    EXPECT_TRUE(turned.has_alpha);
    for (uint32_t i = 0; i < 6; ++i) {
      const uint8_t* p = turned.Row(i / c.width) + (i % c.width) * 4;
      // Rebuilds the source number from the tag: a pixel stored at (2, 1) gives 1 * 3 + 2 = 5. The
      // factor is the source width 3, not c.width, which is 2 for the turned cases.
      int number = p[1] * 3 + p[0];
      EXPECT_EQ(number, c.numbers[i]) << "destination pixel " << i;
      EXPECT_EQ(p[2], 200);
      EXPECT_EQ(p[3], 255);
    }
  }
}

TEST(ApplyOrientation, SixPutsTheTopLeftPixelTopRight) {
  Bitmap turned = ApplyOrientation(TaggedBitmap(3, 2), 6);
  ASSERT_EQ(turned.width, 2u);
  ASSERT_EQ(turned.height, 3u);
  EXPECT_EQ(PixelAt(turned, 1, 0), PixelAt(TaggedBitmap(3, 2), 0, 0));
}

TEST(ApplyOrientation, SingleRowsColumnsAndEmpty) {
  for (uint32_t o = 1; o <= 8; ++o) {
    SCOPED_TRACE(o);
    Bitmap row = ApplyOrientation(TaggedBitmap(5, 1), o);
    // The area holds for both 5 x 1 and 1 x 5, so one check serves the orientations that swap the
    // sides and those that do not.
    EXPECT_EQ(row.width * row.height, 5u);
    Bitmap column = ApplyOrientation(TaggedBitmap(1, 5), o);
    EXPECT_EQ(column.width * column.height, 5u);
    EXPECT_TRUE(ApplyOrientation(Bitmap{}, o).empty());
  }
  Bitmap opaque = ApplyOrientation(TaggedBitmap(2, 2, false), 6);
  EXPECT_FALSE(opaque.has_alpha);
}

TEST(OrientRect, FullDisplayedAreaIsTheFullStoredArea) {
  for (uint32_t o = 1; o <= 8; ++o) {
    // From 5 on the axes are exchanged, so the stored 5 x 3 image is displayed as 3 x 5.
    bool swapped = o >= 5;
    PixelRect shown{0, 0, swapped ? 3u : 5u, swapped ? 5u : 3u};
    EXPECT_EQ(OrientRect(shown, o, 5, 3), (PixelRect{0, 0, 5, 3})) << o;
    // Ends beyond the displayed size are clamped.
    EXPECT_EQ(OrientRect(PixelRect{0, 0, 1000, 1000}, o, 5, 3), (PixelRect{0, 0, 5, 3})) << o;
  }
}

// A displayed sub-rectangle maps to the bounding box of the stored positions
// of the pixels it shows, found by turning a tagged bitmap.
TEST(OrientRect, SubRectangleMatchesTheTurnedPixels) {
  const uint32_t w = 7, h = 4;
  Bitmap stored = TaggedBitmap(w, h);
  // Given as x0, y0, x1, y1 with exclusive ends. The starts lie inside both 7 x 4 and 4 x 7, so
  // the expected box is not empty under any orientation; the third one runs past the bottom of
  // both to exercise clamping.
  const PixelRect rects[] = {{1, 2, 3, 4}, {0, 0, 1, 1}, {2, 1, 4, 9}, {3, 0, 4, 2}};
  for (uint32_t o = 1; o <= 8; ++o) {
    Bitmap shown = ApplyOrientation(stored, o);
    for (PixelRect r : rects) {
      SCOPED_TRACE(testing::Message() << "orientation " << o << " rect " << r.x0 << "," << r.y0
                                      << "," << r.x1 << "," << r.y1);
      uint32_t x1 = std::min(r.x1, shown.width), y1 = std::min(r.y1, shown.height);
      // Starts inside out, so the first pixel visited sets all four edges. For orientation 6 and
      // the rectangle 0,0,1,1 the pixel shown is the stored bottom left one, (0, 3), and the box
      // becomes 0,3,1,4; the + 1 makes the ends exclusive.
      PixelRect expected{255, 255, 0, 0};
      for (uint32_t y = r.y0; y < y1; ++y)
        for (uint32_t x = r.x0; x < x1; ++x) {
          const uint8_t* p = shown.Row(y) + x * 4;
          expected.x0 = std::min<uint32_t>(expected.x0, p[0]);
          expected.y0 = std::min<uint32_t>(expected.y0, p[1]);
          expected.x1 = std::max<uint32_t>(expected.x1, p[0] + 1u);
          expected.y1 = std::max<uint32_t>(expected.y1, p[1] + 1u);
        }
      EXPECT_EQ(OrientRect(r, o, w, h), expected);
    }
  }
}

TEST(OrientRect, EmptyRectangles) {
  // Zero width here, reversed ends in the next case. The result has to equal PixelRect{} itself,
  // not just some rectangle without area.
  EXPECT_EQ(OrientRect(PixelRect{2, 2, 2, 3}, 6, 5, 3), PixelRect{});
  EXPECT_EQ(OrientRect(PixelRect{3, 0, 1, 1}, 1, 5, 3), PixelRect{});
  // Starts beyond the displayed size (3 wide when turned).
  EXPECT_EQ(OrientRect(PixelRect{4, 0, 9, 1}, 8, 5, 3), PixelRect{});
}

TEST(ComposeOrientation, EqualsApplyingBothInTurn) {
  // Unequal sides and distinct pixels keep a wrong product from passing through symmetry: two
  // different orientations of this source differ in size or in pixels.
  Bitmap source = TaggedBitmap(4, 3);
  for (uint32_t a = 1; a <= 8; ++a)
    for (uint32_t b = 1; b <= 8; ++b) {
      Bitmap twice = ApplyOrientation(ApplyOrientation(source, a), b);
      Bitmap once = ApplyOrientation(source, ComposeOrientation(a, b));
      EXPECT_TRUE(SamePixels(twice, once)) << "a " << a << " b " << b;
    }
}

TEST(ComposeOrientation, KnownProductsAndQuarterTurns) {
  EXPECT_EQ(ComposeOrientation(6, 6), 3u);
  EXPECT_EQ(ComposeOrientation(6, 8), 1u);
  // In the numbers of the orientation table, mirroring gives 2 1 0 / 5 4 3 and the turn then 5 2 /
  // 4 1 / 3 0, which is row 7. The order of the arguments matters: 6 followed by 2 gives 0 3 / 1 4
  // / 2 5, which is 5.
  EXPECT_EQ(ComposeOrientation(2, 6), 7u);  // mirror, then a clockwise turn
  for (uint32_t b = 1; b <= 8; ++b) EXPECT_EQ(ComposeOrientation(1, b), b);

  EXPECT_EQ(OrientationForQuarterTurns(0), 1u);
  EXPECT_EQ(OrientationForQuarterTurns(1), 6u);
  EXPECT_EQ(OrientationForQuarterTurns(2), 3u);
  EXPECT_EQ(OrientationForQuarterTurns(3), 8u);
  EXPECT_EQ(OrientationForQuarterTurns(4), 1u);
  EXPECT_EQ(OrientationForQuarterTurns(-1), 8u);
  // In C++ -6 % 4 is -2, so a plain remainder is not enough to bring negative turns into 0 to 3.
  // Six turns back equal two turns forward.
  EXPECT_EQ(OrientationForQuarterTurns(-6), 3u);
  for (int n = 0; n < 4; ++n)
    for (int m = 0; m < 4; ++m)
      EXPECT_EQ(ComposeOrientation(OrientationForQuarterTurns(n), OrientationForQuarterTurns(m)),
                OrientationForQuarterTurns(n + m));
}

// Scale decisions ----------------------------------------------------------------

TEST(ScaleFor, FitsTheDisplayedSize) {
  ImageInfo info;
  info.width = 4000;
  info.height = 3000;
  info.orientation = 6;  // shown 3000 x 4000
  EXPECT_DOUBLE_EQ(info.ScaleFor(1500, 2000), 0.5);
  info.orientation = 1;
  // The tighter side decides: 1500 / 4000 = 0.375 against 2000 / 3000 = 0.667.
  EXPECT_DOUBLE_EQ(info.ScaleFor(1500, 2000), 0.375);
  EXPECT_DOUBLE_EQ(info.ScaleFor(8000, 8000), 1.0);
  // A box with a zero side, or an image of unknown width further down, asks for full scale instead
  // of 0 or a division by zero.
  EXPECT_DOUBLE_EQ(info.ScaleFor(0, 2000), 1.0);
  EXPECT_DOUBLE_EQ(info.ScaleFor(1500, 0), 1.0);
  info.width = 0;
  EXPECT_DOUBLE_EQ(info.ScaleFor(1500, 2000), 1.0);
}

TEST(IsSufficientFor, ComparesTheDecodedScale) {
  DecodedImage image;
  image.info.width = 4000;
  image.info.height = 3000;
  image.decoded_width = 1000;  // a quarter
  // The decoded scale is 1000 / 4000 = 0.25. This box needs min(1000 / 4000, 1000 / 3000) = 0.25,
  // so equality is enough; 2000 x 1500 needs 0.5 and fails.
  EXPECT_TRUE(image.IsSufficientFor(1000, 1000));
  EXPECT_TRUE(image.IsSufficientFor(500, 500));
  EXPECT_FALSE(image.IsSufficientFor(2000, 1500));
  image.resolution_capped = true;
  EXPECT_TRUE(image.IsSufficientFor(2000, 1500));
  image.resolution_capped = false;
  // With these statuses the image counts as sufficient although its scale is too low, so asking
  // for a larger size gives no reason to decode again.
  for (Status lasting : {Status::corrupt, Status::unsupported, Status::too_large, Status::file_not_found}) {
    image.status = lasting;
    EXPECT_TRUE(image.IsSufficientFor(2000, 1500)) << StatusId(lasting);
  }
  // These statuses make the image insufficient even for a 1 x 1 box, which the decoded scale of
  // 0.25 would satisfy.
  for (Status momentary : {Status::out_of_memory, Status::access_denied, Status::read_error}) {
    image.status = momentary;
    EXPECT_FALSE(image.IsSufficientFor(1, 1)) << StatusId(momentary);
  }
  // The loop above leaves a failing status behind, which alone would make the last check false.
  // Resetting it leaves the unknown width as the cause.
  image.status = Status::ok;
  image.info.width = 0;  // unknown size: the decoded scale counts as 0
  EXPECT_FALSE(image.IsSufficientFor(2000, 1500));
}

// Allocation ---------------------------------------------------------------------

TEST(AllocateBitmap, SizesStrideAlignmentAndFlags) {
  Bitmap bitmap;
  // Set before allocating, to show that AllocateBitmap leaves the flag as it finds it, on success
  // and on failure.
  bitmap.has_alpha = true;
  ASSERT_TRUE(AllocateBitmap(bitmap, 3, 5));
  EXPECT_EQ(bitmap.width, 3u);
  EXPECT_EQ(bitmap.height, 5u);
  EXPECT_EQ(bitmap.stride, 12u);
  EXPECT_EQ(bitmap.ByteSize(), 60u);
  EXPECT_TRUE(bitmap.has_alpha);
  // The 64-byte alignment holds for the start of the block. Rows are packed without padding, so
  // row 1 begins at byte 12.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(bitmap.pixels.get()) % 64, 0u);
  std::memset(bitmap.pixels.get(), 0xAB, 60);  // the whole block is usable

  // A second allocation replaces the first (the sanitizers see a leak otherwise).
  ASSERT_TRUE(AllocateBitmap(bitmap, 17, 1));
  EXPECT_EQ(bitmap.stride, 68u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(bitmap.pixels.get()) % 64, 0u);

  // A refused size also drops the pixels held so far and zeroes the dimensions, so the bitmap does
  // not keep its former 17 x 1 content.
  EXPECT_FALSE(AllocateBitmap(bitmap, 0, 5));
  EXPECT_TRUE(bitmap.empty());
  EXPECT_EQ(bitmap.width, 0u);
  EXPECT_EQ(bitmap.height, 0u);
  EXPECT_EQ(bitmap.stride, 0u);
  EXPECT_TRUE(bitmap.has_alpha);
  EXPECT_FALSE(AllocateBitmap(bitmap, 5, 0));
}

TEST(AllocateBitmap, RefusesMoreThanTwoGiB) {
  Bitmap bitmap;
  // The limit is 2^31 = 2,147,483,648 bytes, and this size exceeds it by 4,632.
  EXPECT_FALSE(AllocateBitmap(bitmap, 23170, 23171));  // 2,147,488,280 bytes
  EXPECT_FALSE(AllocateBitmap(bitmap, 0xFFFFFFFFu, 1));  // width * 4 overflows 32 bits
  // The byte count is 2^34, which is 0 in 32-bit arithmetic and would slip under the limit. The
  // next case is near 2^66 and does not fit 64 bits either.
  EXPECT_FALSE(AllocateBitmap(bitmap, 65536, 65536));
  EXPECT_FALSE(AllocateBitmap(bitmap, 0xFFFFFFFFu, 0xFFFFFFFFu));
  EXPECT_TRUE(bitmap.empty());
}

TEST(AllocateBitmap, AcceptsJustUnderTwoGiB) {
  Bitmap bitmap;
  ASSERT_TRUE(AllocateBitmap(bitmap, 23170, 23170)) << "2,147,395,600 bytes";
  EXPECT_EQ(bitmap.stride, 92680u);
  EXPECT_EQ(bitmap.ByteSize(), 2147395600u);
  // Touch the last row: the block really is that large.
  std::memset(bitmap.Row(23169), 0x5A, bitmap.stride);
  // The last byte of the block: column 23169, alpha, at 23169 * 4 + 3 = 92679.
  EXPECT_EQ(bitmap.Row(23169)[92679], 0x5A);
}

TEST(Bitmap, MoveLeavesTheSourceEmpty) {
  Bitmap a = TaggedBitmap(4, 2);
  // Remembered before the move, to prove that the block itself changes hands and is not copied.
  const uint8_t* pixels = a.pixels.get();
  Bitmap b = std::move(a);
  EXPECT_EQ(b.pixels.get(), pixels);
  EXPECT_EQ(b.width, 4u);
  EXPECT_TRUE(b.has_alpha);
  EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(a.width, 0u);
  EXPECT_EQ(a.ByteSize(), 0u);
  Bitmap c = TaggedBitmap(1, 1);
  // Unlike the move construction above, the target already owns a block that has to give way.
  c = std::move(b);
  EXPECT_EQ(c.pixels.get(), pixels);
  EXPECT_EQ(c.height, 2u);
  EXPECT_TRUE(b.empty());  // NOLINT(bugprone-use-after-move)
}

// Crop and fit -------------------------------------------------------------------

TEST(CropBitmap, CopiesClampedRectangles) {
  Bitmap source = TaggedBitmap(6, 4);
  // The arguments are x0, y0, x1, y1 with exclusive ends, so the size is 5 - 2 by 3 - 1, and crop
  // pixel (2, 1) is source pixel (4, 2).
  Bitmap crop = CropBitmap(source, 2, 1, 5, 3);
  ASSERT_EQ(crop.width, 3u);
  ASSERT_EQ(crop.height, 2u);
  EXPECT_TRUE(crop.has_alpha);
  EXPECT_EQ(PixelAt(crop, 0, 0), PixelAt(source, 2, 1));
  EXPECT_EQ(PixelAt(crop, 2, 1), PixelAt(source, 4, 2));

  Bitmap clamped = CropBitmap(source, 4, 2, 100, 100);
  ASSERT_EQ(clamped.width, 2u);
  ASSERT_EQ(clamped.height, 2u);
  EXPECT_EQ(PixelAt(clamped, 1, 1), PixelAt(source, 5, 3));

  EXPECT_TRUE(CropBitmap(source, 3, 1, 3, 4).empty());
  EXPECT_TRUE(CropBitmap(source, 6, 0, 9, 4).empty());
  // Reversed ends have to be caught before subtracting: 2 - 5 in unsigned arithmetic is a huge
  // width.
  EXPECT_TRUE(CropBitmap(source, 5, 3, 2, 1).empty());
  EXPECT_TRUE(CropBitmap(Bitmap{}, 0, 0, 5, 5).empty());
}

TEST(FitBitmap, NarrowSideNeverDropsBelowOne) {
  std::vector<uint8_t> blue(10000);
  for (uint32_t y = 0; y < 10000; ++y) blue[y] = uint8_t(y / 100);
  // The height sets the scale, 100 / 10000 = 0.01. The width would round to 0 and is held at 1.
  Bitmap fitted = FitBitmap(FilledBitmap(1, 10000, blue), 100, 100);
  ASSERT_EQ(fitted.width, 1u);
  ASSERT_EQ(fitted.height, 100u);
  for (uint32_t y = 0; y < 100; ++y) EXPECT_EQ(fitted.Row(y)[0], y);  // rows y*100 .. y*100+99
}

TEST(ShrinkBitmap, GivesExactlyTheAskedSize) {
  // Columns of blue 0, 10, 20, ... 60, each 10 pixels wide. FitBitmap keeps
  // the aspect within a box (70 x 46 into 10 x 6 gives 9 x 6); ShrinkBitmap
  // gives the asked size, each output pixel the mean of its 7 columns.
  std::vector<uint8_t> blue(70 * 46);
  // i % 70 is the column and the integer division cuts it down to tens: column 37 gives 30.
  for (uint32_t i = 0; i < blue.size(); ++i) blue[i] = uint8_t(i % 70 / 10 * 10);
  const Bitmap source = FilledBitmap(70, 46, blue);
  Bitmap shrunk = ShrinkBitmap(source, 10, 6);
  ASSERT_FALSE(shrunk.empty());
  EXPECT_EQ(shrunk.width, 10u);
  EXPECT_EQ(shrunk.height, 6u);
  EXPECT_EQ(shrunk.Row(0)[0], 0);        // columns 0-6
  EXPECT_EQ(shrunk.Row(5)[9 * 4], 60);   // columns 63-69
  EXPECT_EQ(shrunk.Row(2)[1 * 4], 6);    // columns 7-13: (3 × 0 + 4 × 10) / 7 = 5.7, rounded
  EXPECT_TRUE(ShrinkBitmap(source, 71, 6).empty());  // never enlarges
  EXPECT_TRUE(ShrinkBitmap(source, 10, 0).empty());
}

TEST(FitBitmap, CopiesWhenTheBoxIsLarger) {
  Bitmap source = TaggedBitmap(3, 2);
  for (auto [w, h] : {std::pair{3u, 2u}, std::pair{10u, 10u}, std::pair{1000u, 2u}}) {
    Bitmap fitted = FitBitmap(source, w, h);
    EXPECT_TRUE(SamePixels(fitted, source)) << w << "x" << h;
    // Even at an unchanged size the result has its own block, so writing to one bitmap does not
    // alter the other.
    EXPECT_NE(fitted.pixels.get(), source.pixels.get());
    EXPECT_TRUE(fitted.has_alpha);
  }
  EXPECT_TRUE(FitBitmap(Bitmap{}, 10, 10).empty());
}

TEST(FitBitmap, AveragesBlocksWithRounding) {
  // 4 x 4 into 2 x 2: blocks of four; (sum + 2) / 4.
  Bitmap fitted = FitBitmap(FilledBitmap(4, 4, {0, 1, 1, 2,  //
                                                1, 1, 2, 2,  //
                                                0, 0, 0, 0,  //
                                                0, 1, 1, 1}),
                            2, 2);
  ASSERT_EQ(fitted.width, 2u);
  ASSERT_EQ(fitted.height, 2u);
  // sums 3 -> 1 (0.75), 7 -> 2 (1.75), 1 -> 0 (0.25), 2 -> 1 (0.5 rounds up).
  EXPECT_EQ(BlueChannel(fitted), (std::vector<uint8_t>{1, 2, 0, 1}));
  // The greens of the first block are 255, 254, 254, 254: (1017 + 2) / 4 = 254 after truncation.
  EXPECT_EQ(fitted.Row(0)[1], 254);  // green 255 - blue, averaged the same way
  EXPECT_EQ(fitted.Row(0)[3], 255);
}

TEST(FitBitmap, UnevenBlocks) {
  // 5 x 1 into 2 wide: columns [0, 2) and [2, 5); the height stays 1.
  Bitmap row = FitBitmap(FilledBitmap(5, 1, {10, 20, 30, 40, 50}), 2, 1);
  ASSERT_EQ(row.width, 2u);
  ASSERT_EQ(row.height, 1u);
  // The inner edge is 5 / 2 cut down to 2, which gives (10 + 20) / 2 = 15 and (30 + 40 + 50) / 3 =
  // 40.
  EXPECT_EQ(BlueChannel(row), (std::vector<uint8_t>{15, 40}));

  // 3 x 4 into 2 x 2: scale 0.5, 1.5 rounds away from zero to 2; columns
  // [0, 1) and [1, 3), rows [0, 2) and [2, 4).
  Bitmap fitted = FitBitmap(FilledBitmap(3, 4, {9, 1, 2,  //
                                                7, 3, 3,  //
                                                0, 8, 8,  //
                                                4, 9, 8}),
                            2, 2);
  ASSERT_EQ(fitted.width, 2u);
  ASSERT_EQ(fitted.height, 2u);
  // (9+7+1)/2=8, (1+2+3+3+2)/4=2, (0+4+1)/2=2, (8+8+9+8+2)/4=8
  EXPECT_EQ(BlueChannel(fitted), (std::vector<uint8_t>{8, 2, 2, 8}));
}

TEST(FitBitmap, HugeBlocksDoNotOverflow) {
  // 4200 x 4200 white into one pixel: 17.6 million pixels per block, whose sum
  // of 255s no longer fits 32 bits.
  Bitmap source;
  ASSERT_TRUE(AllocateBitmap(source, 4200, 4200));
  std::memset(source.pixels.get(), 255, source.ByteSize());
  Bitmap fitted = FitBitmap(source, 1, 1);
  ASSERT_EQ(fitted.width, 1u);
  ASSERT_EQ(fitted.height, 1u);
  // The sum per channel is 17,640,000 * 255 = 4,498,200,000. Wrapped at 32 bits it would leave
  // 203,232,704, a mean near 11.5 instead of 255.
  EXPECT_EQ(PixelAt(fitted, 0, 0), 0xFFFFFFFFu);
}

// Flatten ----------------------------------------------------------------------------

TEST(FlattenOnColour, CompositesPremultipliedPixels) {
  Bitmap bitmap;
  ASSERT_TRUE(AllocateBitmap(bitmap, 4, 1));
  bitmap.has_alpha = true;
  const uint8_t pixels[16] = {
      0,   0,   0,   0,    // fully transparent
      64,  32,  0,   128,  // half covered
      10,  20,  30,  255,  // opaque
      255, 255, 255, 0,    // not valid premultiplied data: clamped, not wrapped
  };
  std::memcpy(bitmap.pixels.get(), pixels, 16);
  // The colour word is 0x00RRGGBB while the pixels are stored blue first, so the transparent pixel
  // becomes 0x32, 0x64, 0xC8.
  FlattenOnColour(bitmap, 0x00C86432);  // red 0xC8, green 0x64, blue 0x32
  EXPECT_FALSE(bitmap.has_alpha);
  const uint8_t* p = bitmap.pixels.get();
  // A premultiplied source is added as it is and just the background is weighted, by 255 - alpha.
  // For the second pixel's blue that is 64 + (127 * 50 + 127) / 255 = 64 + 25. In the last pixel
  // 255 + 50 = 305 stops at 255; wrapping would give 49.
  EXPECT_EQ(std::vector<uint8_t>(p, p + 16),
            (std::vector<uint8_t>{0x32, 0x64, 0xC8, 255,                                   //
                                  64 + 25, 32 + 50, 0 + 100, 255,  // (127 * k + 127) / 255
                                  10, 20, 30, 255,                                         //
                                  255, 255, 255, 255}));
}

TEST(FlattenOnColour, OpaqueBitmapIsLeftAlone) {
  Bitmap bitmap = TaggedBitmap(2, 2, false);
  bitmap.Row(0)[3] = 0;  // even an alpha byte below 255 is not touched
  // FlattenOnColour works in place, so the comparison needs a copy with its own pixels, taken
  // beforehand.
  Bitmap before = CropBitmap(bitmap, 0, 0, 2, 2);
  FlattenOnColour(bitmap, 0x00FFFFFF);
  EXPECT_TRUE(SamePixels(bitmap, before));
  EXPECT_FALSE(bitmap.has_alpha);
  Bitmap empty;
  // With the flag set, the early way out for opaque bitmaps does not apply, and the call has to
  // cope with having no pixels.
  empty.has_alpha = true;
  FlattenOnColour(empty, 0);
  EXPECT_TRUE(empty.empty());
}

}  // namespace
}  // namespace kl
