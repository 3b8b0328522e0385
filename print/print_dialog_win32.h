// The print command: the print dialog (resource 400) with the printer list,
// the driver's properties, every layout choice and a live preview of each
// page, then the print job and its summary. Window thread only; the dialog's
// preview loader is one extra thread (preview_loader_win32.h).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "print/print_image.h"
#include "settings/settings.h"

namespace kl {

inline constexpr int kPrintDialog = 400;
inline constexpr wchar_t kNoPrinterMessage[] = L"Ve Windows není nainstalována žádná tiskárna.";

// Prints the items after the dialog; returns the summary line, empty when
// nothing was printed because the dialog was cancelled, no printer exists or
// there were no items. The live settings change only when "Tisk" was pressed;
// the caller then saves them and shows the line.
std::wstring PrintImages(HINSTANCE instance, HWND window, const std::vector<PrintItem>& items, Settings& settings);

// The installed printers (local and connections), sorted, and the default one.
std::vector<std::wstring> ListPrinters();
std::wstring DefaultPrinterName();

}  // namespace kl
