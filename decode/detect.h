// Format detection from a file's content: the leading (and for TGA trailing) bytes.
#pragma once

#include "decode/status.h"

namespace kl {

// Returns the kind of the bytes; unknown when no test holds. Never reads past data.size.
ImageKind DetectImageKind(ByteSpan data);

// The camera-RAW test for TIFF-structured files. Call only after seeing a TIFF
// header ("II*\0" or "MM\0*").
bool IsRawTiff(ByteSpan data);

}  // namespace kl
