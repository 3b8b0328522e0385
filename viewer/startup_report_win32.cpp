// Writing the startup report: the text of startup_report.cpp in one fwrite to
// a file opened with _wfopen_s ("wb"); a write or close that fails is reported
// to the caller, which ends the run with a non-zero exit code.
#include <cstdio>

#include "viewer/startup_report.h"

namespace kl {

bool WriteReport(const std::wstring& path, const std::vector<ReportPair>& pairs) {
  if (path.empty()) return false;
  std::string bytes = FormatStartupReport(StartupClock::Instance().Marks(), pairs);
  FILE* file = nullptr;
  if (_wfopen_s(&file, path.c_str(), L"wb") != 0 || !file) return false;
  size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), file);
  // The bytes may still sit in the stream's buffer: a failing close lost them.
  bool closed = std::fclose(file) == 0;
  return written == bytes.size() && closed;
}

}  // namespace kl
