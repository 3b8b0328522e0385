// The pixels the clipboard gets when the shown image is copied: the whole
// displayed image or the selection, turned as on screen, as a packed 24-bit
// DIB composed over white. Portable; the clipboard thread calls it.
#pragma once

#include <cstdint>
#include <optional>

#include "decode/image.h"

namespace kl {

// The rectangle of stored pixels that shows the wanted part of the displayed
// image: the selection (displayed pixels, ends exclusive) or the whole image,
// mapped back through the orientation and clamped. None when it is empty.
std::optional<PixelRect> ClipboardSourceRect(uint32_t stored_width, uint32_t stored_height, uint32_t orientation,
                                             const std::optional<PixelRect>& selection);

// The wanted part cut out and turned upright as displayed; empty when nothing
// is left or a buffer would pass 2 GiB.
Bitmap ClipboardPixels(const Bitmap& source, uint32_t orientation, const std::optional<PixelRect>& selection);

// Bytes of the packed DIB of a width x height picture: the 40-byte header and
// the rows of (width * 3 + 3) & ~3 bytes. 0 above 2 GiB.
uint64_t ClipboardDibSize(uint32_t width, uint32_t height);

// Writes the packed DIB (BITMAPINFOHEADER, rows bottom-up, 24 bits, each
// premultiplied pixel composed over white) into `out`, which holds
// ClipboardDibSize bytes.
void WriteClipboardDib(const Bitmap& pixels, uint8_t* out);

}  // namespace kl
