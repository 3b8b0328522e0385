// The first frame of a start composed on the CPU, for the renderer's
// Direct2D-free first present: the background, the image scaled by area
// averaging into its place inside the content rectangle, and the empty status
// strip. Under Wine, Direct2D's first draw builds its pipelines in the
// software rasteriser (about 100 ms before the first pixels on a quiet
// machine); copying a composed frame into the back buffer builds none.
//
// Portable (no Windows headers). Called on the window thread by the renderer.
#pragma once

#include <cstdint>
#include <vector>

#include "render/render_layout.h"

namespace kl {

// Pixels are B, G, R, A bytes (DXGI_FORMAT_B8G8R8A8_UNORM) written as one
// 32-bit value: 0xAARRGGBB.
struct PlainFrame {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> pixels;  // width x height, rows without padding
};

struct PlainImage {
  const uint8_t* pixels = nullptr;  // opaque B, G, R, A
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t stride = 0;
  double scale = 1;  // screen pixels per image pixel
  double origin_x = 0, origin_y = 0;  // the image's top-left corner on the screen
};

// A frame of width x height in `background`, the strip below `content` in
// `strip` and the image clipped to `content`. A screen pixel whose centre lies
// on the image takes the average of the image pixels under it, each weighted
// by the area it covers. False (and an empty frame) when a size is 0, the
// frame is over 16384 on a side, the stride is short or the scale is not
// positive.
bool ComposePlainFrame(uint32_t width, uint32_t height, uint32_t background, RectF content, uint32_t strip,
                       const PlainImage& image, PlainFrame& out);

}  // namespace kl
