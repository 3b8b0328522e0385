// The JPEG marker-segment walk shared by the metadata readers (Exif APP1,
// ICC APP2), the print resolution (JFIF APP0) and the writers' layout.
// Header-only and portable.
#pragma once

#include <cstdint>

#include "decode/byte_reader.h"
#include "decode/status.h"

namespace kl {

// Where a walk stopped: at the start-of-scan marker (its FF at `offset`), or
// anywhere else (the end-of-image marker, a fault, the end of the bytes, or a
// visit that asked to stop).
struct JpegWalkEnd {
  bool start_of_scan = false;
  uint64_t offset = 0;
};

// The one JPEG marker walk of the program. Walks the segments from offset 2
// (after the start-of-image marker) while at least 4 bytes remain: FF FF is a
// fill byte, markers 01 and D0-D8 stand alone, D9 (end) and DA (start of scan)
// end the walk, as do a byte other than FF, a length <= 1 and a segment past
// the end. Calls visit(marker, payload) for each segment with a length
// (payload = the length - 2 bytes after the length field; its FF is 4 bytes
// before the payload) until visit returns true.
template <class Visit>
JpegWalkEnd WalkJpegSegments(ByteSpan file, Visit&& visit) {
  ByteReader r(file, true);
  uint64_t pos = 2;
  while (r.Has(pos, 4)) {
    if (file.data[pos] != 0xFF) return {};
    const uint8_t marker = file.data[pos + 1];
    if (marker == 0xFF) {
      pos += 1;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      pos += 2;
      continue;
    }
    if (marker == 0xDA) return JpegWalkEnd{true, pos};
    if (marker == 0xD9) return {};
    const uint16_t length = *r.BE16(pos + 2);
    if (length <= 1 || !r.Has(pos + 2, length)) return {};
    if (visit(marker, ByteSpan{file.data + pos + 4, uint64_t(length) - 2})) return {};
    pos += 2 + uint64_t(length);
  }
  return {};
}

}  // namespace kl
