/*
 * Draws through DrawImageMm and DrawTextMm into an in-memory 32-bit GDI surface, then reads pixels
 * back to see where the drawing landed. Canvas owns the device context and the pixel memory behind
 * it, OnePixelPerMm lets millimetre rectangles be compared directly with pixel positions, and the
 * two colours of Halves reveal horizontal placement. Blocks with different clips or shifts take a
 * new Canvas, so one drawing can't hide another.
 */
#include "print/print_draw_win32.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kl {
namespace {

// A white 32-bit DIB section selected into a memory DC.
class Canvas {
 public:
  Canvas(int width, int height) : width_(width) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down, which At relies on when it takes y * width_ + x as
    // row y from the top.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
    for (int i = 0; i < width * height; ++i) bits_[i] = 0x00FFFFFF;
  }
  ~Canvas() {
    // GDI doesn't delete a bitmap that is still selected into a DC, so the old one goes back
    // first.
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  uint32_t At(int x, int y) {
    // GDI may batch drawing calls; without the flush the bits could be read before the drawing
    // reaches them.
    GdiFlush();
    return bits_[y * width_ + x] & 0xFFFFFF;
  }

 private:
  int width_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  uint32_t* bits_ = nullptr;
};

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kWhite = 0xFFFFFF;

// 10 x 10 pixels: the left half red, the right half blue.
Bitmap Halves() {
  Bitmap b;
  EXPECT_TRUE(AllocateBitmap(b, 10, 10));
  for (uint32_t y = 0; y < 10; ++y) {
    for (uint32_t x = 0; x < 10; ++x) {
      uint8_t* p = b.Row(y) + x * 4;
      bool red = x < 5;
      // Bytes run blue, green, red, alpha, so red reads back as 0xFF0000 in a little-endian pixel.
      p[0] = red ? 0 : 255, p[1] = 0, p[2] = red ? 255 : 0, p[3] = 255;
    }
  }
  return b;
}

DeviceTransform OnePixelPerMm(double shift) {
  DeviceTransform t;
  t.units_per_mm_x = t.units_per_mm_y = 1;
  t.shift_x = t.shift_y = shift;
  return t;
}

TEST(DrawImageMm, DrawsOnlyTheVisiblePart) {
  Bitmap b = Halves();
  {
    Canvas c(200, 200);
    ASSERT_TRUE(DrawImageMm(c.dc(), OnePixelPerMm(0), b, RectMm{10, 10, 110, 110}, RectMm{0, 0, 200, 200}));
    EXPECT_EQ(c.At(12, 50), kRed);
    EXPECT_EQ(c.At(40, 50), kRed);  // halftone stretching blends a few pixels around x = 60
    EXPECT_EQ(c.At(80, 50), kBlue);
    EXPECT_EQ(c.At(108, 108), kBlue);
    EXPECT_EQ(c.At(111, 50), kWhite);
    EXPECT_EQ(c.At(50, 8), kWhite);
  }
  {
    // Cut at 95 mm: half a source column is visible; nothing spills past the clip.
    Canvas c(200, 200);
    ASSERT_TRUE(DrawImageMm(c.dc(), OnePixelPerMm(0), b, RectMm{10, 10, 110, 110}, RectMm{10, 10, 95, 110}));
    EXPECT_EQ(c.At(30, 50), kRed);
    EXPECT_EQ(c.At(92, 50), kBlue);
    EXPECT_EQ(c.At(96, 50), kWhite);
    EXPECT_EQ(c.At(105, 50), kWhite);
  }
  {
    // A device origin shift moves everything (a printer's unprintable corner).
    Canvas c(200, 200);
    // The image spans 10 - 5 = 5 to 110 - 5 = 105 on the device, so x = 103 is still blue and 106
    // is paper.
    ASSERT_TRUE(DrawImageMm(c.dc(), OnePixelPerMm(-5), b, RectMm{10, 10, 110, 110}, RectMm{0, 0, 300, 300}));
    EXPECT_EQ(c.At(6, 50), kRed);
    EXPECT_EQ(c.At(103, 50), kBlue);
    EXPECT_EQ(c.At(106, 50), kWhite);
  }
}

TEST(DrawImageMm, NothingVisibleOrNothingToDraw) {
  Bitmap b = Halves();
  Canvas c(50, 50);
  // An image wholly outside the clip counts as success; only the empty bitmap below returns false.
  EXPECT_TRUE(DrawImageMm(c.dc(), OnePixelPerMm(0), b, RectMm{10, 10, 20, 20}, RectMm{30, 30, 40, 40}));
  EXPECT_EQ(c.At(15, 15), kWhite);
  EXPECT_FALSE(DrawImageMm(c.dc(), OnePixelPerMm(0), Bitmap{}, RectMm{10, 10, 20, 20}, RectMm{0, 0, 50, 50}));
}

TEST(DrawTextMm, DrawsInsideTheRectangleOnly) {
  Canvas c(300, 60);
  DeviceTransform t = OnePixelPerMm(0);
  t.units_per_mm_x = t.units_per_mm_y = 4;  // 9 pt is about 12.7 device units here
  // 75 x 15 mm at 4 units per mm covers the whole 300 x 60 canvas.
  DrawTextMm(c.dc(), t, RectMm{0, 0, 75, 15}, L"Kalinor – ěščř", 9);
  int dark = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 300; ++x) dark += c.At(x, y) != kWhite;
  EXPECT_GT(dark, 20);
  Canvas empty(100, 30);
  DrawTextMm(empty.dc(), t, RectMm{0, 0, 25, 7}, L"", 9);
  DrawTextMm(empty.dc(), t, RectMm{0, 0, 0, 7}, L"x", 9);
  int marks = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 100; ++x) marks += empty.At(x, y) != kWhite;
  EXPECT_EQ(marks, 0);
}

}  // namespace
}  // namespace kl
