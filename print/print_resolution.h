// The resolution an image file asks to be printed at, from its own header:
// JPEG's JFIF density (else its EXIF resolution), PNG's pHYs chunk, BMP's
// pixels per metre, and the EXIF resolution of TIFF and WebP files. Portable;
// reads untrusted bytes through ByteReader only.
#pragma once

#include "decode/status.h"

namespace kl {

// Dots per inch; 0 on an axis means unknown (printed at 96 dpi).
struct ImageDpi {
  double x = 0;
  double y = 0;
};

// Values outside 1..20000 dpi count as none.
inline constexpr double kMinFileDpi = 1;
inline constexpr double kMaxFileDpi = 20000;

// The resolution stored in a file of the given kind, as stored (not swapped
// for the EXIF orientation).
ImageDpi ReadImageDpi(ByteSpan file, ImageKind kind);
// IFD0 XResolution / YResolution with ResolutionUnit (default inch; cm x 2.54;
// others none) of a TIFF structure; a missing axis takes the other's value.
ImageDpi ExifResolution(ByteSpan tiff);

}  // namespace kl
