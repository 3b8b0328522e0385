// Thread priority of the decode workers: the current image's decode competes
// with the window thread at normal priority, preloads yield to it.
#include <windows.h>

#include "navigation/decode_scheduler.h"

namespace kl {

void SetDecodeThreadPriority(bool current_image) {
  SetThreadPriority(GetCurrentThread(),
                    current_image ? THREAD_PRIORITY_NORMAL : THREAD_PRIORITY_BELOW_NORMAL);
}

}  // namespace kl
