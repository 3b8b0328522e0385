/*
 * Cuts the wanted part out of a stored bitmap, turns it as displayed and packs it as a DIB.
 * ClipboardPixels maps the request to stored coordinates, crops, then orients, so only the kept
 * part is turned. WriteClipboardDib checks nothing: its buffer must be sized by ClipboardDibSize
 * for the same dimensions, after testing that size for 0.
 */
#include "viewer/clipboard_image.h"

#include <algorithm>
#include <cstring>

namespace kl {
namespace detail {
namespace {

constexpr uint32_t kDibHeaderSize = 40;

// Rows are padded to a multiple of 4 bytes: width 5 needs 15, and (15 + 3) & ~3 gives 16.
uint32_t DibStride(uint32_t width) { return uint32_t((uint64_t(width) * 3 + 3) & ~uint64_t(3)); }

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

}  // namespace
}  // namespace detail

std::optional<PixelRect> ClipboardSourceRect(uint32_t stored_width, uint32_t stored_height, uint32_t orientation,
                                             const std::optional<PixelRect>& selection) {
  if (orientation < 1 || orientation > 8) orientation = 1;
  bool swapped = orientation >= 5;
  // Orientations 5 to 8 swap the axes: 400 x 300 stored is 300 x 400 displayed.
  PixelRect wanted{0, 0, swapped ? stored_height : stored_width, swapped ? stored_width : stored_height};
  if (selection) wanted = *selection;
  PixelRect rect = OrientRect(wanted, orientation, stored_width, stored_height);
  rect.x1 = std::min(rect.x1, stored_width);
  rect.y1 = std::min(rect.y1, stored_height);
  // Only the ends were clamped, so a start at or past the edge is caught here.
  if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1) return std::nullopt;
  return rect;
}

Bitmap ClipboardPixels(const Bitmap& source, uint32_t orientation, const std::optional<PixelRect>& selection) {
  if (source.empty()) return Bitmap{};
  std::optional<PixelRect> rect = ClipboardSourceRect(source.width, source.height, orientation, selection);
  if (!rect) return Bitmap{};
  Bitmap part = CropBitmap(source, rect->x0, rect->y0, rect->x1, rect->y1);
  if (part.empty()) return Bitmap{};
  if (orientation <= 1 || orientation > 8) return part;
  return ApplyOrientation(part, orientation);
}

uint64_t ClipboardDibSize(uint32_t width, uint32_t height) {
  uint64_t size = detail::kDibHeaderSize + uint64_t(detail::DibStride(width)) * height;
  return size > kMaxBitmapBytes ? 0 : size;
}

void WriteClipboardDib(const Bitmap& pixels, uint8_t* out) {
  uint32_t stride = detail::DibStride(pixels.width);
  // Compression stays 0 (BI_RGB), as do the resolution and palette fields.
  std::memset(out, 0, detail::kDibHeaderSize);
  detail::PutLe32(out, detail::kDibHeaderSize);
  detail::PutLe32(out + 4, pixels.width);
  detail::PutLe32(out + 8, pixels.height);  // positive: rows stored bottom-up
  detail::PutLe16(out + 12, 1);
  detail::PutLe16(out + 14, 24);
  detail::PutLe32(out + 20, uint32_t(uint64_t(stride) * pixels.height));
  uint8_t* rows = out + detail::kDibHeaderSize;
  for (uint32_t y = 0; y < pixels.height; ++y) {
    const uint8_t* src = pixels.Row(pixels.height - 1 - y);
    uint8_t* dst = rows + uint64_t(y) * stride;
    for (uint32_t x = 0; x < pixels.width; ++x, src += 4, dst += 3) {
      // Premultiplied over white adds 255 - A (clamped for a colour above its alpha).
      int white = 255 - src[3];
      // Premultiplied 64 at alpha 128 gives 64 + 127 = 191.
      dst[0] = uint8_t(std::min(255, src[0] + white));
      dst[1] = uint8_t(std::min(255, src[1] + white));
      dst[2] = uint8_t(std::min(255, src[2] + white));
    }
    // Clears the 0 to 3 padding bytes, which would otherwise keep whatever the buffer held.
    std::memset(dst, 0, stride - pixels.width * 3);
  }
}

}  // namespace kl
