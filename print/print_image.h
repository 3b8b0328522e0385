// What is printed for one file: the print item the caller builds, and the
// print image LoadPrintImage makes of it (upright, opaque pixels, the size
// and resolution to lay it out with, and the texts of the header and footer
// templates).
//
// LoadPrintImage (print_image_win32.cpp) runs on the print dialog's preview
// loader and on the print job's thread; ShapePrintBitmap and
// RotatePrintImage are its portable pixel steps (print_image.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "decode/image.h"
#include "decode/status.h"

namespace kl {

// One file to print, as the Viewer or the Browser hands it over.
struct PrintItem {
  std::wstring path;
  int rotation = 0;  // the Viewer's view rotation, clockwise quarter turns; 0 from the Browser
  bool has_selection = false;
  // In the displayed image's pixels (after orientation and rotation), ends exclusive.
  int32_t selection_left = 0, selection_top = 0, selection_right = 0, selection_bottom = 0;
  // The frame or page the Viewer's animation player shows, when there is one.
  std::shared_ptr<const Bitmap> bitmap;
};

struct PrintImage {
  Status status = Status::ok;
  Bitmap bitmap;           // opaque, upright 8-bit BGRA
  uint32_t width = 0;      // displayed size in pixels (of the selection when cropped)
  uint32_t height = 0;
  double dpi_x = 0;        // 0 = unknown
  double dpi_y = 0;
  bool cropped = false;    // cut to the selection
  // Template texts.
  std::wstring name, path, folder, date, dimensions, size;
};

// Largest side of a decode made for a size limit.
inline constexpr uint32_t kPrintDecodeLimit = 16384;

// Reads, decodes and shapes one file. max_size 0 = full size; for_printing
// converts a non-sRGB image to sRGB, otherwise (the preview) the decode
// converts to the monitor profile.
PrintImage LoadPrintImage(const PrintItem& item, bool crop_to_selection, uint32_t max_size, bool for_printing);

// The pixel steps after decoding: `source` holds stored pixels, `orientation`
// the composed EXIF orientation and view rotation; full_width x full_height
// is the whole image's displayed size (0 = that of the source). Crops to the
// item's selection when asked, shrinks into max_size (0 = never), turns the
// pixels upright and composites transparency onto white. Fills bitmap,
// width, height, cropped and swaps dpi for orientations 5..8. False when a
// pixel buffer could not be made.
bool ShapePrintBitmap(Bitmap source, uint32_t orientation, uint32_t full_width, uint32_t full_height,
                      const PrintItem& item, bool crop_to_selection, uint32_t max_size, PrintImage& image);

// The print dialog's extra rotation (clockwise quarter turns), applied by the
// print job: the pixels turn, and for odd turns size and dpi swap. False when
// the turned buffer could not be made.
bool RotatePrintImage(PrintImage& image, int quarter_turns);

}  // namespace kl
