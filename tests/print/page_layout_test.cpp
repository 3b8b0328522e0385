#include "print/page_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kl {
namespace {

constexpr double kTol = 1e-9;

void ExpectRect(const RectMm& r, double left, double top, double right, double bottom, double tol = kTol) {
  EXPECT_NEAR(r.left, left, tol);
  EXPECT_NEAR(r.top, top, tol);
  EXPECT_NEAR(r.right, right, tol);
  EXPECT_NEAR(r.bottom, bottom, tol);
}

// A sheet of the given size with a uniform unprintable border.
PageGeometry Sheet(double width, double height, double border) {
  PageGeometry g;
  g.paper_width = width;
  g.paper_height = height;
  g.printable = RectMm{border, border, width - border, height - border};
  return g;
}

TEST(PageGeometry, FromDeviceMetricsInMillimetres) {
  // Wine's PostScript driver on A4 at 300 dpi: 2480 x 3508 dots, 50-dot offsets.
  DeviceMetrics m{300, 300, 2480, 3508, 50, 60, 2380, 3388};
  PageGeometry g = GeometryFromMetrics(m);
  EXPECT_NEAR(g.paper_width, 2480 / 300.0 * 25.4, 1e-9);
  EXPECT_NEAR(g.paper_height, 3508 / 300.0 * 25.4, 1e-9);
  ExpectRect(g.printable, 50 / 300.0 * 25.4, 60 / 300.0 * 25.4, 2430 / 300.0 * 25.4, 3448 / 300.0 * 25.4);
  DeviceTransform t = PrinterTransform(m);
  EXPECT_NEAR(t.units_per_mm_x, 300 / 25.4, 1e-12);
  EXPECT_EQ(t.shift_x, -50);
  EXPECT_EQ(t.shift_y, -60);
  EXPECT_EQ(t.printer_dpi, 300);
  // A 10 mm point lands 10 mm from the paper's edge, i.e. offset dots earlier on the device.
  EXPECT_NEAR(10 * t.units_per_mm_x + t.shift_x, 118.11 - 50, 0.01);

  // dpi values below 2 count as 1; different x and y dpi keep their own scales.
  DeviceMetrics odd{0, 600, 10, 1200, 0, 0, 10, 1200};
  PageGeometry o = GeometryFromMetrics(odd);
  EXPECT_NEAR(o.paper_width, 254, 1e-9);
  EXPECT_NEAR(o.paper_height, 50.8, 1e-9);
  EXPECT_EQ(PrinterTransform(odd).printer_dpi, 1);
}

TEST(PageGeometry, FallbackIsA4WithFourMillimetreBorder) {
  PageGeometry p = FallbackA4(false);
  EXPECT_EQ(p.paper_width, 210);
  EXPECT_EQ(p.paper_height, 297);
  ExpectRect(p.printable, 4, 4, 206, 293);
  PageGeometry l = FallbackA4(true);
  EXPECT_EQ(l.paper_width, 297);
  ExpectRect(l.printable, 4, 4, 293, 206);
  EXPECT_TRUE(IsUsableGeometry(p));
  EXPECT_FALSE(IsUsableGeometry(Sheet(1, 297, 0)));
  EXPECT_FALSE(IsUsableGeometry(PageGeometry{}));
}

TEST(PageFrame, MarginsBorderAndBands) {
  PrintSettings s;
  s.margin_mm = 10;
  PageFrame plain(Sheet(210, 297, 4), s);
  ExpectRect(plain.content, 10, 10, 200, 287);
  EXPECT_EQ(plain.header.height(), 0);
  EXPECT_EQ(plain.footer.height(), 0);
  EXPECT_EQ(plain.header.top, 10);
  EXPECT_EQ(plain.footer.top, 287);

  s.header = s.footer = true;
  PageFrame banded(Sheet(210, 297, 4), s);
  ExpectRect(banded.content, 10, 16.28625, 200, 280.71375);
  ExpectRect(banded.header, 10, 10, 200, 14.28625);
  ExpectRect(banded.footer, 10, 282.71375, 200, 287);

  // A margin of 0 (or below) uses the printable area as it is.
  s.header = s.footer = false;
  s.margin_mm = -5;
  ExpectRect(PageFrame(Sheet(215.9, 279.4, 6.35), s).content, 6.35, 6.35, 215.9 - 6.35, 279.4 - 6.35);

  // An uneven border: each side takes the larger of border and margin.
  PageGeometry uneven = Sheet(210, 297, 0);
  uneven.printable = RectMm{3, 12, 205, 290};
  s.margin_mm = 8;
  ExpectRect(PageFrame(uneven, s).content, 8, 12, 202, 289);
}

TEST(PageFrame, NoBandsOnAShortPageAndNeverInverted) {
  PrintSettings s;
  s.header = s.footer = true;
  s.margin_mm = 0;
  // Exactly 18.85875 mm high: too short for bands.
  PageFrame exact(Sheet(100, 18.85875, 0), s);
  ExpectRect(exact.content, 0, 0, 100, 18.85875);
  EXPECT_EQ(exact.header.height(), 0);
  // A little taller: both bands, content 2 x (4.28625 + 2) shorter.
  PageFrame taller(Sheet(100, 19, 0), s);
  EXPECT_NEAR(taller.content.height(), 19 - 2 * 6.28625, 1e-9);
  // Margins that would cross keep the content at least 1 x 1 mm.
  s.margin_mm = 100;
  PageFrame crossed(Sheet(150, 150, 0), s);
  ExpectRect(crossed.content, 100, 100, 101, 101);
}

// Where an image of w x h mm must land in the cell, worked out from the
// placement's meaning (left, centre or right edge; top, middle or bottom)
// rather than the formula the code uses.
RectMm ExpectedPlacement(const RectMm& cell, double w, double h, int column, int row) {
  double left = column == 0 ? cell.left : column == 1 ? (cell.left + cell.right) / 2 - w / 2 : cell.right - w;
  double top = row == 0 ? cell.top : row == 1 ? (cell.top + cell.bottom) / 2 - h / 2 : cell.bottom - h;
  return RectMm{left, top, left + w, top + h};
}

struct SheetCase {
  const char* name;
  double width, height, border, margin;
};
struct ImageCase {
  uint32_t w, h;
  double dpi_x, dpi_y;
};

// The printed size in mm of an image by mode, from its size in inches.
void PrintedSize(const ImageCase& im, const RectMm& cell, const PrintSettings& s, double& w, double& h) {
  double nat_w = im.w / (im.dpi_x > 0 ? im.dpi_x : 96) * 25.4;
  double nat_h = im.h / (im.dpi_y > 0 ? im.dpi_y : 96) * 25.4;
  double aspect = nat_w / nat_h;
  switch (PrintSizeMode(s.size_mode)) {
    case PrintSizeMode::fit:  // as wide as the cell unless that makes it too tall
      w = cell.width();
      h = w / aspect;
      if (h > cell.height()) h = cell.height(), w = h * aspect;
      break;
    case PrintSizeMode::fill:  // as wide as the cell unless that leaves it too short
      w = cell.width();
      h = w / aspect;
      if (h < cell.height()) h = cell.height(), w = h * aspect;
      break;
    case PrintSizeMode::actual: w = nat_w, h = nat_h; break;
    case PrintSizeMode::percent: w = nat_w * s.scale_percent / 100, h = nat_h * s.scale_percent / 100; break;
    case PrintSizeMode::width: w = s.width_mm, h = s.width_mm / aspect; break;
  }
}

TEST(PlaceImage, EveryModePlacementAndOrientationOnA4AndLetter) {
  const SheetCase sheets[] = {
      {"A4 portrait", 210, 297, 4, 10},      {"A4 landscape", 297, 210, 4, 10},
      {"Letter portrait", 215.9, 279.4, 6.35, 0}, {"Letter landscape", 279.4, 215.9, 6.35, 25},
  };
  const ImageCase images[] = {{3000, 2000, 300, 300}, {2000, 3000, 0, 0}, {1200, 1200, 72, 144}};
  int checked = 0;
  for (const SheetCase& sheet : sheets) {
    for (const ImageCase& im : images) {
      for (uint8_t mode = 0; mode <= 4; ++mode) {
        for (int place = 0; place < 9; ++place) {
          PrintSettings s;
          s.margin_mm = sheet.margin;
          s.size_mode = PrintSizeMode(mode);
          s.scale_percent = 37;
          s.width_mm = 120;
          s.column = place % 3;
          s.row = place / 3;
          RectMm cell = PageFrame(Sheet(sheet.width, sheet.height, sheet.border), s).content;
          double w = 0, h = 0;
          PrintedSize(im, cell, s, w, h);
          ImagePlacement p = PlaceImage(im.w, im.h, im.dpi_x, im.dpi_y, cell, s);
          RectMm want = ExpectedPlacement(cell, w, h, s.column, s.row);
          SCOPED_TRACE(testing::Message() << sheet.name << " " << im.w << "x" << im.h << " mode " << int(mode)
                                          << " place " << place);
          ExpectRect(p.image, want.left, want.top, want.right, want.bottom, 1e-7);
          ExpectRect(p.clip, cell.left, cell.top, cell.right, cell.bottom);
          ++checked;
        }
      }
    }
  }
  EXPECT_EQ(checked, 4 * 3 * 5 * 9);
}

TEST(PlaceImage, FiguresOfTheA4Page) {
  PrintSettings s;  // fit, centred, 10 mm
  RectMm cell = PageFrame(Sheet(210, 297, 4), s).content;  // 10..200 x 10..287
  // 3000 x 2000 at 300 dpi fitted: 190 mm wide, 126.67 mm high, centred at 148.5 mm.
  ExpectRect(PlaceImage(3000, 2000, 300, 300, cell, s).image, 10, 148.5 - 190 / 3.0, 200, 148.5 + 190 / 3.0, 1e-9);
  // Actual size: 254 x 169.33 mm; at unknown dpi 793.75 x 529.17 mm, clipped to the cell.
  s.size_mode = PrintSizeMode::actual;
  RectMm actual = PlaceImage(3000, 2000, 300, 300, cell, s).image;
  EXPECT_NEAR(actual.width(), 254, 1e-9);
  EXPECT_NEAR(actual.height(), 169.333333333, 1e-6);
  ImagePlacement unknown = PlaceImage(3000, 2000, 0, -1, cell, s);
  EXPECT_NEAR(unknown.image.width(), 793.75, 1e-9);
  EXPECT_NEAR(unknown.image.height(), 529.166666667, 1e-6);
  ExpectRect(unknown.clip, 10, 10, 200, 287);
  // Scale and width are clamped to 1..10000.
  s.size_mode = PrintSizeMode::percent;
  s.scale_percent = 0;
  EXPECT_NEAR(PlaceImage(3000, 2000, 300, 300, cell, s).image.width(), 2.54, 1e-9);
  s.size_mode = PrintSizeMode::width;
  s.width_mm = 1e9;
  EXPECT_NEAR(PlaceImage(3000, 2000, 300, 300, cell, s).image.width(), 10000, 1e-9);
  // Placement outside 0..2 is clamped: column 7 is the right edge.
  s.size_mode = PrintSizeMode::actual;
  s.column = 7;
  s.row = -3;
  RectMm clamped = PlaceImage(300, 300, 300, 300, cell, s).image;
  ExpectRect(clamped, 200 - 25.4, 10, 200, 35.4, 1e-9);
  // No pixels or no cell: the cell itself.
  ExpectRect(PlaceImage(0, 10, 300, 300, cell, s).image, 10, 10, 200, 287);
  RectMm none{5, 5, 5, 9};
  ExpectRect(PlaceImage(10, 10, 300, 300, none, s).image, 5, 5, 5, 9);
}

TEST(ContactSheet, TwelveImagesInThreeByFourWithCaptions) {
  PrintSettings s;
  s.contact_sheet = true;
  s.columns = 3;
  s.rows = 4;
  s.header = s.footer = true;
  PageFrame frame(Sheet(210, 297, 4), s);
  std::vector<SheetCell> cells = ContactSheetCells(frame.content, s);
  ASSERT_EQ(cells.size(), 12u);
  // 190 mm across three cells and two 3 mm gaps; 264.4275 mm down four cells and three gaps.
  const double cell_w = 184.0 / 3;
  const double cell_h = (280.71375 - 16.28625 - 9) / 4;
  for (int i = 0; i < 12; ++i) {
    int row = i / 3, column = i % 3;
    double x = 10 + column * (cell_w + 3);
    double y = 16.28625 + row * (cell_h + 3);
    SCOPED_TRACE(i);
    ExpectRect(cells[size_t(i)].image_area, x, y, x + cell_w, y + cell_h - 3.33375 - 0.8, 1e-9);
    ExpectRect(cells[size_t(i)].caption, x, y + cell_h - 3.33375, x + cell_w, y + cell_h, 1e-9);
  }
  // The last cell ends at the content's corner.
  EXPECT_NEAR(cells[11].caption.right, 200, 1e-9);
  EXPECT_NEAR(cells[11].caption.bottom, 280.71375, 1e-9);
  EXPECT_EQ(PageCount(12, s), 1u);
  EXPECT_EQ(PageCount(13, s), 2u);
  PageItems second = ItemsOnPage(1, 13, s);
  EXPECT_EQ(second.first, 12u);
  EXPECT_EQ(second.last, 13u);

  // A landscape 1600 x 1200 photo in the first cell: as wide as the cell, centred vertically.
  RectMm fitted = FitCentred(1600, 1200, cells[0].image_area);
  double area_h = cell_h - 4.13375;
  double photo_h = cell_w * 0.75;
  ExpectRect(fitted, 10, 16.28625 + (area_h - photo_h) / 2, 10 + cell_w, 16.28625 + (area_h + photo_h) / 2, 1e-9);
  // A tall one fills the height and is centred horizontally.
  RectMm tall = FitCentred(100, 1000, cells[0].image_area);
  EXPECT_NEAR(tall.height(), area_h, 1e-9);
  EXPECT_NEAR((tall.left + tall.right) / 2, 10 + cell_w / 2, 1e-9);
}

TEST(ContactSheet, CaptionsOffGridLimitsAndPageCounts) {
  PrintSettings s;
  s.contact_sheet = true;
  s.columns = 2;
  s.rows = 2;
  s.captions = false;
  RectMm content{0, 0, 103, 53};
  std::vector<SheetCell> cells = ContactSheetCells(content, s);
  ASSERT_EQ(cells.size(), 4u);
  ExpectRect(cells[3].image_area, 53, 28, 103, 53);
  EXPECT_EQ(cells[3].caption.height(), 0);
  // Captions are dropped when they would take more than half of a cell.
  s.captions = true;
  s.rows = 20;
  std::vector<SheetCell> crowded = ContactSheetCells(RectMm{0, 0, 100, 200}, s);
  EXPECT_EQ(crowded[0].caption.height(), 0);  // cells of 7.15 mm: 3.33 + 0.8 > 3.575
  // Columns and rows clamp to 1..20; cells never shrink below 1 mm.
  s.columns = 50;
  s.rows = 0;
  std::vector<SheetCell> clamped = ContactSheetCells(RectMm{0, 0, 10, 10}, s);
  ASSERT_EQ(clamped.size(), 20u);
  EXPECT_NEAR(clamped[1].image_area.left, 4, 1e-9);  // 1 mm cells with 3 mm gaps
  // Five images on 2 x 2 make two pages; without a sheet one page per image.
  s.columns = 2;
  s.rows = 2;
  EXPECT_EQ(PageCount(5, s), 2u);
  EXPECT_EQ(PageCount(0, s), 0u);
  s.contact_sheet = false;
  EXPECT_EQ(PageCount(5, s), 5u);
  EXPECT_EQ(ItemsOnPage(3, 5, s).first, 3u);
  EXPECT_EQ(ItemsOnPage(3, 5, s).last, 4u);
}

TemplateContext PhotoContext() {
  TemplateContext c;
  c.name = L"IMG_0001.JPG";
  c.path = L"C:\\Fotky\\Léto\\IMG_0001.JPG";
  c.folder = L"Léto";
  c.date = L"12. 3. 2024 14:05";
  c.dimensions = L"4000 × 3000 px";
  c.size = L"3,2 MB";
  c.print_date = L"19. 12. 2026";
  c.page = 1;
  c.page_count = 2;
  return c;
}

TEST(ExpandTemplate, EveryFieldAndTheSeparators) {
  TemplateContext c = PhotoContext();
  struct Case {
    const wchar_t* text;
    const wchar_t* expected;
  } cases[] = {
      {L"{nazev}", L"IMG_0001.JPG"},
      {L"{cesta}", L"C:\\Fotky\\Léto\\IMG_0001.JPG"},
      {L"{slozka}", L"Léto"},
      {L"{datum}", L"12. 3. 2024 14:05"},
      {L"{rozmery}", L"4000 × 3000 px"},
      {L"{velikost}", L"3,2 MB"},
      {L"{datumtisku}", L"19. 12. 2026"},
      {L"strana {strana} z {stran}", L"strana 1 z 2"},
      {L"{NAZEV} {Stran}", L"IMG_0001.JPG 2"},
      // The default footer.
      {L"{datum} · {rozmery} · strana {strana}/{stran}", L"12. 3. 2024 14:05 · 4000 × 3000 px · strana 1/2"},
      // Unknown names and lone braces are printed as written.
      {L"{neznamy} a {nazev", L"{neznamy} a {nazev"},
      {L"{{nazev}}", L"{IMG_0001.JPG}"},
      {L"}{", L"}{"},
      {L"", L""},
      // Pieces are trimmed (spaces and tabs) and re-joined with one space each side.
      {L"a·b \t·\t c", L"a · b · c"},
  };
  for (const Case& k : cases) EXPECT_EQ(ExpandTemplate(k.text, c), k.expected) << testing::PrintToString(std::wstring(k.text));
}

TEST(ExpandTemplate, EmptyValuesLeaveNoDanglingSeparator) {
  // A contact-sheet page: size is empty.
  TemplateContext c;
  c.name = c.folder = L"Léto";
  c.path = L"C:\\Fotky\\Léto";
  c.date = L"19. 12. 2026";
  c.dimensions = L"12 obrázků";
  c.page = 3;
  c.page_count = 3;
  EXPECT_EQ(ExpandTemplate(L"{velikost} · {rozmery}", c), L"12 obrázků");
  EXPECT_EQ(ExpandTemplate(L" · {velikost} · · {strana}/{stran} · ", c), L"3/3");
  EXPECT_EQ(ExpandTemplate(L"{velikost} · ", c), L"");
  // Without a separator nothing is trimmed.
  EXPECT_EQ(ExpandTemplate(L"  {velikost}  ", c), L"    ");
}

TEST(TemplateTexts, DatesSizesCountsAndFolders) {
  EXPECT_EQ(ExifDateText("2024:03:12 14:05:00"), L"12. 3. 2024 14:05");
  EXPECT_EQ(ExifDateText("2024-03-12 09:07"), L"12. 3. 2024 9:07");
  EXPECT_EQ(ExifDateText("2024:03:12"), L"12. 3. 2024");
  EXPECT_EQ(ExifDateText("2024:03:12 14"), L"12. 3. 2024");
  EXPECT_EQ(ExifDateText("1799:12:31 10:00:00"), L"");
  EXPECT_EQ(ExifDateText("2024:13:01 10:00:00"), L"");
  EXPECT_EQ(ExifDateText("2024:00:10"), L"");
  EXPECT_EQ(ExifDateText("2024:01:32"), L"");
  EXPECT_EQ(ExifDateText("    :  :     :  :  "), L"");
  EXPECT_EQ(ExifDateText(""), L"");
  EXPECT_EQ(DateTimeText(1, 2, 2025, 0, 5), L"1. 2. 2025 0:05");
  EXPECT_EQ(PrintDateText(19, 12, 2026), L"19. 12. 2026");

  EXPECT_EQ(DimensionsText(4000, 3000), L"4000 × 3000 px");
  EXPECT_EQ(DimensionsText(1199.7, 0.2), L"1200 × 0 px");
  EXPECT_EQ(PrintSizeText(0), L"0 kB");
  EXPECT_EQ(PrintSizeText(5000), L"5 kB");
  EXPECT_EQ(PrintSizeText(1048575), L"1024 kB");
  EXPECT_EQ(PrintSizeText(1048576), L"1,0 MB");
  EXPECT_EQ(PrintSizeText(3460300), L"3,3 MB");

  EXPECT_EQ(ImagesPhrase(1), L"1 obrázek");
  EXPECT_EQ(ImagesPhrase(2), L"2 obrázky");
  EXPECT_EQ(ImagesPhrase(4), L"4 obrázky");
  EXPECT_EQ(ImagesPhrase(5), L"5 obrázků");
  EXPECT_EQ(ImagesPhrase(12), L"12 obrázků");
  EXPECT_EQ(ImagesPhrase(0), L"0 obrázků");
  EXPECT_EQ(PagesWord(1), L"strana");
  EXPECT_EQ(PagesWord(3), L"strany");
  EXPECT_EQ(PagesWord(6), L"stran");
  EXPECT_EQ(PagesWord(0), L"stran");

  EXPECT_EQ(FolderNameOf(L"C:\\Fotky\\Léto\\a.jpg"), L"Léto");
  EXPECT_EQ(FolderNameOf(L"C:\\a.jpg"), L"C:\\");
  EXPECT_EQ(FolderNameOf(L"\\\\server\\share\\x\\a.jpg"), L"x");
}

}  // namespace
}  // namespace kl
