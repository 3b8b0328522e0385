// The two encoders of converted images: JPEG through TurboJPEG (tj3Compress8)
// and PNG through libpng's simplified writer, each with the EXIF block and
// the ICC profile (and XMP and IPTC) placed by the program itself (APP1/APP2, iCCP/eXIf;
// operations/jpeg_layout.h). Stateless; called on the convert worker.
//
// encode.cpp needs the libraries (Windows build); the pixel preparation in
// encode_support.cpp is portable.
#pragma once

#include <cstdint>
#include <vector>

#include "decode/image.h"
#include "decode/status.h"

namespace kl {

// Baseline JPEG with optimised Huffman tables, 4:4:4 from quality 95, else
// 4:2:0; the alpha byte is ignored (flatten first). Empty on failure, for an
// empty bitmap or a side above 65535.
// The XMP packet and the IPTC block, when given, are placed as they are.
std::vector<uint8_t> EncodeJpeg(const Bitmap& bitmap, int quality, ByteSpan exif, ByteSpan icc, ByteSpan xmp = {},
                                ByteSpan iptc = {});

// 8-bit BGR or BGRA PNG (straight alpha). Empty on failure.
std::vector<uint8_t> EncodePng(const Bitmap& bitmap, ByteSpan exif, ByteSpan icc, ByteSpan xmp = {});

// Straight (not premultiplied) samples in B, G, R(, A) order: 4 bytes per
// pixel with alpha, 3 without. False when the allocation fails.
bool StraightSamples(const Bitmap& bitmap, std::vector<uint8_t>& out);

// The output buffer the PNG writer is given for rows of `channels` bytes per pixel.
uint64_t PngBufferSize(uint32_t channels, uint32_t width, uint32_t height);

}  // namespace kl
