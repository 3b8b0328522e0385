/*
 * Gives dialogs the themed common controls by pushing an activation context for the lifetime of a
 * scope object.
 */
#include "print/print_controls_win32.h"

#include <commctrl.h>

namespace kl {
namespace detail {
namespace {

HANDLE CommonControlsContext() {
  // The static runs the lambda once, so a failed attempt is remembered too and not repeated.
  static HANDLE context = [] {
    HMODULE module = GetModuleHandleW(nullptr);
    wchar_t path[MAX_PATH * 2] = {};
    if (!GetModuleFileNameW(module, path, MAX_PATH * 2)) return INVALID_HANDLE_VALUE;
    ACTCTXW act{};
    act.cbSize = sizeof(act);
    act.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID | ACTCTX_FLAG_HMODULE_VALID;
    act.lpSource = path;
    act.hModule = module;
    act.lpResourceName = MAKEINTRESOURCEW(101);
    return CreateActCtxW(&act);
  }();
  return context;
}

}  // namespace
}  // namespace detail

PrintControlsScope::PrintControlsScope() {
  HANDLE context = detail::CommonControlsContext();
  if (context != INVALID_HANDLE_VALUE) active_ = ActivateActCtx(context, &cookie_) != FALSE;
  INITCOMMONCONTROLSEX init{sizeof(init), ICC_UPDOWN_CLASS | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&init);
}

PrintControlsScope::~PrintControlsScope() {
  // Activations form a per-thread stack, so scopes must end on the same thread in reverse order.
  if (active_) DeactivateActCtx(0, cookie_);
}

}  // namespace kl
