// Embedded ICC profiles found in a file's own bytes (JPEG APP2 chunks, PNG
// iCCP, TIFF tag 34675, WebP ICCP). Portable: byte parsing and zlib only, no
// colour library; the colour conversion itself is in decode/colour.h.
#pragma once

#include <cstdint>
#include <vector>

#include "decode/status.h"

namespace kl {

// Largest iCCP profile inflated from a PNG (16 MiB); larger ones are ignored.
inline constexpr uint32_t kMaxInflatedIccBytes = 16777216u;

// The ICC profile embedded in the file, by kind; empty when there is none or it
// is damaged. HEIF, AVIF, JPEG XL and PSD decoders deliver theirs themselves,
// so those kinds (and any other) give nothing here.
std::vector<uint8_t> ExtractIccProfile(ByteSpan file, ImageKind kind);

}  // namespace kl
