// The renderer's arithmetic (see the header).
#include "render/render_layout.h"

#include <algorithm>
#include <cmath>

namespace kl {

Affine OrientationAffine(uint32_t orientation, double scale, double origin_x, double origin_y,
                         double bitmap_width, double bitmap_height) {
  const double s = scale, w = bitmap_width * scale, h = bitmap_height * scale;
  Affine a;
  switch (orientation) {
    case 2: a = {-s, 0, 0, s, w, 0}; break;    // mirrored left-right
    case 3: a = {-s, 0, 0, -s, w, h}; break;   // turned 180°
    case 4: a = {s, 0, 0, -s, 0, h}; break;    // mirrored top-bottom
    case 5: a = {0, s, s, 0, 0, 0}; break;     // transposed
    case 6: a = {0, s, -s, 0, h, 0}; break;    // turned 90° clockwise
    case 7: a = {0, -s, -s, 0, h, w}; break;   // transversed
    case 8: a = {0, -s, s, 0, 0, w}; break;    // turned 90° anticlockwise
    default: a = {s, 0, 0, s, 0, 0}; break;
  }
  a.dx += origin_x;
  a.dy += origin_y;
  return a;
}

Interpolation InterpolationFor(double scale) {
  if (std::fabs(scale - 1) < 0.0001 || scale >= 4) return Interpolation::nearest;
  if (scale > 1) return Interpolation::cubic;
  return Interpolation::high_quality_cubic;
}

float StatusNameWidth(float available, float whole, float rest) {
  if (whole <= available) return -1;
  return std::max(0.0f, available - rest);
}

RectF ContentRect(float target_width, float target_height, float strip_height) {
  float strip = std::clamp(strip_height, 0.0f, std::max(target_height, 0.0f));
  return RectF{0, 0, target_width, target_height - strip};
}

RectF SnapSelection(double left, double top, double right, double bottom) {
  return RectF{float(std::floor(left) + 0.5), float(std::floor(top) + 0.5), float(std::floor(right) - 0.5),
               float(std::floor(bottom) - 0.5)};
}

float MetadataPanelLayout::UnderlineY(size_t row) const {
  float u = font_size / 12;
  return std::round(RowTop(row) + 9.5f * u + 0.62f * font_size) + 0.5f;
}

MetadataPanelLayout LayoutMetadataPanel(const RectF& content, float u, float widest_label, float widest_value,
                                        size_t row_count) {
  MetadataPanelLayout layout;
  const float f = 12 * u, p = 10 * u;
  layout.font_size = f;
  layout.padding = p;
  layout.row_height = 19 * u;
  layout.corner_radius = 6 * u;
  const float fixed = 2 * p + widest_label + f;  // padding, labels and the column gap
  const float width = std::min(content.width() - 2 * f, fixed + std::min(340 * u, widest_value));
  if (row_count == 0 || !(width > fixed)) return layout;
  layout.visible = true;
  layout.panel.right = content.right - f;
  layout.panel.left = layout.panel.right - width;
  layout.panel.top = content.top + f;
  layout.panel.bottom = layout.panel.top + layout.row_height * float(row_count) + 2 * p;
  layout.label_left = layout.panel.left + p;
  layout.value_left = layout.label_left + widest_label + f;
  layout.value_right = layout.panel.right - p;
  return layout;
}

FolderSymbol FolderSymbolIn(const RectF& square) {
  const float w = 0.62f * std::min(square.width(), square.height()), h = 0.74f * w;
  const float left = square.left + (square.width() - w) / 2, top = square.top + (square.height() - h) / 2;
  FolderSymbol symbol;
  symbol.tab = RectF{left, top, left + 0.42f * w, top + 0.3f * h};
  symbol.body = RectF{left, top + 0.14f * h, left + w, top + h};
  symbol.radius = 0.05f * w;
  return symbol;
}

CrossLines FailedCrossIn(const RectF& square) {
  const float r = 0.15f * std::min(square.width(), square.height());
  const float cx = (square.left + square.right) / 2, cy = (square.top + square.bottom) / 2;
  return CrossLines{cx - r, cy - r, cx + r, cy + r, cx - r, cy + r, cx + r, cy - r};
}

}  // namespace kl
