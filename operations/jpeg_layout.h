// The byte layout of JPEG files as the writers need it: the segments in front
// of the image data, the multi-picture (MPF) index with the secondary images
// it points at, and the assembly of an encoded stream with EXIF and ICC
// segments. Portable and stateless.
#pragma once

#include <cstdint>
#include <vector>

#include "decode/status.h"

namespace kl {

// One marker segment: its marker byte, the offset of its FF and its whole
// size (2 + the stored length).
struct JpegSegment {
  uint8_t marker = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
};

// The segments up to the start of scan and the offset of the SOS marker.
struct JpegLayout {
  std::vector<JpegSegment> segments;
  uint64_t sos = 0;
};

// Walks from offset 2 of a file that starts with FF D8: fill bytes, stand-alone
// markers (01, D0..D7), length segments that must fit. True only when the
// walk reaches SOS; EOI, a stray byte or a bad length end it as false.
bool ReadJpegLayout(ByteSpan jpeg, JpegLayout& layout);

// Where the image that starts at offset 0 ends: just behind its EOI, found
// by walking the scans and the segments between them from the layout's SOS.
// The whole size when the data ends first (a truncated file).
uint64_t FindJpegEnd(ByteSpan jpeg, const JpegLayout& layout);

// The payload of a segment (after the marker and the length field).
inline ByteSpan SegmentPayload(ByteSpan jpeg, const JpegSegment& s) {
  return ByteSpan{jpeg.data + s.offset + 4, s.size - 4};
}

bool IsExifSegment(ByteSpan jpeg, const JpegSegment& s);
bool IsXmpSegment(ByteSpan jpeg, const JpegSegment& s);
bool IsMpfSegment(ByteSpan jpeg, const JpegSegment& s);

// The images an MPF index lists after the first one.
struct MpfImage {
  uint64_t offset = 0;  // in the file
  uint64_t size = 0;
};

// The secondary images of the first APP2 "MPF" segment (empty without one or
// with fewer than two entries). corrupt when an entry has offset 0 or lies
// outside the file.
Status ReadMpfSecondaries(ByteSpan jpeg, const JpegLayout& layout, std::vector<MpfImage>& images);

// Rewrites the MP entries of `file` in place (its own byte order): entry 0 is
// the main image of `main_length` bytes at offset 0, entry k >= 1 the image of
// `sizes[k - 1]` bytes at file position `positions[k - 1]`. corrupt when the
// file has no MPF segment or the counts differ.
Status RewriteMpfEntries(std::vector<uint8_t>& file, uint64_t main_length,
                         const std::vector<uint64_t>& positions, const std::vector<uint64_t>& sizes);

// Places an EXIF TIFF block (1..65000 bytes, else left out) as APP1, an XMP
// packet as APP1, an ICC profile as APP2 chunks (fewer than 256 chunks of at
// most 65519 bytes, else left out) and an IPTC block as APP13 behind the SOI
// and a leading APP0 of an encoded stream. XMP and IPTC that do not fit one
// segment are left out.
std::vector<uint8_t> InsertJpegMetadata(ByteSpan stream, ByteSpan exif, ByteSpan icc, ByteSpan xmp = {},
                                        ByteSpan iptc = {});

// Places an iCCP chunk (the profile zlib-compressed at level 9; left out when
// compression fails), an eXIf chunk and an uncompressed iTXt chunk
// "XML:com.adobe.xmp" with the XMP packet right behind the IHDR of a PNG
// stream (at least 33 bytes).
std::vector<uint8_t> InsertPngMetadata(ByteSpan png, ByteSpan exif, ByteSpan icc, ByteSpan xmp = {});

// Appends a PNG chunk: length, type, data and the CRC-32 of type and data.
void AppendPngChunk(std::vector<uint8_t>& out, const char (&type)[5], ByteSpan data);

}  // namespace kl
