/*
 * Turns decoded pixels into an upright, opaque print bitmap and keeps the layout size and
 * resolution in step with it. ShapePrintBitmap crops, shrinks, orients and flattens in that order,
 * so the later steps handle fewer pixels; RotatePrintImage then adds a further turn to the
 * finished image. The displayed size is tracked apart from the bitmap's own, which may be smaller.
 */
#include "print/print_image.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "print/page_layout.h"

namespace kl {
namespace detail {
namespace {

// EXIF orientations 5 to 8 include a quarter turn, so stored width is displayed height.
bool SwapsSides(uint32_t orientation) { return orientation >= 5 && orientation <= 8; }

// The selection mapped from full displayed pixels to the decoded bitmap's
// displayed pixels (left/top rounded down, right/bottom up), then to stored pixels.
PixelRect StoredSelection(const PrintItem& item, uint32_t orientation, const Bitmap& source, double full_w, double full_h) {
  bool swap = SwapsSides(orientation);
  double decoded_w = swap ? source.height : source.width;
  double decoded_h = swap ? source.width : source.height;
  // With a full width of 4000 and a decoded width of 2000 the factor is 0.5, so a selection from
  // 101 to 201 becomes 50 to 101.
  double sx = decoded_w / full_w;
  double sy = decoded_h / full_h;
  // Clamped first, because casting a negative or too large double to uint32_t is undefined.
  auto down = [](double v) { return uint32_t(std::clamp(std::floor(v), 0.0, 4294967295.0)); };
  auto up = [](double v) { return uint32_t(std::clamp(std::ceil(v), 0.0, 4294967295.0)); };
  PixelRect displayed{down(item.selection_left * sx), down(item.selection_top * sy), up(item.selection_right * sx),
                      up(item.selection_bottom * sy)};
  return OrientRect(displayed, orientation, source.width, source.height);
}

// An empty or reversed selection counts as none, and the whole image is printed.
bool HasSelection(const PrintItem& item) {
  return item.has_selection && item.selection_right > item.selection_left && item.selection_bottom > item.selection_top;
}

}  // namespace
}  // namespace detail

bool ShapePrintBitmap(Bitmap source, uint32_t orientation, uint32_t full_width, uint32_t full_height,
                      const PrintItem& item, bool crop_to_selection, uint32_t max_size, PrintImage& image) {
  bool swap = detail::SwapsSides(orientation);
  uint32_t decoded_w = swap ? source.height : source.width;
  uint32_t decoded_h = swap ? source.width : source.height;
  if (full_width == 0 || full_height == 0) full_width = decoded_w, full_height = decoded_h;
  image.width = full_width;
  image.height = full_height;
  image.cropped = false;
  Bitmap work;
  if (crop_to_selection && detail::HasSelection(item) && full_width > 0 && full_height > 0) {
    PixelRect stored = detail::StoredSelection(item, orientation, source, full_width, full_height);
    work = CropBitmap(source, stored.x0, stored.y0, stored.x1, stored.y1);
    if (work.empty()) return false;
    // Taken from the selection in full-size pixels, not from the cut, so a reduced decode does not
    // shrink the print.
    image.width = std::min(uint32_t(item.selection_right - item.selection_left), full_width);
    image.height = std::min(uint32_t(item.selection_bottom - item.selection_top), full_height);
    image.cropped = true;
  } else {
    work = std::move(source);
    if (work.empty()) return false;
  }
  if (max_size > 0 && std::max(work.width, work.height) > max_size) {
    work = FitBitmap(work, max_size, max_size);
    if (work.empty()) return false;
  }
  if (orientation != 1) {
    work = ApplyOrientation(work, orientation);
    if (work.empty()) return false;
  }
  // c + 255 - alpha on premultiplied pixels: the image composited onto white.
  if (work.has_alpha) FlattenOnColour(work, 0xFFFFFF);
  // The caller must have stored the dpi in the file's own axes before this call.
  if (swap) std::swap(image.dpi_x, image.dpi_y);
  image.bitmap = std::move(work);
  return true;
}

bool RotatePrintImage(PrintImage& image, int quarter_turns) {
  // Brings any count into 0 to 3: -1 becomes 3 and 5 becomes 1.
  int turns = ((quarter_turns % 4) + 4) % 4;
  if (turns == 0 || image.bitmap.empty()) return true;
  Bitmap turned = ApplyOrientation(image.bitmap, OrientationForQuarterTurns(turns));
  // The image is still untouched here, so a failure leaves it consistent.
  if (turned.empty()) return false;
  image.bitmap = std::move(turned);
  // The dimensions text is not rebuilt here; the print job does that after the call.
  if (turns % 2 == 1) {
    std::swap(image.width, image.height);
    std::swap(image.dpi_x, image.dpi_y);
  }
  return true;
}

}  // namespace kl
