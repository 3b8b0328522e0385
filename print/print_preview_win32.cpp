#include "print/print_preview_win32.h"

#include <algorithm>
#include <cmath>

#include "base/path.h"
#include "decode/status.h"
#include "print/print_draw_win32.h"

namespace kl {
namespace detail {
namespace {

constexpr COLORREF kShadow = RGB(90, 90, 90);
constexpr COLORREF kSheetOutline = RGB(110, 110, 110);
constexpr COLORREF kContentOutline = RGB(170, 190, 220);
constexpr COLORREF kCellLoading = RGB(236, 236, 236);
constexpr COLORREF kCellFailed = RGB(250, 226, 226);

void FillColour(HDC dc, const RECT& r, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// Each edge is rounded by itself instead of adding a rounded width, so rectangles that share an
// edge in millimetres share it in pixels too.
RECT DeviceRectOf(const DeviceTransform& t, const RectMm& r) {
  return RECT{int(std::lround(r.left * t.units_per_mm_x + t.shift_x)), int(std::lround(r.top * t.units_per_mm_y + t.shift_y)),
              int(std::lround(r.right * t.units_per_mm_x + t.shift_x)),
              int(std::lround(r.bottom * t.units_per_mm_y + t.shift_y))};
}

// The null brush keeps Rectangle from filling over what is already drawn, and transparent mode
// leaves the gaps of a dotted pen see-through. The old pen goes back before DeleteObject, because
// a pen must not be deleted while selected.
void Outline(HDC dc, const RECT& r, int style, COLORREF colour) {
  HPEN pen = CreatePen(style, 1, colour);
  HGDIOBJ old_pen = SelectObject(dc, pen);
  HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  int old_mode = SetBkMode(dc, TRANSPARENT);
  Rectangle(dc, r.left, r.top, r.right, r.bottom);
  SetBkMode(dc, old_mode);
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(pen);
}

void PaintSinglePage(HDC dc, const DeviceTransform& t, const PageFrame& frame, const PreviewPage& page) {
  // With one image per page, the page number is also the item index.
  PreviewState state = page.state(page.page);
  if (!state.loaded || !state.image) {
    DrawTextMm(dc, t, frame.content, L"Načítám náhled…", kBandTextPoints);
    return;
  }
  const PrintImage& image = *state.image;
  if (image.status != Status::ok) {
    DrawTextMm(dc, t, frame.content, StatusMessage(image.status), kBandTextPoints);
  } else {
    DrawPlacedImage(dc, t, frame, page.settings, image);
  }
  // A failed image still gets its bands around the error text. An image still loading does not, as
  // the band context is built from the image.
  DrawBands(dc, t, frame, page.settings, ImageContext(image, page.page + 1, page.page_count, page.print_date));
}

void PaintSheetPage(HDC dc, const DeviceTransform& t, const PageFrame& frame, const PreviewPage& page) {
  PageItems on_page = ItemsOnPage(page.page, page.paths.size(), page.settings);
  if (on_page.first >= on_page.last) return;
  DrawBands(dc, t, frame, page.settings,
            SheetContext(page.paths[on_page.first], page.paths.size(), page.page + 1, page.page_count, page.print_date));
  std::vector<SheetCell> cells = ContactSheetCells(frame.content, page.settings);
  for (size_t i = on_page.first; i < on_page.last; ++i) {
    // Items count over the whole job, cells from the start of the page: with first at 12, item 14
    // goes into cells[2].
    const SheetCell& cell = cells[i - on_page.first];
    PreviewState state = page.state(i);
    if (state.loaded && state.image && state.image->status == Status::ok) {
      DrawSheetCell(dc, t, cell, page.settings, *state.image);
      continue;
    }
    FillColour(dc, DeviceRectOf(t, cell.image_area), state.loaded ? kCellFailed : kCellLoading);
    if (page.settings.captions && !state.loaded) DrawTextMm(dc, t, cell.caption, FileNameOf(page.paths[i]), kCaptionPoints);
  }
}

}  // namespace
}  // namespace detail

// An automatic page stays portrait until its image has loaded, so the preview can turn when the
// result arrives. Square images stay portrait.
bool PreviewLandscape(const PreviewPage& page) {
  if (page.settings.orientation == PrintOrientation::landscape) return true;
  if (page.settings.orientation != PrintOrientation::automatic || page.settings.contact_sheet || page.page >= page.paths.size()) return false;
  PreviewState state = page.state(page.page);
  return state.loaded && state.image && state.image->status == Status::ok && state.image->width > state.image->height;
}

void PaintPreviewPage(HDC dc, const RECT& area, const PreviewPage& page) {
  FillRect(dc, &area, GetSysColorBrush(COLOR_APPWORKSPACE));
  if (page.page_count == 0 || page.page >= page.page_count) return;
  PageGeometry g = page.geometry(PreviewLandscape(page));
  double width = area.right - area.left;
  double height = area.bottom - area.top;
  // The smaller ratio keeps the whole sheet visible, with 10 pixels free on both sides of the
  // tighter axis. A4 portrait in 420 x 614 pixels gives min(400/210, 594/297) = 1.905, so a sheet
  // of 400 x 566 placed 10 from the left and 24 from the top.
  double scale = std::min((width - 20) / g.paper_width, (height - 20) / g.paper_height);
  // An area of 20 pixels or less on either axis has no room for a sheet.
  if (!(scale > 0)) return;
  int sheet_w = int(std::lround(g.paper_width * scale));
  int sheet_h = int(std::lround(g.paper_height * scale));
  int left = area.left + int(std::lround((width - sheet_w) / 2));
  int top = area.top + int(std::lround((height - sheet_h) / 2));
  RECT sheet{left, top, left + sheet_w, top + sheet_h};
  detail::FillColour(dc, RECT{left + 3, top + 3, sheet.right + 3, sheet.bottom + 3}, detail::kShadow);
  detail::FillColour(dc, sheet, RGB(255, 255, 255));
  DeviceTransform t;
  t.units_per_mm_x = t.units_per_mm_y = scale;
  t.shift_x = left;
  t.shift_y = top;
  t.printer_dpi = 0;
  PageFrame frame(g, page.settings);
  if (page.settings.contact_sheet) detail::PaintSheetPage(dc, t, frame, page);
  else detail::PaintSinglePage(dc, t, frame, page);
  // The outlines come last so that images cannot cover them.
  detail::Outline(dc, detail::DeviceRectOf(t, frame.content), PS_DOT, detail::kContentOutline);
  detail::Outline(dc, sheet, PS_SOLID, detail::kSheetOutline);
}

PageGeometry PrinterGeometry(const std::wstring& printer, const std::vector<uint8_t>& devmode, bool landscape) {
  // The orientation is written into a copy, so the caller's settings stay as chosen. The
  // DM_ORIENTATION bit must be set as well, since it marks dmOrientation as a field to be used.
  std::vector<uint8_t> bytes = devmode;
  DEVMODEW* dm = nullptr;
  if (bytes.size() >= sizeof(DEVMODEW)) {
    dm = reinterpret_cast<DEVMODEW*>(bytes.data());
    dm->dmOrientation = short(landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT);
    dm->dmFields |= DM_ORIENTATION;
  }
  HDC ic = printer.empty() ? nullptr : CreateICW(L"WINSPOOL", printer.c_str(), nullptr, dm);
  if (!ic) return FallbackA4(landscape);
  PageGeometry g = GeometryFromMetrics(ReadDeviceMetrics(ic));
  DeleteDC(ic);
  return IsUsableGeometry(g) ? g : FallbackA4(landscape);
}

}  // namespace kl
