// The arithmetic of the Viewer: fit modes and the zoom ladder, the visible part
// of the image (centre and clamping), the view rotation combined with the
// EXIF orientation, the window size for an image, the main window's layout,
// DPI scaling and the decode target.
//
// Portable: monitors, work areas, window frames and DPI come in as plain
// numbers (the Viewer gets them from GetMonitorInfoW, AdjustWindowRectExForDpi
// and GetDpiForWindow), and results go out as plain records. Called on the
// window thread only; nothing here keeps state beyond the ViewGeometry value.
#pragma once

#include <cstdint>

#include "navigation/decode_target.h"
#include "render/fit_mode.h"

namespace kl {

// Fixed limits.
inline constexpr double kMinZoom = 0.05;
inline constexpr double kMaxZoom = 16.0;
inline constexpr double kZoomFactor = 1.25;
inline constexpr double kPanFraction = 0.1;  // of the view per pan command
inline constexpr int kMinClientWidth = 320;   // not DPI-scaled
inline constexpr int kMinClientHeight = 240;  // not DPI-scaled

// Pixel sizes at 96 DPI, scaled with ScaleForDpi.
inline constexpr int kStatusStripHeight96 = 22;
inline constexpr int kToolbarHeight96 = 36;
inline constexpr int kToolbarMinClientWidth96 = 273;
inline constexpr int kTooltipWidth96 = 420;

// Windows' MulDiv: value * numerator / denominator rounded half away from
// zero; -1 for a zero denominator or a result outside int.
int MulDivRound(int value, int numerator, int denominator);
// A pixel constant given at 96 DPI, at `dpi`.
int ScaleForDpi(int value, uint32_t dpi);

struct SizeD {
  double width = 0;
  double height = 0;
  bool operator==(const SizeD&) const = default;
};

struct SizeI {
  int width = 0;
  int height = 0;
  bool operator==(const SizeI&) const = default;
};

struct RectI {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const RectI&) const = default;
};

// What AdjustWindowRectExForDpi adds around a client area (all >= 0).
struct FrameInsets {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// Fit modes and zoom --------------------------------------------------------------

double ClampZoom(double zoom);
// min(area / image) clamped to the zoom range; 1 when any side is not positive.
double PlainFit(SizeD image, SizeD area);
// The fit mode's rule applied to a plain fit: 1, max(fit, 1), min(fit, 1) or fit.
double ApplyFitMode(FitMode fit_mode, double fit);
// The automatic zoom of a fit mode.
double FitScale(FitMode fit_mode, SizeD image, SizeD area);
// The next rung of the 1.25 ladder `steps` rungs up (or down for steps <= 0);
// from between two rungs the first step lands on the next rung that way.
double ZoomStep(double zoom, int steps);
// (mode + 1) mod 4.
FitMode NextFitMode(FitMode fit_mode);
// "vždy 1:1", "menší zvětšit na obrazovku", "větší zmenšit na obrazovku",
// "vždy na obrazovku" (mode 0 for values outside 0..3).
const wchar_t* FitModeMessage(FitMode fit_mode);

// Orientation -------------------------------------------------------------------

// (rotation + turns) mod 4, in 0..3.
int AddQuarterTurns(int view_rotation, int turns);
// The displayed orientation: the image's EXIF orientation (1 when no image is
// shown) followed by the view rotation of 0..3 clockwise quarter turns.
uint32_t DisplayedOrientation(uint32_t image_orientation, int view_rotation);
// (width, height), swapped for orientations 5 to 8.
SizeD DisplayedSize(double width, double height, uint32_t orientation);

// The visible part ----------------------------------------------------------------

struct PointD {
  double x = 0;
  double y = 0;
  bool operator==(const PointD&) const = default;
};

// A selection in displayed-image pixels, each side within the image.
struct Selection {
  bool active = false;
  double left = 0, top = 0, right = 0, bottom = 0;
  double width() const { return right - left; }
  double height() const { return bottom - top; }
};

// The rectangle spanned by two image points.
Selection SpanSelection(PointD anchor, PointD point);
// A selection narrower or lower than 1 pixel is dropped when the button goes up.
bool IsSelectionTooSmall(const Selection& selection);

struct ViewGeometry {
  double image_width = 0;   // displayed image size in image pixels (after orientation and rotation)
  double image_height = 0;
  double view_width = 0;    // drawable view in device pixels
  double view_height = 0;
  double zoom = 1;          // device pixels per image pixel, kept within 0.05..16
  double centre_x = 0;      // image point shown at the view's centre
  double centre_y = 0;

