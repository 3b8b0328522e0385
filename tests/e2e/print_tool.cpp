// print_tool: runs a print job without the print dialog and draws the
// dialog's preview of the first page into a bitmap file, with the program's
// own layout, loading and drawing code, so that the end-to-end test can set
// the printed PostScript against the preview and the layout figures.
//
//   print_tool MODE PRINTER PREVIEW.bmp FILE...
//     MODE sheet: a 3 x 4 contact sheet with captions, header
//                 "Arch {slozka} · {rozmery}" and footer "strana {strana}/{stran}";
//     MODE pages: one image per page, fitted, portrait, header "{nazev}";
//     MODE copies: as pages, 3 copies with the driver's own copies switched
//                  off (DM_COPIES cleared), so the job prints them itself;
//     MODE cancel: as pages, cancelled before the first page;
//     MODE cancel-second: as pages, cancelled while the second image is
//                 printed (from its progress report), so the job ends
//                 before the third;
//     MODE auto: as pages with the orientation "Automaticky".
//   Margins 10 mm. Prints "key=value" lines (UTF-8): geometry (paper width,
//   height, printable left, top, right, bottom in mm), content (the content
//   rectangle of the first page in mm), sheet (the preview's sheet rectangle
//   in the bitmap: left, top, width, height), summary, failures (the
//   warning text, line breaks as " | "), error, pages (pages the job ended)
//   and reported (images the job reported progress for).
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "print/page_layout.h"
#include "print/print_draw_win32.h"
#include "print/print_job_win32.h"
#include "print/print_preview_win32.h"
#include "print/print_report.h"
#include "tests/e2e/tool_process.h"

namespace {

constexpr int kPreviewWidth = 472;
constexpr int kPreviewHeight = 580;

using kl::e2e::Utf8;

kl::PrintSettings SettingsFor(const std::wstring& mode) {
  kl::PrintSettings s;
  s.margin_mm = 10;
  s.header = true;
  if (mode == L"sheet") {
    s.contact_sheet = true;
    s.columns = 3;
    s.rows = 4;
    s.captions = true;
    s.footer = true;
    s.header_text = L"Arch {slozka} \u00B7 {rozmery}";
    s.footer_text = L"strana {strana}/{stran}";
  } else {
    s.orientation = mode == L"auto" ? kl::PrintOrientation::automatic : kl::PrintOrientation::portrait;
    s.header_text = L"{nazev}";
  }
  return s;
}

// Writes a 24-bit bottom-up BMP of a 32-bit top-down DIB section.
bool WriteBmp(const std::wstring& path, const uint8_t* pixels, int width, int height) {
  int row = (width * 3 + 3) & ~3;
  BITMAPFILEHEADER file{};
  BITMAPINFOHEADER info{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof(file) + sizeof(info);
  file.bfSize = file.bfOffBits + DWORD(row * height);
  info.biSize = sizeof(info);
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  std::vector<uint8_t> data(size_t(row) * size_t(height), 0);
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = pixels + size_t(height - 1 - y) * size_t(width) * 4;
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) data[size_t(y) * size_t(row) + size_t(x) * 3 + size_t(c)] = src[x * 4 + c];
  }
  HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(out, &file, sizeof(file), &written, nullptr) && WriteFile(out, &info, sizeof(info), &written, nullptr) &&
            WriteFile(out, data.data(), DWORD(data.size()), &written, nullptr);
  CloseHandle(out);
  return ok;
}

void DrawPreview(const std::wstring& path, const kl::PrintSettings& s, const std::vector<kl::PrintItem>& items,
                 const std::wstring& printer, const std::vector<uint8_t>& devmode) {
  std::vector<kl::PrintImage> images;
  kl::PageItems first = kl::ItemsOnPage(0, items.size(), s);
  for (size_t i = 0; i < items.size(); ++i) {
    uint32_t size = s.contact_sheet ? kl::kPreviewCellSize : kl::kPreviewPageSize;
    images.push_back(i >= first.first && i < first.last ? kl::LoadPrintImage(items[i], false, size, false) : kl::PrintImage{});
  }
  kl::PreviewPage page;
  page.settings = s;
  page.page = 0;
  page.page_count = kl::PageCount(items.size(), s);
  for (const kl::PrintItem& item : items) page.paths.push_back(item.path);
  page.state = [&](size_t i) { return kl::PreviewState{i >= first.first && i < first.last, &images[i]}; };
  page.geometry = [&](bool landscape) { return kl::PrinterGeometry(printer, devmode, landscape); };
  page.print_date = kl::TodayText();
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = kPreviewWidth;
  info.bmiHeader.biHeight = -kPreviewHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  kl::PaintPreviewPage(dc, RECT{0, 0, kPreviewWidth, kPreviewHeight}, page);
  GdiFlush();
  WriteBmp(path, static_cast<const uint8_t*>(bits), kPreviewWidth, kPreviewHeight);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  kl::PageGeometry g = page.geometry(kl::PreviewLandscape(page));
  double scale = std::min((kPreviewWidth - 20) / g.paper_width, (kPreviewHeight - 20) / g.paper_height);
  long w = std::lround(g.paper_width * scale), h = std::lround(g.paper_height * scale);
  std::printf("sheet=%ld,%ld,%ld,%ld\n", std::lround((kPreviewWidth - w) / 2.0), std::lround((kPreviewHeight - h) / 2.0), w, h);
  kl::PageFrame frame(g, s);
  std::printf("geometry=%.4f,%.4f,%.4f,%.4f,%.4f,%.4f\n", g.paper_width, g.paper_height, g.printable.left, g.printable.top,
              g.printable.right, g.printable.bottom);
  std::printf("content=%.4f,%.4f,%.4f,%.4f\n", frame.content.left, frame.content.top, frame.content.right,
              frame.content.bottom);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 5) return 1;
  std::wstring mode = argv[1];
  kl::PrintJobRequest request;
  request.printer = argv[2];
  request.devmode = kl::ReadDriverSettings(request.printer);
  request.settings = SettingsFor(mode);
  if (mode == L"copies" && request.devmode.size() >= sizeof(DEVMODEW)) {
    reinterpret_cast<DEVMODEW*>(request.devmode.data())->dmFields &= ~DWORD(DM_COPIES);
    request.copies = 3;
  }
  std::vector<std::wstring> paths;
  for (int i = 4; i < argc; ++i) {
    kl::PrintItem item;
    item.path = argv[i];
    request.items.push_back(item);
    paths.push_back(item.path);
  }
  request.title = kl::PrintJobTitle(paths);
  DrawPreview(argv[3], request.settings, request.items, request.printer, request.devmode);
  std::atomic<bool> cancel{mode == L"cancel"};
  size_t reported = 0;
  kl::PrintProgress progress = [&](size_t done, size_t, const std::wstring&) {
    ++reported;
    if (mode == L"cancel-second" && done == 1) cancel.store(true);
  };
  kl::PrintOutcome outcome = kl::ExecutePrintJob(request, cancel, progress);
  std::wstring failures = kl::PrintFailureText(outcome);
  for (size_t at; (at = failures.find(L'\n')) != std::wstring::npos;) failures.replace(at, 1, L" | ");
  std::printf("summary=%s\n", Utf8(kl::PrintSummaryLine(outcome, request.printer)).c_str());
  std::printf("failures=%s\n", Utf8(failures).c_str());
  std::printf("error=%s\n", Utf8(outcome.error).c_str());
  std::printf("pages=%zu\nreported=%zu\n", outcome.pages, reported);
  return 0;
}
