// The Viewer's geometry: fit modes, the zoom ladder, centre and clamping, the
// view rotation with the EXIF orientation, window sizing, layout and DPI.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "render/view_geometry.h"

namespace kl {
namespace {

constexpr double kTolerance = 1e-9;

// A 1920 x 1080 monitor with a 40 px taskbar; the frame of
// WS_OVERLAPPEDWINDOW at 96 DPI on Windows 10.
WindowContext Desktop(uint32_t dpi = 96, bool toolbar = true, WindowState state = WindowState::normal) {
  WindowContext c;
  c.monitor = {0, 0, 1920, 1080};
  c.work_area = {0, 0, 1920, 1040};
  c.frame = {8, 31, 8, 8};
  c.dpi = dpi;
  c.toolbar_visible = toolbar;
  c.state = state;
  return c;
}

TEST(ViewGeometry, DpiScaling) {
  EXPECT_EQ(ScaleForDpi(kStatusStripHeight96, 144), 33);
  EXPECT_EQ(ScaleForDpi(kToolbarHeight96, 144), 54);
  EXPECT_EQ(ScaleForDpi(kToolbarMinClientWidth96, 144), 410);  // 409.5 rounds up
  EXPECT_EQ(ScaleForDpi(kStatusStripHeight96, 96), 22);
  EXPECT_EQ(ScaleForDpi(kTooltipWidth96, 120), 525);
  EXPECT_EQ(MulDivRound(-3, 1, 2), -2);  // half away from zero, like MulDiv
  EXPECT_EQ(MulDivRound(3, 1, -2), -2);
  EXPECT_EQ(MulDivRound(5, 1, 0), -1);
  EXPECT_EQ(MulDivRound(1 << 30, 8, 1), -1);  // overflow
}

struct FitCase {
  FitMode mode;
  SizeD image;
  SizeD area;
  double expected;
};

TEST(ViewGeometry, FitScaleFollowsTheMode) {
  const SizeD screen{1920, 1040};
  const FitCase cases[] = {
      {FitMode::Oboji, {10000, 10}, screen, 0.192},
      {FitMode::Oboji, {100000, 10}, screen, 0.05},   // needs less than the minimum
      {FitMode::Oboji, {16, 16}, screen, 16},         // an icon zooms at most to 16
      {FitMode::Oboji, {960, 520}, screen, 2},
      {FitMode::Vychozi, {4000, 3000}, screen, 1},      // always 1:1
      {FitMode::Vychozi, {100, 100}, screen, 1},
      {FitMode::Zvetsit, {960, 520}, screen, 2},        // enlarges small images
      {FitMode::Zvetsit, {3840, 2080}, screen, 1},      // but leaves large ones at 1:1
      {FitMode::Zmensit, {960, 520}, screen, 1},        // leaves small images at 1:1
      {FitMode::Zmensit, {3840, 2080}, screen, 0.5},    // shrinks large ones
      {FitMode(7), {3840, 2080}, screen, 1},      // unknown modes behave as 0
      {FitMode(-1), {3840, 2080}, screen, 1},
      {FitMode::Oboji, {0, 100}, screen, 1},          // a side that is not positive
      {FitMode::Oboji, {100, 100}, {0, 1040}, 1},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(int(c.mode)) + " image " + std::to_string(c.image.width));
    EXPECT_NEAR(FitScale(c.mode, c.image, c.area), c.expected, kTolerance);
  }
  EXPECT_NEAR(PlainFit({3840, 2080}, screen), 0.5, kTolerance);
  EXPECT_NEAR(PlainFit({960, 520}, screen), 2, kTolerance);
}

TEST(ViewGeometry, ZoomLadder) {
  struct Case {
    double zoom;
    int steps;
    double expected;
  };
  const Case cases[] = {
      {1.0, 1, 1.25},     {1.25, 1, 1.5625}, {1.3, -1, 1.25},  {1.25, -1, 1.0},  {1.3, 1, 1.5625},
      {1.0, 3, 1.953125}, {0.8, -1, 0.64},   {1.0, -1, 0.8},   {0.05, -1, 0.05}, {16, 1, 16},
      {15, 1, 16},        {0.06, -1, 0.0549755813888}, {1.1, 0, 1.25}, {1.0, 0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.zoom) + " by " + std::to_string(c.steps));
    EXPECT_NEAR(ZoomStep(c.zoom, c.steps), c.expected, 1e-12);
  }
  // Walking up and back down the ladder returns to the start.
  double z = 1;
  for (int i = 0; i < 7; ++i) z = ZoomStep(z, 1);
  for (int i = 0; i < 7; ++i) z = ZoomStep(z, -1);
  EXPECT_NEAR(z, 1, 1e-12);
}