  // Image origin on screen, rounded half away from zero.
  double origin_x() const;
  double origin_y() const;
  // The image at this zoom does not fit the view (by more than half a pixel).
  bool LargerThanView() const;
  // Keeps the view inside the image; an image smaller than the view is centred.
  void Clamp();
  void CentreImage();
  // Sets a zoom (clamped) keeping the image point under client point p under p.
  void ZoomAround(double new_zoom, PointD p);
  // The pan commands: steps of a tenth of the view; +x moves the view left
  // (PosunVlevo), +y up (PosunNahoru).
  void PanSteps(int steps_x, int steps_y);
  // Mouse panning: the image follows the cursor by (dx, dy) client pixels.
  void DragBy(double dx, double dy);
  // The image point under a client point, clamped to the image.
  PointD ImagePointAt(PointD client) const;
};

// Zoom to keep after the displayed size or the available area changed (a view
// rotation, fullscreen, the toolbar): a zoom that equalled the plain fit or the
// fit mode's zoom follows the change; a zoom the user chose stays.
double RefitZoom(double zoom, FitMode fit_mode, SizeD old_displayed, SizeD old_area, SizeD new_displayed,
                 SizeD new_area);

// What the renderer draws with.
struct ViewTransform {
  uint32_t orientation = 1;  // displayed orientation code
  double bitmap_scale = 1;   // zoom / decode scale: the bitmap may be a reduced decode
  double origin_x = 0;
  double origin_y = 0;
  bool has_selection = false;
  double selection_left = 0, selection_top = 0, selection_right = 0, selection_bottom = 0;  // client pixels
};

ViewTransform MakeViewTransform(const ViewGeometry& view, uint32_t displayed_orientation, double decode_scale,
                                const Selection& selection);

// Window, view and layout -------------------------------------------------------

enum class WindowState { normal, maximised, minimised, fullscreen };

// Where the window is and what it shows, for the sizing rules.
struct WindowContext {
  RectI monitor;         // the nearest monitor's full rectangle
  RectI work_area;       // and its work area
  FrameInsets frame;     // of WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN at the window's DPI, no menu
  uint32_t dpi = 96;
  bool toolbar_visible = true;
  WindowState state = WindowState::normal;
};

// Window placement keeps one coordinate system: screen coordinates, as
// GetWindowRect gives them ([Okno] Vlevo, Nahore and Prohlizeni). The normal
// position of GetWindowPlacement / SetWindowPlacement is in workspace
// coordinates, whose origin is the work area's corner: they differ from screen
// coordinates by the work area's offset in its monitor (a taskbar at the left
// or top), and a window restored from one but saved in the other creeps.
RectI WorkspaceToScreen(const RectI& rect, const RectI& monitor, const RectI& work_area);
RectI ScreenToWorkspace(const RectI& rect, const RectI& monitor, const RectI& work_area);

// Status strip (0 in fullscreen) and toolbar (0 when hidden or in fullscreen).
int StatusStripHeight(const WindowContext& context);
int ToolbarHeight(const WindowContext& context);
// 320, or max(320, 273 scaled) while the toolbar is shown outside fullscreen.
int MinClientWidth(const WindowContext& context);

// The work area less the window frame, each side at least 1 (the monitor in
// fullscreen): the client size the window can have.
SizeI AvailableClientSize(const WindowContext& context);
// The largest image area the window can offer: the available client size less
// the status strip and the toolbar, at least 1 (the monitor in fullscreen).
SizeI AvailableArea(const WindowContext& context);
// The drawable view inside a canvas client area: the height loses the status
// strip (not in fullscreen), at least 1.
SizeD ViewSize(int canvas_width, int canvas_height, const WindowContext& context);

// The client size that shows a displayed image at `zoom`: at most the
// available size, at least the minimum size.
SizeI ClientSizeForImage(SizeD displayed, double zoom, const WindowContext& context);

// The window rectangle for an image (SizeWindowToImage): nothing to do (false)
// in fullscreen or when maximised or minimised; otherwise the outer rectangle,
// centred in the work area (centre = UmisteniOkna Stred) or keeping `current`'s
// top-left corner as far as the work area allows (Zapamatovat).
bool WindowRectForImage(SizeD displayed, double zoom, const WindowContext& context, bool centre,
                        const RectI& current, RectI& out);

// The first window's client size from the first image's header, before any
// window exists (800 x 600 when the header did not come in time).
SizeI StartupClientSize(uint32_t width, uint32_t height, uint32_t orientation, FitMode fit_mode,
                        const WindowContext& context);

// The main window's children in a client area of width x height.
struct MainLayout {
  RectI toolbar;  // empty when the toolbar is hidden
  bool toolbar_shown = false;
  RectI canvas;   // Viewer mode; in Browser mode the Browser lays out below the toolbar
};
MainLayout LayoutMainWindow(int client_width, int client_height, const WindowContext& context);

// Decoding ----------------------------------------------------------------------

// The Viewer's decode target: the available area in the modes that shrink
// large images (Zmensit, Oboji), full size in the others.
DecodeTarget DecodeTargetFor(FitMode fit_mode, const WindowContext& context);
// The zoom asks for more pixels than the decode delivered (zoom > decode scale + 0.001).
bool ZoomNeedsMorePixels(double zoom, double decode_scale);

// Cursor over the canvas --------------------------------------------------------

enum class CanvasCursor { arrow, hand, cross, size_all };

struct CursorState {
  bool panning = false;
  bool selecting = false;
  bool shift_down = false;
  bool image_uploaded = false;
  bool larger_than_view = false;
};

CanvasCursor CursorFor(const CursorState& state);

}  // namespace kl
