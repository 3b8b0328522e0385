// The one owner of TurboJPEG handles: the decoder, the encoders, the lossless
// transform and the thumbnail writer all open theirs here, and the handle
// closes itself (tj3Destroy). Any thread; one handle serves one thread at a time.
#pragma once

#include <memory>

namespace kl {

struct TurboJpegCloser {
  void operator()(void* handle) const;
};
using TurboJpegHandle = std::unique_ptr<void, TurboJpegCloser>;

// A new handle of a TJINIT_* kind (tj3Init); empty when TurboJPEG could not
// make one (out of memory).
TurboJpegHandle OpenTurboJpeg(int init_kind);

}  // namespace kl
