// Runs the four entry points over every image of the shared corpus and checks
// each against its manifest row: kind, stored size, EXIF orientation and frame
// count as the reference tools found them; probe and decode agree on the size;
// damaged files fail with a Status (never a crash).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "decode/decode.h"
#include "decode/detect.h"
#include "decode/file_access.h"
#include "tests/support/test_support.h"

namespace kl {
namespace {

// The program's kind for the reference tools' name of a format.
ImageKind ExpectedKind(const std::string& manifest_kind) {
  static const std::pair<const char*, ImageKind> kPrefixes[] = {
      {"APNG", ImageKind::png},     {"PNG", ImageKind::png},        {"AVIF", ImageKind::avif},
      {"BMP", ImageKind::bmp},      {"TIFF", ImageKind::tiff},      {"CUR", ImageKind::ico},
      {"ICO", ImageKind::ico},      {"DDS", ImageKind::dds},        {"Extended WEBP", ImageKind::webp},
      {"WEBP", ImageKind::webp},    {"GIF", ImageKind::gif},        {"HEIF", ImageKind::heif},
      {"JPEG XL", ImageKind::jpeg_xl}, {"JPEG", ImageKind::jpeg},   {"PSB", ImageKind::psd},
      {"PSD", ImageKind::psd},      {"SVGZ", ImageKind::unknown},   {"SVG", ImageKind::svg},
      {"TGA", ImageKind::tga},      {"CR2", ImageKind::raw},        {"CR3", ImageKind::raw},
      {"DNG", ImageKind::raw},      {"KDC", ImageKind::raw},        {"NEF", ImageKind::raw},
      {"RAF", ImageKind::raw},      {"RW2", ImageKind::raw},        {"BigTIFF", ImageKind::tiff},
  };
  for (const auto& [prefix, kind] : kPrefixes) {
    if (manifest_kind.rfind(prefix, 0) == 0) return kind;
  }
  return ImageKind::unknown;
}

// Valid files that cannot be shown here, with the reason. They must still
// fail cleanly; on Windows most of them decode.
const std::map<std::string, const char*>& KnownFailures() {
  static const std::map<std::string, const char*> known = {
      // Wine's WIC lacks these codec variants (Windows' own codecs decode them).
      {"bmp/pillow_rgb24jpeg.bmp", "WIC: BMP with embedded JPEG"},
      {"bmp/pillow_rgb24png.bmp", "WIC: BMP with embedded PNG"},
      {"bmp/pillow_rgb32bf.bmp", "WIC: 32-bit BITFIELDS BMP"},
      {"bmp/pillow_rgba16-4444.bmp", "WIC: 16-bit BITFIELDS BMP"},
      {"bmp/pillow_rgba32.bmp", "WIC: 32-bit BITFIELDS BMP"},
      // Frame 9's LZW data goes on with a full code table instead of a clear
      // code (valid GIF); Wine's codec decodes every frame when it opens the
      // file and refuses it. The same pixels re-encoded with a clear code open.
      {"gif/jxl-conformance_animation_newtons_cradle_ref.gif", "WIC: Wine's LZW decoder, frame 9"},
      {"jpeg/libjpeg-turbo_monkey12.jpg", "12-bit JPEG: WIC fallback lacks 12-bit"},
      // Files the reference tools could not decode either.
      {"heif/libheif_uncompressed_comp_RGB.heif", "uncompressed HEIF needs libheif 1.17"},
      {"psd/kimageformats_laba_8bit.psd", "Lab PSD is not decoded"},
      {"psd/psd-tools_4x4_8bit_lab.psd", "Lab PSD is not decoded"},
      // Camera files whose pixel data the metadata suites stripped.
      {"raw/exiftool_CanonRaw.cr2", "pixel data stripped"},
      {"raw/exiftool_CanonRaw.cr3", "pixel data stripped"},
      {"raw/exiftool_FujiFilm.raf", "pixel data stripped"},
      {"raw/exiv2_IMG_1361.dng", "pixel data stripped"},
  };
  return known;
}

bool IsExpectationData(const std::string& path) {
  auto ends = [&](const char* s) {
    std::string t(s);
    return path.size() >= t.size() && path.compare(path.size() - t.size(), t.size(), t) == 0;
  };
  return ends(".ref.png") || ends(".json");
}

// TIFF files whose manifest count includes the Exif directory (tiffinfo
// lists one image directory in each).
bool CountsExifDirectoryAsFrame(const std::string& path) {
  return path == "tiff/pillow_lab.tif" || path == "tiff/pillow_tiff_16bit_RGBa.tiff";
}

// The frame count the program reports: ICO shows one image, HEIF its primary
// image, PNG is never animated here.
int ExpectedFrames(const test::ManifestRow& row, ImageKind kind) {
  if (kind == ImageKind::ico || kind == ImageKind::heif || kind == ImageKind::png) return 1;
  if (CountsExifDirectoryAsFrame(row.path)) return row.frames - 1;
  return row.frames;
}

// Stored size in the program's terms: libheif reports HEIF sizes with the
// file's rotation and clean-aperture crop applied, and RAW files show their
// preview or a half-size development, so those are not compared.
bool ComparesStoredSize(const test::ManifestRow& row, ImageKind kind) {
  if (kind == ImageKind::raw || row.width < 0) return false;
  if (kind == ImageKind::heif &&
      (row.notes.find("irot") != std::string::npos || row.notes.find("clap") != std::string::npos)) {
    return false;
  }
  return true;
}

struct Outcome {
  Status read = Status::ok;
  Status probe = Status::ok;
  ImageInfo info;
  DecodeResult decoded;
  Status decoded_with_probe = Status::ok;
};

Outcome RunEntryPoints(const test::ManifestRow& row) {
  Outcome out;
  ByteBuffer bytes;
  out.read = ReadWholeFile((test::CorpusDir() / row.path).wstring(), bytes);
  if (out.read != Status::ok) return out;
  out.probe = ProbeImage(bytes.span(), out.info);
  DecodeOptions options;
  options.colour_manage = true;
  out.decoded = DecodeImage(bytes.span(), options);
  // Handed the probe, the decode skips detection and the Exif walk and holds
  // the decoder to the probe's size: on real files it must end the same way.
  if (out.probe == Status::ok) {
    options.probed = &out.info;
    out.decoded_with_probe = DecodeImage(bytes.span(), options).status;
  } else {
    out.decoded_with_probe = out.decoded.status;
  }
  // The thumbnail and frame paths must survive every file as well.
  ThumbnailResult thumb;
  DecodeThumbnail(bytes.span(), 160, 0xFFFFFF, thumb);
  if (auto source = OpenFrameSource(std::move(bytes), 16384)) {
    Frame frame;
    source->DecodeFrame(0, frame);
    if (source->frame_count() > 1) source->DecodeFrame(source->frame_count() - 1, frame);
  }
  return out;
}

void CheckValidFile(const test::ManifestRow& row, const Outcome& out) {
  ImageKind kind = ExpectedKind(row.kind);
  auto known = KnownFailures().find(row.path);
  if (known != KnownFailures().end()) {
    if (out.decoded.status != Status::ok) {
      EXPECT_TRUE(out.decoded.bitmap.empty());
      return;
    }
  }
  ASSERT_EQ(out.probe, Status::ok) << StatusId(out.probe);
  ASSERT_EQ(out.decoded.status, Status::ok) << StatusId(out.decoded.status);
  if (ComparesStoredSize(row, kind)) {
    EXPECT_EQ(out.info.width, uint32_t(row.width));
    EXPECT_EQ(out.info.height, uint32_t(row.height));
  }
  // Probe and decode agree (a half-size RAW development may round differently).
  int slack = kind == ImageKind::raw ? 1 : 0;
  EXPECT_LE(std::abs(int(out.decoded.bitmap.width) - int(out.info.width)), slack);
  EXPECT_LE(std::abs(int(out.decoded.bitmap.height) - int(out.info.height)), slack);
  if (kind == ImageKind::jpeg || kind == ImageKind::tiff || kind == ImageKind::webp) {
    int orientation = row.exif_orientation >= 1 && row.exif_orientation <= 8 ? row.exif_orientation : 1;
    EXPECT_EQ(out.info.orientation, uint32_t(orientation));
  }
  int frames = ExpectedFrames(row, kind);
  if (frames > 0) {
    // JPEG XL counts its frames in the decode; the probe stops at the header.
    uint32_t reported = kind == ImageKind::jpeg_xl ? out.decoded.info.frame_count : out.info.frame_count;
    EXPECT_EQ(reported, uint32_t(frames));
  }
}

void CheckInvalidFile(const test::ManifestRow& row, const Outcome& out) {
  if (out.decoded.status != Status::ok) {
    EXPECT_TRUE(out.decoded.bitmap.empty());
    return;
  }
  // A truncated JPEG shows as much as it holds; other files the suites mark as
  // failing must fail.
  bool truncated_jpeg = ExpectedKind(row.kind) == ImageKind::jpeg && row.notes.find("runcated") != std::string::npos;
  if (row.expected_to_fail() && !truncated_jpeg) {
    ADD_FAILURE() << "decoded a file that must fail";
  }
  EXPECT_FALSE(out.decoded.bitmap.empty());
}

TEST(Corpus, EveryFileMatchesItsManifestRow) {
  KL_REQUIRE_CORPUS();
  size_t checked = 0;
  for (const auto& row : test::CorpusManifest()) {
    if (IsExpectationData(row.path)) continue;
    SCOPED_TRACE(row.path + " (" + row.kind + ")");
    Outcome out = RunEntryPoints(row);
    ASSERT_EQ(out.read, Status::ok);
    EXPECT_EQ(out.info.kind, out.decoded.info.kind) << "probe and decode disagree on the kind";
    EXPECT_EQ(out.decoded_with_probe, out.decoded.status) << StatusId(out.decoded_with_probe);
    if (row.invalid()) {
      CheckInvalidFile(row, out);
      continue;
    }
    ImageKind kind = ExpectedKind(row.kind);
    // A RAW file LibRaw cannot read is shown as the TIFF it is built on.
    if (!(kind == ImageKind::raw && out.info.kind == ImageKind::tiff)) {
      EXPECT_EQ(out.info.kind, kind);
    }
    CheckValidFile(row, out);
    ++checked;
  }
  EXPECT_GT(checked, 0u);
}

}  // namespace
}  // namespace kl
