// The startup report's text: one line per milestone of the startup clock
// (at most 32), then the six facts about the first image. Portable; the file
// is written by startup_report_win32.cpp.
#include "viewer/startup_report.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "decode/status.h"

namespace kl {

std::string FormatStartupReport(const std::vector<StartupMark>& marks, const std::vector<ReportPair>& pairs) {
  std::string out;
  size_t count = std::min<size_t>(marks.size(), StartupClock::kCapacity);
  for (size_t i = 0; i < count; ++i) {
    out += fmt::format("{}={:.3f}\n", marks[i].name ? marks[i].name : "", marks[i].ms);
  }
  for (const ReportPair& pair : pairs) out += fmt::format("{}={}\n", pair.key, pair.value);
  return out;
}

std::vector<ReportPair> StartupReportPairs(const DecodedImage* image, std::string_view renderer,
                                           std::string file_utf8) {
  Status status = image ? image->status : Status::ok;
  ImageKind kind = image ? image->info.kind : ImageKind::unknown;
  uint32_t width = image ? image->info.width : 0;
  uint32_t height = image ? image->info.height : 0;
  uint32_t decoded_width = image ? image->decoded_width : 0;
  uint32_t decoded_height = image ? image->decoded_height : 0;
  std::vector<ReportPair> pairs;
  pairs.push_back({"status", StatusId(status)});
  pairs.push_back({"format", ImageKindName(kind)});
  pairs.push_back({"image_size", fmt::format("{}x{}", width, height)});
  pairs.push_back({"decoded_size", fmt::format("{}x{}", decoded_width, decoded_height)});
  pairs.push_back({"renderer", std::string(renderer)});
  pairs.push_back({"file", std::move(file_utf8)});
  return pairs;
}

}  // namespace kl
