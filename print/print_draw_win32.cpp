/*
 * Paints bitmaps and text, laid out in millimetres, onto a printer or preview device context
 * through GDI. An image goes through DrawImageMm in a fixed order: to device units, down to the
 * visible part, the source pixels cut to it, the resolution capped for a printer, then one
 * stretch, with bands as the printer's second attempt. The page painters at the end only work out
 * the rectangles and texts and hand them to DrawImageMm and DrawTextMm. A positive printer_dpi in
 * the transform selects the printer behaviour throughout. DC attributes changed while drawing are
 * put back before returning.
 */
#include "print/print_draw_win32.h"

#include <algorithm>
#include <cmath>

#include "base/path.h"

namespace kl {
namespace detail {
namespace {

constexpr double kMaxPrinterDpi = 600;
constexpr uint64_t kBandBytes = 8388608;  // drivers that refuse one large StretchDIBits get 8 MiB bands

// Edges stay fractional so that cutting and clipping work on exact positions; rounding to whole
// units comes only at the GDI calls.
struct DeviceRect {
  double left, top, right, bottom;
};

// Scales first, then shifts, with a separate factor for each axis because a printer's two
// resolutions may differ. At 10 units per mm and a shift of -50, an edge at 20 mm lands on 150.
DeviceRect ToDevice(const DeviceTransform& t, const RectMm& r) {
  return DeviceRect{r.left * t.units_per_mm_x + t.shift_x, r.top * t.units_per_mm_y + t.shift_y,
                    r.right * t.units_per_mm_x + t.shift_x, r.bottom * t.units_per_mm_y + t.shift_y};
}

// `rows` is the number of rows handed over in one call, which lets StretchInBands describe a band
// as a picture of its own. GDI takes 32-bit rows as width * 4 bytes each, so the pixel rows must
// be packed that way.
BITMAPINFO TopDownInfo(const Bitmap& bitmap, uint32_t rows) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = LONG(bitmap.width);
  // A negative height tells GDI that the first row in memory is the top one; a positive one would
  // print the picture upside down.
  info.bmiHeader.biHeight = -LONG(rows);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

bool Stretched(int result) { return result != 0 && result != int(GDI_ERROR); }

bool StretchWhole(HDC dc, const Bitmap& bitmap, int x, int y, int w, int h) {
  BITMAPINFO info = TopDownInfo(bitmap, bitmap.height);
  return Stretched(StretchDIBits(dc, x, y, w, h, 0, 0, int(bitmap.width), int(bitmap.height), bitmap.pixels.get(), &info,
                                 DIB_RGB_COLORS, SRCCOPY));
}

// The same picture in horizontal bands of at most 8 MiB, each to its share of the destination.
bool StretchInBands(HDC dc, const Bitmap& bitmap, int x, int y, int w, int h) {
  // Replaces the HALFTONE mode set by DrawImageMm, whose RestoreDC also undoes this change.
  SetStretchBltMode(dc, COLORONCOLOR);
  // A stride of 40000 bytes gives 209 rows a band. The outer max keeps one row when a single row
  // exceeds the limit, since a step of 0 would loop forever; the inner one prevents a division by
  // zero.
  uint32_t rows = uint32_t(std::max<uint64_t>(1, kBandBytes / std::max<uint32_t>(bitmap.stride, 1)));
  for (uint32_t first = 0; first < bitmap.height; first += rows) {
    uint32_t count = std::min(rows, bitmap.height - first);
    // Both edges are computed from the whole picture, so a band ends exactly where the next
    // begins. With 1000 rows drawn 333 units high and 209 rows a band, the first covers 0 to 70
    // and the second 70 to 139; rounding each band's height by itself could leave gaps.
    int top = y + int(std::lround(double(first) * h / bitmap.height));
    int bottom = y + int(std::lround(double(first + count) * h / bitmap.height));
    BITMAPINFO info = TopDownInfo(bitmap, count);
    if (!Stretched(StretchDIBits(dc, x, top, w, bottom - top, 0, 0, int(bitmap.width), int(count), bitmap.Row(first),
                                 &info, DIB_RGB_COLORS, SRCCOPY)))
      return false;
  }
  return true;
}

// Source columns [first, last) that cover device coordinates [from, to) of
// an image spanning [origin, origin + size * pixel).
void CoveringPixels(double from, double to, double origin, double pixel, uint32_t count, uint32_t& first, uint32_t& last) {
  double a = std::floor((from - origin) / pixel);
  double b = std::ceil((to - origin) / pixel);
  first = uint32_t(std::clamp(a, 0.0, double(count)));
  last = uint32_t(std::clamp(b, double(first), double(count)));
}

// The source pixels that cover the visible part and where they go.
struct VisiblePart {
  // It may point into this same struct, so a filled VisiblePart must stay where it is: a copy
  // would still point at the first one's bitmap.
  const Bitmap* source = nullptr;  // the bitmap itself, or `cut`/`reduced`
  Bitmap cut;
  Bitmap reduced;
  int x = 0, y = 0, w = 0, h = 0;  // destination in device units
};

// Cuts out the source columns and rows that cover `vis` (unless the whole
// bitmap is visible); the destination is the device position of their edges.
// False when the cut could not be made; source stays null when nothing covers it.
bool CutVisible(const Bitmap& bitmap, const DeviceRect& im, const DeviceRect& vis, VisiblePart& part) {
  // Device units per source pixel. DrawImageMm has already turned away an empty bitmap and an
  // empty visible area, so the size is not 0 and the factor is positive.
  double pw = (im.right - im.left) / bitmap.width;
  double ph = (im.bottom - im.top) / bitmap.height;
  uint32_t x0, x1, y0, y1;
  CoveringPixels(vis.left, vis.right, im.left, pw, bitmap.width, x0, x1);
  CoveringPixels(vis.top, vis.bottom, im.top, ph, bitmap.height, y0, y1);
  if (x1 <= x0 || y1 <= y0) return true;
  if (x0 == 0 && y0 == 0 && x1 == bitmap.width && y1 == bitmap.height) {
    part.source = &bitmap;
  } else {
    part.cut = CropBitmap(bitmap, x0, y0, x1, y1);
    if (part.cut.empty()) return false;
    part.source = &part.cut;
  }
  // The destination follows the edges of whole source pixels, not `vis`, so the picture keeps its
  // scale and position when cut. It can reach past the visible part by a fraction of a pixel,
  // which the clip region in DrawImageMm trims.
  part.x = int(std::lround(im.left + x0 * pw));
  part.y = int(std::lround(im.top + y0 * ph));
  part.w = int(std::lround(im.left + x1 * pw)) - part.x;
  part.h = int(std::lround(im.top + y1 * ph)) - part.y;
  return true;
}

// Never more than 600 dpi to a printer: a bitmap larger than its destination
// at that resolution on both sides is shrunk into it.
bool CapResolution(int printer_dpi, VisiblePart& part) {
  // At 1200 dpi k is 0.5, so a destination 2000 units wide needs 1000 pixels; at 600 dpi or less k
  // is 1 and the limit is the destination size itself.
  double k = std::min(1.0, kMaxPrinterDpi / printer_dpi);
  uint32_t bw = uint32_t(std::max(1.0, std::trunc(part.w * k)));
  uint32_t bh = uint32_t(std::max(1.0, std::trunc(part.h * k)));
  // Shrinks only when both sides are larger than needed; if either is not, the stretch gets the
  // pixels as they are.
  if (bw >= part.source->width || bh >= part.source->height) return true;
  part.reduced = FitBitmap(*part.source, bw, bh);
  if (part.reduced.empty()) return false;
  part.source = &part.reduced;
  return true;
}

}  // namespace
}  // namespace detail

// The values follow the DC's current page orientation, so they have to be read again after
// ResetDC.
DeviceMetrics ReadDeviceMetrics(HDC dc) {
  DeviceMetrics m;
  m.dpi_x = GetDeviceCaps(dc, LOGPIXELSX);
  m.dpi_y = GetDeviceCaps(dc, LOGPIXELSY);
  m.physical_width = GetDeviceCaps(dc, PHYSICALWIDTH);
  m.physical_height = GetDeviceCaps(dc, PHYSICALHEIGHT);
  m.offset_x = GetDeviceCaps(dc, PHYSICALOFFSETX);
  m.offset_y = GetDeviceCaps(dc, PHYSICALOFFSETY);
  m.printable_width = GetDeviceCaps(dc, HORZRES);
  m.printable_height = GetDeviceCaps(dc, VERTRES);
  return m;
}

bool DrawImageMm(HDC dc, const DeviceTransform& t, const Bitmap& bitmap, const RectMm& image, const RectMm& clip) {
  if (bitmap.empty()) return false;
  detail::DeviceRect im = detail::ToDevice(t, image);
  detail::DeviceRect cl = detail::ToDevice(t, clip);
  detail::DeviceRect vis{std::max(im.left, cl.left), std::max(im.top, cl.top), std::min(im.right, cl.right),
                         std::min(im.bottom, cl.bottom)};
  // Written as negated comparisons so that a NaN image edge also counts as nothing visible.
  if (!(vis.right > vis.left) || !(vis.bottom > vis.top)) return true;
  detail::VisiblePart part;
  if (!detail::CutVisible(bitmap, im, vis, part)) return false;
  if (!part.source) return true;
  if (t.printer_dpi > 0 && !detail::CapResolution(t.printer_dpi, part)) return false;
  int saved = SaveDC(dc);
  // Rounded outwards so that partly covered device pixels at the border are still painted.
  IntersectClipRect(dc, int(std::floor(vis.left)), int(std::floor(vis.top)), int(std::ceil(vis.right)),
                    int(std::ceil(vis.bottom)));
  // HALFTONE averages source pixels when shrinking. GDI requires the brush origin to be set again
  // after choosing this mode, or brushes may be misaligned.
  SetStretchBltMode(dc, HALFTONE);
  SetBrushOrgEx(dc, 0, 0, nullptr);
  bool ok = detail::StretchWhole(dc, *part.source, part.x, part.y, part.w, part.h);
  if (!ok && t.printer_dpi > 0) ok = detail::StretchInBands(dc, *part.source, part.x, part.y, part.w, part.h);
  RestoreDC(dc, saved);
  return ok;
}

void DrawTextMm(HDC dc, const DeviceTransform& t, const RectMm& rect, const std::wstring& text, double points) {
  if (text.empty() || rect.empty()) return;
  // A point is 1/72 inch, so 9 points at 600 dpi give 75 units. The minus sign in CreateFontW
  // makes this the em height rather than the cell height.
  int height = std::max(1, int(std::lround(points / 72.0 * kMmPerInch * t.units_per_mm_y)));
  HFONT font = CreateFontW(-height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, t.printer_dpi > 0 ? DEFAULT_QUALITY : ANTIALIASED_QUALITY,
                           DEFAULT_PITCH | FF_SWISS, L"Segoe UI");
  if (!font) return;
  detail::DeviceRect d = detail::ToDevice(t, rect);
  RECT r{int(std::lround(d.left)), int(std::lround(d.top)), int(std::lround(d.right)), int(std::lround(d.bottom))};
  HGDIOBJ old = SelectObject(dc, font);
  COLORREF old_colour = SetTextColor(dc, RGB(0, 0, 0));
  int old_mode = SetBkMode(dc, TRANSPARENT);
  // DT_NOPREFIX keeps an & in a file name from turning into an underline, and DT_VCENTER works
  // only together with DT_SINGLELINE.
  DrawTextW(dc, text.c_str(), int(text.size()), &r,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX | DT_NOCLIP);
  SetBkMode(dc, old_mode);
  SetTextColor(dc, old_colour);
  // The font has to leave the DC before it is deleted, because GDI must not delete a selected
  // object.
  SelectObject(dc, old);
  DeleteObject(font);
}

TemplateContext ImageContext(const PrintImage& image, size_t page, size_t page_count, const std::wstring& print_date) {
  TemplateContext c;
  c.name = image.name;
  c.path = image.path;
  c.folder = image.folder;
  c.date = image.date;
  c.dimensions = image.dimensions;
  c.size = image.size;
  c.print_date = print_date;
  c.page = page;
  c.page_count = page_count;
  return c;
}

// Fills the same fields as a one-image page with sheet-wide values, so one template serves both:
// the name is the folder's, the date is the print date and the dimensions hold the item count
// phrase. The size stays empty.
TemplateContext SheetContext(const std::wstring& first_path, size_t items, size_t page, size_t page_count,
                             const std::wstring& print_date) {
  TemplateContext c;
  c.name = c.folder = FolderNameOf(first_path);
  c.path = ParentFolder(first_path);
  c.date = print_date;
  c.dimensions = ImagesPhrase(items);
  c.print_date = print_date;
  c.page = page;
  c.page_count = page_count;
  return c;
}

std::wstring TodayText() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return PrintDateText(now.wDay, now.wMonth, now.wYear);
}