TEST(ViewGeometry, FitModesCycleWithTheirMessages) {
  EXPECT_EQ(NextFitMode(FitMode::Vychozi), FitMode::Zvetsit);
  EXPECT_EQ(NextFitMode(FitMode::Oboji), FitMode::Vychozi);
  EXPECT_EQ(NextFitMode(FitMode(-1)), FitMode::Vychozi);
  EXPECT_STREQ(FitModeMessage(FitMode::Vychozi), L"vždy 1:1");
  EXPECT_STREQ(FitModeMessage(FitMode::Zvetsit), L"menší zvětšit na obrazovku");
  EXPECT_STREQ(FitModeMessage(FitMode::Zmensit), L"větší zmenšit na obrazovku");
  EXPECT_STREQ(FitModeMessage(FitMode::Oboji), L"vždy na obrazovku");
  EXPECT_STREQ(FitModeMessage(FitMode(9)), L"vždy 1:1");
}

TEST(ViewGeometry, ClampCentresSmallImagesAndKeepsLargeOnesInView) {
  struct Case {
    double image, view, zoom, centre, expected;
  };
  const Case cases[] = {
      {100, 800, 1, 10, 50},       // smaller than the view: centred
      {800, 800, 1, 10, 400},      // exactly the view
      {1000, 800, 1, 10, 400},     // half the view from the left edge
      {1000, 800, 1, 990, 600},    // and from the right edge
      {1000, 800, 1, 500, 500},    // inside: kept
      {1000, 800, 2, 10, 200},     // half = 800 / (2 * 2)
      {1000, 800, 0.5, 10, 500},   // zoomed out until it fits
  };
  for (const Case& c : cases) {
    ViewGeometry g;
    g.image_width = c.image;
    g.image_height = 10;
    g.view_width = c.view;
    g.view_height = 100;
    g.zoom = c.zoom;
    g.centre_x = c.centre;
    g.Clamp();
    EXPECT_NEAR(g.centre_x, c.expected, kTolerance) << c.image << " in " << c.view << " at " << c.zoom;
    EXPECT_NEAR(g.centre_y, 5, kTolerance);
  }
}

ViewGeometry LargeView() {
  ViewGeometry g;
  g.image_width = 4000;
  g.image_height = 3000;
  g.view_width = 1000;
  g.view_height = 800;
  g.zoom = 1;
  g.centre_x = 1500;
  g.centre_y = 1200;
  return g;
}

TEST(ViewGeometry, ZoomAroundKeepsThePointUnderTheCursor) {
  struct Case {
    double zoom;
    PointD point;
  };
  const Case cases[] = {{1.25, {500, 400}}, {2, {100, 700}}, {0.8, {900, 100}}, {16, {1, 1}}, {0.5, {500, 400}}};
  for (const Case& c : cases) {
    ViewGeometry g = LargeView();
    PointD before = g.ImagePointAt(c.point);
    g.ZoomAround(c.zoom, c.point);
    EXPECT_NEAR(g.zoom, c.zoom, kTolerance);
    PointD after = g.ImagePointAt(c.point);
    // Up to the rounding of the origin to whole device pixels.
    EXPECT_NEAR(after.x, before.x, 0.5 / c.zoom + 1e-9) << c.zoom;
    EXPECT_NEAR(after.y, before.y, 0.5 / c.zoom + 1e-9) << c.zoom;
  }
  // Near an edge the clamp wins: the view never leaves the image.
  ViewGeometry edge = LargeView();
  edge.ZoomAround(0.3, {500, 400});
  EXPECT_NEAR(edge.centre_x, 1000 / 0.6, 1e-9);
  EXPECT_NEAR(edge.centre_y, 800 / 0.6, 1e-9);
  // Zoomed out until the image fits, it is centred whatever the point.
  ViewGeometry g = LargeView();
  g.ZoomAround(0.2, {0, 0});
  EXPECT_FALSE(g.LargerThanView());
  EXPECT_NEAR(g.centre_x, 2000, kTolerance);
  EXPECT_NEAR(g.origin_x(), 100, kTolerance);  // (1000 - 800) / 2
  EXPECT_NEAR(g.origin_y(), 100, kTolerance);  // (800 - 600) / 2
  // The zoom stays in range.
  g.ZoomAround(100, {0, 0});
  EXPECT_EQ(g.zoom, kMaxZoom);
  g.ZoomAround(0.001, {0, 0});
  EXPECT_EQ(g.zoom, kMinZoom);
}

