// Common controls version 6 through the activation context of the program's
// manifest resource 101. The context is made once per process on first use,
// so comctl32 is not loaded before the first Browser or dialog needs it.
// Everyone who creates common controls or dialogs (the Browser's children, the
// rename box, the dialogs) does so inside a CommonControlsScope.
//
// Functions that exist only in version 6 (TaskDialogIndirect, ...) must come
// from CommonControlsProc: a direct import would bind the version 5 library
// at load time (Wine forgives that, Windows refuses to start the program).
//
// Window thread only.
#pragma once

#include <windows.h>

#include <vector>

namespace kl {

// Activates the context for its lifetime (no-op when it could not be made).
class CommonControlsScope {
 public:
  CommonControlsScope();
  ~CommonControlsScope();
  CommonControlsScope(const CommonControlsScope&) = delete;
  CommonControlsScope& operator=(const CommonControlsScope&) = delete;
  bool active() const { return active_; }

 private:
  ULONG_PTR cookie_ = 0;
  bool active_ = false;
};

// True when the context exists (created on the first call). A failed
// creation is remembered; callers then run without it.
bool CommonControlsContextAvailable();

// comctl32 as loaded inside the context (version 6 when it exists); null
// when it cannot be loaded.
HMODULE CommonControlsModule();

// A function of that module (GetProcAddress), or null.
FARPROC CommonControlsProc(const char* name);

// A warning question answered by one of its command links or Cancel: the
// task dialog both image writers ask when a file stands in the way.
struct CommandLinkQuestion {
  struct Link {
    int id;
    const wchar_t* text;  // the first line is the link, the rest its note
  };
  HWND owner = nullptr;
  const wchar_t* title = nullptr;
  const wchar_t* instruction = nullptr;
  const wchar_t* content = nullptr;
  std::vector<Link> links;
  int default_link = 0;
  const wchar_t* verification = nullptr;  // a check box below the links, when set
  bool verification_checked = false;      // its state when the dialog opens
};

struct CommandLinkAnswer {
  int pressed = 0;  // the link's id; 0 when cancelled or when the dialog failed
  bool ticked = false;
};

// Runs the question as a task dialog (TaskDialogIndirect, inside the scope),
// centred on its owner (TDF_POSITION_RELATIVE_TO_WINDOW; Wine 8 does so too).
CommandLinkAnswer AskCommandLinks(const CommandLinkQuestion& question);

// Moves a dialog (its size unchanged) so that its centre is the centre of
// `owner` (its owner window when null), kept inside the work area of the
// owner's monitor. For WM_INITDIALOG of a dialog template: without it the
// dialog opens at its owner's top-left corner, over the toolbar.
void CentreOnOwner(HWND dialog, HWND owner = nullptr);

}  // namespace kl
