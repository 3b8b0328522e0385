// libheif's process-wide initialisation, run once through Windows' one-time
// initialisation. Both the HEIF decoder and the Exif reader call it before
// their first libheif context; heif_deinit is never called (the process keeps
// libheif until it ends).
#include <windows.h>

#include <libheif/heif.h>

#include "decode/decoders.h"

namespace kl {

namespace detail {
namespace {

INIT_ONCE g_heif_once = INIT_ONCE_STATIC_INIT;

}  // namespace
}  // namespace detail

void EnsureHeifInitialised() {
  BOOL pending = FALSE;
  if (!InitOnceBeginInitialize(&detail::g_heif_once, 0, &pending, nullptr)) return;
  if (!pending) return;  // done before
  heif_init(nullptr);
  InitOnceComplete(&detail::g_heif_once, 0, nullptr);
}

}  // namespace kl