TEST(ViewGeometry, OriginRoundsHalfAwayFromZero) {
  ViewGeometry g;
  g.view_width = 101;
  g.view_height = 100;
  g.image_width = 1000;
  g.image_height = 1000;
  g.zoom = 1;
  g.centre_x = 0;
  g.centre_y = 100.5;
  EXPECT_EQ(g.origin_x(), 51);   // 50.5
  EXPECT_EQ(g.origin_y(), -51);  // -50.5
}

TEST(ViewGeometry, LargerThanViewAllowsHalfAPixel) {
  ViewGeometry g;
  g.view_width = 100;
  g.view_height = 100;
  g.image_width = 100.5;
  g.image_height = 10;
  EXPECT_FALSE(g.LargerThanView());
  g.image_width = 100.6;
  EXPECT_TRUE(g.LargerThanView());
}

TEST(ViewGeometry, PanningMovesByATenthOfTheViewAndClamps) {
  ViewGeometry g = LargeView();
  g.zoom = 2;
  g.PanSteps(1, 0);  // PosunVlevo
  EXPECT_NEAR(g.centre_x, 1500 - 1000 * 0.1 / 2, kTolerance);
  g.PanSteps(0, -1);  // PosunDolu
  EXPECT_NEAR(g.centre_y, 1200 + 800 * 0.1 / 2, kTolerance);
  g.DragBy(100, -50);  // the image follows the mouse
  EXPECT_NEAR(g.centre_x, 1450 - 50, kTolerance);
  EXPECT_NEAR(g.centre_y, 1240 + 25, kTolerance);
  for (int i = 0; i < 1000; ++i) g.PanSteps(-1, -1);
  EXPECT_NEAR(g.centre_x, 4000 - 250, kTolerance);  // the right edge at the view's edge
  EXPECT_NEAR(g.centre_y, 3000 - 200, kTolerance);
}

