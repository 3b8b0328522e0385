// The startup report: the milestones of the startup clock and six facts about
// the first image, one "key=value" line each, written when the first frame
// has been presented ("--startup-report PATH").
//
// Window thread only. Composing the report is portable (startup_report.cpp);
// writing the file is Windows code (startup_report_win32.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/startup_clock.h"
#include "decode/image.h"

namespace kl {

struct ReportPair {
  std::string key;
  std::string value;
};

// One "{name}={ms:.3f}\n" line per mark (at most 32), then "{key}={value}\n"
// per pair: UTF-8, "\n" line ends.
std::string FormatStartupReport(const std::vector<StartupMark>& marks, const std::vector<ReportPair>& pairs);

// The six pairs for the displayed image (null when none is shown): status
// ("ok" without an image), format ("?" without one), image_size (the stored
// size, no orientation), decoded_size ("0x0" without an image), renderer
// ("warp" or "hardware") and file (the command-line file in UTF-8).
std::vector<ReportPair> StartupReportPairs(const DecodedImage* image, std::string_view renderer,
                                           std::string file_utf8);

// Writes the current marks of StartupClock::Instance() and the pairs in one
// fwrite (_wfopen_s, "wb"); true when every byte reached the file. Creates no
// folders and shows nothing on failure.
bool WriteReport(const std::wstring& path, const std::vector<ReportPair>& pairs);

}  // namespace kl
