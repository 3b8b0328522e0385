// Rewriting camera metadata for the two writers of image files.
//
//  - Converted images get a new, smaller EXIF block (BuildOutputExif): the
//    descriptive, camera and GPS tags, orientation 1 and the new pixel size;
//    no maker note, no interoperability directory, no thumbnail.
//  - Losslessly turned JPEGs keep their block, edited where it describes the
//    turn (RewriteExifForTransform, RewriteXmpForTransform), or get only their
//    orientation digits changed (SetOrientationOnly).
//
// Everything here works on untrusted bytes with bounds checks and leaves a
// structure it cannot read as it is. Portable, stateless, any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "decode/status.h"

namespace kl {

// A TIFF field's element size as the rebuilt block counts it (SSHORT, FLOAT,
// DOUBLE and IFD included); 0 for types outside 1..13.
uint32_t OutputTiffTypeSize(uint16_t type);

// The EXIF TIFF block of a converted image, in the source's byte order; empty
// when the source is unreadable or nothing in it is worth keeping, or when
// the result would exceed 65000 bytes.
std::vector<uint8_t> BuildOutputExif(ByteSpan source, uint32_t width, uint32_t height);

// Turns an embedded EXIF thumbnail by orientation f; false when it cannot.
using ThumbnailTransform =
    std::function<bool(ByteSpan thumbnail, uint32_t f, std::vector<uint8_t>& out)>;

// A copy of an EXIF TIFF payload for pixels turned by orientation f:
// orientation 1 in IFD0 and IFD1, the Exif pixel dimensions swapped for
// f = 5..8, the IFD1 thumbnail turned in place (or dropped when that is asked
// for, fails, or the turned one does not fit).
std::vector<uint8_t> RewriteExifForTransform(ByteSpan tiff, uint32_t f, bool drop_thumbnail,
                                             const ThumbnailTransform& transform_thumbnail);

// The standard XMP packet signature of a JPEG APP1 segment (with its zero).
inline constexpr char kXmpSignature[] = "http://ns.adobe.com/xap/1.0/";
inline constexpr uint64_t kXmpSignatureSize = 29;

// An XMP packet with every tiff:Orientation digit set to 1 and the
// container's Item:Length values of the secondary images replaced by their
// new lengths, in order: all of them when their count is the number of
// lengths, or, when the file has a trailer, the first ones when there are
// more (the trailer's items come last and keep theirs).
std::vector<uint8_t> RewriteXmpForTransform(ByteSpan xmp, const std::vector<uint64_t>& item_lengths,
                                            bool has_trailer = false);

// Replaces the digit after each orientation attribute and element of an XMP
// packet in place; the number of digits replaced.
int SetXmpOrientationDigits(uint8_t* xmp, uint64_t size, char digit);

// Writes orientation f into a JPEG's IFD0 orientation entries (and XMP
// orientation digits) without touching anything else: same length, same
// pixels. unsupported when no IFD0 orientation entry exists; corrupt when the
// segments do not reach the image data.
Status SetOrientationOnly(ByteSpan jpeg, uint32_t f, std::vector<uint8_t>& out);

}  // namespace kl