TEST(ViewGeometry, ViewRotationComposesWithTheExifOrientation) {
  struct Case {
    uint32_t image;
    int rotation;
    uint32_t expected;
  };
  const Case cases[] = {
      {1, 0, 1}, {1, 1, 6}, {1, 2, 3}, {1, 3, 8}, {6, 1, 3}, {6, 3, 1},
      {8, 1, 1}, {3, 2, 1}, {2, 1, 7}, {2, 2, 4}, {5, 1, 2}, {7, 3, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DisplayedOrientation(c.image, c.rotation), c.expected) << c.image << " + " << c.rotation;
  EXPECT_EQ(AddQuarterTurns(3, 1), 0);
  EXPECT_EQ(AddQuarterTurns(0, -1), 3);
  EXPECT_EQ(AddQuarterTurns(1, 2), 3);
  EXPECT_EQ(DisplayedSize(4000, 3000, 6), (SizeD{3000, 4000}));
  EXPECT_EQ(DisplayedSize(4000, 3000, 4), (SizeD{4000, 3000}));
}

TEST(ViewGeometry, RefitFollowsAutomaticZoomsOnly) {
  const SizeD area{1920, 1040}, landscape{4000, 3000}, portrait{3000, 4000};
  // A fitted landscape image turned by 90 degrees is fitted as portrait.
  EXPECT_NEAR(RefitZoom(PlainFit(landscape, area), FitMode::Zmensit, landscape, area, portrait, area), 0.26, kTolerance);
  // A zoom chosen by the user stays.
  EXPECT_NEAR(RefitZoom(0.5, FitMode::Zmensit, landscape, area, portrait, area), 0.5, kTolerance);
  // A small image at 1:1 in mode Zmensit follows the mode's rule, not the plain fit.
  const SizeD small{800, 600};
  EXPECT_NEAR(RefitZoom(1, FitMode::Zmensit, small, area, small, SizeD{1920, 1080}), 1, kTolerance);
  // The same image fitted (mode Oboji) follows the new area into fullscreen.
  double fitted = PlainFit(small, area);
  EXPECT_NEAR(RefitZoom(fitted, FitMode::Oboji, small, area, small, SizeD{1920, 1080}), 1.8, kTolerance);
  // In mode Zvetsit a large image at 1:1 stays at 1:1 after a turn.
  EXPECT_NEAR(RefitZoom(1, FitMode::Zvetsit, landscape, area, portrait, area), 1, kTolerance);
}

TEST(ViewGeometry, TransformForTheRenderer) {
  ViewGeometry g = LargeView();
  g.zoom = 0.5;
  g.Clamp();
  Selection none;
  ViewTransform t = MakeViewTransform(g, 6, 0.25, none);
  EXPECT_EQ(t.orientation, 6u);
  EXPECT_NEAR(t.bitmap_scale, 2, kTolerance);  // a quarter-size decode drawn at half size
  EXPECT_EQ(t.origin_x, g.origin_x());
  EXPECT_FALSE(t.has_selection);
  EXPECT_NEAR(MakeViewTransform(g, 1, 0, none).bitmap_scale, 0.5, kTolerance);

  Selection s = SpanSelection({300, 200}, {100, 400});
  ViewTransform ts = MakeViewTransform(g, 1, 1, s);
  ASSERT_TRUE(ts.has_selection);
  EXPECT_NEAR(ts.selection_left, 100 * 0.5 + g.origin_x(), kTolerance);
  EXPECT_NEAR(ts.selection_top, 200 * 0.5 + g.origin_y(), kTolerance);
  EXPECT_NEAR(ts.selection_right, 300 * 0.5 + g.origin_x(), kTolerance);
  EXPECT_NEAR(ts.selection_bottom, 400 * 0.5 + g.origin_y(), kTolerance);
}

TEST(ViewGeometry, SelectionSpansAnchorAndCursor) {
  ViewGeometry g = LargeView();
  // Pixels under the cursor are clamped to the image.
  PointD outside = g.ImagePointAt({-5000, 99999});
  EXPECT_EQ(outside, (PointD{0, 3000}));
  Selection s = SpanSelection({50, 60}, {10, 80});
  EXPECT_TRUE(s.active);
  EXPECT_EQ(s.left, 10);
  EXPECT_EQ(s.top, 60);
  EXPECT_EQ(s.right, 50);
  EXPECT_EQ(s.bottom, 80);
  EXPECT_FALSE(IsSelectionTooSmall(s));
  EXPECT_TRUE(IsSelectionTooSmall(SpanSelection({5, 5}, {5, 5})));  // a Shift-click without dragging
  EXPECT_TRUE(IsSelectionTooSmall(SpanSelection({5, 5}, {5.5, 100})));
}

TEST(ViewGeometry, AvailableAreaAndViewSize) {
  WindowContext c = Desktop();
  EXPECT_EQ(AvailableClientSize(c), (SizeI{1904, 1001}));
  EXPECT_EQ(AvailableArea(c), (SizeI{1904, 1001 - 22 - 36}));
  c.toolbar_visible = false;
  EXPECT_EQ(AvailableArea(c), (SizeI{1904, 1001 - 22}));
  WindowContext hidpi = Desktop(144);
  EXPECT_EQ(AvailableArea(hidpi), (SizeI{1904, 1001 - 33 - 54}));
  WindowContext full = Desktop(96, true, WindowState::fullscreen);
  EXPECT_EQ(AvailableArea(full), (SizeI{1920, 1080}));
  WindowContext tiny = Desktop();
  tiny.work_area = {0, 0, 10, 50};
  EXPECT_EQ(AvailableClientSize(tiny), (SizeI{1, 11}));
  EXPECT_EQ(AvailableArea(tiny), (SizeI{1, 1}));

  EXPECT_EQ(ViewSize(800, 600, Desktop()), (SizeD{800, 578}));
  EXPECT_EQ(ViewSize(800, 600, Desktop(144)), (SizeD{800, 567}));
  EXPECT_EQ(ViewSize(800, 600, full), (SizeD{800, 600}));
  EXPECT_EQ(ViewSize(800, 10, Desktop()), (SizeD{800, 1}));
}

struct SizingCase {
  const char* name;
  SizeD displayed;
  double zoom;
  WindowContext context;
  SizeI client;
};

TEST(ViewGeometry, ClientSizeForImage) {
  const SizingCase cases[] = {
      {"fits", {1000, 500}, 1, Desktop(), {1000, 500 + 22 + 36}},
      {"fractional sizes round up", {1000.2, 500.2}, 1, Desktop(), {1001, 501 + 58}},
      {"tolerance below a whole pixel", {1000.0000001, 500}, 1, Desktop(), {1000, 558}},
      {"zoomed", {400, 300}, 1.5, Desktop(), {600, 450 + 58}},
      {"never below 320 x 240", {50, 40}, 1, Desktop(96, false), {320, 240}},
      {"toolbar minimum width at 144 dpi", {50, 40}, 1, Desktop(144), {410, 240}},
      {"limited to the work area", {5000, 4000}, 1, Desktop(), {1904, 1001}},
      {"fullscreen has no strips", {1000, 500}, 1, Desktop(96, true, WindowState::fullscreen), {1000, 500}},
      {"huge zoom stays in range", {1e9, 1e9}, 16, Desktop(), {1904, 1001}},
  };
  for (const SizingCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ClientSizeForImage(c.displayed, c.zoom, c.context), c.client);
  }
}

