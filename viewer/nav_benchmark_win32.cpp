// Writing the navigation benchmark file.
#include <cstdio>

#include "viewer/nav_benchmark.h"

namespace kl {

bool WriteNavBenchmarkFile(const std::wstring& path, std::string_view text) {
  if (path.empty()) return false;
  FILE* file = nullptr;
  if (_wfopen_s(&file, path.c_str(), L"wb") != 0 || !file) return false;
  size_t written = text.empty() ? 0 : std::fwrite(text.data(), 1, text.size(), file);
  // The bytes may still sit in the stream's buffer: a failing close lost them.
  bool closed = std::fclose(file) == 0;
  return written == text.size() && closed;
}

}  // namespace kl
