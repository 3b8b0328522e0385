/*
 * Works out where things go on a printed page, in millimetres, and composes the texts printed with
 * them. Printer metrics become a page geometry, the frame takes margins and the header and footer
 * bands off it, and the remaining content area holds one image or a grid of cells. Page counts and
 * item ranges use the same clamped grid as the cells, so they agree on which item lies on which
 * sheet. Templates are filled from a context of ready texts. Everything is plain calculation
 * without shared state.
 */
#include "print/page_layout.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/path.h"
#include "base/text_format.h"

namespace kl {
namespace detail {
namespace {

double MmOf(int units, int dpi) { return double(units) * kMmPerInch / double(std::max(dpi, 1)); }
// Zero and negative values become 1, so later divisions and scales stay positive.
int UsableDpi(int dpi) { return dpi < 2 ? 1 : dpi; }

// Returns a factor on the natural size, which must not be zero; PlaceImage returns early for such
// images. For a natural 100 x 50 mm in a 200 x 200 mm cell, fit takes min(4, 2) = 2 and gives 200
// x 100, while fill takes 4 and gives 400 x 200, reaching past the cell.
double ScaleForMode(const PrintSettings& settings, const RectMm& cell, double natural_w, double natural_h) {
  switch (settings.size_mode) {
    case PrintSizeMode::fill: return std::max(cell.height() / natural_h, cell.width() / natural_w);
    case PrintSizeMode::actual: return 1;
    case PrintSizeMode::percent: return std::clamp(settings.scale_percent, 1.0, 10000.0) / 100.0;
    case PrintSizeMode::width: return std::clamp(settings.width_mm, 1.0, 10000.0) / natural_w;
    case PrintSizeMode::fit:
    default: return std::min(cell.height() / natural_h, cell.width() / natural_w);
  }
}

bool IsTemplateSpace(wchar_t c) { return c == L' ' || c == L'\t'; }

std::wstring_view Trimmed(std::wstring_view text) {
  while (!text.empty() && IsTemplateSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsTemplateSpace(text.back())) text.remove_suffix(1);
  return text;
}

// The template's names are ASCII; only ASCII letters are folded.
std::wstring AsciiLower(std::wstring_view text) {
  std::wstring out(text);
  for (wchar_t& c : out) {
    if (c >= L'A' && c <= L'Z') c = wchar_t(c - L'A' + L'a');
  }
  return out;
}

// The result points into the context or, for the two page numbers, at `number`, so both must
// outlive its use. An unknown name gives null.
const std::wstring* TemplateValue(std::wstring_view name, const TemplateContext& c, std::wstring& number) {
  std::wstring key = AsciiLower(name);
  if (key == L"nazev") return &c.name;
  if (key == L"cesta") return &c.path;
  if (key == L"slozka") return &c.folder;
  if (key == L"datum") return &c.date;
  if (key == L"rozmery") return &c.dimensions;
  if (key == L"velikost") return &c.size;
  if (key == L"datumtisku") return &c.print_date;
  if (key == L"strana" || key == L"stran") {
    number = fmt::format(L"{}", key == L"strana" ? c.page : c.page_count);
    return &number;
  }
  return nullptr;
}

// A single pass: inserted values are not searched again, so a file name containing "{datum}" is
// printed as it is.
std::wstring Substituted(std::wstring_view text, const TemplateContext& context) {
  std::wstring out;
  size_t at = 0;
  while (at < text.size()) {
    size_t open = text.find(L'{', at);
    if (open == std::wstring_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, open - at));
    size_t close = text.find(L'}', open + 1);
    std::wstring number;
    const std::wstring* value =
        close == std::wstring_view::npos ? nullptr : TemplateValue(text.substr(open + 1, close - open - 1), context, number);
    if (value) {
      out += *value;
      at = close + 1;
    } else {
      // Only the brace is copied and the search resumes right behind it, so a later placeholder
      // still works: on page 3, "{x{strana}" becomes "{x3".
      out += L'{';
      at = open + 1;
    }
  }
  return out;
}

// Pieces between "·" separators, trimmed, empty ones dropped, joined with " · ".
std::wstring JoinedPieces(std::wstring_view text) {
  std::wstring out;
  size_t at = 0;
  // The end itself is allowed: after a closing separator `at` equals the size, and the empty last
  // piece is dropped.
  while (at <= text.size()) {
    size_t dot = text.find(L'\u00B7', at);
    std::wstring_view piece = Trimmed(text.substr(at, dot == std::wstring_view::npos ? std::wstring_view::npos : dot - at));
    if (!piece.empty()) {
      if (!out.empty()) out += L" \u00B7 ";
      out.append(piece);
    }
    if (dot == std::wstring_view::npos) break;
    at = dot + 1;
  }
  return out;
}

}  // namespace
}  // namespace detail

// Geometry ----------------------------------------------------------------------