TEST(ViewGeometry, WindowRectForImage) {
  const RectI current{1500, 700, 1900, 1000};
  RectI out;
  // Centred (Stred): integer halves of the free space.
  ASSERT_TRUE(WindowRectForImage({1000, 500}, 1, Desktop(), true, current, out));
  const int w = 1000 + 16, h = 558 + 39;
  EXPECT_EQ(out, (RectI{(1920 - w) / 2, (1040 - h) / 2, (1920 - w) / 2 + w, (1040 - h) / 2 + h}));
  // Zapamatovat: the corner stays unless the window would cross the work area's edge.
  ASSERT_TRUE(WindowRectForImage({100, 100}, 1, Desktop(), false, {200, 100, 300, 200}, out));
  EXPECT_EQ(out.left, 200);
  EXPECT_EQ(out.top, 100);
  EXPECT_EQ(out.width(), 320 + 16);
  ASSERT_TRUE(WindowRectForImage({1000, 500}, 1, Desktop(), false, current, out));
  EXPECT_EQ(out.right, 1920);
  EXPECT_EQ(out.bottom, 1040);
  EXPECT_EQ(out.width(), w);
  // Never left of or above the work area, and never larger than it.
  WindowContext offset = Desktop();
  offset.work_area = {100, 50, 2020, 1090};
  ASSERT_TRUE(WindowRectForImage({9000, 9000}, 1, offset, false, {0, 0, 10, 10}, out));
  EXPECT_EQ(out, offset.work_area);
  // Maximised, minimised and fullscreen windows are left alone.
  for (WindowState state : {WindowState::maximised, WindowState::minimised, WindowState::fullscreen})
    EXPECT_FALSE(WindowRectForImage({100, 100}, 1, Desktop(96, true, state), true, current, out));
}

TEST(ViewGeometry, StartupClientSizeFromTheHeader) {
  // Mode Zmensit: a large image shrinks to the area, turned by its orientation.
  // The 1920 x 1040 work area less the frame (8, 31, 8, 8) gives 1904 x 1001;
  // the image area is 943 high under the toolbar (36) and over the strip (22).
  // Displayed 3000 x 4000: zoom 943 / 4000 = 0.23575, so 707.25 -> 708 wide.
  WindowContext c = Desktop();
  EXPECT_EQ(StartupClientSize(4000, 3000, 6, FitMode::Zmensit, c), (SizeI{708, 943 + 58}));
  EXPECT_EQ(StartupClientSize(3000, 4000, 1, FitMode::Zmensit, c), (SizeI{708, 943 + 58}));
  // A small image stays at 1:1, at least the minimum size.
  EXPECT_EQ(StartupClientSize(200, 100, 1, FitMode::Zmensit, c), (SizeI{320, 240}));
  EXPECT_EQ(StartupClientSize(640, 480, 1, FitMode::Zmensit, c), (SizeI{640, 480 + 58}));
  // No header: 800 x 600.
  EXPECT_EQ(StartupClientSize(0, 0, 1, FitMode::Zmensit, c), (SizeI{800, 600}));
}

