// TurboJPEG handles: the program's only tj3Init.
#include "decode/turbojpeg_handle.h"

#include <turbojpeg.h>

namespace kl {

void TurboJpegCloser::operator()(void* handle) const { tj3Destroy(handle); }

TurboJpegHandle OpenTurboJpeg(int init_kind) { return TurboJpegHandle(tj3Init(init_kind)); }

}  // namespace kl
