// The activation context for common controls version 6, made once from the
// program's manifest resource 101 and activated around every creation of
// common controls and dialogs, so that comctl32 v6 is loaded only when a
// control or dialog is first needed (not at process start). Window thread.
#pragma once

#include <windows.h>

namespace kl {

// Activates the context for its lifetime; does nothing when the context could
// not be made (the controls then come from the version the process has).
class CommonControlsScope {
 public:
  CommonControlsScope();
  ~CommonControlsScope();
  CommonControlsScope(const CommonControlsScope&) = delete;
  CommonControlsScope& operator=(const CommonControlsScope&) = delete;

 private:
  ULONG_PTR cookie_ = 0;
  bool active_ = false;
};

}  // namespace kl
