// The toolbar's own glyphs, drawn with GDI lines where the icon font is not
// installed (Wine has no "Segoe MDL2 Assets"; a missing font would draw boxes
// or letters of some other font). Each glyph is designed on a 16 x 16 grid,
// scaled by the DPI and centred in its button. Window thread.
#include <algorithm>
#include <cmath>
#include <vector>

#include "viewer/toolbar.h"

namespace kl {
namespace detail {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Design units (0..16) to device pixels, centred in the square.
class GlyphPen {
 public:
  // The origin is the square's centre less half the scaled grid. For a square from 0 to 36 at 96
  // DPI the scale is 1 and the origin 18 - 8 = 10; at 144 DPI the scale is 1.5 and the origin 18 -
  // 12 = 6.
  GlyphPen(HDC dc, const RECT& square, COLORREF colour, uint32_t dpi)
      : dc_(dc), colour_(colour), scale_(dpi / 96.0) {
    origin_x_ = (square.left + square.right) / 2.0 - 8 * scale_;
    origin_y_ = (square.top + square.bottom) / 2.0 - 8 * scale_;
    // 1.6 units round to 2 pixels at 96 DPI and 3 at 192; the lower bound of 1 keeps a stroke at
    // very small scales.
    int width = std::max(1, int(std::lround(1.6 * scale_)));
    pen_ = CreatePen(PS_SOLID, width, colour);
    brush_ = CreateSolidBrush(colour);
    old_pen_ = SelectObject(dc, pen_);
    // With the hollow brush selected, Rectangle and Ellipse draw outlines only. Box relies on
    // this.
    old_brush_ = SelectObject(dc, GetStockObject(NULL_BRUSH));
  }
  ~GlyphPen() {
    // The former objects go back into the DC first, because a pen or brush must not be deleted
    // while it is selected.
    SelectObject(dc_, old_pen_);
    SelectObject(dc_, old_brush_);
    if (pen_) DeleteObject(pen_);
    if (brush_) DeleteObject(brush_);
  }
  // A copy would restore the DC and delete the same pen and brush a second time.
  GlyphPen(const GlyphPen&) = delete;
  GlyphPen& operator=(const GlyphPen&) = delete;

  POINT At(double x, double y) const {
    // Each point is rounded on its own from the same origin, so strokes that share a design point
    // meet at the same pixel.
    return POINT{int(std::lround(origin_x_ + x * scale_)), int(std::lround(origin_y_ + y * scale_))};
  }
  void Lines(std::initializer_list<std::pair<double, double>> points) {
    std::vector<POINT> p;
    for (auto [x, y] : points) p.push_back(At(x, y));
    Polyline(dc_, p.data(), int(p.size()));
  }
  void Box(double l, double t, double r, double b) {
    POINT a = At(l, t), z = At(r, b);
    Rectangle(dc_, a.x, a.y, z.x, z.y);
  }
  void Circle(double cx, double cy, double radius, bool filled = false) {
    POINT a = At(cx - radius, cy - radius), z = At(cx + radius, cy + radius);
    // The pen still draws the rim of a filled circle, so a dot comes out wider than its radius by
    // about half the stroke. The previous brush is put back afterwards so that later shapes stay
    // hollow.
    HGDIOBJ old = SelectObject(dc_, filled ? static_cast<HGDIOBJ>(brush_) : GetStockObject(NULL_BRUSH));
    Ellipse(dc_, a.x, a.y, z.x, z.y);
    SelectObject(dc_, old);
  }
  void Filled(std::initializer_list<std::pair<double, double>> points) {
    std::vector<POINT> p;
    for (auto [x, y] : points) p.push_back(At(x, y));
    HGDIOBJ old = SelectObject(dc_, brush_);
    // Polygon joins the last point to the first, so callers list each corner once.
    Polygon(dc_, p.data(), int(p.size()));
    SelectObject(dc_, old);
  }
  // An arc of the circle (cx, cy, r) from angle a0 to a1 (degrees, clockwise
  // on screen from the right), with an arrowhead at its end.
  void ArcArrow(double cx, double cy, double r, double a0, double a1) {
    std::vector<POINT> p;
    const int steps = 24;
    for (int i = 0; i <= steps; ++i) {
      // Screen y grows downwards, so growing angles run clockwise. Both ends are included, giving
      // 25 points; a sweep of 270 degrees advances 11.25 degrees per step.
      double a = (a0 + (a1 - a0) * i / steps) * kPi / 180;
      p.push_back(At(cx + r * std::cos(a), cy + r * std::sin(a)));
    }
    Polyline(dc_, p.data(), int(p.size()));
    double end = a1 * kPi / 180;
    double ex = cx + r * std::cos(end), ey = cy + r * std::sin(end);
    double direction = a1 > a0 ? 1 : -1;  // the tangent the arc leaves along
    // (-sin, cos) is the tangent for a growing angle; the sign turns it round when the arc runs
    // backwards, so the head points the way the arc travels.
    double tx = -std::sin(end) * direction, ty = std::cos(end) * direction;
    double nx = std::cos(end), ny = std::sin(end);
    // The two barbs start 3 units behind the tip along the tangent and 2.5 units to either side
    // along the radius, with the tip as the middle point.
    Lines({{ex - 3 * tx + 2.5 * nx, ey - 3 * ty + 2.5 * ny}, {ex, ey}, {ex - 3 * tx - 2.5 * nx, ey - 3 * ty - 2.5 * ny}});
  }

