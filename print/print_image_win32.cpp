// LoadPrintImage: the file read whole, probed and decoded, its date, size and
// resolution read, then shaped by ShapePrintBitmap. Runs on the preview
// loader and the print job's threads; touches no window.
#include <windows.h>

#include <algorithm>
#include <cmath>

#include "base/path.h"
#include "decode/colour.h"
#include "decode/decode.h"
#include "decode/exif.h"
#include "decode/file_access.h"
#include "print/page_layout.h"
#include "print/print_image.h"
#include "print/print_resolution.h"

namespace kl {
namespace detail {
namespace {

// The file's last-write time in local time, "d. m. yyyy h:mm"; empty on failure.
std::wstring FileDateText(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  FILETIME local{};
  SYSTEMTIME t{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
      !FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &t))
    return {};
  return DateTimeText(t.wDay, t.wMonth, t.wYear, t.wHour, t.wMinute);
}

std::wstring DateText(ByteSpan file, const std::wstring& path) {
  ExifInfo exif;
  if (ReadExifInfo(file, exif)) {
    std::wstring taken = ExifDateText(exif.date_taken);
    if (!taken.empty()) return taken;
  }
  return FileDateText(path);
}

// The decode's scale for a size limit: the larger side of what is printed
// (the selection when cropping) brought down to max_size.
double DecodeScale(const ImageInfo& info, const PrintItem& item, bool crop, uint32_t max_size) {
  if (max_size == 0) return 1;
  double larger = std::max(info.width, info.height);
  if (crop && item.has_selection)
    larger = std::max(item.selection_right - item.selection_left, item.selection_bottom - item.selection_top);
  return larger > 0 ? std::min(1.0, max_size / larger) : 1.0;
}

// Pixels to shape: the Viewer's frame when one came along, else a decode.
// `probed` tells whether `info` is a good probe of `file`; the decode is then
// handed it (no second header read, and held to the probed stored size).
Status PixelsOf(ByteSpan file, const ImageInfo& info, bool probed, const PrintItem& item, bool crop,
                uint32_t max_size, bool for_printing, Bitmap& pixels, uint32_t& orientation) {
  orientation = info.orientation;
  if (item.bitmap && !item.bitmap->empty()) {
    pixels = CropBitmap(*item.bitmap, 0, 0, item.bitmap->width, item.bitmap->height);
    return pixels.empty() ? Status::out_of_memory : Status::ok;
  }
  DecodeOptions options;
  options.scale = DecodeScale(info, item, crop, max_size);
  options.max_dimension = max_size > 0 ? kPrintDecodeLimit : 0;
  options.colour_manage = !for_printing;
  if (probed) options.probed = &info;
  DecodeResult result = DecodeImage(file, options);
  if (result.status != Status::ok) return result.status;
  if (for_printing) ConvertToSrgb(result);
  orientation = result.info.orientation;
  pixels = std::move(result.bitmap);
  return pixels.empty() ? Status::out_of_memory : Status::ok;
}

}  // namespace
}  // namespace detail

PrintImage LoadPrintImage(const PrintItem& item, bool crop_to_selection, uint32_t max_size, bool for_printing) {
  PrintImage image;
  image.name = FileNameOf(item.path);
  image.path = item.path;
  image.folder = FolderNameOf(item.path);
  ByteBuffer file;
  image.status = ReadWholeFile(item.path, file);
  if (image.status != Status::ok) return image;
  image.size = PrintSizeText(file.size());
  ImageInfo info;
  Status probed = ProbeImage(file.span(), info);
  if (probed != Status::ok && !item.bitmap) {
    image.status = probed;
    return image;
  }
  image.date = detail::DateText(file.span(), item.path);
  Bitmap pixels;
  uint32_t decoded_orientation = 1;
  image.status = detail::PixelsOf(file.span(), info, probed == Status::ok, item, crop_to_selection, max_size,
                                  for_printing, pixels, decoded_orientation);
  if (image.status != Status::ok) return image;
  uint32_t orientation = ComposeOrientation(decoded_orientation, OrientationForQuarterTurns(item.rotation));
  // A reduced decode still prints at the whole image's size.
  bool swap = orientation >= 5 && orientation <= 8;
  uint32_t full_w = 0, full_h = 0;
  if (probed == Status::ok && info.width > 0 && info.height > 0 && !item.bitmap) {
    full_w = swap ? info.height : info.width;
    full_h = swap ? info.width : info.height;
  }
  ImageDpi dpi = ReadImageDpi(file.span(), info.kind);
  image.dpi_x = dpi.x;
  image.dpi_y = dpi.y;
  file.Clear();
  if (!ShapePrintBitmap(std::move(pixels), orientation, full_w, full_h, item, crop_to_selection, max_size, image)) {
    image.status = Status::out_of_memory;
    return image;
  }
  image.dimensions = DimensionsText(image.width, image.height);
  return image;
}

}  // namespace kl
