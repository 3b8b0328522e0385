// Helpers of the frame-source tests: byte buffers from files and vectors,
// pixel comparison, and the fixtures made by tools/fixtures/make-frame-fixtures.sh.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "decode/decode.h"
#include "decode/decoders.h"
#include "tests/support/decode_fixtures.h"
#include "tests/support/test_support.h"

namespace kl::test {

inline ByteBuffer ToBuffer(const std::vector<uint8_t>& bytes) {
  ByteBuffer b;
  if (!bytes.empty() && b.Allocate(bytes.size())) std::memcpy(b.data(), bytes.data(), bytes.size());
  return b;
}

inline ByteSpan SpanOf(const std::vector<uint8_t>& bytes) { return ByteSpan{bytes.data(), bytes.size()}; }

inline uint32_t PixelAt(const Bitmap& b, uint32_t x, uint32_t y) {
  uint32_t v;
  std::memcpy(&v, b.Row(y) + size_t(x) * 4, 4);
  return v;
}

inline bool SamePixels(const Bitmap& a, const Bitmap& b) {
  return a.width == b.width && a.height == b.height && !a.empty() && !b.empty() &&
         std::memcmp(a.pixels.get(), b.pixels.get(), size_t(a.ByteSize())) == 0;
}

// Mean absolute difference of all bytes; a large value for different sizes.
inline double MeanAbsDiff(const Bitmap& a, const Bitmap& b) {
  if (a.width != b.width || a.height != b.height || a.empty() || b.empty()) return 1e9;
  uint64_t sum = 0;
  const uint8_t* p = a.pixels.get();
  const uint8_t* q = b.pixels.get();
  for (uint64_t i = 0; i < a.ByteSize(); ++i) sum += uint64_t(std::abs(int(p[i]) - int(q[i])));
  return double(sum) / double(a.ByteSize());
}

namespace detail {

inline std::wstring Widen(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
  std::wstring w(n > 0 ? size_t(n) : 0, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
  if (!w.empty()) w.pop_back();
  return w;
}

// The Unix name of a Windows path, through Wine's kernel32 export; empty
// when not running under Wine.
inline std::string UnixName(const std::filesystem::path& p) {
  using Fn = char*(CDECL*)(const wchar_t*);
  FARPROC proc = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
  if (!proc) return {};
  char* name = reinterpret_cast<Fn>(reinterpret_cast<void*>(proc))(p.wstring().c_str());
  if (!name) return {};
  std::string result(name);
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

// The repository, from this header's own (absolute) path.
inline std::string RepoRoot() {
  std::string self = __FILE__;
  size_t at = self.rfind("tests");
  return at == std::string::npos ? std::string() : self.substr(0, at);
}

// Wine starts Unix programs given by a Unix path, but its process handle
// neither waits for them nor carries their exit code: the script writes the
// file "done" last, and that file is awaited here (at most 3 minutes).
inline bool RunFixtureScript(const std::filesystem::path& dir) {
  std::string unix_dir = UnixName(dir);
  if (unix_dir.empty()) return false;
  std::string script = RepoRoot() + "tools/fixtures/make-frame-fixtures.sh";
  std::wstring command = L"/bin/bash \"" + Widen(script) + L"\" \"" + Widen(unix_dir) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(L"/bin/bash", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  std::error_code ec;
  for (int waited_ms = 0; waited_ms < 180000; waited_ms += 50) {
    if (std::filesystem::exists(dir / "done", ec)) return true;
    Sleep(50);
  }
  return false;
}

}  // namespace detail

// The folder of script-made fixtures, made once per test run; empty when the
// script cannot run here (not under Wine, or an encoder missing).
inline const std::filesystem::path& FrameFixtures() {
  static ScratchDir dir;
  static const std::filesystem::path ready =
      detail::RunFixtureScript(dir.path()) ? dir.path() : std::filesystem::path();
  return ready;
}

}  // namespace kl::test

#define KL_REQUIRE_FRAME_FIXTURES()                                                        \
  do {                                                                                     \
    if (::kl::test::FrameFixtures().empty())                                               \
      GTEST_SKIP() << "tools/fixtures/make-frame-fixtures.sh could not run (needs Wine and " \
                      "ImageMagick, img2webp, webpmux, avifenc, cjxl)";                     \
  } while (0)
