// The texts a finished print job leaves: the summary line shown in the
// status strip, the warning that lists images that did not print, and the
// job title. Portable; no state.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "decode/status.h"

namespace kl {

// One image that did not load.
struct PrintFailure {
  std::wstring name;
  Status status = Status::ok;
};

// How a job ended (the job fills it on its thread; read after it was joined).
struct PrintOutcome {
  std::wstring error;  // an error text: the job stopped
  bool cancelled = false;
  size_t pages = 0;
  std::vector<PrintFailure> failures;  // load failures, first pass only
  size_t refused = 0;                  // images the driver refused to draw, first pass only
};

// Lists show at most this many entries.
inline constexpr size_t kMaxListedFailures = 8;

// "Tisk se nepodařil", "Tisk zrušen", "Odesláno na tiskárnu „{}“ ({} {})" or "Nic se nevytisklo".
std::wstring PrintSummaryLine(const PrintOutcome& outcome, const std::wstring& printer);
// The warning about images that did not print; empty when there is nothing to say.
std::wstring PrintFailureText(const PrintOutcome& outcome);
// "Kalinor – {}" with the file name for one image, the images phrase for several.
std::wstring PrintJobTitle(const std::vector<std::wstring>& paths);
// "{} (chyba {})" and, when there is a system text, ": " and that text
// without trailing line breaks and spaces.
std::wstring PrintErrorText(const std::wstring& message, unsigned long code, const std::wstring& system_text);

}  // namespace kl