 private:
  // Borrowed from the caller: the destructor restores its pen and brush but does not release it.
  HDC dc_;
  COLORREF colour_;
  double scale_;
  double origin_x_ = 0, origin_y_ = 0;
  HPEN pen_ = nullptr;
  HBRUSH brush_ = nullptr;
  HGDIOBJ old_pen_ = nullptr;
  HGDIOBJ old_brush_ = nullptr;
};

void Magnifier(GlyphPen& g, bool plus) {
  g.Circle(6.5, 6.5, 5);
  // The rim crosses the diagonal at about 6.5 + 5 × 0.707 = 10.04, so the handle starts just
  // outside it.
  g.Lines({{10.2, 10.2}, {15, 15}});
  g.Lines({{4, 6.5}, {9, 6.5}});
  if (plus) g.Lines({{6.5, 4}, {6.5, 9}});
}

void Gear(GlyphPen& g) {
  g.Circle(8, 8, 2.6);
  g.Circle(8, 8, 5.2);
  for (int i = 0; i < 8; ++i) {
    double a = i * kPi / 4;
    // Eight teeth, 45 degrees apart, run outwards from the outer ring. The first goes from (13.2,
    // 8) to (15.4, 8), still inside the grid.
    g.Lines({{8 + 5.2 * std::cos(a), 8 + 5.2 * std::sin(a)}, {8 + 7.4 * std::cos(a), 8 + 7.4 * std::sin(a)}});
  }
}

void Keyboard(GlyphPen& g) {
  g.Box(1, 4, 15.5, 12.5);
  for (double x : {3.5, 6.5, 9.5, 12.5}) g.Lines({{x, 6.8}, {x + 1, 6.8}});
  g.Lines({{5, 10}, {11.5, 10}});
}

// `in` is the length of each arm, measured from corners inset 1.5 units: with 4 the top left arms
// end at 5.5.
void Corners(GlyphPen& g, double in) {
  g.Lines({{1.5, 1.5 + in}, {1.5, 1.5}, {1.5 + in, 1.5}});
  g.Lines({{14.5 - in, 1.5}, {14.5, 1.5}, {14.5, 1.5 + in}});
  g.Lines({{14.5, 14.5 - in}, {14.5, 14.5}, {14.5 - in, 14.5}});
  g.Lines({{1.5 + in, 14.5}, {1.5, 14.5}, {1.5, 14.5 - in}});
}

void Fullscreen(GlyphPen& g) {
  Corners(g, 4);
  // The diagonals stop 2 units short of the centre on both axes, which leaves a gap between 6 and
  // 10 and lets the corners read as four outward arrows.
  g.Lines({{1.5, 1.5}, {6, 6}});
  g.Lines({{14.5, 1.5}, {10, 6}});
  g.Lines({{14.5, 14.5}, {10, 10}});
  g.Lines({{1.5, 14.5}, {6, 10}});
}

void Printer(GlyphPen& g) {
  // The boxes are hollow, so where they overlap all outlines stay visible and the drawing order
  // does not matter.
  g.Box(4, 1.5, 12, 6);
  g.Box(1.5, 6, 14.5, 12);
  g.Box(4, 9.5, 12, 15);
}

void Bin(GlyphPen& g) {
  g.Lines({{1.5, 3.5}, {14.5, 3.5}});
  g.Lines({{6, 3.5}, {6, 1.5}, {10, 1.5}, {10, 3.5}});
  g.Lines({{3.5, 3.5}, {4.5, 15}, {11.5, 15}, {12.5, 3.5}});
  g.Lines({{6.7, 6.5}, {6.7, 12.5}});
  g.Lines({{9.3, 6.5}, {9.3, 12.5}});
}

void Resize(GlyphPen& g) {
  g.Box(1.5, 7, 9, 14.5);
  g.Lines({{6, 1.5}, {14.5, 1.5}, {14.5, 10}});
  g.Lines({{8.5, 7.5}, {14.5, 1.5}});
  g.Lines({{10, 1.5}, {14.5, 1.5}, {14.5, 6}});
}

void Tiles(GlyphPen& g) {
  g.Box(1.5, 1.5, 7, 7);
  g.Box(9, 1.5, 14.5, 7);
  g.Box(1.5, 9, 7, 14.5);
  g.Box(9, 9, 14.5, 14.5);
}

void Info(GlyphPen& g) {
  g.Circle(8, 8, 7);
  g.Lines({{8, 7}, {8, 12.5}});
  g.Circle(8, 4.6, 0.9, true);
}

}  // namespace
}  // namespace detail

