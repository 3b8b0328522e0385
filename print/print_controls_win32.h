// Common controls version 6 for the print dialogs: the activation context
// made once from the program's manifest resource 101, activated around the
// creation of the dialogs (and so of their up-down, progress and combo
// controls), so that comctl32 v6 is loaded only when first needed.
// Window thread only.
#pragma once

#include <windows.h>

namespace kl {

// Activates the v6 context for its lifetime (does nothing when it cannot be
// made) and registers the common control classes the print dialogs use.
class PrintControlsScope {
 public:
  PrintControlsScope();
  ~PrintControlsScope();
  PrintControlsScope(const PrintControlsScope&) = delete;
  PrintControlsScope& operator=(const PrintControlsScope&) = delete;

 private:
  ULONG_PTR cookie_ = 0;
  bool active_ = false;
};

}  // namespace kl
