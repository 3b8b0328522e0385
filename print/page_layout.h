// Where ink lands on a printed page: the page geometry in millimetres, the
// page frame with its header and footer bands, the placement of one image on
// a page, the cell grid of a contact sheet, the page count and the header and
// footer templates.
//
// All layout is in millimetres (double precision) with the origin at the
// sheet's top-left corner; only drawing (print_draw_win32.cpp) converts to
// device units. The print dialog's preview and the print job use the same
// functions, so the preview matches the printout. Portable and stateless:
// called from the window thread (preview) and the print job's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"

namespace kl {

struct RectMm {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  double width() const { return right - left; }
  double height() const { return bottom - top; }
  bool empty() const { return !(right > left) || !(bottom > top); }
};

// The sheet and the part of it the printer can reach.
struct PageGeometry {
  double paper_width = 0;
  double paper_height = 0;
  RectMm printable;
};

// What a device context reports (GetDeviceCaps), in device units.
struct DeviceMetrics {
  int dpi_x = 0;            // LOGPIXELSX
  int dpi_y = 0;            // LOGPIXELSY
  int physical_width = 0;   // PHYSICALWIDTH
  int physical_height = 0;  // PHYSICALHEIGHT
  int offset_x = 0;         // PHYSICALOFFSETX
  int offset_y = 0;         // PHYSICALOFFSETY
  int printable_width = 0;  // HORZRES
  int printable_height = 0; // VERTRES
};

// Millimetres to device units: device x = mm * units_per_mm_x + shift_x.
struct DeviceTransform {
  double units_per_mm_x = 1;
  double units_per_mm_y = 1;
  double shift_x = 0;  // -PHYSICALOFFSETX on a printer (its origin is the printable corner)
  double shift_y = 0;
  int printer_dpi = 0; // the printer's smaller dpi; 0 for the screen preview
};

inline constexpr double kMmPerInch = 25.4;

// Paper = the physical size, printable = offset .. offset + HORZRES/VERTRES;
// dpi values below 2 count as 1.
PageGeometry GeometryFromMetrics(const DeviceMetrics& metrics);
// The printer's transform for the same metrics.
DeviceTransform PrinterTransform(const DeviceMetrics& metrics);
// A4 (210 x 297 mm, 297 x 210 landscape) with a 4 mm unprintable border: the
// preview's page when the printer cannot be asked.
PageGeometry FallbackA4(bool landscape);
// True when the geometry is usable (paper larger than 1 x 1 mm).
bool IsUsableGeometry(const PageGeometry& geometry);

// Header band height and the gap between a band and the content.
inline constexpr double kBandHeightMm = 4.28625;
inline constexpr double kBandGapMm = 2;
// The content must be taller than this for the bands to be made.
inline constexpr double kMinHeightForBandsMm = 18.85875;

// The page frame: margins (never inside the unprintable border), then the
// header and footer bands when they are on and the page is tall enough.
// Empty bands have zero height at the content's top and bottom edges.
struct PageFrame {
  RectMm header;
  RectMm footer;
  RectMm content;
  PageFrame() = default;
  PageFrame(const PageGeometry& geometry, const PrintSettings& settings);
};

// One image on a page: its rectangle and the cell it is clipped to.
struct ImagePlacement {
  RectMm image;
  RectMm clip;
};

// Places an image of the given pixel size and dpi (0 or less counts as 96)
// in the cell by the size mode and the 3 x 3 placement of the settings. An
// image or cell without a positive size gives the cell itself.
ImagePlacement PlaceImage(uint32_t width_px, uint32_t height_px, double dpi_x, double dpi_y, const RectMm& cell,
                          const PrintSettings& settings);

// A contact-sheet cell: the area its image is fitted into and its caption line.
struct SheetCell {
  RectMm image_area;
  RectMm caption;  // zero height without captions
};

inline constexpr double kSheetGapMm = 3;
inline constexpr double kCaptionHeightMm = 3.33375;
inline constexpr double kCaptionGapMm = 0.8;
inline constexpr int kMaxSheetColumns = 20;  // the layout's own limits; the
inline constexpr int kMaxSheetRows = 20;     // dialog and the file keep tighter ones

// The cells of one contact-sheet page, row by row, left to right.
std::vector<SheetCell> ContactSheetCells(const RectMm& content, const PrintSettings& settings);
// Columns x rows of a contact sheet, each clamped to 1..20.
size_t CellsPerSheet(const PrintSettings& settings);
// An image of the given pixel size fitted into the area keeping its aspect
// ratio, centred (the area itself when either has no positive size).
RectMm FitCentred(uint32_t width_px, uint32_t height_px, const RectMm& area);

// Pages of a print: one per item, or ceil(items / cells) for a contact sheet.
size_t PageCount(size_t items, const PrintSettings& settings);
// The items [first, last) on a page.
struct PageItems {
  size_t first = 0;
  size_t last = 0;
};
PageItems ItemsOnPage(size_t page, size_t items, const PrintSettings& settings);

// The values a header or footer template can name.
struct TemplateContext {
  std::wstring name;        // {nazev}
  std::wstring path;        // {cesta}
  std::wstring folder;      // {slozka}
  std::wstring date;        // {datum}
  std::wstring dimensions;  // {rozmery}
  std::wstring size;        // {velikost}
  std::wstring print_date;  // {datumtisku}
  size_t page = 1;          // {strana}, from 1
  size_t page_count = 1;    // {stran}
};

// Replaces the known {names} (ignoring case); an unknown one is kept as
// written. When the result holds "·", its pieces are trimmed, empty ones
// dropped and the rest joined with " · ".
std::wstring ExpandTemplate(std::wstring_view text, const TemplateContext& context);

// "1 obrázek", "{} obrázky" (2-4), "{} obrázků".
std::wstring ImagesPhrase(size_t count);
// "strana" (1), "strany" (2-4), "stran".
std::wstring PagesWord(size_t count);

// Template texts of a file.
// "{:.0f} × {:.0f} px".
std::wstring DimensionsText(double width, double height);
// "{:.1f} MB" from 1 MiB on, else "{:.0f} kB", with a decimal comma.
std::wstring PrintSizeText(uint64_t bytes);
// "d. m. yyyy".
std::wstring PrintDateText(int day, int month, int year);
// "d. m. yyyy h:mm".
std::wstring DateTimeText(int day, int month, int year, int hour, int minute);
// The EXIF date ("2024:03:12 14:05:00") as "12. 3. 2024 14:05" (or without
// the time when only the date is there); empty when it cannot be read.
std::wstring ExifDateText(std::string_view exif_date);
// The name of the folder holding `path`, or the folder path itself when it
// has no name (a drive root).
std::wstring FolderNameOf(std::wstring_view path);

}  // namespace kl
