// Drawing a page in millimetres on a printer or preview device context: the
// geometry a printer reports, images cut to what is visible and never sent
// at more than 600 dpi, one-line texts, and the page painters that the
// print job and the print dialog's preview share, so that the preview shows
// what prints. Called on the print job's thread (printer DC) and the window
// thread (preview memory DC); no state.
#pragma once

#include <windows.h>

#include <string>

#include "decode/image.h"
#include "print/page_layout.h"
#include "print/print_image.h"

namespace kl {

// The geometry and transform of a printer DC (GetDeviceCaps).
DeviceMetrics ReadDeviceMetrics(HDC dc);

// Draws `bitmap` stretched to `image`, cut at `clip` (millimetres). True when
// drawn (or nothing of it is visible); false when the device refused it.
bool DrawImageMm(HDC dc, const DeviceTransform& transform, const Bitmap& bitmap, const RectMm& image, const RectMm& clip);
// One line of black "Segoe UI" text centred in the rectangle, with an
// ellipsis when too long; `points` is the em height.
void DrawTextMm(HDC dc, const DeviceTransform& transform, const RectMm& rect, const std::wstring& text, double points);

inline constexpr double kBandTextPoints = 9;
inline constexpr double kCaptionPoints = 7;

// The context of a one-image page.
TemplateContext ImageContext(const PrintImage& image, size_t page, size_t page_count, const std::wstring& print_date);
// The context of a contact-sheet page: the first item's folder, the print date, the item count.
TemplateContext SheetContext(const std::wstring& first_path, size_t items, size_t page, size_t page_count,
                             const std::wstring& print_date);
// Today as "d. m. yyyy" (local time).
std::wstring TodayText();

// Header and footer of a page (nothing for a switch that is off).
void DrawBands(HDC dc, const DeviceTransform& transform, const PageFrame& frame, const PrintSettings& settings,
               const TemplateContext& context);
// One image placed in the content rectangle by the settings; false when the device refused it.
bool DrawPlacedImage(HDC dc, const DeviceTransform& transform, const PageFrame& frame, const PrintSettings& settings,
                     const PrintImage& image);
// One contact-sheet cell: the image fitted into its area and, with captions, its file name.
bool DrawSheetCell(HDC dc, const DeviceTransform& transform, const SheetCell& cell, const PrintSettings& settings,
                   const PrintImage& image);

}  // namespace kl
