// Pixel preparation for the PNG writer.
#include <algorithm>
#include <new>

#include "operations/encode.h"

namespace kl {

// Prepares what EncodePng hands to libpng: tightly packed samples with the premultiplication
// undone, and an output buffer size with room to spare.
bool StraightSamples(const Bitmap& bitmap, std::vector<uint8_t>& out) {
  const uint32_t channels = bitmap.has_alpha ? 4 : 3;
  try {
    out.resize(uint64_t(bitmap.width) * bitmap.height * channels);
  } catch (const std::bad_alloc&) {
    out.clear();
    return false;
  }
  uint8_t* dst = out.data();
  for (uint32_t y = 0; y < bitmap.height; ++y) {
    const uint8_t* p = bitmap.Row(y);
    for (uint32_t x = 0; x < bitmap.width; ++x, p += 4, dst += channels) {
      const uint32_t a = p[3];
      if (!bitmap.has_alpha) {
        dst[0] = p[0], dst[1] = p[1], dst[2] = p[2];
        continue;
      }
      for (int c = 0; c < 3; ++c) {
        // Divides the alpha out, rounded to nearest: 64 at alpha 128 gives (16320 + 64) / 128 =
        // 128. Alpha 0 is passed through because it can't be a divisor, and min catches a colour
        // above its alpha.
        const uint32_t v = p[c];
        dst[c] = (a == 0 || a == 255) ? uint8_t(v) : uint8_t(std::min<uint32_t>(255, (v * 255 + a / 2) / a));
      }
      dst[3] = uint8_t(a);
    }
  }
  return true;
}

uint64_t PngBufferSize(uint32_t channels, uint32_t width, uint32_t height) {
  // Each row has one filter byte in front. For 3 channels at 100 x 50, g is 301 * 50 = 15050, and
  // the result is 15050 + 1882 + 24 + 236 + 128 = 17320. The sums run in 64 bits because large
  // sides exceed 32.
  const uint64_t g = (uint64_t(channels) * width + 1) * height;
  auto ceil_div = [](uint64_t a, uint64_t b) { return (a + b - 1) / b; };
  return g + ceil_div(g, 8) + 12 * ((g + ceil_div(g, 8) + ceil_div(g, 64) + 11) / 8192) + ceil_div(g, 64) + 128;
}

}  // namespace kl
