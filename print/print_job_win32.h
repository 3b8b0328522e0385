// The print job: every page of a print drawn on a printer device context, on
// a worker thread behind a modal progress dialog (resource 460) with a
// cancel button, ending with an outcome the caller turns into the summary.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "print/print_image.h"
#include "print/print_report.h"
#include "settings/settings.h"

namespace kl {

struct PrintJobRequest {
  std::wstring printer;
  std::vector<uint8_t> devmode;  // the chosen DEVMODEW bytes (with its driver part)
  std::vector<PrintItem> items;
  PrintSettings settings;  // with the dialog's rotation, contact-sheet choice and selection-only
  int copies = 1;
  std::wstring title;
};

// Progress of a running job: pages (or sheet cells) handled so far, the total, the current file's name.
using PrintProgress = std::function<void(size_t done, size_t total, const std::wstring& name)>;

// Runs the whole job on the calling thread; `cancel` is polled between items.
PrintOutcome ExecutePrintJob(const PrintJobRequest& request, const std::atomic<bool>& cancel, const PrintProgress& progress);

// The job on its worker behind the progress dialog, modal on `owner`.
PrintOutcome RunPrintJob(HINSTANCE instance, HWND owner, const PrintJobRequest& request);

// Shows the error box or the warning about images that did not print (title
// "Kalinor") and returns the summary line.
std::wstring ReportPrintOutcome(HWND owner, const PrintOutcome& outcome, const std::wstring& printer);

// The driver settings of a printer (DocumentPropertiesW); empty when unavailable.
std::vector<uint8_t> ReadDriverSettings(const std::wstring& printer);

// Dialog and control ids of the progress dialog.
inline constexpr int kPrintProgressDialog = 460;
inline constexpr int kPrintProgressText = 461;
inline constexpr int kPrintProgressBar = 462;

}  // namespace kl