// A taskbar 48 px wide at the left: the placement's normal position (workspace
// coordinates) of a maximised window saved as its corner and restored with
// SetWindowPos / the start-up position (screen coordinates) stays put.
TEST(ViewGeometry, PlacementIsSavedAndRestoredInScreenCoordinates) {
  const RectI monitor{0, 0, 1920, 1080};
  const RectI work{48, 0, 1920, 1080};
  const RectI on_screen{300, 200, 1100, 800};  // where the window really is
  const RectI workspace{252, 200, 1052, 800};  // what GetWindowPlacement reports for it
  EXPECT_EQ(ScreenToWorkspace(on_screen, monitor, work), workspace);
  EXPECT_EQ(WorkspaceToScreen(workspace, monitor, work), on_screen);
  // Ten saves and restores move it nowhere.
  RectI r = on_screen;
  for (int i = 0; i < 10; ++i) r = WorkspaceToScreen(ScreenToWorkspace(r, monitor, work), monitor, work);
  EXPECT_EQ(r, on_screen);
  // A taskbar at the bottom (the common case): both systems agree.
  const RectI bottom_bar{0, 0, 1920, 1040};
  EXPECT_EQ(WorkspaceToScreen(on_screen, monitor, bottom_bar), on_screen);
  // A second monitor to the right with its taskbar at the top.
  EXPECT_EQ(WorkspaceToScreen({10, 10, 20, 20}, {1920, 0, 3840, 1080}, {1920, 40, 3840, 1080}), (RectI{10, 50, 20, 60}));
}

TEST(ViewGeometry, MainWindowLayout) {
  MainLayout shown = LayoutMainWindow(1000, 700, Desktop());
  EXPECT_TRUE(shown.toolbar_shown);
  EXPECT_EQ(shown.toolbar, (RectI{0, 0, 1000, 36}));
  EXPECT_EQ(shown.canvas, (RectI{0, 36, 1000, 700}));
  MainLayout hidpi = LayoutMainWindow(1000, 700, Desktop(144));
  EXPECT_EQ(hidpi.toolbar.height(), 54);
  MainLayout hidden = LayoutMainWindow(1000, 700, Desktop(96, false));
  EXPECT_FALSE(hidden.toolbar_shown);
  EXPECT_EQ(hidden.canvas, (RectI{0, 0, 1000, 700}));
  MainLayout full = LayoutMainWindow(1920, 1080, Desktop(96, true, WindowState::fullscreen));
  EXPECT_FALSE(full.toolbar_shown);
  EXPECT_EQ(full.canvas, (RectI{0, 0, 1920, 1080}));
  MainLayout squashed = LayoutMainWindow(500, 20, Desktop());
  EXPECT_EQ(squashed.canvas, (RectI{0, 36, 500, 37}));
}

TEST(ViewGeometry, DecodeTargetDependsOnTheFitMode) {
  WindowContext c = Desktop();
  SizeI area = AvailableArea(c);
  EXPECT_EQ(DecodeTargetFor(FitMode::Vychozi, c), DecodeTarget::FullSize());
  EXPECT_EQ(DecodeTargetFor(FitMode::Zvetsit, c), DecodeTarget::FullSize());
  EXPECT_EQ(DecodeTargetFor(FitMode::Zmensit, c), DecodeTarget::Fit(uint32_t(area.width), uint32_t(area.height)));
  EXPECT_EQ(DecodeTargetFor(FitMode::Oboji, c), DecodeTarget::Fit(uint32_t(area.width), uint32_t(area.height)));
  EXPECT_EQ(DecodeTargetFor(FitMode::Oboji, Desktop(96, true, WindowState::fullscreen)), DecodeTarget::Fit(1920, 1080));
  EXPECT_TRUE(ZoomNeedsMorePixels(0.5, 0.25));
  EXPECT_FALSE(ZoomNeedsMorePixels(0.2505, 0.25));
  EXPECT_FALSE(ZoomNeedsMorePixels(1, 1));
}

TEST(ViewGeometry, CanvasCursor) {
  struct Case {
    CursorState state;
    CanvasCursor expected;
  };
  const Case cases[] = {
      {{true, false, false, true, true}, CanvasCursor::size_all},
      {{false, true, false, true, true}, CanvasCursor::cross},
      {{false, false, true, true, false}, CanvasCursor::cross},
      {{false, false, true, false, false}, CanvasCursor::arrow},
      {{false, false, false, true, true}, CanvasCursor::hand},
      {{false, false, false, true, false}, CanvasCursor::arrow},
      {{false, false, false, false, true}, CanvasCursor::arrow},
  };
  for (const Case& c : cases) EXPECT_EQ(CursorFor(c.state), c.expected);
}

}  // namespace
}  // namespace kl