PageGeometry GeometryFromMetrics(const DeviceMetrics& m) {
  int dx = detail::UsableDpi(m.dpi_x);
  int dy = detail::UsableDpi(m.dpi_y);
  PageGeometry g;
  g.paper_width = detail::MmOf(m.physical_width, dx);
  g.paper_height = detail::MmOf(m.physical_height, dy);
  g.printable.left = detail::MmOf(m.offset_x, dx);
  g.printable.top = detail::MmOf(m.offset_y, dy);
  g.printable.right = detail::MmOf(m.offset_x + m.printable_width, dx);
  g.printable.bottom = detail::MmOf(m.offset_y + m.printable_height, dy);
  return g;
}

DeviceTransform PrinterTransform(const DeviceMetrics& m) {
  int dx = detail::UsableDpi(m.dpi_x);
  int dy = detail::UsableDpi(m.dpi_y);
  DeviceTransform t;
  t.units_per_mm_x = dx / kMmPerInch;
  t.units_per_mm_y = dy / kMmPerInch;
  // Negative because device units start at the corner of the printable area while the millimetres
  // start at the paper's edge. With an offset of 150, a point 150 units in from the edge lands on
  // 0.
  t.shift_x = -double(m.offset_x);
  t.shift_y = -double(m.offset_y);
  t.printer_dpi = std::min(dx, dy);
  return t;
}

PageGeometry FallbackA4(bool landscape) {
  PageGeometry g;
  g.paper_width = landscape ? 297 : 210;
  g.paper_height = landscape ? 210 : 297;
  g.printable = RectMm{4, 4, g.paper_width - 4, g.paper_height - 4};
  return g;
}

bool IsUsableGeometry(const PageGeometry& g) { return g.paper_width > 1 && g.paper_height > 1; }

// Margins count from the paper's edge, and the larger of margin and unprintable strip wins: with a
// 4 mm strip, a margin of 3 gives 4 and a margin of 5 gives 5.
PageFrame::PageFrame(const PageGeometry& g, const PrintSettings& settings) {
  double m = std::max(settings.margin_mm, 0.0);
  double left = std::max(g.printable.left, m);
  double top = std::max(g.printable.top, m);
  double right = g.paper_width - std::max(g.paper_width - g.printable.right, m);
  double bottom = g.paper_height - std::max(g.paper_height - g.printable.bottom, m);
  // Keeps at least 1 mm of content each way, even when the margins meet or cross.
  right = std::max(right, left + 1);
  bottom = std::max(bottom, top + 1);
  content = RectMm{left, top, right, bottom};
  // Both bands start with no height, so one that is switched off, or has no room on a low page,
  // stays an empty rectangle.
  header = RectMm{left, top, right, top};
  footer = RectMm{left, bottom, right, bottom};
  if (!(bottom - top > kMinHeightForBandsMm)) return;
  if (settings.header) {
    header.bottom = top + kBandHeightMm;
    content.top = top + kBandHeightMm + kBandGapMm;
  }
  if (settings.footer) {
    footer.top = bottom - kBandHeightMm;
    content.bottom = bottom - kBandHeightMm - kBandGapMm;
  }
}

// Placement ---------------------------------------------------------------------

ImagePlacement PlaceImage(uint32_t width_px, uint32_t height_px, double dpi_x, double dpi_y, const RectMm& cell,
                          const PrintSettings& settings) {
  // An unknown resolution counts as 96 dpi. At 300 dpi, 3000 pixels are 10 inches, or 254 mm.
  double natural_w = double(width_px) / (dpi_x > 0 ? dpi_x : 96.0) * kMmPerInch;
  double natural_h = double(height_px) / (dpi_y > 0 ? dpi_y : 96.0) * kMmPerInch;
  if (width_px == 0 || height_px == 0 || cell.empty()) return ImagePlacement{cell, cell};
  double s = detail::ScaleForMode(settings, cell, natural_w, natural_h);
  double w = s * natural_w;
  double h = s * natural_h;
  int column = std::clamp(settings.column, 0, 2);
  int row = std::clamp(settings.row, 0, 2);
  // Column 0, 1 or 2 puts none, half or all of the free width on the left. The free width is
  // negative for an image wider than its cell: 400 mm in 200 mm with column 1 starts 100 mm before
  // the cell and overhangs equally on both sides.
  double left = cell.left + column * (cell.width() - w) * 0.5;
  double top = cell.top + row * (cell.height() - h) * 0.5;
  return ImagePlacement{RectMm{left, top, left + w, top + h}, cell};
}

std::vector<SheetCell> ContactSheetCells(const RectMm& content, const PrintSettings& settings) {
  int columns = std::clamp(settings.columns, 1, kMaxSheetColumns);
  int rows = std::clamp(settings.rows, 1, kMaxSheetRows);
  // Gaps lie only between cells, so three columns share the width less two gaps. The 1 mm minimum
  // keeps cells from vanishing on a small page.
  double cell_w = std::max(1.0, (content.width() - (columns - 1) * kSheetGapMm) / columns);
  double cell_h = std::max(1.0, (content.height() - (rows - 1) * kSheetGapMm) / rows);
  double caption = settings.captions ? kCaptionHeightMm : 0;
  // A caption that would take more than half the cell with its gap is dropped; its rectangle then
  // has no height and the image gets the whole cell.
  if (caption + kCaptionGapMm > cell_h / 2) caption = 0;
  std::vector<SheetCell> cells;
  cells.reserve(size_t(columns) * size_t(rows));
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      double x = content.left + j * (cell_w + kSheetGapMm);
      double y = content.top + i * (cell_h + kSheetGapMm);
      double image_bottom = caption > 0 ? y + cell_h - caption - kCaptionGapMm : y + cell_h;
      cells.push_back(SheetCell{RectMm{x, y, x + cell_w, image_bottom}, RectMm{x, y + cell_h - caption, x + cell_w, y + cell_h}});
    }
  }
  return cells;
}

