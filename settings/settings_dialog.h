// The settings sheet "Nastavení Kalinor": five pages that edit a copy of the
// settings (display, memory and thumbnail cache, browsing, keys) and the
// file-type page, which acts on the registry at once. Window thread only.
//
// The sheet is assembled by its caller, which sees the owners of the parts
// that live above the settings: the thumbnail cache (the memory page's usage
// line and clearing button) and the file-type page.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "settings/settings.h"

namespace kl {

inline constexpr int kSettingsFirstPage = 0;
inline constexpr int kSettingsKeysPage = 3;

// What the sheet takes from the folders above the settings.
struct SettingsSheetParts {
  std::function<uint64_t(const std::wstring&)> thumbnail_cache_size;  // bytes in the thumbnail folder
  std::function<void(const std::wstring&)> clear_thumbnail_cache;     // deletes the cache files
  DLGPROC file_types_page = nullptr;  // "Přípony"; its lParam is the sheet's Settings copy
};

// Runs the modal sheet on `start_page` over a copy of `settings`. True when
// the user confirmed: `settings` then holds the edited values, and the caller
// saves them (full) and applies them. On cancel `settings` is unchanged (what
// the cache-clearing button and the file-type page did stays done).
bool ShowSettings(HWND owner, Settings& settings, int start_page, const SettingsSheetParts& parts);

}  // namespace kl
