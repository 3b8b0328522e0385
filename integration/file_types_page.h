// The settings sheet's "Přípony" page (resource 380): the registration state
// and the register, unregister and default-program buttons. It acts on the
// registry at once and holds nothing that the sheet's confirmation applies.
// Its PROPSHEETPAGEW lParam is the sheet's Settings copy (for `portable`).
#pragma once

#include <windows.h>

namespace kl {

INT_PTR CALLBACK FileTypesPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace kl