// Must clamp exactly as ContactSheetCells does, or items would be assigned to cells that do not
// exist. It is at least 1, so PageCount can divide by it.
size_t CellsPerSheet(const PrintSettings& settings) {
  return size_t(std::clamp(settings.columns, 1, kMaxSheetColumns)) * size_t(std::clamp(settings.rows, 1, kMaxSheetRows));
}

// Ignores resolution and enlarges small images too.
RectMm FitCentred(uint32_t width_px, uint32_t height_px, const RectMm& area) {
  if (width_px == 0 || height_px == 0 || area.empty()) return area;
  double s = std::min(area.width() / width_px, area.height() / height_px);
  double w = width_px * s;
  double h = height_px * s;
  double left = area.left + (area.width() - w) / 2;
  double top = area.top + (area.height() - h) / 2;
  return RectMm{left, top, left + w, top + h};
}

size_t PageCount(size_t items, const PrintSettings& settings) {
  if (!settings.contact_sheet) return items;
  size_t cells = CellsPerSheet(settings);
  // Rounds up: 25 items on sheets of 12 give (25 + 11) / 12 = 3 pages, and no items give none.
  return (items + cells - 1) / cells;
}

// Pages count from 0 and the range excludes its end. With 25 items and 12 cells, page 2 holds 24
// to 25, and page 3 gives the empty range 25 to 25.
PageItems ItemsOnPage(size_t page, size_t items, const PrintSettings& settings) {
  if (!settings.contact_sheet) return page < items ? PageItems{page, page + 1} : PageItems{items, items};
  size_t cells = CellsPerSheet(settings);
  size_t first = std::min(items, page * cells);
  return PageItems{first, std::min(items, first + cells)};
}

// Templates ---------------------------------------------------------------------

std::wstring ExpandTemplate(std::wstring_view text, const TemplateContext& context) {
  // Values go in before the pieces are split, so a piece whose value is empty disappears together
  // with its separator. A "·" inside a value therefore separates as well. Text without one keeps
  // its spaces untouched.
  std::wstring out = detail::Substituted(text, context);
  if (out.find(L'\u00B7') == std::wstring::npos) return out;
  return detail::JoinedPieces(out);
}

std::wstring ImagesPhrase(size_t count) {
  return CzechCount(int64_t(count), L"1 obrázek", L"{} obrázky", L"{} obrázků");
}

// Czech has three forms: 1 strana, 2 to 4 strany, and stran for 0 and from 5 up, 22 included.
std::wstring PagesWord(size_t count) { return count == 1 ? L"strana" : (count >= 2 && count <= 4) ? L"strany" : L"stran"; }

std::wstring DimensionsText(double width, double height) {
  std::string w = fmt::format("{:.0f}", width);
  std::string h = fmt::format("{:.0f}", height);
  // Widening character by character is enough, as the formatted numbers are ASCII.
  return std::wstring(w.begin(), w.end()) + L" \u00D7 " + std::wstring(h.begin(), h.end()) + L" px";
}

std::wstring PrintSizeText(uint64_t bytes) {
  if (bytes >= 1048576) return FormatDecimal(double(bytes) / 1048576.0, 1) + L" MB";
  return FormatDecimal(double(bytes) / 1024.0, 0) + L" kB";
}

std::wstring PrintDateText(int day, int month, int year) { return fmt::format(L"{}. {}. {}", day, month, year); }

std::wstring DateTimeText(int day, int month, int year, int hour, int minute) {
  return fmt::format(L"{}. {}. {} {}:{:02}", day, month, year, hour, minute);
}

std::wstring ExifDateText(std::string_view exif_date) {
  std::string text(exif_date);  // sscanf needs the terminating zero
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  // The starred separators, a colon or a hyphen, are not counted, so n is 3 for a date alone and 5
  // with the time. "2024:03:05 09:07:30" gives "5. 3. 2024 9:07"; with only the hour read, the
  // date stands alone.
  int n = std::sscanf(text.c_str(), "%4d%*1[:-]%2d%*1[:-]%2d %2d:%2d", &year, &month, &day, &hour, &minute);
  if (n < 3 || year < 1800 || month < 1 || month > 12 || day < 1 || day > 31) return {};
  if (n == 5) return DateTimeText(day, month, year, hour, minute);
  return PrintDateText(day, month, year);
}

std::wstring FolderNameOf(std::wstring_view path) {
  std::wstring folder = ParentFolder(path);
  std::wstring name = FileNameOf(folder);
  // A parent folder without a last name part is given whole, so the text does not come out empty
  // for it.
  return name.empty() ? folder : name;
}

}  // namespace kl
