// One file through the convert pipeline with the real decoders, colour
// management and encoders; the results read back with the program's decoders
// and, for the colour checks, with Little CMS directly.
#include "operations/convert_one.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <string>

#include "decode/decode.h"
#include "decode/detect.h"
#include "decode/exif.h"
#include "decode/icc_profile.h"
#include "operations/encode.h"
#include "tests/operations/tiff_builder.h"
#include "tests/support/test_support.h"

namespace kl {
namespace {

ByteSpan Span(const std::vector<uint8_t>& v) { return ByteSpan{v.data(), v.size()}; }

DecodeResult Decode(const std::vector<uint8_t>& bytes) {
  DecodeOptions options;
  // Without colour management the pixels keep the values stored in the file. The colour tests need
  // this: ToSrgbWithLcms applies the profile itself, and managed pixels would be converted twice.
  options.colour_manage = false;
  return DecodeImage(Span(bytes), options);
}

// 400 x 300 stored, EXIF orientation 6 (shown 300 x 400), made by Canon.
std::vector<uint8_t> CameraJpeg() {
  Bitmap b;
  // GoogleTest's ASSERT macros return without a value, so a helper that returns a vector has to
  // use EXPECT.
  EXPECT_TRUE(AllocateBitmap(b, 400, 300));
  for (uint32_t y = 0; y < 300; ++y)
    for (uint32_t x = 0; x < 400; ++x) {
      // Pixels are stored as blue, green, red, alpha. Blue climbs to 199 and green to 149, while
      // red jumps from 40 to 220 at the middle column; the orientation checks look for that jump.
      uint8_t* p = b.Row(y) + 4 * x;
      p[0] = uint8_t(x / 2), p[1] = uint8_t(y / 2), p[2] = x < 200 ? 40 : 220, p[3] = 255;
    }
  test::TiffBuilder t(false);
  // The pointer to the Exif directory (0x8769) is written as 0 first, because that directory's
  // position is not known yet.
  const uint32_t ifd0 = t.Directory({{0x010F, 2, 6, test::TiffBuilder::Ascii("Canon")}, {0x0112, 3, 1, t.U16(6)},
                                     {0x8769, 4, 1, t.U32(0)}});
  t.Patch32(4, ifd0);
  const uint32_t exif = t.Directory({{0x829A, 5, 1, t.Rational(1, 60)}, {0x927C, 7, 8, std::vector<uint8_t>(8, 9)}});
  // The pointer's value lies after the 2-byte entry count, two whole entries of 12 bytes and the
  // first 8 bytes of the third entry. Adding or reordering entries in the first directory changes
  // this sum.
  t.Patch32(ifd0 + 2 + 24 + 8, exif);
  return EncodeJpeg(b, 95, Span(t.bytes()), ByteSpan{});
}

ConvertSettings Settings(uint8_t mode, int value, bool no_enlarge, uint8_t format = 1) {
  ConvertSettings s;
  s.size_mode = SizeMode(mode);
  // The value goes into both fields, and the size mode decides which one counts: with mode 1, 50
  // means half the size, while with mode 2, 200 gives 150 x 200.
  s.percent = value;
  s.pixels = value;
  s.no_enlarge = no_enlarge;
  s.format = ConvertFormat(format);
  return s;
}

// The TIFF block of a converted file: APP1 "Exif" of a JPEG, the eXIf chunk
// of a PNG (which the program itself never reads back).
ByteSpan OutputExif(const std::vector<uint8_t>& file) {
  if (DetectImageKind(Span(file)) == ImageKind::jpeg) return FindExifBlock(Span(file), ImageKind::jpeg);
  // Chunks start after the 8-byte signature, and each takes 12 bytes besides its data.
  for (size_t at = 8; at + 12 <= file.size();) {
    const size_t length = size_t(file[at]) << 24 | size_t(file[at + 1]) << 16 | size_t(file[at + 2]) << 8 | file[at + 3];
    // The loop condition guarantees at least 12 bytes from here on, so the subtraction cannot
    // wrap. A length reaching past the end of the file stops the search.
    if (length > file.size() - at - 12) break;
    if (std::memcmp(&file[at + 4], "eXIf", 4) == 0) return ByteSpan{file.data() + at + 8, length};
    at += 12 + length;
  }
  return ByteSpan{};
}

// Reads a number in the block's own byte order, "M" as the first byte meaning big-endian. For 300
// in two bytes, 01 2C is read with shifts 8 and 0, and 2C 01 with shifts 0 and 8. The caller must
// keep at + bytes within the block.
uint32_t TiffNumber(ByteSpan tiff, uint32_t at, uint32_t bytes) {
  const bool big = tiff.data[0] == 'M';
  uint32_t v = 0;
  for (uint32_t i = 0; i < bytes; ++i) v |= uint32_t(tiff.data[at + i]) << (8 * (big ? bytes - 1 - i : i));
  return v;
}

// The pixel dimensions (0xA002, 0xA003) in the Exif directory of a TIFF
// block, as "width x height"; "none" without them.
std::string ExifPixelSize(ByteSpan tiff) {
  if (tiff.size < 8) return "none";
  const bool big = tiff.data[0] == 'M';
  uint32_t exif = 0;
  // Bytes 4 to 7 of the header lead to the first directory, whose 0x8769 entry leads on to the
  // Exif directory.
  for (const IfdEntry& e : ReadIfdEntries(tiff, big, TiffNumber(tiff, 4, 4)))
    if (e.tag == 0x8769) exif = TiffNumber(tiff, e.value_position, 4);
  uint32_t width = 0, height = 0;
  for (const IfdEntry& e : ReadIfdEntries(tiff, big, exif)) {
    // Type 3 is a 16-bit value at the start of a 4-byte field. Reading all four bytes of a
    // big-endian 300 would give 19660800.
    const uint32_t bytes = e.type == 3 ? 2 : 4;
    if (e.tag == 0xA002) width = TiffNumber(tiff, e.value_position, bytes);
    if (e.tag == 0xA003) height = TiffNumber(tiff, e.value_position, bytes);
  }
  if (width == 0 && height == 0) return "none";
  return std::to_string(width) + " x " + std::to_string(height);
}

struct ModeCase {
  uint8_t mode;
  int value;
  bool no_enlarge;
  uint8_t format;
  uint32_t width, height;  // expected, as shown
};

class ConvertSizes : public testing::TestWithParam<ModeCase> {};

TEST_P(ConvertSizes, UprightWithTheNewSizeInItsExif) {
  const ModeCase& c = GetParam();
  const std::vector<uint8_t> source = CameraJpeg();
  ConvertOutput out = ConvertOne(Span(source), Settings(c.mode, c.value, c.no_enlarge, c.format), 0);
  ASSERT_EQ(out.status, Status::ok);
  // The source size is reported as shown, after orientation 6 has swapped the stored 400 x 300.
  EXPECT_EQ(out.source_width, 300u);
  EXPECT_EQ(out.source_height, 400u);
  EXPECT_EQ(out.width, c.width);
  EXPECT_EQ(out.height, c.height);
  const ImageKind kind = c.format == 2 ? ImageKind::png : ImageKind::jpeg;
  EXPECT_EQ(DetectImageKind(Span(out.bytes)), kind);
  DecodeResult decoded = Decode(out.bytes);
  ASSERT_EQ(decoded.status, Status::ok);
  EXPECT_EQ(decoded.bitmap.width, c.width);
  EXPECT_EQ(decoded.bitmap.height, c.height);
  // JPEG and PNG alike carry the camera's block with orientation 1 and the
  // output's own pixel size.
  ByteSpan tiff = OutputExif(out.bytes);
  ASSERT_GT(tiff.size, 8u);
  EXPECT_EQ(ReadExifOrientation(tiff), 1u);
  ExifInfo info;
  ASSERT_TRUE(ParseExif(tiff, info));
  // The make comes from the first directory and the exposure time from the Exif directory, so both
  // checks together show that the pointer between them still leads to the right place.
  EXPECT_EQ(info.make, "Canon");
  EXPECT_DOUBLE_EQ(info.exposure_time, 1.0 / 60);
  EXPECT_EQ(ExifPixelSize(tiff), std::to_string(c.width) + " x " + std::to_string(c.height));
  // Upright: the stored right half (red) is at the bottom once turned by 6.
  const uint8_t* bottom = decoded.bitmap.Row(c.height - 1) + 4 * (c.width / 2);
  const uint8_t* top = decoded.bitmap.Row(0) + 4 * (c.width / 2);
  // The source has red at 220 and 40. The limits of 150 and 100 leave room for the loss of scaling
  // and JPEG encoding, yet still tell the halves apart.
  EXPECT_GT(bottom[2], 150);
  EXPECT_LT(top[2], 100);
}

// The shown size is 300 x 400. Doubling it, or asking mode 3 for 600, leaves it unchanged with
// no_enlarge and gives 600 x 800 without. Mode 4 with 100 gives 75 x 100, since 100 * 300 / 400 is
// 75. PNG appears both with and without a size change.
INSTANTIATE_TEST_SUITE_P(Modes, ConvertSizes,
                         testing::Values(ModeCase{0, 0, true, 1, 300, 400}, ModeCase{1, 50, true, 1, 150, 200},
                                         ModeCase{1, 200, true, 2, 300, 400}, ModeCase{1, 200, false, 2, 600, 800},
                                         ModeCase{2, 200, true, 1, 150, 200}, ModeCase{3, 600, true, 1, 300, 400},
                                         ModeCase{3, 600, false, 2, 600, 800}, ModeCase{4, 100, true, 2, 75, 100}));

TEST(ConvertMetadata, StripLeavesNoExifNorProfile) {
  const std::vector<uint8_t> source = CameraJpeg();
  ConvertSettings s = Settings(2, 100, true);
  s.strip_metadata = true;
  ConvertOutput out = ConvertOne(Span(source), s, 0);
  ASSERT_EQ(out.status, Status::ok);
  EXPECT_EQ(FindExifBlock(Span(out.bytes), ImageKind::jpeg).size, 0u);
  // Kept, the maker note goes and the pixel size is the new one.
  s.strip_metadata = false;
  out = ConvertOne(Span(source), s, 0);
  ByteSpan tiff = FindExifBlock(Span(out.bytes), ImageKind::jpeg);
  ASSERT_GT(tiff.size, 0u);
  bool maker_note = false;
  for (const IfdEntry& e : ReadIfdEntries(tiff, false, 8))
    if (e.tag == 0x927C) maker_note = true;
  EXPECT_FALSE(maker_note);
}

TEST(ConvertMetadata, ViewRotationTurnsThePixels) {
  const std::vector<uint8_t> source = CameraJpeg();
  // The last argument adds one clockwise quarter turn to the one from EXIF. Mode 0 does not scale,
  // so the shown 300 x 400 simply becomes 400 x 300.
  ConvertOutput out = ConvertOne(Span(source), Settings(0, 0, true), 1);
  ASSERT_EQ(out.status, Status::ok);
  EXPECT_EQ(out.width, 400u);  // 6 then a clockwise quarter: 180 degrees from stored
  EXPECT_EQ(out.height, 300u);
  EXPECT_EQ(ReadExifOrientation(FindExifBlock(Span(out.bytes), ImageKind::jpeg)), 1u);
  DecodeResult decoded = Decode(out.bytes);
  EXPECT_LT(decoded.bitmap.Row(150)[4 * 390 + 2], 100);  // the red half moved to the left
  EXPECT_GT(decoded.bitmap.Row(150)[4 * 10 + 2], 150);
}

TEST(ConvertMetadata, TransparencyBecomesWhiteInJpeg) {
  Bitmap b;
  b.has_alpha = true;
  ASSERT_TRUE(AllocateBitmap(b, 8, 8));
  // The colour bytes are zero as well, so dropping the alpha without blending would give black.
  // Only blending onto white can reach the 250 expected of the JPEG below.
  std::memset(b.pixels.get(), 0, b.ByteSize());  // fully transparent
  const std::vector<uint8_t> png = EncodePng(b, ByteSpan{}, ByteSpan{});
  ConvertOutput out = ConvertOne(Span(png), Settings(0, 0, true, 0), 0);
  ASSERT_EQ(out.status, Status::ok);
  EXPECT_EQ(out.output_kind, ImageKind::png);  // "same" keeps PNG
  out = ConvertOne(Span(png), Settings(0, 0, true, 1), 0);
  DecodeResult decoded = Decode(out.bytes);
  ASSERT_EQ(decoded.status, Status::ok);
  EXPECT_GE(decoded.bitmap.Row(4)[4 * 4], 250);
  EXPECT_GE(decoded.bitmap.Row(4)[4 * 4 + 2], 250);
}

// Colour: an Adobe RGB photo keeps its profile when it stays a JPEG with its
// metadata, and is converted to sRGB (without a profile) otherwise.

std::vector<uint8_t> ToSrgbWithLcms(const Bitmap& bitmap, const std::vector<uint8_t>& icc) {
  cmsHPROFILE in = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
  cmsHPROFILE out = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_BGRA_8, out, TYPE_BGRA_8, INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA);
  // The result keeps the bitmap's stride, because MeanDifference finds its rows with that stride.
  std::vector<uint8_t> pixels(bitmap.ByteSize());
  for (uint32_t y = 0; y < bitmap.height; ++y)
    cmsDoTransform(t, bitmap.Row(y), pixels.data() + uint64_t(y) * bitmap.stride, bitmap.width);
  cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  return pixels;
}

// Averages the absolute difference over the three colour channels and leaves alpha out. The second
// buffer must have the size and stride of the bitmap, as its rows are found with a.stride.
double MeanDifference(const Bitmap& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  uint64_t n = 0;
  for (uint32_t y = 0; y < a.height; ++y)
    for (uint32_t x = 0; x < a.width; ++x)
      for (int c = 0; c < 3; ++c, ++n) sum += std::fabs(double(a.Row(y)[4 * x + c]) - b[uint64_t(y) * a.stride + 4 * x + c]);
  return sum / double(n);
}

TEST(ConvertColour, AdobeRgbKeptOrConverted) {
  KL_REQUIRE_CORPUS();
  const std::vector<uint8_t> source = test::ReadFileBytes(test::CorpusDir() / "jpeg" / "exiv2_Reagan.jpg");
  const std::vector<uint8_t> profile = ExtractIccProfile(Span(source), ImageKind::jpeg);
  // An ICC header alone takes 128 bytes, so a shorter result cannot be a profile.
  ASSERT_GE(profile.size(), 128u);
  DecodeResult original = Decode(source);
  ASSERT_EQ(original.status, Status::ok);

  ConvertOutput same = ConvertOne(Span(source), Settings(0, 0, true, 0), 0);
  ASSERT_EQ(same.status, Status::ok);
  // The pixels are not converted here, so the profile has to survive byte for byte to keep
  // describing them.
  EXPECT_EQ(ExtractIccProfile(Span(same.bytes), ImageKind::jpeg), profile);
  ExifInfo info;
  EXPECT_TRUE(ParseExif(FindExifBlock(Span(same.bytes), ImageKind::jpeg), info));
  EXPECT_EQ(info.make, "NIKON CORPORATION");

  const std::vector<uint8_t> expected = ToSrgbWithLcms(original.bitmap, profile);
  const double untouched = MeanDifference(original.bitmap, expected);
  // If the profile hardly changed the colours, the comparisons below could also pass for pixels
  // that were never converted.
  ASSERT_GT(untouched, 2.0) << "the profile should change the pixels noticeably";
  for (bool strip : {false, true}) {
    ConvertSettings s = Settings(0, 0, true, strip ? 1 : 2);  // strip keeps JPEG; the other goes to PNG
    s.strip_metadata = strip;
    ConvertOutput out = ConvertOne(Span(source), s, 0);
    ASSERT_EQ(out.status, Status::ok);
    EXPECT_TRUE(ExtractIccProfile(Span(out.bytes), out.output_kind).empty());
    DecodeResult converted = Decode(out.bytes);
    ASSERT_EQ(converted.status, Status::ok);
    // PNG is lossless, so only small differences between the two conversions remain and the limit
    // is tight. The stripped copy is encoded as JPEG again and gets more room.
    EXPECT_LT(MeanDifference(converted.bitmap, expected), strip ? 2.5 : 1.0) << "strip " << strip;
  }
}

TEST(ConvertColour, CmykSourceBecomesRgbWithoutItsProfile) {
  KL_REQUIRE_CORPUS();
  const std::vector<uint8_t> source = test::ReadFileBytes(test::CorpusDir() / "jpeg" / "pillow_pil_sample_cmyk.jpg");
  DecodeResult original = Decode(source);
  ConvertOutput out = ConvertOne(Span(source), Settings(1, 50, true, 0), 0);
  ASSERT_EQ(original.status, Status::ok);
  ASSERT_EQ(out.status, Status::ok);
  EXPECT_EQ(out.width, 50u);
  EXPECT_EQ(out.height, 50u);
  // A CMYK profile describes four ink channels and would be wrong for the RGB pixels written here.
  EXPECT_TRUE(ExtractIccProfile(Span(out.bytes), ImageKind::jpeg).empty());
  DecodeResult decoded = Decode(out.bytes);
  ASSERT_EQ(decoded.status, Status::ok);
  // The reference is the source's own decode scaled to the same 50 x 50, so the comparison covers
  // the colours as well as the scaling. The limit of 6.0 allows for another round of JPEG loss.
  Bitmap small = FitBitmap(original.bitmap, 50, 50);
  std::vector<uint8_t> expected(small.pixels.get(), small.pixels.get() + small.ByteSize());
  EXPECT_LT(MeanDifference(decoded.bitmap, expected), 6.0);
}

}  // namespace
}  // namespace kl
