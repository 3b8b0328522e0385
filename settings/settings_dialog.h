// The settings sheet "Nastavení Kalinor": five pages that edit a copy of the
// settings (display, memory and thumbnail cache, browsing, keys) and the
// file-type page, which acts on the registry at once. Window thread only.
#pragma once

#include <windows.h>

#include "settings/settings.h"

namespace kl {

inline constexpr int kSettingsFirstPage = 0;
inline constexpr int kSettingsKeysPage = 3;

// Runs the modal sheet on `start_page` over a copy of `settings`. True when
// the user confirmed: `settings` then holds the edited values, and the caller
// saves them (full) and applies them. On cancel `settings` is unchanged (what
// the cache-clearing button and the file-type page did stays done).
bool ShowSettings(HWND owner, Settings& settings, int start_page);

}  // namespace kl
