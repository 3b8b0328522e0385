// The print dialog's preview of one page, drawn with the same layout and
// drawing functions as the print job. Window thread (the dialog), or any
// thread drawing into its own memory DC.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "print/page_layout.h"
#include "print/print_image.h"

namespace kl {

// What the preview knows of one item's image.
struct PreviewState {
  bool loaded = false;  // a result came (ok or not)
  const PrintImage* image = nullptr;  // the loaded image, already turned by the dialog's rotation
};

// Everything one preview page needs.
struct PreviewPage {
  PrintSettings settings;  // the effective settings (contact sheet only with several items)
  size_t page = 0;
  size_t page_count = 0;
  std::vector<std::wstring> paths;  // of all items
  std::function<PreviewState(size_t item)> state;
  std::function<PageGeometry(bool landscape)> geometry;
  std::wstring print_date;
};

// Pixel sizes the preview loads for.
inline constexpr uint32_t kPreviewCellSize = 256;
inline constexpr uint32_t kPreviewPageSize = 1400;

// Whether the page prints in landscape: "Na šířku", or "Automaticky" with one
// image per page and an image wider than high.
bool PreviewLandscape(const PreviewPage& page);
// Paints the page into the rectangle (which it fills first).
void PaintPreviewPage(HDC dc, const RECT& area, const PreviewPage& page);

// The geometry of a printer for one orientation, from an information context
// (A4 with a 4 mm border when the printer cannot be asked).
PageGeometry PrinterGeometry(const std::wstring& printer, const std::vector<uint8_t>& devmode, bool landscape);

}  // namespace kl
