// Exif blocks read through the container libraries (HEIF via libheif, AVIF via
// libavif) and the whole-file entry points, on corpus files.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "decode/detect.h"
#include "decode/exif.h"
#include "tests/support/test_support.h"

namespace kl {
namespace {

ByteSpan Span(const std::vector<uint8_t>& v) { return ByteSpan{v.data(), v.size()}; }

struct ManifestRow {
  std::string path, orientation, notes;
};

std::vector<ManifestRow> Manifest() {
  std::vector<ManifestRow> rows;
  std::ifstream in(test::CorpusDir() / "MANIFEST.tsv");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    for (std::string col; std::getline(ss, col, '\t');) cols.push_back(col);
    if (cols.size() >= 11) rows.push_back({cols[0], cols[8], cols[10]});
  }
  return rows;
}

// The Exif orientation of every HEIF and AVIF file with an Exif item matches
// the manifest (the container's irot/imir are the decoders' business).
TEST(ExifContainer, OrientationOfHeifAndAvif) {
  KL_REQUIRE_CORPUS();
  int with_block = 0;
  for (const ManifestRow& row : Manifest()) {
    if (row.path.rfind("heif/", 0) != 0 && row.path.rfind("avif/", 0) != 0) continue;
    const auto bytes = test::ReadFileBytes(test::CorpusDir() / row.path);
    const ExifBlock block = ReadExifBlock(Span(bytes));
    const uint32_t expected = row.orientation == "-" ? 1u : uint32_t(std::stoul(row.orientation));
    if (row.orientation != "-" && block.tiff.size == 0) {
      // libavif of this build refuses this file's container; the block is then absent.
      EXPECT_NE(row.notes.find("could not decode"), std::string::npos) << row.path;
      continue;
    }
    EXPECT_EQ(ReadExifOrientation(block.tiff), expected) << row.path;
    if (block.tiff.size) ++with_block;
  }
  EXPECT_GE(with_block, 14);
}

TEST(ExifContainer, InfoFromHeifAvifAndJpeg) {
  KL_REQUIRE_CORPUS();
  struct Case {
    const char* path;
    double latitude, longitude;
    const wchar_t* camera;
  };
  const Case cases[] = {
      {"heif/exiv2_Stonehenge.heic", 51.1783, -1.8266, L"NIKON CORPORATION NIKON D5300"},
      {"heif/exif-samples_IMG_5195.HEIC", 39.0513, -94.2888, L"Apple iPhone 11 Pro Max"},
      {"avif/libavif_seine_sdr_gainmap_srgb.avif", 48.8221, 2.3985, nullptr},
      {"jpeg/exiftool_GPS.jpg", 54.9897, -1.9142, L"FUJIFILM FinePixS1Pro"},
  };
  for (const Case& c : cases) {
    const auto bytes = test::ReadFileBytes(test::CorpusDir() / c.path);
    ExifInfo info;
    ASSERT_TRUE(ReadExifInfo(Span(bytes), info)) << c.path;
    ASSERT_TRUE(info.latitude && info.longitude) << c.path;
    EXPECT_NEAR(*info.latitude, c.latitude, 0.00006) << c.path;
    EXPECT_NEAR(*info.longitude, c.longitude, 0.00006) << c.path;
    if (!c.camera) continue;
    bool found = false;
    for (const auto& row : ExifRows(info)) {
      if (row.first != L"Fotoaparát") continue;
      found = true;
      EXPECT_EQ(row.second, c.camera) << c.path;
    }
    EXPECT_TRUE(found) << c.path;
  }
  // A PNG with an eXIf chunk and a file without any block give nothing.
  for (const char* path : {"png/libjxl-testdata_exif2c08.png", "heif/pillow_hopper.heif", "gif/image-rs_interlaced.gif"}) {
    const auto bytes = test::ReadFileBytes(test::CorpusDir() / path);
    ExifInfo info;
    EXPECT_FALSE(ReadExifInfo(Span(bytes), info)) << path;
  }
}

// Damaged containers give no block and no fault.
TEST(ExifContainer, InvalidFilesAreSafe) {
  KL_REQUIRE_CORPUS();
  for (const ManifestRow& row : Manifest()) {
    if (row.path.find("/invalid/") == std::string::npos) continue;
    const auto bytes = test::ReadFileBytes(test::CorpusDir() / row.path);
    ExifInfo info;
    ReadExifInfo(Span(bytes), info);
    const ExifBlock block = ReadExifBlock(Span(bytes));
    const uint32_t orientation = ReadExifOrientation(block.tiff);
    EXPECT_TRUE(orientation >= 1 && orientation <= 8) << row.path;
  }
  const uint8_t ftyp_only[] = {0, 0, 0, 16, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0};
  EXPECT_EQ(ReadExifBlock(ByteSpan{ftyp_only, sizeof ftyp_only}).tiff.size, 0u);
  const uint8_t avif_only[] = {0, 0, 0, 16, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f', 0, 0, 0, 0};
  EXPECT_EQ(ReadExifBlock(ByteSpan{avif_only, sizeof avif_only}).tiff.size, 0u);
  EXPECT_EQ(ReadExifBlock(ByteSpan{}).tiff.size, 0u);
}

}  // namespace
}  // namespace kl
