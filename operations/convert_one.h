// One file of a resize/convert run: decode (a JPEG that shrinks at a reduced
// DCT scale), turn upright, resample, settle the colour profile, rebuild the
// EXIF block and encode as JPEG or PNG. Stateless; the convert worker's thread.
#pragma once

#include "operations/convert_worker.h"

namespace kl {

ConvertOutput ConvertOne(ByteSpan file, const ConvertSettings& settings, int rotation);

// The ICC profile a converted image may carry: at least 128 bytes with the
// colour space "RGB ", else empty.
std::vector<uint8_t> KeptProfile(std::vector<uint8_t> icc);

}  // namespace kl
