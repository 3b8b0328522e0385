#include "print/print_draw_win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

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

// Left half red, right half blue; from row `blue_from` on all blue.
Bitmap Picture(uint32_t width, uint32_t height, uint32_t blue_from) {
  Bitmap b;
  EXPECT_TRUE(AllocateBitmap(b, width, height));
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = b.Row(y) + x * 4;
      bool red = x < width / 2 && y < blue_from;
      p[0] = red ? 0 : 255, p[1] = 0, p[2] = red ? 255 : 0, p[3] = 255;
    }
  }
  return b;
}

// A printer driver as these tests play it: gdi32's StretchDIBits, as this
// program imports it, is swapped for one that records each call and refuses
// a source of more than `refuse_above` bytes, as drivers do that cannot take
// one large bitmap. The import slot is mingw-w64's __imp_ symbol.
extern "C" decltype(&StretchDIBits) __imp_StretchDIBits;

struct SentBitmap {
  int source_width, source_height;  // what the device received
  int y, height;                    // where it went
};

class FakeDriver {
 public:
  explicit FakeDriver(uint64_t refuse_above) {
    refuse_above_ = refuse_above;
    sent_.clear();
    real_ = __imp_StretchDIBits;
    Patch(&Record);
  }
  ~FakeDriver() { Patch(real_); }
  FakeDriver(const FakeDriver&) = delete;
  FakeDriver& operator=(const FakeDriver&) = delete;
  const std::vector<SentBitmap>& sent() const { return sent_; }

 private:
  static void Patch(decltype(&StretchDIBits) to) {
    DWORD old = 0;
    VirtualProtect(&__imp_StretchDIBits, sizeof(to), PAGE_READWRITE, &old);
    __imp_StretchDIBits = to;
    VirtualProtect(&__imp_StretchDIBits, sizeof(to), old, &old);
  }
  static int WINAPI Record(HDC dc, int x, int y, int w, int h, int sx, int sy, int sw, int sh, const void* bits,
                           const BITMAPINFO* info, UINT usage, DWORD rop) {
    sent_.push_back(SentBitmap{sw, sh, y, h});
    const uint64_t bytes = uint64_t(info->bmiHeader.biWidth) * 4 * uint64_t(std::abs(info->bmiHeader.biHeight));
    if (bytes > refuse_above_) return 0;
    return real_(dc, x, y, w, h, sx, sy, sw, sh, bits, info, usage, rop);
  }
  static inline decltype(&StretchDIBits) real_ = nullptr;
  static inline uint64_t refuse_above_ = 0;
  static inline std::vector<SentBitmap> sent_;
};

// Never more than 600 dpi to a printer: a bitmap larger on both sides than its
// destination at min(600, printer dpi) is shrunk into that box first; the
// preview (dpi 0) never.
TEST(DrawImageMm, SendsAtMost600DpiToAPrinter) {
  struct Case {
    int printer_dpi;
    uint32_t width, height;  // the bitmap, drawn on 200 x 150 device units
    int sent_width, sent_height;
  };
  const Case cases[] = {
      {1200, 400, 300, 100, 75}, {600, 400, 300, 200, 150}, {600, 200, 150, 200, 150},
      {2400, 800, 600, 49, 37},  // fitted into the 50 x 37 box
      {300, 400, 300, 200, 150},  // nor more than the device's own dots
      {0, 400, 300, 400, 300}, {1200, 80, 60, 80, 60},
      {1200, 400, 60, 400, 60},  // only one side is larger than the box: sent as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.printer_dpi << " dpi, " << c.width << " x " << c.height);
    Bitmap b = Picture(c.width, c.height, c.height);
    DeviceTransform t = OnePixelPerMm(0);
    t.printer_dpi = c.printer_dpi;
    Canvas canvas(220, 170);
    FakeDriver driver(UINT64_MAX);
    ASSERT_TRUE(DrawImageMm(canvas.dc(), t, b, RectMm{10, 10, 210, 160}, RectMm{0, 0, 220, 170}));
    ASSERT_EQ(driver.sent().size(), 1u);
    EXPECT_EQ(driver.sent()[0].source_width, c.sent_width);
    EXPECT_EQ(driver.sent()[0].source_height, c.sent_height);
    EXPECT_EQ(canvas.At(40, 85), kRed);  // still the picture
    EXPECT_EQ(canvas.At(180, 85), kBlue);
  }
}

