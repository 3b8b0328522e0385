#include "browser/common_controls_win32.h"

namespace kl {
namespace detail {
namespace {

// Made on first use and kept for the process (released by the system at exit).
HANDLE CommonControlsContext() {
  static HANDLE context = [] {
    ACTCTXW actctx{};
    actctx.cbSize = sizeof(actctx);
    actctx.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
    actctx.hModule = GetModuleHandleW(nullptr);
    actctx.lpResourceName = MAKEINTRESOURCEW(101);
    return CreateActCtxW(&actctx);
  }();
  return context;
}

}  // namespace
}  // namespace detail

CommonControlsScope::CommonControlsScope() {
  HANDLE context = detail::CommonControlsContext();
  if (context != INVALID_HANDLE_VALUE) active_ = ActivateActCtx(context, &cookie_) != FALSE;
}

CommonControlsScope::~CommonControlsScope() {
  if (active_) DeactivateActCtx(0, cookie_);
}

}  // namespace kl
