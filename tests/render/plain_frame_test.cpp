// The CPU-composed first frame: where the image, the background and the strip
// land, and what a screen pixel averages when the image is shrunk.
#include "render/plain_frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kl {
namespace {

constexpr uint32_t kBackground = 0xFF1E1E1Eu;
constexpr uint32_t kStrip = 0xFF212121u;

// A grey image of w x h whose pixel (x, y) has the value values[y * w + x] in
// blue, green and red.
struct Grey {
  uint32_t w, h;
  std::vector<uint8_t> bytes;
  Grey(uint32_t width, uint32_t height, const std::vector<uint8_t>& values) : w(width), h(height) {
    for (uint8_t v : values) bytes.insert(bytes.end(), {v, v, v, 255});
  }
  PlainImage At(double scale, double x, double y) const { return PlainImage{bytes.data(), w, h, w * 4, scale, x, y}; }
};

uint32_t GreyPixel(uint8_t v) { return 0xFF000000u | (uint32_t(v) << 16) | (uint32_t(v) << 8) | v; }

// Each case: the frame and its content, the image placed on it, and the
// expected frame written out row by row (B = background, S = strip, a number
// = that grey).
struct Case {
  const char* name;
  uint32_t width, height;
  RectF content;
  double scale, x, y;
  std::vector<int> expected;  // -1 background, -2 strip
};

TEST(PlainFrame, ImageBackgroundAndStripLandWhereTheViewPutsThem) {
  const Grey image(4, 2, {0, 40, 80, 120, 200, 160, 100, 60});
  constexpr int B = -1, S = -2;
  const Case cases[] = {
      // 1:1 at (1, 1): a copy, background round it, the strip's row below.
      {"one to one", 6, 5, RectF{0, 0, 6, 4}, 1.0, 1, 1,
       {B, B, B, B, B, B,  //
        B, 0, 40, 80, 120, B,  //
        B, 200, 160, 100, 60, B,  //
        B, B, B, B, B, B,  //
        S, S, S, S, S, S}},
      // Half size: each screen pixel is the mean of a 2 x 2 block.
      {"half", 3, 2, RectF{0, 0, 3, 2}, 0.5, 0, 0, {100, 90, B, B, B, B}},
      // Past the content's right and bottom edges: clipped, the strip stays.
      {"clipped", 3, 3, RectF{0, 0, 3, 2}, 1.0, 1, 1, {B, B, B, B, 0, 40, S, S, S}},
      // At 1:1 a corner between pixels is rounded: the pixels stay whole.
      {"half-pixel origin at 1:1", 5, 1, RectF{0, 0, 5, 1}, 1.0, 0.4, 0, {0, 40, 80, 120, B}},
      {"origin past the half at 1:1", 5, 1, RectF{0, 0, 5, 1}, 1.0, 0.6, 0, {B, 0, 40, 80, 120}},
      // Entirely outside the content: nothing but background.
      {"outside", 2, 1, RectF{0, 0, 2, 1}, 1.0, 5, 0, {B, B}},
  };
  for (const Case& c : cases) {
    PlainFrame frame;
    ASSERT_TRUE(ComposePlainFrame(c.width, c.height, kBackground, c.content, kStrip,
                                  image.At(c.scale, c.x, c.y), frame))
        << c.name;
    ASSERT_EQ(frame.width, c.width) << c.name;
    ASSERT_EQ(frame.pixels.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      const uint32_t want = c.expected[i] == B ? kBackground : c.expected[i] == S ? kStrip : GreyPixel(uint8_t(c.expected[i]));
      EXPECT_EQ(frame.pixels[i], want) << c.name << ", pixel " << i;
    }
  }
}

// Three image pixels onto two screen pixels: the first takes all of pixel 0
// and half of pixel 1, the second the other half and pixel 2.
TEST(PlainFrame, ShrunkPixelsAreWeightedByTheAreaTheyCover) {
  const Grey image(3, 1, {0, 90, 180});
  PlainFrame frame;
  ASSERT_TRUE(ComposePlainFrame(2, 1, kBackground, RectF{0, 0, 2, 1}, kStrip, image.At(2.0 / 3.0, 0, 0), frame));
  EXPECT_EQ(frame.pixels[0], GreyPixel(30));   // (0 + 0.5 * 90) / 1.5
  EXPECT_EQ(frame.pixels[1], GreyPixel(150));  // (0.5 * 90 + 180) / 1.5
}

TEST(PlainFrame, RefusesWhatItCannotDraw) {
  const Grey image(2, 2, {1, 2, 3, 4});
  PlainImage short_stride = image.At(1, 0, 0);
  short_stride.stride = 7;
  const PlainImage no_pixels{nullptr, 2, 2, 8, 1, 0, 0};
  const struct {
    const char* name;
    uint32_t width, height;
    PlainImage image;
  } cases[] = {
      {"zero width", 0, 4, image.At(1, 0, 0)},       {"too tall", 4, 16385, image.At(1, 0, 0)},
      {"short stride", 4, 4, short_stride},          {"no pixels", 4, 4, no_pixels},
      {"zero scale", 4, 4, image.At(0, 0, 0)},       {"negative scale", 4, 4, image.At(-1, 0, 0)},
  };
  for (const auto& c : cases) {
    PlainFrame frame;
    EXPECT_FALSE(ComposePlainFrame(c.width, c.height, kBackground, RectF{0, 0, 4, 4}, kStrip, c.image, frame))
        << c.name;
    EXPECT_TRUE(frame.pixels.empty()) << c.name;
  }
}

}  // namespace
}  // namespace kl
