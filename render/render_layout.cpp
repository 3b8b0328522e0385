// The renderer's arithmetic (see the header).
#include "render/render_layout.h"

#include <algorithm>
#include <cmath>

namespace kl {

// Each matrix turns or mirrors about the stored bitmap's corner, which can push the image to
// negative coordinates; dx and dy then add the scaled side that brings its displayed top-left
// corner back to zero.
Affine OrientationAffine(uint32_t orientation, double scale, double origin_x, double origin_y,
                         double bitmap_width, double bitmap_height) {
  // w and h run along the stored axes, so codes 5 to 8 show an image h wide and w high. For code
  // 6, a 400 x 300 bitmap at 0.5 has dx = 150: stored (0, 0) lands at (150, 0) and (0, 300) at (0,
  // 0).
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
  // ComposePlainFrame takes nearest with a scale below 2 to mean 1:1, so the upper nearest range
  // must not start below 2.
  if (std::fabs(scale - 1) < 0.0001 || scale >= 4) return Interpolation::nearest;
  if (scale > 1) return Interpolation::cubic;
  return Interpolation::high_quality_cubic;
}

namespace detail {
namespace {

float LineWidth(const std::vector<bool>& shown, const std::vector<float>& widths, float separator) {
  float width = 0;
  int count = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (!shown[i]) continue;
    width += i < widths.size() ? widths[i] : 0;
    ++count;
  }
  // Only shown parts bring separators; the clamp keeps an empty line at 0 instead of minus one
  // separator.
  return width + separator * float(std::max(count - 1, 0));
}

}  // namespace
}  // namespace detail

StatusFit FitStatusLine(const std::vector<StatusPartKind>& kinds, const std::vector<float>& widths, float separator,
                        float available) {
  using Kind = StatusPartKind;
  StatusFit fit;
  fit.shown.assign(kinds.size(), true);
  if (detail::LineWidth(fit.shown, widths, separator) <= available) return fit;
  // Drops accumulate: a kind hidden in an earlier round stays hidden, even if a later one alone
  // would have made room.
  for (Kind dropped : {Kind::zoom, Kind::format, Kind::file_size, Kind::rotation, Kind::pixel_size}) {
    for (size_t i = 0; i < kinds.size(); ++i) {
      if (kinds[i] == dropped) fit.shown[i] = false;
    }
    if (detail::LineWidth(fit.shown, widths, separator) <= available) return fit;
  }
  auto name = std::find(kinds.begin(), kinds.end(), Kind::file_name);
  if (name == kinds.end()) return fit;  // the rest is cut at the strip's end
  const size_t at = size_t(name - kinds.begin());
  // Everything but the name, separators included. With a name of 300, a position of 60, a
  // separator of 20 and 200 available, the others take 80 and the name gets 120.
  const float others = detail::LineWidth(fit.shown, widths, separator) - (at < widths.size() ? widths[at] : 0);
  // Clamped because a negative name_width means that the name is drawn whole.
  fit.name_width = std::max(0.0f, available - others);
  return fit;
}

MiddleCut ShortenInMiddle(const std::vector<TextCluster>& clusters, float ellipsis, float available) {
  float whole = 0;
  size_t units = 0;
  for (const TextCluster& c : clusters) {
    whole += c.width;
    units += c.length;
  }
  if (whole <= available) return MiddleCut{units, 0};
  // Clusters are taken one at a time on the narrower side, [0, front) at the
  // start and [back, size) at the end, while they fit beside the ellipsis.
  const float budget = available - ellipsis;
  // Six clusters of width 10, an ellipsis of 10 and 45 available give a budget of 35: front, back,
  // front are taken, then neither side fits, leaving two at the start and one at the end.
  size_t front = 0, back = clusters.size();
  float head = 0, tail = 0;
  MiddleCut cut;
  while (front < back) {
    // The narrower side first; the other when its next cluster is too wide.
    bool take_front = head <= tail;
    auto fits = [&](bool f) { return head + tail + clusters[f ? front : back - 1].width <= budget; };
    if (!fits(take_front)) take_front = !take_front;
    if (!fits(take_front)) break;
    const TextCluster& taken = clusters[take_front ? front : back - 1];
    if (take_front) {
      head += taken.width;
      // front and back count clusters while the cut counts UTF-16 units, so a surrogate pair adds
      // 2 and is never split.
      cut.head += taken.length;
      ++front;
    } else {
      tail += taken.width;
      cut.tail += taken.length;
      --back;
    }
  }
  return cut;
}

RectF ContentRect(float target_width, float target_height, float strip_height) {
  // The inner max keeps the clamp's upper bound from falling below its lower one when the target
  // height is negative.
  float strip = std::clamp(strip_height, 0.0f, std::max(target_height, 0.0f));
  return RectF{0, 0, target_width, target_height - strip};
}

RectF SnapSelection(double left, double top, double right, double bottom) {
  return RectF{float(std::floor(left) + 0.5), float(std::floor(top) + 0.5), float(std::floor(right) - 0.5),
               float(std::floor(bottom) - 0.5)};
}

float MetadataPanelLayout::UnderlineY(size_t row) const {
  // Undoes font_size = 12 * u from LayoutMetadataPanel; 9.5 * u below is half of its 19 * u row
  // height, so the two must change together.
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
  const float label_width = std::ceil(widest_label) + 1;
  const float fixed = 2 * p + label_width + f;  // padding, labels and the column gap
  // With u = 1, content 800 wide, a label of 80.3 and a value of 500, fixed is 114 and the width
  // min(776, 454) = 454.
  const float width = std::min(content.width() - 2 * f, fixed + std::min(340 * u, widest_value));
  // A panel no wider than its fixed part has no room for values; written negated, the test also
  // rejects NaN.
  if (row_count == 0 || !(width > fixed)) return layout;
  layout.visible = true;
  layout.panel.right = content.right - f;
  layout.panel.left = layout.panel.right - width;
  layout.panel.top = content.top + f;
  layout.panel.bottom = layout.panel.top + layout.row_height * float(row_count) + 2 * p;
  layout.label_left = layout.panel.left + p;
  layout.label_right = layout.label_left + label_width;
  layout.value_left = layout.label_right + f;
  layout.value_right = layout.panel.right - p;
  return layout;
}

FolderSymbol FolderSymbolIn(const RectF& square) {
  const float w = 0.62f * std::min(square.width(), square.height()), h = 0.74f * w;
  const float left = square.left + (square.width() - w) / 2, top = square.top + (square.height() - h) / 2;
  FolderSymbol symbol;
  symbol.tab = RectF{left, top, left + 0.42f * w, top + 0.3f * h};
  // The body starts at 0.14 of the height, above the tab's end at 0.3, so the two overlap without
  // a gap.
  symbol.body = RectF{left, top + 0.14f * h, left + w, top + h};
  symbol.radius = 0.05f * w;
  return symbol;
}

CrossLines FailedCrossIn(const RectF& square) {
  // One reach for both axes keeps the lines at 45° in a cell that is not square.
  const float r = 0.15f * std::min(square.width(), square.height());
  const float cx = (square.left + square.right) / 2, cy = (square.top + square.bottom) / 2;
  return CrossLines{cx - r, cy - r, cx + r, cy + r, cx - r, cy + r, cx + r, cy - r};
}

}  // namespace kl
