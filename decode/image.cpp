// The decoded-image model and the pixel helpers every decoder, the renderer,
// the thumbnails, printing and the encoders share. Pure functions of their
// inputs; they run on whatever thread calls them.
#include "decode/image.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#ifdef _WIN32
#include <malloc.h>
#endif

namespace kl {
namespace detail {
namespace {

// 64 bytes: a cache line, and enough for the widest SIMD loads of the colour
// kernels and for the texture upload.
constexpr size_t kPixelAlignment = 64;

uint8_t* AllocateAligned(uint64_t bytes) {
  if (bytes == 0 || bytes > std::numeric_limits<size_t>::max() - kPixelAlignment) return nullptr;
  // aligned_alloc wants a multiple of the alignment.
  size_t rounded = (size_t(bytes) + kPixelAlignment - 1) & ~(kPixelAlignment - 1);
#ifdef _WIN32
  return static_cast<uint8_t*>(_aligned_malloc(rounded, kPixelAlignment));
#else
  return static_cast<uint8_t*>(std::aligned_alloc(kPixelAlignment, rounded));
#endif
}

struct Point {
  int64_t x = 0;
  int64_t y = 0;
};

// Where pixel (x, y) of a width x height source lands under an EXIF
// orientation. Signed, so that it also serves as an affine map outside the
// image (ApplyOrientation derives its steps from it).
Point OrientPoint(uint32_t orientation, int64_t x, int64_t y, int64_t width, int64_t height) {
  switch (orientation) {
    case 2: return {width - 1 - x, y};
    case 3: return {width - 1 - x, height - 1 - y};
    case 4: return {x, height - 1 - y};
    case 5: return {y, x};
    case 6: return {height - 1 - y, x};
    case 7: return {height - 1 - y, width - 1 - x};
    case 8: return {y, width - 1 - x};
    default: return {x, y};
  }
}

bool SwapsSides(uint32_t orientation) { return orientation >= 5 && orientation <= 8; }

// 6 and 8 undo each other; every other orientation is its own inverse.
uint32_t InverseOrientation(uint32_t orientation) {
  if (orientation == 6) return 8;
  if (orientation == 8) return 6;
  return orientation;
}

struct Matrix {
  int m00, m01, m10, m11;
  bool operator==(const Matrix&) const = default;
};

constexpr Matrix kOrientationMatrices[8] = {
    {1, 0, 0, 1},  {-1, 0, 0, 1},  {-1, 0, 0, -1}, {1, 0, 0, -1},
    {0, 1, 1, 0},  {0, -1, 1, 0},  {0, -1, -1, 0}, {0, 1, -1, 0},
};

Matrix MatrixOf(uint32_t orientation) {
  if (orientation < 1 || orientation > 8) return kOrientationMatrices[0];
  return kOrientationMatrices[orientation - 1];
}

// b x a: a applied first, then b.
Matrix Multiply(const Matrix& b, const Matrix& a) {
  return {b.m00 * a.m00 + b.m01 * a.m10, b.m00 * a.m01 + b.m01 * a.m11,
          b.m10 * a.m00 + b.m11 * a.m10, b.m10 * a.m01 + b.m11 * a.m11};
}

// The source columns (or rows) that one output column (or row) of the box
// filter averages: [begin, end), never empty.
struct Span {
  uint32_t begin = 0;
  uint32_t end = 0;
};

std::vector<Span> BoxSpans(uint32_t source_size, uint32_t output_size) {
  std::vector<Span> spans(output_size);
  for (uint32_t i = 0; i < output_size; ++i) {
    uint32_t begin = uint32_t(uint64_t(i) * source_size / output_size);
    uint32_t end = uint32_t(uint64_t(i + 1) * source_size / output_size);
    spans[i] = {begin, std::max(begin + 1, end)};
  }
  return spans;
}

uint32_t FittedSide(uint32_t side, double scale) {
  double scaled = std::round(double(side) * scale);  // half away from zero
  return uint32_t(std::clamp(scaled, 1.0, double(side)));
}

// Sums one output row's block of source rows into 4 accumulators per output
// column. 64-bit sums: a block of more than 16.8 million pixels (a large image
// fitted into a tiny box) would overflow 32 bits.
void SumBlockRow(const Bitmap& source, Span rows, const std::vector<Span>& columns,
                 std::vector<uint64_t>& sums) {
  std::fill(sums.begin(), sums.end(), 0);
  for (uint32_t sy = rows.begin; sy < rows.end; ++sy) {
    const uint8_t* row = source.Row(sy);
    uint64_t* acc = sums.data();
    for (const Span& column : columns) {
      uint64_t b = 0, g = 0, r = 0, a = 0;
      for (const uint8_t* p = row + uint64_t(column.begin) * 4; p < row + uint64_t(column.end) * 4;
           p += 4) {
        b += p[0];
        g += p[1];
        r += p[2];
        a += p[3];
      }
      acc[0] += b;
      acc[1] += g;
      acc[2] += r;
      acc[3] += a;
      acc += 4;
    }
  }
}

}  // namespace
}  // namespace detail

// Bitmap ---------------------------------------------------------------------

Bitmap::Bitmap(Bitmap&& other) noexcept
    : width(other.width),
      height(other.height),
      stride(other.stride),
      has_alpha(other.has_alpha),
      pixels(std::move(other.pixels)) {
  other.width = other.height = other.stride = 0;
  other.has_alpha = false;
}

Bitmap& Bitmap::operator=(Bitmap&& other) noexcept {
  if (this != &other) {
    pixels = std::move(other.pixels);
    width = other.width;
    height = other.height;
    stride = other.stride;
    has_alpha = other.has_alpha;
    other.width = other.height = other.stride = 0;
    other.has_alpha = false;
  }
  return *this;
}

void Bitmap::Reset() {
  pixels.reset();
  width = height = stride = 0;
}

void Bitmap::FreePixels(uint8_t* p) {
#ifdef _WIN32
  _aligned_free(p);
#else
  std::free(p);
#endif
}

// ImageInfo, DecodedImage ------------------------------------------------------

double ImageInfo::ScaleFor(uint32_t box_width, uint32_t box_height) const {
  bool swapped = detail::SwapsSides(orientation);
  uint32_t shown_width = swapped ? height : width;
  uint32_t shown_height = swapped ? width : height;
  if (box_width == 0 || box_height == 0 || shown_width == 0 || shown_height == 0) return 1.0;
  return std::min({1.0, double(box_width) / shown_width, double(box_height) / shown_height});
}

bool DecodedImage::IsSufficientFor(uint32_t box_width, uint32_t box_height) const {
  if (status != Status::ok) return !IsMomentaryFailure(status);
  if (resolution_capped) return true;
  double decoded_scale = info.width == 0 ? 0.0 : double(decoded_width) / info.width;
  return info.ScaleFor(box_width, box_height) <= decoded_scale + kScaleTolerance;
}

// Pixel helpers ------------------------------------------------------------------

bool AllocateBitmap(Bitmap& bitmap, uint32_t width, uint32_t height) {
  bitmap.Reset();
  if (width == 0 || height == 0) return false;
  uint64_t bytes = uint64_t(width) * height * 4;
  if (bytes > kMaxBitmapBytes) return false;
  uint8_t* p = detail::AllocateAligned(bytes);
  if (p == nullptr) return false;
  bitmap.pixels.reset(p);
  bitmap.width = width;
  bitmap.height = height;
  bitmap.stride = width * 4;  // fits: width * 4 <= 2 GiB
  return true;
}

Bitmap CropBitmap(const Bitmap& source, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  Bitmap result;
  if (source.empty()) return result;
  x1 = std::min(x1, source.width);
  y1 = std::min(y1, source.height);
  if (x0 >= x1 || y0 >= y1 || !AllocateBitmap(result, x1 - x0, y1 - y0)) return result;
  result.has_alpha = source.has_alpha;
  size_t row_bytes = size_t(result.width) * 4;
  for (uint32_t y = y0; y < y1; ++y)
    std::memcpy(result.Row(y - y0), source.Row(y) + uint64_t(x0) * 4, row_bytes);
  return result;
}

Bitmap FitBitmap(const Bitmap& source, uint32_t box_width, uint32_t box_height) {
  if (source.empty() || source.width == 0 || source.height == 0) return Bitmap{};
  double scale = std::min({1.0, double(box_width) / source.width,
                           double(box_height) / source.height});
  return ShrinkBitmap(source, detail::FittedSide(source.width, scale), detail::FittedSide(source.height, scale));
}

Bitmap ShrinkBitmap(const Bitmap& source, uint32_t width, uint32_t height) {
  Bitmap result;
  if (source.empty() || width == 0 || height == 0 || width > source.width || height > source.height) return result;
  if (width == source.width && height == source.height)
    return CropBitmap(source, 0, 0, source.width, source.height);
  if (!AllocateBitmap(result, width, height)) return result;
  result.has_alpha = source.has_alpha;

  std::vector<detail::Span> columns = detail::BoxSpans(source.width, width);
  std::vector<detail::Span> rows = detail::BoxSpans(source.height, height);
  std::vector<uint64_t> sums(size_t(width) * 4);
  for (uint32_t y = 0; y < height; ++y) {
    detail::SumBlockRow(source, rows[y], columns, sums);
    uint8_t* out = result.Row(y);
    uint64_t block_rows = rows[y].end - rows[y].begin;
    for (uint32_t x = 0; x < width; ++x) {
      uint64_t n = uint64_t(columns[x].end - columns[x].begin) * block_rows;
      const uint64_t* sum = &sums[size_t(x) * 4];
      for (int c = 0; c < 4; ++c) out[size_t(x) * 4 + c] = uint8_t((sum[c] + n / 2) / n);
    }
  }
  return result;
}

void FlattenOnColour(Bitmap& bitmap, uint32_t colour) {
  if (!bitmap.has_alpha || bitmap.empty()) return;
  const uint32_t channel[3] = {colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF};
  for (uint32_t y = 0; y < bitmap.height; ++y) {
    uint8_t* p = bitmap.Row(y);
    for (uint32_t x = 0; x < bitmap.width; ++x, p += 4) {
      uint32_t transparency = 255u - p[3];
      // A colour byte above its alpha is not valid premultiplied data; clamp
      // rather than wrap.
      for (int c = 0; c < 3; ++c)
        p[c] = uint8_t(std::min(255u, p[c] + (transparency * channel[c] + 127) / 255));
      p[3] = 255;
    }
  }
  bitmap.has_alpha = false;
}

Bitmap ApplyOrientation(const Bitmap& source, uint32_t orientation) {
  Bitmap result;
  if (source.empty()) return result;
  if (orientation < 1 || orientation > 8) orientation = 1;
  bool swapped = detail::SwapsSides(orientation);
  int64_t w = source.width, h = source.height;
  if (!AllocateBitmap(result, swapped ? source.height : source.width,
                      swapped ? source.width : source.height))
    return result;
  result.has_alpha = source.has_alpha;

  // The mapping is affine, so one origin and two steps (in pixels of the
  // destination) describe it; taken from the table itself.
  int64_t dest_width = result.width;
  auto index = [&](detail::Point p) { return p.y * dest_width + p.x; };
  int64_t origin = index(detail::OrientPoint(orientation, 0, 0, w, h));
  int64_t step_x = index(detail::OrientPoint(orientation, 1, 0, w, h)) - origin;
  int64_t step_y = index(detail::OrientPoint(orientation, 0, 1, w, h)) - origin;

  uint8_t* dest = result.pixels.get();
  if (!swapped) {
    for (int64_t y = 0; y < h; ++y) {
      const uint8_t* src = source.Row(uint32_t(y));
      int64_t at = origin + y * step_y;
      for (int64_t x = 0; x < w; ++x, at += step_x) std::memcpy(dest + at * 4, src + x * 4, 4);
    }
    return result;
  }
  // Turning by a quarter walks the destination down a column; bands of 64
  // source rows keep both sides in cache (24 MP, orientation 6: about 190 ->
  // 145 ms on a busy machine; orientation 3, a straight copy, takes 85 ms).
  constexpr int64_t kBand = 64;
  for (int64_t band = 0; band < h; band += kBand) {
    int64_t band_end = std::min(h, band + kBand);
    for (int64_t x = 0; x < w; ++x) {
      int64_t at = origin + x * step_x + band * step_y;
      for (int64_t y = band; y < band_end; ++y, at += step_y)
        std::memcpy(dest + at * 4, source.Row(uint32_t(y)) + x * 4, 4);
    }
  }
  return result;
}

PixelRect OrientRect(PixelRect displayed, uint32_t orientation, uint32_t stored_width,
                     uint32_t stored_height) {
  if (orientation < 1 || orientation > 8) orientation = 1;
  bool swapped = detail::SwapsSides(orientation);
  uint32_t shown_width = swapped ? stored_height : stored_width;
  uint32_t shown_height = swapped ? stored_width : stored_height;
  displayed.x1 = std::min(displayed.x1, shown_width);
  displayed.y1 = std::min(displayed.y1, shown_height);
  if (displayed.x0 >= displayed.x1 || displayed.y0 >= displayed.y1) return PixelRect{};

  uint32_t inverse = detail::InverseOrientation(orientation);
  detail::Point a =
      detail::OrientPoint(inverse, displayed.x0, displayed.y0, shown_width, shown_height);
  detail::Point b =
      detail::OrientPoint(inverse, displayed.x1 - 1, displayed.y1 - 1, shown_width, shown_height);
  return PixelRect{uint32_t(std::min(a.x, b.x)), uint32_t(std::min(a.y, b.y)),
                   uint32_t(std::max(a.x, b.x) + 1), uint32_t(std::max(a.y, b.y) + 1)};
}

uint32_t ComposeOrientation(uint32_t a, uint32_t b) {
  detail::Matrix product = detail::Multiply(detail::MatrixOf(b), detail::MatrixOf(a));
  for (uint32_t o = 1; o <= 8; ++o)
    if (detail::kOrientationMatrices[o - 1] == product) return o;
  return 1;
}

uint32_t OrientationForQuarterTurns(int quarter_turns) {
  static constexpr uint32_t kTurns[4] = {1, 6, 3, 8};
  return kTurns[((quarter_turns % 4) + 4) % 4];
}

}  // namespace kl
