/*
 * Builds one activation context from the program's manifest on first use, loads comctl32 inside it
 * and keeps both in a function-local static that all entry points share. Each scope object
 * activates that context on its thread and deactivates it when destroyed, so controls and dialogs
 * must be created while one is alive. Functions found only in the newer library are looked up by
 * name in the loaded module, which is how the command-link question reaches the task dialog. If
 * the context cannot be made, scopes do nothing and the library is loaded without it.
 */
#include "base/common_controls_win32.h"

#include <commctrl.h>

#include <algorithm>
#include <iterator>

namespace kl {
namespace detail {
namespace {

constexpr WORD kCommonControlsManifest = 101;

// A failed CreateActCtxW returns INVALID_HANDLE_VALUE, not null, so that value stands for "no
// context" throughout.
struct ActivationContext {
  HANDLE handle = INVALID_HANDLE_VALUE;
  HMODULE comctl = nullptr;
  bool tried = false;
};

ActivationContext& Context() {
  static ActivationContext context;
  return context;
}

// Inside the activated context: load comctl32 (its version 6 then) and
// register the classes the program uses (standard, progress, up-down, tab,
// tree view, list view: 0x403B).
void InitialiseInsideContext(ActivationContext& context) {
  context.comctl = LoadLibraryW(L"comctl32.dll");
  if (!context.comctl) return;
  using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  auto init = reinterpret_cast<InitFn>(reinterpret_cast<void*>(GetProcAddress(context.comctl, "InitCommonControlsEx")));
  if (!init) return;
  INITCOMMONCONTROLSEX icc{};
  icc.dwSize = sizeof(icc);
  icc.dwICC = ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_UPDOWN_CLASS | ICC_TAB_CLASSES |
              ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES;
  init(&icc);
}

ActivationContext& EnsureContext() {
  ActivationContext& context = Context();
  if (context.tried) return context;
  // Set before the work begins, so every early return below counts as the one attempt and a
  // failure is not retried.
  context.tried = true;
  wchar_t module_path[MAX_PATH * 4] = {};
  DWORD length = GetModuleFileNameW(nullptr, module_path, DWORD(std::size(module_path)));
  // A truncated path is reported as the full buffer size, so that length is a failure too.
  if (length == 0 || length >= std::size(module_path)) return context;
  ACTCTXW actctx{};
  actctx.cbSize = sizeof(actctx);
  actctx.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID | ACTCTX_FLAG_HMODULE_VALID;
  actctx.lpSource = module_path;
  actctx.lpResourceName = MAKEINTRESOURCEW(kCommonControlsManifest);
  actctx.hModule = GetModuleHandleW(nullptr);
  context.handle = CreateActCtxW(&actctx);
  if (context.handle == INVALID_HANDLE_VALUE) return context;
  ULONG_PTR cookie = 0;
  // If activation fails, the handle stays valid but comctl stays null; CommonControlsModule then
  // loads the library later.
  if (ActivateActCtx(context.handle, &cookie)) {
    InitialiseInsideContext(context);
    DeactivateActCtx(0, cookie);
  }
  return context;
}

}  // namespace
}  // namespace detail

CommonControlsScope::CommonControlsScope() {
  detail::ActivationContext& context = detail::EnsureContext();
  // active_ records whether this object really activated the context, so the destructor undoes
  // only its own activation. Activations form a stack per thread: scopes must nest and end on the
  // thread that began them.
  if (context.handle != INVALID_HANDLE_VALUE) active_ = ActivateActCtx(context.handle, &cookie_) != FALSE;
}

CommonControlsScope::~CommonControlsScope() {
  if (active_) DeactivateActCtx(0, cookie_);
}

bool CommonControlsContextAvailable() { return detail::EnsureContext().handle != INVALID_HANDLE_VALUE; }

HMODULE CommonControlsModule() {
  detail::ActivationContext& context = detail::EnsureContext();
  if (!context.comctl) {
    // Without the context comctl32 is still loaded (version 5), so the
    // controls exist even when the manifest could not be used.
    CommonControlsScope scope;
    context.comctl = LoadLibraryW(L"comctl32.dll");
  }
  return context.comctl;
}

void CentreOnOwner(HWND dialog, HWND owner) {
  if (!owner) owner = GetWindow(dialog, GW_OWNER);
  RECT over{}, box{};
  if (!owner || !GetWindowRect(owner, &over) || !GetWindowRect(dialog, &box)) return;
  const LONG width = box.right - box.left, height = box.bottom - box.top;
  // An owner spanning 100 to 900 and a dialog 300 wide give 100 + (800 - 300) / 2 = 350.
  LONG left = over.left + (over.right - over.left - width) / 2;
  LONG top = over.top + (over.bottom - over.top - height) / 2;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  if (GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor)) {
    const RECT& work = monitor.rcWork;
    // The left and top limits are applied last, so a dialog larger than the work area lines up
    // with its left or top edge and runs over on the far side.
    left = std::max(work.left, std::min(left, work.right - width));
    top = std::max(work.top, std::min(top, work.bottom - height));
  }
  SetWindowPos(dialog, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

CommandLinkAnswer AskCommandLinks(const CommandLinkQuestion& question) {
  CommandLinkAnswer answer;
  CommonControlsScope scope;
  using TaskDialogFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
  auto task_dialog = reinterpret_cast<TaskDialogFn>(reinterpret_cast<void*>(CommonControlsProc("TaskDialogIndirect")));
  // The default answer, pressed 0, is returned here and on a failed call, so callers see a failure
  // as a cancel.
  if (!task_dialog) return answer;
  std::vector<TASKDIALOG_BUTTON> buttons;
  // Only the text pointers are copied, so the question's strings must stay valid until the dialog
  // returns.
  for (const CommandLinkQuestion::Link& link : question.links) buttons.push_back({link.id, link.text});
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.hwndParent = question.owner;
  config.dwFlags = TDF_USE_COMMAND_LINKS | TDF_POSITION_RELATIVE_TO_WINDOW | TDF_ALLOW_DIALOG_CANCELLATION;
  if (question.verification && question.verification_checked) config.dwFlags |= TDF_VERIFICATION_FLAG_CHECKED;
  config.dwCommonButtons = TDCBF_CANCEL_BUTTON;
  config.pszWindowTitle = question.title;
  config.pszMainIcon = TD_WARNING_ICON;
  config.pszMainInstruction = question.instruction;
  config.pszContent = question.content;
  config.cButtons = UINT(buttons.size());
  config.pButtons = buttons.data();
  config.nDefaultButton = question.default_link;
  config.pszVerificationText = question.verification;
  int pressed = 0;
  BOOL ticked = FALSE;
  if (FAILED(task_dialog(&config, &pressed, nullptr, &ticked))) return answer;
  for (const CommandLinkQuestion::Link& link : question.links) {
    // Cancel reports IDCANCEL, which matches no link and leaves pressed at 0. Link ids must
    // therefore differ from both IDCANCEL and 0.
    if (link.id == pressed) answer.pressed = pressed;
  }
  // The tick is passed on even after a cancel, so pressed has to be looked at first.
  answer.ticked = ticked != FALSE;
  return answer;
}

FARPROC CommonControlsProc(const char* name) {
  HMODULE module = CommonControlsModule();
  return module ? GetProcAddress(module, name) : nullptr;
}

}  // namespace kl
