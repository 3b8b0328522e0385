// The CPU-composed first frame (see the header).
#include "render/plain_frame.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace kl {
namespace detail {
namespace {

constexpr uint32_t kMaxFrameSide = 16384;
constexpr size_t kBands = 4;

// For each screen pixel along one axis whose centre lies on the image and
// inside [lo, hi): the image pixels under it and the share of each.
struct AxisTaps {
  int64_t first = 0;              // the first screen pixel
  std::vector<uint32_t> start;    // its first image pixel, per screen pixel
  std::vector<uint32_t> offset;   // into weights; one more than screen pixels
  std::vector<float> weights;
  size_t size() const { return start.size(); }
};

void AddTaps(AxisTaps& taps, uint32_t length, double s0, double s1) {
  s0 = std::clamp(s0, 0.0, double(length));
  s1 = std::clamp(s1, 0.0, double(length));
  uint32_t i0 = std::min(uint32_t(s0), length - 1);
  uint32_t i1 = std::clamp(uint32_t(std::ceil(s1)), i0 + 1, length);
  taps.start.push_back(i0);
  const double total = s1 - s0;
  for (uint32_t i = i0; i < i1; ++i) {
    double covered = std::min(s1, double(i) + 1) - std::max(s0, double(i));
    taps.weights.push_back(total > 0 ? float(std::max(covered, 0.0) / total) : (i == i0 ? 1.0f : 0.0f));
  }
  taps.offset.push_back(uint32_t(taps.weights.size()));
}

AxisTaps TapsFor(uint32_t length, double scale, double origin, double lo, double hi) {
  AxisTaps taps;
  taps.offset.push_back(0);
  const double from = std::max(origin, lo), to = std::min(origin + double(length) * scale, hi);
  const int64_t d0 = int64_t(std::ceil(from - 0.5)), d1 = int64_t(std::ceil(to - 0.5));
  taps.first = d0;
  for (int64_t d = d0; d < d1; ++d) AddTaps(taps, length, (double(d) - origin) / scale, (double(d) + 1 - origin) / scale);
  return taps;
}

uint32_t PackOpaque(float b, float g, float r) {
  auto byte = [](float v) { return uint32_t(std::clamp(v + 0.5f, 0.0f, 255.0f)); };
  return 0xFF000000u | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

// Screen row by screen row: the image rows under it summed down into one
// row of floats, then that row resampled across. Nothing larger than a row is
// allocated (a whole intermediate image of floats cost more in page faults
// than the arithmetic).
void DrawRows(const PlainImage& image, const AxisTaps& x, const AxisTaps& y, size_t j0, size_t j1,
              PlainFrame& frame) {
  std::vector<float> row(size_t(image.width) * 3);
  for (size_t j = j0; j < j1; ++j) {
    std::fill(row.begin(), row.end(), 0.0f);
    const uint8_t* line = image.pixels + size_t(y.start[j]) * image.stride;
    for (uint32_t k = y.offset[j]; k < y.offset[j + 1]; ++k, line += image.stride) {
      const float w = y.weights[k];
      float* sum = row.data();
      for (const uint8_t* p = line; p < line + size_t(image.width) * 4; p += 4, sum += 3) {
        sum[0] += w * p[0];
        sum[1] += w * p[1];
        sum[2] += w * p[2];
      }
    }
    uint32_t* out = frame.pixels.data() + size_t(y.first + int64_t(j)) * frame.width + size_t(x.first);
    for (size_t i = 0; i < x.size(); ++i) {
      float b = 0, g = 0, r = 0;
      const float* p = row.data() + size_t(x.start[i]) * 3;
      for (uint32_t k = x.offset[i]; k < x.offset[i + 1]; ++k, p += 3) {
        const float w = x.weights[k];
        b += w * p[0];
        g += w * p[1];
        r += w * p[2];
      }
      out[i] = PackOpaque(b, g, r);
    }
  }
}

// In up to kBands horizontal bands at once: one thread took 13-18 ms for a
// 1620 x 1080 image shown at 1073 x 715 under Wine. A band whose thread
// cannot start is drawn on the calling thread.
void DrawImage(const PlainImage& image, const AxisTaps& x, const AxisTaps& y, PlainFrame& frame) {
  if (x.size() == 0 || y.size() == 0) return;
  const size_t bands = std::clamp<size_t>(y.size() / 64, 1, kBands);
  auto bound = [&](size_t band) { return y.size() * band / bands; };
  std::vector<std::thread> threads;
  for (size_t band = 1; band < bands; ++band) {
    try {
      threads.emplace_back([&, band] { DrawRows(image, x, y, bound(band), bound(band + 1), frame); });
    } catch (...) {
      DrawRows(image, x, y, bound(band), bound(band + 1), frame);
    }
  }
  DrawRows(image, x, y, 0, bound(1), frame);
  for (std::thread& thread : threads) thread.join();
}

}  // namespace
}  // namespace detail

bool ComposePlainFrame(uint32_t width, uint32_t height, uint32_t background, RectF content, uint32_t strip,
                       const PlainImage& image, PlainFrame& out) {
  out = PlainFrame{};
  if (width == 0 || height == 0 || width > detail::kMaxFrameSide || height > detail::kMaxFrameSide) return false;
  if (!image.pixels || image.width == 0 || image.height == 0) return false;
  if (uint64_t(image.stride) < uint64_t(image.width) * 4 || !(image.scale > 0)) return false;
  out.width = width;
  out.height = height;
  out.pixels.assign(size_t(width) * height, background);
  const uint32_t strip_top = uint32_t(std::clamp(std::lround(content.bottom), 0L, long(height)));
  std::fill(out.pixels.begin() + ptrdiff_t(size_t(strip_top) * width), out.pixels.end(), strip);
  const double left = std::max(0.0, double(content.left)), right = std::min(double(width), double(content.right));
  const double top = std::max(0.0, double(content.top)), bottom = std::min(double(strip_top), double(content.bottom));
  // At 1:1 Direct2D draws with nearest neighbour (InterpolationFor), so the
  // pixels stay whole wherever the corner falls; so here.
  const bool one_to_one = InterpolationFor(image.scale) == Interpolation::nearest && image.scale < 2;
  const double origin_x = one_to_one ? std::floor(image.origin_x + 0.5) : image.origin_x;
  const double origin_y = one_to_one ? std::floor(image.origin_y + 0.5) : image.origin_y;
  detail::AxisTaps x = detail::TapsFor(image.width, image.scale, origin_x, left, right);
  detail::AxisTaps y = detail::TapsFor(image.height, image.scale, origin_y, top, bottom);
  detail::DrawImage(image, x, y, out);
  return true;
}

}  // namespace kl
