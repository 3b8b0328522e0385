// The native (non-Windows) build's stand-in for the platform function of the
// navigation code: no thread priorities. The Windows build has its own
// definition in decode_scheduler_win32.cpp, so this file is empty there.
#if !defined(_WIN32)

#include "navigation/decode_scheduler.h"

namespace kl {

void SetDecodeThreadPriority(bool) {}

}  // namespace kl

#endif  // !_WIN32
