// The RIFF chunk walk shared by the metadata readers of WebP files (the Exif
// "EXIF" and ICC "ICCP" chunks). Header-only and portable.
#pragma once

#include <cstdint>

#include "decode/byte_reader.h"
#include "decode/status.h"

namespace kl {

// The payload of the first chunk with this four-character code, walking from
// offset 12 (after "RIFF", the size and the form type); chunks are padded to
// an even size. Empty when it is absent or a chunk before it runs past the end.
inline ByteSpan FindRiffChunk(ByteSpan file, const char (&fourcc)[5]) {
  ByteReader r(file);
  uint64_t pos = 12;
  while (r.Has(pos, 8)) {
    const uint32_t size = *r.LE32(pos + 4);
    const auto data = r.Sub(pos + 8, size);
    if (!data) return {};
    if (r.Matches(pos, fourcc)) return *data;
    pos += 8 + uint64_t(size) + (size & 1);
  }
  return {};
}

}  // namespace kl