// A driver that refuses the whole bitmap gets it in bands of at most 8 MiB,
// each at its share of the destination; the preview has no such fallback.
TEST(DrawImageMm, ARefusedBitmapGoesInBandsToAPrinter) {
  // 1100 x 2000 pixels are 8.8 MB: bands of 8388608 / 4400 = 1906 rows and 94.
  Bitmap b = Picture(1100, 2000, 1950);
  DeviceTransform t = OnePixelPerMm(0);
  t.printer_dpi = 300;
  {
    Canvas canvas(1100, 2000);
    FakeDriver driver(8388608);
    ASSERT_TRUE(DrawImageMm(canvas.dc(), t, b, RectMm{0, 0, 1100, 2000}, RectMm{0, 0, 1100, 2000}));
    ASSERT_EQ(driver.sent().size(), 3u);
    EXPECT_EQ(driver.sent()[0].source_height, 2000);
    EXPECT_EQ(driver.sent()[1].source_height, 1906);
    EXPECT_EQ(driver.sent()[1].y, 0);
    EXPECT_EQ(driver.sent()[2].source_height, 94);
    EXPECT_EQ(driver.sent()[2].y, 1906);
    EXPECT_EQ(driver.sent()[2].height, 94);
    EXPECT_EQ(canvas.At(100, 100), kRed);
    EXPECT_EQ(canvas.At(100, 1900), kRed);
    EXPECT_EQ(canvas.At(100, 1940), kRed);  // the second band, above the colour change
    EXPECT_EQ(canvas.At(100, 1960), kBlue);
    EXPECT_EQ(canvas.At(100, 1999), kBlue);
    EXPECT_EQ(canvas.At(1000, 1000), kBlue);
  }
  {
    // A driver that refuses the bands too: the image did not print.
    Canvas canvas(100, 100);
    FakeDriver driver(1000);
    EXPECT_FALSE(DrawImageMm(canvas.dc(), t, b, RectMm{0, 0, 1100, 2000}, RectMm{0, 0, 1100, 2000}));
  }
  {
    Canvas canvas(100, 100);
    FakeDriver driver(8388608);
    t.printer_dpi = 0;
    EXPECT_FALSE(DrawImageMm(canvas.dc(), t, b, RectMm{0, 0, 1100, 2000}, RectMm{0, 0, 1100, 2000}));
    EXPECT_EQ(driver.sent().size(), 1u);
  }
}

// The bounding box of what is not white.
struct Marks {
  int count = 0;
  int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
};

Marks MarksOn(Canvas& c, int width, int height) {
  Marks m;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (c.At(x, y) == kWhite) continue;
      ++m.count;
      m.left = std::min(m.left, x), m.right = std::max(m.right, x);
      m.top = std::min(m.top, y), m.bottom = std::max(m.bottom, y);
    }
  return m;
}

TEST(DrawTextMm, DrawsInsideTheRectangleOnly) {
  DeviceTransform t = OnePixelPerMm(0);
  t.units_per_mm_x = t.units_per_mm_y = 4;  // 9 pt is about 12.7 device units here
  {
    // A text far longer than the rectangle (x 80-240, y 40-64 in device
    // units, inside a larger canvas) ends in an ellipsis at its right edge.
    Canvas c(320, 100);
    DrawTextMm(c.dc(), t, RectMm{20, 10, 60, 16}, L"Kalinor – ěščř, a header far too long for its band", 9);
    Marks m = MarksOn(c, 320, 100);
    EXPECT_GT(m.count, 20);
    EXPECT_GE(m.left, 80);
    EXPECT_LE(m.right, 240);
    EXPECT_GE(m.top, 40);
    EXPECT_LE(m.bottom, 64);
    EXPECT_GT(m.right, 200);  // the line fills the width up to the ellipsis
  }
  {
    // A short text is centred both ways.
    Canvas c(320, 100);
    DrawTextMm(c.dc(), t, RectMm{20, 10, 60, 16}, L"Kalinor", 9);
    Marks m = MarksOn(c, 320, 100);
    EXPECT_GT(m.count, 20);
    EXPECT_NEAR((m.left + m.right) / 2.0, 160, 3);
    EXPECT_NEAR((m.top + m.bottom) / 2.0, 52, 4);
  }
  Canvas empty(100, 30);
  DrawTextMm(empty.dc(), t, RectMm{0, 0, 25, 7}, L"", 9);
  DrawTextMm(empty.dc(), t, RectMm{0, 0, 0, 7}, L"x", 9);
  EXPECT_EQ(MarksOn(empty, 100, 30).count, 0);
}

}  // namespace
}  // namespace kl
