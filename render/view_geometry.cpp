// The Viewer's geometry: pure arithmetic on plain inputs (see the header).
#include "render/view_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "decode/image.h"

namespace kl {
namespace detail {
namespace {

// Absorbs floating-point noise in both places it is used: a product such as 800.0000001 still
// counts as 800, and a logarithm that comes out as 0.9999999 still counts as rung 1.
constexpr double kEpsilon = 1e-6;       // ladder and ceiling tolerance
constexpr double kSameZoom = 0.001;     // zooms closer than this count as equal
constexpr SizeI kDefaultClientSize{800, 600};

bool Positive(SizeD s) { return s.width > 0 && s.height > 0; }

// ceil(v - 1e-6) limited to `limit`, as an int (v may be huge at zoom 16).
int CeilWithin(double v, int limit) {
  double c = std::ceil(v - kEpsilon);
  // Compared as double before the cast, because converting an out-of-range double to int is
  // undefined. The negated test also sends NaN to the limit.
  if (!(c < double(limit))) return limit;
  return c < 0 ? 0 : int(c);
}

// Centre on one axis.
double ClampAxis(double centre, double view, double image, double zoom) {
  // An image that fits is centred. This return also keeps the bounds below in order: past it, half
  // is less than image - half, as std::clamp requires. With view 800, zoom 2 and image 1000, half
  // is 200 and the centre stays within 200..800.
  if (view >= zoom * image) return image / 2;
  double half = view / (2 * zoom);
  return std::clamp(centre, half, image - half);
}

}  // namespace
}  // namespace detail

int MulDivRound(int value, int numerator, int denominator) {
  if (denominator == 0) return -1;
  int64_t product = int64_t(value) * numerator;
  // Rounds on magnitudes and puts the sign back afterwards, so negative values mirror positive
  // ones: -3 * 1 / 2 gives (3 + 1) / 2 = 2, then -2. The 64-bit product cannot overflow for int
  // inputs.
  int64_t magnitude = (std::llabs(product) + std::llabs(int64_t(denominator)) / 2) / std::llabs(int64_t(denominator));
  int64_t result = ((product < 0) != (denominator < 0)) ? -magnitude : magnitude;
  if (result > std::numeric_limits<int>::max() || result < std::numeric_limits<int>::min()) return -1;
  return int(result);
}

int ScaleForDpi(int value, uint32_t dpi) { return MulDivRound(value, int(dpi), 96); }

// Fit modes and zoom --------------------------------------------------------------

double ClampZoom(double zoom) {
  if (!(zoom >= kMinZoom)) return kMinZoom;  // also NaN
  return std::min(zoom, kMaxZoom);
}

double PlainFit(SizeD image, SizeD area) {
  // Guards the divisions below against zero sides.
  if (!detail::Positive(image) || !detail::Positive(area)) return 1;
  // The tighter side decides: a 4000 x 3000 image in 1600 x 900 has ratios 0.4 and 0.3, so 0.3
  // shows all of it.
  return ClampZoom(std::min(area.width / image.width, area.height / image.height));
}

double ApplyFitMode(FitMode fit_mode, double fit) {
  switch (fit_mode) {
    case FitMode::Zvetsit: return std::max(fit, 1.0);
    case FitMode::Zmensit: return std::min(fit, 1.0);
    case FitMode::Oboji: return fit;
    default: return 1;
  }
}

double FitScale(FitMode fit_mode, SizeD image, SizeD area) { return ApplyFitMode(fit_mode, PlainFit(image, area)); }

double ZoomStep(double zoom, int steps) {
  double k = std::log(ClampZoom(zoom)) / std::log(kZoomFactor);
  // Between rungs, rounding goes against the direction of travel, so the first step lands on the
  // neighbouring rung. Zoom 1.1 has k of about 0.43: one step up gives 0 + 1, zoom 1.25; one step
  // down gives 1 - 1, zoom 1.
  double rung = steps > 0 ? std::floor(k + detail::kEpsilon) : std::ceil(k - detail::kEpsilon);
  // The limits are not rungs themselves. Stepping down from 16 (k about 12.4) gives rung 12, about
  // 14.55, so the ladder is rejoined after hitting a limit.
  return ClampZoom(std::pow(kZoomFactor, steps + rung));
}

// Adding 4 before the second remainder keeps negative inputs in range, since % takes the sign of
// its left operand. The 64-bit sum cannot overflow.
FitMode NextFitMode(FitMode fit_mode) { return FitMode(((int64_t(fit_mode) + 1) % 4 + 4) % 4); }

const wchar_t* FitModeMessage(FitMode fit_mode) {
  switch (fit_mode) {
    case FitMode::Zvetsit: return L"menší zvětšit na obrazovku";
    case FitMode::Zmensit: return L"větší zmenšit na obrazovku";
    case FitMode::Oboji: return L"vždy na obrazovku";
    default: return L"vždy 1:1";
  }
}

// Orientation -------------------------------------------------------------------

int AddQuarterTurns(int view_rotation, int turns) { return int(((int64_t(view_rotation) + turns) % 4 + 4) % 4); }

uint32_t DisplayedOrientation(uint32_t image_orientation, int view_rotation) {
  return ComposeOrientation(image_orientation, OrientationForQuarterTurns(view_rotation));
}

SizeD DisplayedSize(double width, double height, uint32_t orientation) {
  // Codes 5 to 8 include a quarter turn, so a 4000 x 3000 image with code 6 is shown as 3000 x
  // 4000.
  if (orientation >= 5 && orientation <= 8) return {height, width};
  return {width, height};
}

// The visible part ----------------------------------------------------------------

Selection SpanSelection(PointD anchor, PointD point) {
  // Taking the minimum and maximum per axis lets a drag run in any direction. The points are not
  // clamped here; ImagePointAt returns points already within the image.
  return Selection{true, std::min(anchor.x, point.x), std::min(anchor.y, point.y), std::max(anchor.x, point.x),
                   std::max(anchor.y, point.y)};
}

bool IsSelectionTooSmall(const Selection& selection) {
  return selection.width() < 1 || selection.height() < 1;
}

// A whole-pixel origin, shared by drawing, the selection outline and hit testing, so that all
// three agree. View 800, centre 500 and zoom 2 give 400 - 1000 = -600.
double ViewGeometry::origin_x() const { return std::round(view_width / 2 - centre_x * zoom); }
double ViewGeometry::origin_y() const { return std::round(view_height / 2 - centre_y * zoom); }

bool ViewGeometry::LargerThanView() const {
  return zoom * image_width > view_width + 0.5 || zoom * image_height > view_height + 0.5;
}

// The zoom must be limited first, because ClampAxis divides by it and uses it to decide whether
// the image fits.
void ViewGeometry::Clamp() {
  zoom = ClampZoom(zoom);
  centre_x = detail::ClampAxis(centre_x, view_width, image_width, zoom);
  centre_y = detail::ClampAxis(centre_y, view_height, image_height, zoom);
}

void ViewGeometry::CentreImage() {
  centre_x = image_width / 2;
  centre_y = image_height / 2;
}

void ViewGeometry::ZoomAround(double new_zoom, PointD p) {
  new_zoom = ClampZoom(new_zoom);
  double old_zoom = ClampZoom(zoom);
  // The first term is the image point under p, the second its distance from the view centre at the
  // new zoom. With view 800, centre 500, p.x 600 and zoom 1 to 2, the point is 700 and the centre
  // becomes 700 - 100 = 600.
  centre_x = (p.x - origin_x()) / old_zoom - (p.x - view_width / 2) / new_zoom;
  centre_y = (p.y - origin_y()) / old_zoom - (p.y - view_height / 2) / new_zoom;
  // Assigned only after both centres are computed, since origin_x() and origin_y() read the old
  // zoom. Near an image edge the Clamp that follows takes precedence over keeping the point under
  // p.
  zoom = new_zoom;
  Clamp();
}

void ViewGeometry::PanSteps(int steps_x, int steps_y) {
  // Dividing by zoom turns device pixels into image pixels: a step in an 800-pixel view at zoom 2
  // moves the centre by 40.
  centre_x -= steps_x * view_width * kPanFraction / zoom;
  centre_y -= steps_y * view_height * kPanFraction / zoom;
  Clamp();
}

void ViewGeometry::DragBy(double dx, double dy) {
  centre_x -= dx / zoom;
  centre_y -= dy / zoom;
  Clamp();
}

PointD ViewGeometry::ImagePointAt(PointD client) const {
  return {std::clamp((client.x - origin_x()) / zoom, 0.0, image_width),
          std::clamp((client.y - origin_y()) / zoom, 0.0, image_height)};
}

double RefitZoom(double zoom, FitMode fit_mode, SizeD old_displayed, SizeD old_area, SizeD new_displayed,
                 SizeD new_area) {
  double plain_old = PlainFit(old_displayed, old_area);
  double plain_new = PlainFit(new_displayed, new_area);
  // The plain fit is tested first, so a zoom matching both rules follows the unrestricted fit:
  // under Zmensit, zoom 0.5 with plain fits 0.5 and then 2 becomes 2, not 1.
  if (std::abs(zoom - plain_old) < detail::kSameZoom) return plain_new;
  if (std::abs(zoom - ApplyFitMode(fit_mode, plain_old)) < detail::kSameZoom) return ApplyFitMode(fit_mode, plain_new);
  return zoom;
}

ViewTransform MakeViewTransform(const ViewGeometry& view, uint32_t displayed_orientation, double decode_scale,
                                const Selection& selection) {
  ViewTransform t;
  t.orientation = displayed_orientation;
  // A bitmap decoded at 0.25 and viewed at zoom 0.5 is drawn at scale 2. A scale that is not
  // positive is treated as a full-size decode.
  t.bitmap_scale = view.zoom / (decode_scale > 0 ? decode_scale : 1.0);
  t.origin_x = view.origin_x();
  t.origin_y = view.origin_y();
  t.has_selection = selection.active;
  if (selection.active) {
    // Uses the view's zoom, not bitmap_scale, because selections are in displayed-image pixels
    // whatever size was decoded.
    t.selection_left = selection.left * view.zoom + t.origin_x;
    t.selection_top = selection.top * view.zoom + t.origin_y;
    t.selection_right = selection.right * view.zoom + t.origin_x;
    t.selection_bottom = selection.bottom * view.zoom + t.origin_y;
  }
  return t;
}

// Window, view and layout -------------------------------------------------------

int StatusStripHeight(const WindowContext& context) {
  return context.state == WindowState::fullscreen ? 0 : ScaleForDpi(kStatusStripHeight96, context.dpi);
}

int ToolbarHeight(const WindowContext& context) {
  if (!context.toolbar_visible || context.state == WindowState::fullscreen) return 0;
  return ScaleForDpi(kToolbarHeight96, context.dpi);
}

int MinClientWidth(const WindowContext& context) {
  if (ToolbarHeight(context) == 0) return kMinClientWidth;
  // At 96 DPI the toolbar needs 273, so 320 wins; at 144 DPI it needs 410 and sets the minimum.
  return std::max(kMinClientWidth, ScaleForDpi(kToolbarMinClientWidth96, context.dpi));
}

SizeI AvailableClientSize(const WindowContext& context) {
  if (context.state == WindowState::fullscreen) return {context.monitor.width(), context.monitor.height()};
  const FrameInsets& f = context.frame;
  return {std::max(1, context.work_area.width() - f.left - f.right),
          std::max(1, context.work_area.height() - f.top - f.bottom)};
}

SizeI AvailableArea(const WindowContext& context) {
  SizeI client = AvailableClientSize(context);
  if (context.state == WindowState::fullscreen) return client;
  client.height = std::max(1, client.height - StatusStripHeight(context) - ToolbarHeight(context));
  return client;
}

SizeD ViewSize(int canvas_width, int canvas_height, const WindowContext& context) {
  // Only the status strip is subtracted, as LayoutMainWindow already starts the canvas below the
  // toolbar.
  return {double(canvas_width), double(std::max(1, canvas_height - StatusStripHeight(context)))};
}

SizeI ClientSizeForImage(SizeD displayed, double zoom, const WindowContext& context) {
  SizeI available = AvailableClientSize(context);
  int chrome = StatusStripHeight(context) + ToolbarHeight(context);
  int width = detail::CeilWithin(zoom * displayed.width, available.width);
  // The image height is limited before the chrome is added, so the sum needs limiting again: image
  // 980 plus chrome 58 with 1000 available gives 1000.
  int height = std::min(available.height, chrome + detail::CeilWithin(zoom * displayed.height, available.height));
  // The minimums are applied last and so win over the available size on a very small work area.
  return {std::max(MinClientWidth(context), width), std::max(kMinClientHeight, height)};
}

bool WindowRectForImage(SizeD displayed, double zoom, const WindowContext& context, bool centre,
                        const RectI& current, RectI& out) {
  if (context.state != WindowState::normal) return false;
  SizeI client = ClientSizeForImage(displayed, zoom, context);
  const RectI& work = context.work_area;
  const FrameInsets& f = context.frame;
  // Limited again because the minimum client size plus the frame can exceed the work area.
  int width = std::min(work.width(), client.width + f.left + f.right);
  int height = std::min(work.height(), client.height + f.top + f.bottom);
  int left = work.left + (work.width() - width) / 2;
  int top = work.top + (work.height() - height) / 2;
  if (!centre) {
    // The inner min pulls the right edge in, then the outer max lets the left edge win. In a work
    // area of 0..1920, a 1000-wide window at 1200 moves to 920.
    left = std::max(work.left, std::min(current.left, work.right - width));
    top = std::max(work.top, std::min(current.top, work.bottom - height));
  }
  out = RectI{left, top, left + width, top + height};
  return true;
}

SizeI StartupClientSize(uint32_t width, uint32_t height, uint32_t orientation, FitMode fit_mode,
                        const WindowContext& context) {
  if (width == 0 || height == 0) return detail::kDefaultClientSize;
  SizeD displayed = DisplayedSize(width, height, orientation);
  SizeI area = AvailableArea(context);
  double zoom = FitScale(fit_mode, displayed, SizeD{double(area.width), double(area.height)});
  return ClientSizeForImage(displayed, zoom, context);
}

MainLayout LayoutMainWindow(int client_width, int client_height, const WindowContext& context) {
  MainLayout layout;
  int t = ToolbarHeight(context);
  layout.toolbar_shown = t > 0;
  if (layout.toolbar_shown) layout.toolbar = RectI{0, 0, client_width, t};
  // The canvas keeps a height of 1 even when the toolbar fills the client area: height 30 with a
  // toolbar of 36 gives 36..37.
  layout.canvas = RectI{0, t, client_width, t + std::max(1, client_height - t)};
  return layout;
}

// Placement coordinates -------------------------------------------------------------

RectI WorkspaceToScreen(const RectI& rect, const RectI& monitor, const RectI& work_area) {
  // With a 60-pixel taskbar on the left, workspace x 100 is screen x 160. ScreenToWorkspace
  // subtracts the same offset, so a round trip needs the same monitor and work area.
  int dx = work_area.left - monitor.left, dy = work_area.top - monitor.top;
  return RectI{rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
}

RectI ScreenToWorkspace(const RectI& rect, const RectI& monitor, const RectI& work_area) {
  int dx = work_area.left - monitor.left, dy = work_area.top - monitor.top;
  return RectI{rect.left - dx, rect.top - dy, rect.right - dx, rect.bottom - dy};
}

// Decoding ----------------------------------------------------------------------

DecodeTarget DecodeTargetFor(FitMode fit_mode, const WindowContext& context) {
  // The other modes never choose a zoom below 1, so a decode reduced to the area would lack pixels
  // for them.
  if (fit_mode != FitMode::Zmensit && fit_mode != FitMode::Oboji) return DecodeTarget::FullSize();
  SizeI area = AvailableArea(context);
  return DecodeTarget::FitInts(area.width, area.height);
}

bool ZoomNeedsMorePixels(double zoom, double decode_scale) { return zoom > decode_scale + detail::kSameZoom; }

// Cursor ---------------------------------------------------------------------------

CanvasCursor CursorFor(const CursorState& state) {
  // The order sets priority: a pan or selection in progress keeps its cursor whatever Shift does,
  // and the hand appears only when there is something to pan.
  if (state.panning) return CanvasCursor::size_all;
  if (state.selecting) return CanvasCursor::cross;
  if (state.shift_down) return state.image_uploaded ? CanvasCursor::cross : CanvasCursor::arrow;
  if (state.image_uploaded && state.larger_than_view) return CanvasCursor::hand;
  return CanvasCursor::arrow;
}

}  // namespace kl