void DrawBands(HDC dc, const DeviceTransform& t, const PageFrame& frame, const PrintSettings& settings,
               const TemplateContext& context) {
  if (settings.header) DrawTextMm(dc, t, frame.header, ExpandTemplate(settings.header_text, context), kBandTextPoints);
  if (settings.footer) DrawTextMm(dc, t, frame.footer, ExpandTemplate(settings.footer_text, context), kBandTextPoints);
}

// Lays out by the image's displayed size, not the bitmap's, so a reduced preview decode takes the
// same place on the page as the full one.
bool DrawPlacedImage(HDC dc, const DeviceTransform& t, const PageFrame& frame, const PrintSettings& settings,
                     const PrintImage& image) {
  ImagePlacement place = PlaceImage(image.width, image.height, image.dpi_x, image.dpi_y, frame.content, settings);
  return DrawImageMm(dc, t, image.bitmap, place.image, place.clip);
}

// Fitting needs only the proportions, so the bitmap's own size will do here. The caption is drawn
// even when the device refused the image.
bool DrawSheetCell(HDC dc, const DeviceTransform& t, const SheetCell& cell, const PrintSettings& settings,
                   const PrintImage& image) {
  bool ok = DrawImageMm(dc, t, image.bitmap, FitCentred(image.bitmap.width, image.bitmap.height, cell.image_area),
                        cell.image_area);
  if (settings.captions) DrawTextMm(dc, t, cell.caption, image.name, kCaptionPoints);
  return ok;
}

}  // namespace kl
