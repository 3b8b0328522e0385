// The renderer's arithmetic: orientation matrices, interpolation by scale,
// content and selection rectangles, the status line's fitting, the
// information panel and grid shapes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "decode/image.h"
#include "render/render_layout.h"

namespace kl {
namespace {

struct Point {
  double x, y;
};

Point Map(const Affine& a, double x, double y) {
  return Point{x * a.m11 + y * a.m21 + a.dx, x * a.m12 + y * a.m22 + a.dy};
}

// The orientation matrices must agree with the pixel operation that turns the
// stored pixels upright: stored pixel (x, y) lands where ApplyOrientation puts
// it, for every code, with the origin and the scale applied.
TEST(RenderLayout, OrientationMatchesApplyOrientation) {
  constexpr uint32_t kW = 3, kH = 2;
  Bitmap stored;
  ASSERT_TRUE(AllocateBitmap(stored, kW, kH));
  for (uint32_t y = 0; y < kH; ++y) {
    for (uint32_t x = 0; x < kW; ++x) stored.Row(y)[x * 4] = uint8_t(y * kW + x);  // the pixel's own number
  }
  constexpr double kScale = 2.5, kOx = 7, kOy = -3;
  for (uint32_t code = 1; code <= 8; ++code) {
    SCOPED_TRACE("orientation " + std::to_string(code));
    const Bitmap upright = ApplyOrientation(stored, code);
    const Affine a = OrientationAffine(code, kScale, kOx, kOy, kW, kH);
    for (uint32_t y = 0; y < kH; ++y) {
      for (uint32_t x = 0; x < kW; ++x) {
        // The centre of stored pixel (x, y) on screen, back in displayed pixels.
        Point p = Map(a, x + 0.5, y + 0.5);
        int dx = int((p.x - kOx) / kScale), dy = int((p.y - kOy) / kScale);
        ASSERT_GE(dx, 0);
        ASSERT_GE(dy, 0);
        ASSERT_LT(uint32_t(dx), upright.width);
        ASSERT_LT(uint32_t(dy), upright.height);
        EXPECT_EQ(upright.Row(uint32_t(dy))[dx * 4], stored.Row(y)[x * 4]) << x << "," << y;
      }
    }
  }
}

TEST(RenderLayout, OrientationCornersAndUnknownCodes) {
  // Code 6 on a 4000 x 3000 bitmap covers 3000 x 4000 on screen.
  const Affine six = OrientationAffine(6, 1, 0, 0, 4000, 3000);
  Point a = Map(six, 0, 0), b = Map(six, 4000, 3000);
  EXPECT_DOUBLE_EQ(std::min(a.x, b.x), 0);
  EXPECT_DOUBLE_EQ(std::max(a.x, b.x), 3000);
  EXPECT_DOUBLE_EQ(std::max(a.y, b.y), 4000);
  // Outside 1..8: drawn as stored.
  EXPECT_EQ(OrientationAffine(0, 2, 5, 6, 10, 10), OrientationAffine(1, 2, 5, 6, 10, 10));
  EXPECT_EQ(OrientationAffine(9, 2, 5, 6, 10, 10), (Affine{2, 0, 0, 2, 5, 6}));
}

TEST(RenderLayout, InterpolationByScale) {
  struct Case {
    double scale;
    Interpolation expected;
  };
  const Case cases[] = {
      {1.0, Interpolation::nearest},        {1.00005, Interpolation::nearest},
      {0.99995, Interpolation::nearest},    {4.0, Interpolation::nearest},
      {16.0, Interpolation::nearest},       {1.001, Interpolation::cubic},
      {3.999, Interpolation::cubic},        {0.999, Interpolation::high_quality_cubic},
      {0.05, Interpolation::high_quality_cubic},
  };
  for (const Case& c : cases) EXPECT_EQ(InterpolationFor(c.scale), c.expected) << c.scale;
}

TEST(RenderLayout, ContentRectLosesTheStrip) {
  EXPECT_EQ(ContentRect(800, 600, 22), (RectF{0, 0, 800, 578}));
  EXPECT_EQ(ContentRect(800, 600, 0), (RectF{0, 0, 800, 600}));
  EXPECT_EQ(ContentRect(800, 10, 22), (RectF{0, 0, 800, 0}));  // never below zero
}

TEST(RenderLayout, SelectionOnPixelCentres) {
  EXPECT_EQ(SnapSelection(10.7, 20.2, 50.9, 60.0), (RectF{10.5f, 20.5f, 49.5f, 59.5f}));
  EXPECT_EQ(SnapSelection(-3.2, 0, 4, 4), (RectF{-3.5f, 0.5f, 3.5f, 3.5f}));
}

TEST(RenderLayout, MetadataPanelAt96And144Dpi) {
  const RectF content{0, 0, 800, 578};
  MetadataPanelLayout p = LayoutMetadataPanel(content, 1, 60, 120, 5);
  ASSERT_TRUE(p.visible);
  EXPECT_FLOAT_EQ(p.panel.right, 788);
  EXPECT_FLOAT_EQ(p.panel.width(), 20 + 61 + 12 + 120);  // the label column: 60 rounded up, plus 1
  EXPECT_FLOAT_EQ(p.panel.top, 12);
  EXPECT_FLOAT_EQ(p.panel.height(), 5 * 19 + 20);
  EXPECT_FLOAT_EQ(p.label_left, p.panel.left + 10);
  EXPECT_FLOAT_EQ(p.label_right, p.label_left + 61);
  EXPECT_FLOAT_EQ(p.value_left, p.label_right + 12);
  EXPECT_FLOAT_EQ(p.value_right, 778);
  EXPECT_FLOAT_EQ(p.RowTop(2), 12 + 10 + 38);
  EXPECT_FLOAT_EQ(p.UnderlineY(0), 39.5f);  // round(22 + 9.5 + 0.62 * 12) + 0.5
  EXPECT_FLOAT_EQ(p.corner_radius, 6);

  // A long value is cut at 340 px (scaled); at 144 DPI everything is 1.5x.
  MetadataPanelLayout wide = LayoutMetadataPanel(content, 1.5f, 90, 2000, 1);
  ASSERT_TRUE(wide.visible);
  EXPECT_FLOAT_EQ(wide.panel.width(), 30 + 91 + 18 + 510);
  EXPECT_FLOAT_EQ(wide.row_height, 28.5f);
  EXPECT_FLOAT_EQ(wide.panel.right, 800 - 18);
}

TEST(RenderLayout, MetadataPanelTooNarrowOrEmpty) {
  // The content only leaves room for the padding, labels and gap: no panel.
  EXPECT_FALSE(LayoutMetadataPanel(RectF{0, 0, 117, 300}, 1, 60, 100, 3).visible);
  // One more pixel shows it, with the value column one pixel wide.
  MetadataPanelLayout p = LayoutMetadataPanel(RectF{0, 0, 118, 300}, 1, 60, 100, 3);
  EXPECT_TRUE(p.visible);
  EXPECT_FLOAT_EQ(p.value_right - p.value_left, 1);
  EXPECT_FALSE(LayoutMetadataPanel(RectF{0, 0, 800, 600}, 1, 60, 100, 0).visible);
}

// The label column is never narrower than the widest label, wherever the
// panel lands: a box exactly as wide as the measured text, at a fractional
// left edge, came out a hair narrower and the label lost its last letter.
TEST(RenderLayout, MetadataLabelColumnHoldsTheWidestLabel) {
  struct Case {
    float content_right, u, widest_label, widest_value;
  };
  const Case cases[] = {
      {640, 1, 61.944f, 151.3f},  {640, 1.5f, 92.916f, 226.9f}, {1280, 1.5f, 92.916f, 190.07f},
      {801, 1, 40.728f, 77.77f},  {777, 1.25f, 77.43f, 300.1f}, {640, 1, 62, 100},  // a whole-pixel label
      {2000, 2, 123.888f, 0.3f},
  };
  for (const Case& c : cases) {
    const MetadataPanelLayout p = LayoutMetadataPanel(RectF{0, 0, c.content_right, 600}, c.u, c.widest_label,
                                                      c.widest_value, 3);
    ASSERT_TRUE(p.visible);
    // What the renderer gives the label's text box: right minus left.
    EXPECT_GE(p.label_right - p.label_left, c.widest_label + 0.5f) << c.content_right << " at " << c.u;
    EXPECT_GE(p.value_left - p.label_right, 12 * c.u - 0.01f) << "the gap between the columns";
  }
}

TEST(RenderLayout, FolderSymbolAndCross) {
  const FolderSymbol f = FolderSymbolIn(RectF{0, 0, 100, 200});
  const float w = 62, h = 0.74f * 62;
  EXPECT_FLOAT_EQ(f.body.width(), w);
  EXPECT_FLOAT_EQ(f.body.left, (100 - w) / 2);
  EXPECT_FLOAT_EQ(f.body.bottom, (200 + h) / 2);
  EXPECT_NEAR(f.body.top - f.tab.top, 0.14f * h, 1e-4);
  EXPECT_FLOAT_EQ(f.tab.width(), 0.42f * w);
  EXPECT_FLOAT_EQ(f.tab.height(), 0.3f * h);
  EXPECT_FLOAT_EQ(f.radius, 0.05f * w);

  const CrossLines x = FailedCrossIn(RectF{10, 20, 110, 80});  // smaller side 60
  EXPECT_FLOAT_EQ(x.x0, 60 - 9);
  EXPECT_FLOAT_EQ(x.y0, 50 - 9);
  EXPECT_FLOAT_EQ(x.x1, 60 + 9);
  EXPECT_FLOAT_EQ(x.y1, 50 + 9);
  EXPECT_FLOAT_EQ(x.y2, 50 + 9);
  EXPECT_FLOAT_EQ(x.y3, 50 - 9);
}

// Parts by letter: file name, pixel size, byte size, format, index, frame
// counter (A), zoom, rotation, slideshow, selection (L), message.
struct LetterPart {
  char letter;
  StatusPartKind kind;
  float width;
};
constexpr LetterPart kLetterParts[] = {
    {'N', StatusPartKind::file_name, 100}, {'P', StatusPartKind::pixel_size, 50},
    {'B', StatusPartKind::file_size, 40},  {'F', StatusPartKind::format, 30},
    {'I', StatusPartKind::index, 30},      {'A', StatusPartKind::frame, 60},
    {'Z', StatusPartKind::zoom, 30},       {'R', StatusPartKind::rotation, 70},
    {'S', StatusPartKind::slideshow, 60},  {'L', StatusPartKind::selection, 80},
    {'M', StatusPartKind::message, 150}};

// The letters of the parts FitStatusLine keeps, with its name width.
std::pair<std::string, float> Fit(const std::string& line, float available) {
  std::vector<StatusPartKind> kinds;
  std::vector<float> widths;
  for (char c : line) {
    for (const LetterPart& p : kLetterParts) {
      if (p.letter != c) continue;
      kinds.push_back(p.kind);
      widths.push_back(p.width);
    }
  }
  const StatusFit fit = FitStatusLine(kinds, widths, 10, available);
  std::string shown;
  for (size_t i = 0; i < line.size() && i < fit.shown.size(); ++i) {
    if (fit.shown[i]) shown += line[i];
  }
  return {shown, fit.name_width};
}

TEST(FitStatusLine, LeavesOutPartsInOrderThenShortensTheName) {
  struct Case {
    const char* line;
    float available;
    const char* shown;
    float name_width;  // negative: whole
  };
  const Case cases[] = {
      // A photo: 280 of text and 5 separators of 10.
      {"NPBFIZ", 330, "NPBFIZ", -1},  // fits exactly: drawn as it is
      {"NPBFIZ", 329, "NPBFI", -1},   // the zoom goes first
      {"NPBFIZ", 289, "NPBI", -1},    // then the format
      {"NPBFIZ", 249, "NPI", -1},     // then the byte size
      {"NPBFIZ", 199, "NI", -1},      // no rotation: then the pixel size
      {"NPBFIZ", 139, "NI", 99},      // last the name gives way: 139 - 10 - 30
      {"NPBFIZ", 30, "NI", 0},        // no room for the name at all
      // Every part: 700 of text, 10 separators.
      {"NPBFIAZRSLM", 800, "NPBFIAZRSLM", -1},
      {"NPBFIAZRSLM", 760, "NPBFIARSLM", -1},
      {"NPBFIAZRSLM", 700, "NPIARSLM", -1},
      {"NPBFIAZRSLM", 600, "NPIASLM", -1},  // the rotation before the pixel size
      {"NPBFIAZRSLM", 550, "NIASLM", -1},
      {"NPBFIAZRSLM", 500, "NIASLM", 70},  // the counters, marks and message stay whole
      // An image with an error: nothing to leave out, the name gives way.
      {"NM", 200, "NM", 40},
      // The Browser's line has no name: it stays and is cut at the strip's end.
      {"M", 100, "M", -1},
      {"", 0, "", -1},
  };
  for (const Case& c : cases) {
    auto [shown, name_width] = Fit(c.line, c.available);
    EXPECT_EQ(shown, c.shown) << c.line << " in " << c.available;
    EXPECT_FLOAT_EQ(name_width, c.name_width) << c.line << " in " << c.available;
  }
}

TEST(ShortenInMiddle, KeepsBothEndsAndWholeClusters) {
  const std::vector<TextCluster> even(10, TextCluster{1, 10});  // "abcdefghij", 100 wide
  // A surrogate pair (2 units) 40 wide at the start, then five of 10.
  const std::vector<TextCluster> wide_first{{2, 40}, {1, 10}, {1, 10}, {1, 10}, {1, 10}, {1, 10}};
  const std::vector<TextCluster> too_wide_first{{2, 60}, {1, 10}, {1, 10}, {1, 10}};
  struct Case {
    const std::vector<TextCluster>* clusters;
    float available;
    MiddleCut cut;
  };
  const Case cases[] = {
      {&even, 100, {10, 0}},         // fits: whole
      {&even, 99, {4, 4}},           // 89 beside the ellipsis of 10: four on each side
      {&even, 50, {2, 2}},
      {&even, 30, {1, 1}},
      {&even, 29, {1, 0}},           // the start first when only one fits
      {&even, 15, {0, 0}},           // the ellipsis alone
      {&wide_first, 60, {2, 1}},     // the pair whole, then one from the end
      {&too_wide_first, 50, {0, 3}}, // the start cannot take the pair: the end takes the room
      {&even, 5, {0, 0}},            // not even the ellipsis fits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShortenInMiddle(*c.clusters, 10, c.available), c.cut)
        << "in " << c.available << ": got " << ShortenInMiddle(*c.clusters, 10, c.available).head << ","
        << ShortenInMiddle(*c.clusters, 10, c.available).tail;
  }
}

}  // namespace
}  // namespace kl
