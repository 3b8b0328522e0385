// The metadata a converted image carries over besides EXIF and the colour
// profile: the XMP packet and, into JPEG output, the IPTC block. The packet
// is edited for the new file: its pixels are upright and resized, and it has
// no trailer and no gain map, so the orientation becomes 1, the pixel sizes
// it states become the new ones, and the container directory and gain-map
// entries that describe what followed the old image go. Portable and
// stateless.
#pragma once

#include <cstdint>
#include <vector>

#include "decode/status.h"

namespace kl {

// The XMP packet of a JPEG (the APP1 segment with the XMP signature), PNG
// (an uncompressed iTXt "XML:com.adobe.xmp"), WebP ("XMP " chunk) or TIFF
// (tag 700 of the first directory); empty when there is none.
ByteSpan FindXmpPacket(ByteSpan file, ImageKind kind);

// The payload of a JPEG's first APP13 "Photoshop 3.0" segment (IPTC); empty
// when there is none.
ByteSpan FindIptcBlock(ByteSpan jpeg);

// The packet for an image of `width` x `height` upright pixels made from the
// file it describes: tiff:Orientation 1, tiff:ImageWidth/ImageLength and
// exif:PixelXDimension/PixelYDimension the new size, and without the
// Container and GContainer directories, the gain-map (hdrgm) properties and
// the motion-photo properties of GCamera.
std::vector<uint8_t> RewriteXmpForConvert(ByteSpan xmp, uint32_t width, uint32_t height);

}  // namespace kl