void DrawToolbarGlyph(HDC dc, int button, bool active, const RECT& square, COLORREF colour, uint32_t dpi) {
  // Lives until the function returns, so each call leaves the DC with the pen and brush it came
  // with.
  detail::GlyphPen g(dc, square, colour, dpi);
  switch (button) {
    case 0: g.Lines({{10.5, 2.5}, {5, 8}, {10.5, 13.5}}); break;
    case 1: g.Lines({{5.5, 2.5}, {11, 8}, {5.5, 13.5}}); break;
    case 2:
      // The only glyph that depends on `active`: two upright bars when active, a triangle pointing
      // right otherwise.
      if (active) {
        g.Filled({{4, 3}, {6.5, 3}, {6.5, 13}, {4, 13}});
        g.Filled({{9.5, 3}, {12, 3}, {12, 13}, {9.5, 13}});
      } else {
        g.Filled({{4.5, 2.5}, {13, 8}, {4.5, 13.5}});
      }
      break;
    case 3: detail::Magnifier(g, true); break;
    case 4: detail::Magnifier(g, false); break;
    // The mirror image of case 7 about x = 8: an angle a becomes 180 - a, so 60 turns into 120 and
    // -210 into 390. Both sweep 270 degrees; a change to one needs the same change in the other.
    case 6: detail::Corners(g, 4.5); break;
    case 7: g.ArcArrow(8, 8, 5.5, 60, -210); break;   // counter-clockwise, the arrow on the left
    case 8: g.ArcArrow(8, 8, 5.5, 120, 390); break;   // clockwise, the arrow on the right
    case 9: detail::Fullscreen(g); break;
    case 10: detail::Tiles(g); break;
    case 11: detail::Info(g); break;
    case 12: detail::Resize(g); break;
    case 13: detail::Printer(g); break;
    case 14: detail::Bin(g); break;
    case 15: detail::Gear(g); break;
    case 16: detail::Keyboard(g); break;
    // Reached by -1 and by any other number without a case, such as 5.
    default:  // the overflow button: three dots
      for (double x : {3.0, 8.0, 13.0}) g.Circle(x, 8, 1.2, true);
      break;
  }
}

}  // namespace kl
