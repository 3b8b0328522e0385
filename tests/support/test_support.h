// Helpers shared by the unit tests: where the shared corpus and scratch folders are.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kl::test {

// The exit code of a test program in which tests skipped and none failed
// (test_main.cpp); CTest reports it as a skip.
inline constexpr int kSkippedExitCode = 77;

// The root of the source tree this test program was built from.
std::filesystem::path SourceDir();

// The shared corpus of real image files (shared/corpus beside the clone or beside its folder, or
// KL_CORPUS). Empty when it is absent; tests then skip with GTEST_SKIP.
std::filesystem::path CorpusDir();

// The folder that tools/fixtures/make-frame-fixtures.sh fills, run by CTest's
// frame_fixtures test before the suites that read it ("frame-fixtures" in the
// build's tests folder).
std::filesystem::path FrameFixtures();

// The folder that tools/fixtures/make-tiff-fixtures.sh fills (generated TIFFs
// and the references of those and of the corpus's TIFF and DDS files), run by
// CTest's tiff_fixtures test ("tiff-fixtures" in the build's tests folder).
std::filesystem::path TiffFixtures();

// A fresh, empty folder for one test, removed by the destructor.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // path() / name, as a wide string the file functions take.
  std::wstring File(const std::wstring& name) const;

 private:
  std::filesystem::path path_;
};

// One row of the corpus manifest (MANIFEST.tsv). Numbers that the manifest
// gives as "-" (not applicable) are -1.
struct ManifestRow {
  std::string path;  // relative, with forward slashes
  std::string kind;  // as the reference tools named it ("JPEG", "HEIF (major brand heic)", ...)
  long long bytes = -1;
  int width = -1;
  int height = -1;
  int exif_orientation = -1;
  int frames = -1;
  std::string notes;
  bool invalid() const { return path.find("/invalid/") != std::string::npos; }
  bool expected_to_fail() const { return notes.rfind("expected to fail", 0) == 0; }
};

// Every row of the corpus manifest; empty when the corpus is absent.
const std::vector<ManifestRow>& CorpusManifest();

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace kl::test

// Skips the current test when the corpus is missing. With the tmpfs drive T:
// (KL_FULL_DRIVE) it is all a test may skip for: what tools/setup.sh installs
// or builds is required, and a test fails without it.
#define KL_REQUIRE_CORPUS()                                                        \
  do {                                                                             \
    if (::kl::test::CorpusDir().empty())                                           \
      GTEST_SKIP() << "the shared corpus (../shared/corpus) is not present";       \
  } while (0)
