// Helpers of the frame-source tests: byte buffers from files and vectors,
// pixel comparison, and the fixtures made by tools/fixtures/make-frame-fixtures.sh
// and make-tiff-fixtures.sh.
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

}  // namespace kl::test

// Fail the current test when the fixtures are missing or half made (the
// scripts write "done" last): they are part of every build's test run.
#define KL_REQUIRE_FRAME_FIXTURES()                                                             \
  do {                                                                                          \
    std::error_code kl_fixtures_error;                                                          \
    if (!std::filesystem::exists(::kl::test::FrameFixtures() / "done", kl_fixtures_error))      \
      FAIL() << "no frame fixtures in " << ::kl::test::FrameFixtures().string()                 \
             << ": made by `ctest -R frame_fixtures` (tools/fixtures/make-frame-fixtures.sh)"; \
  } while (0)

#define KL_REQUIRE_TIFF_FIXTURES()                                                            \
  do {                                                                                        \
    std::error_code kl_fixtures_error;                                                        \
    if (!std::filesystem::exists(::kl::test::TiffFixtures() / "done", kl_fixtures_error))     \
      FAIL() << "no TIFF fixtures in " << ::kl::test::TiffFixtures().string()                 \
             << ": made by `ctest -R tiff_fixtures` (tools/fixtures/make-tiff-fixtures.sh)"; \
  } while (0)
