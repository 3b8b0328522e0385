// The renderer's arithmetic, kept apart from Direct2D so it is tested natively:
// the bitmap-to-screen matrix of each orientation code, the interpolation for a
// scale, the content rectangle, the status line's fitting, the selection
// outline, the information panel's layout and the shapes of the Browser's
// grid cells.
//
// Portable (no Windows headers). Called on the window thread by the renderer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/text_format.h"

namespace kl {

struct RectF {
  float left = 0, top = 0, right = 0, bottom = 0;
  float width() const { return right - left; }
  float height() const { return bottom - top; }
  bool operator==(const RectF&) const = default;
};

// An affine map in Direct2D's row-vector convention:
// x' = x * m11 + y * m21 + dx, y' = x * m12 + y * m22 + dy.
struct Affine {
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
  bool operator==(const Affine&) const = default;
};

// Maps a point of the stored bitmap (bitmap_width x bitmap_height pixels) to
// the screen for an EXIF orientation code, drawn at `scale` with its displayed
// top-left corner at (origin_x, origin_y). Codes outside 1..8 draw as 1.
Affine OrientationAffine(uint32_t orientation, double scale, double origin_x, double origin_y,
                         double bitmap_width, double bitmap_height);

enum class Interpolation { nearest, cubic, high_quality_cubic };

// Nearest neighbour at 1:1 (within 0.0001) and from 4x up, so pixels stay
// sharp; cubic between 1 and 4; high-quality cubic below 1.
Interpolation InterpolationFor(double scale);

// The target less the status strip at its bottom (strip never taller than the
// target; 0 when hidden).
RectF ContentRect(float target_width, float target_height, float strip_height);

// The status line in a strip `available` wide. `widths` are the measured
// widths of the line's parts (`kinds`, in the order of the line), `separator`
// that of "   |   " between two of them. A line that fits is drawn as it is.
// Otherwise the zoom goes first, then the format, the file size, the rotation
// and the pixel size, one after the other until the line fits; when it still
// does not, the file name gets the width that is left (`name_width`, 0 when
// there is none) and is shortened in its middle (ShortenInMiddle). The
// position, the frame counter, the slideshow mark, the selection and the
// message are never left out; they are cut at the strip's end only when they
// alone are wider than it.
struct StatusFit {
  std::vector<bool> shown;  // per part
  float name_width = -1;    // negative: the name is drawn whole
};
StatusFit FitStatusLine(const std::vector<StatusPartKind>& kinds, const std::vector<float>& widths, float separator,
                        float available);

// A piece of text that is never split: a character, a surrogate pair or a
// letter with its marks (a DirectWrite cluster).
struct TextCluster {
  uint32_t length = 1;  // UTF-16 units
  float width = 0;
};
// How many UTF-16 units to keep from the start and from the end of a text of
// these clusters so that start + ellipsis + end is at most `available` wide:
// the end gets the same share of the width as the start, so that a name keeps
// its extension (a side whose next cluster is too wide leaves the room to the
// other). The whole text {all, 0} when it fits; {0, 0} (the ellipsis alone)
// when no cluster fits beside it.
struct MiddleCut {
  size_t head = 0;
  size_t tail = 0;
  bool operator==(const MiddleCut&) const = default;
};
MiddleCut ShortenInMiddle(const std::vector<TextCluster>& clusters, float ellipsis, float available);

// A selection in client pixels outlined on pixel centres: left and top move to
// floor + 0.5, right and bottom to floor - 0.5.
RectF SnapSelection(double left, double top, double right, double bottom);

// The information panel in the top-right corner of the content. u = dpi / 96.
struct MetadataPanelLayout {
  bool visible = false;  // false when not even the labels and a gap fit
  RectF panel;
  float corner_radius = 0;
  float padding = 0;
  float row_height = 0;
  float label_left = 0;   // label column: label_left .. label_right
  float label_right = 0;  // the widest label rounded up, plus a pixel
  float value_left = 0;   // value column: value_left .. value_right
  float value_right = 0;
  float font_size = 0;

  float RowTop(size_t row) const { return panel.top + padding + row_height * float(row); }
  // Baseline-near y of the link underline of a row, on a pixel centre.
  float UnderlineY(size_t row) const;
};

// The label column is the widest label's measured width rounded up to a
// whole pixel, plus one: a text box exactly as wide as the measured text
// drops its last letter for an ellipsis about every second time (Wine 8's
// DirectWrite, where left + width - left comes out a hair narrower in float).
MetadataPanelLayout LayoutMetadataPanel(const RectF& content, float u, float widest_label, float widest_value,
                                        size_t row_count);

// The folder symbol of a grid cell, centred in `square`: a tab over the top
// left and the body below it.
struct FolderSymbol {
  RectF tab;
  RectF body;
  float radius = 0;
};
FolderSymbol FolderSymbolIn(const RectF& square);

// The cross over a cell whose thumbnail failed: two lines through the centre
// reaching 0.15 of the smaller side of `square` each way.
struct CrossLines {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // first line: top-left to bottom-right
  float x2 = 0, y2 = 0, x3 = 0, y3 = 0;  // second line: bottom-left to top-right
};
CrossLines FailedCrossIn(const RectF& square);

}  // namespace kl
