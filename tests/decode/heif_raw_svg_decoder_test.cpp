// HEIF (libheif), camera RAW (LibRaw, with DNGs written in-process) and SVG
// (nanosvg) decoders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "decode/decode.h"
#include "decode/decoders.h"
#include "tests/decode/dng_fixture.h"
#include "tests/decode/still_fixtures.h"

namespace kl {
namespace {

using test::CorpusBytes;
using test::CorpusFiles;
using test::DngPreview;
using test::EncodeJpeg;
using test::JpegSpec;
using test::MakeDng;
using test::IsPremultiplied;
using test::ManifestEntry;
using test::Options;
using test::Pixel;
using test::Span;


// HEIF --------------------------------------------------------------------------

TEST(HeifDecoder, CorpusDecodesAtTheProbedSize) {
  KL_REQUIRE_CORPUS();
  int decoded = 0;
  for (const ManifestEntry& e : CorpusFiles("heif/")) {
    const std::vector<uint8_t> bytes = CorpusBytes(e.path);
    DecodeResult r;
    const Status s = DecodeHeif(Span(bytes), Options(), r);
    ImageInfo info;
    const Status ps = ProbeHeif(Span(bytes), info);
    // libheif 1.15's own tools lack the JPEG decoder this build adds.
    const bool jpeg_items = e.Notes("items jpeg");
    // The note about the reference tool counts as a refusal only without JPEG items. An entry with
    // both notes must decode here.
    if (e.invalid() || (e.Notes("reference tool could not decode") && !jpeg_items)) {
      // Broken files, and uncompressed items that libheif 1.15 has no decoder
      // for: refused, never shown.
      EXPECT_NE(s, Status::ok) << e.path;
      // Only the decoder has to refuse such a file. The probe's answer is not checked, since it
      // may still read a size from a file whose pixels cannot be decoded.
      continue;
    }
    ASSERT_EQ(s, Status::ok) << e.path;
    ASSERT_EQ(ps, Status::ok) << e.path;
    ++decoded;
    EXPECT_EQ(info.width, r.info.width) << e.path;
    EXPECT_EQ(info.height, r.info.height) << e.path;
    EXPECT_EQ(r.bitmap.width, r.info.width) << e.path;
    EXPECT_EQ(r.bitmap.height, r.info.height) << e.path;
    EXPECT_EQ(r.info.orientation, 1u) << e.path;  // libheif turned the pixels already
    // The manifest gives the coded size (ispe): quarter turns swap it, and a
    // clean-aperture crop is not applied there.
    if (e.Notes("clap")) continue;
    // An entry listed as 40 x 30 with a quarter turn must come out as 30 x 40. A half turn keeps
    // the sides, so it needs no case here.
    const bool turned = e.Notes("irot 90") || e.Notes("irot 270");
    EXPECT_EQ(r.info.width, turned ? e.height : e.width) << e.path;
    EXPECT_EQ(r.info.height, turned ? e.width : e.height) << e.path;
  }
  // Without a lower bound the test would pass on an empty file list or when every entry was
  // skipped.
  EXPECT_GE(decoded, 15);
}

TEST(HeifDecoder, NclxGivesCicpAndProfilesGiveIcc) {
  KL_REQUIRE_CORPUS();
  struct Case {
    const char* path;
    bool nclx;
  };
  const Case cases[] = {
      {"heif/exiv2_Stonehenge.heic", true},
      {"heif/pillow_hopper.heif", true},
      {"heif/kimageformats_orientation1.heic", false},
      {"heif/kimageformats_metadata.heic", false},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = CorpusBytes(c.path);
    DecodeResult r;
    ASSERT_EQ(DecodeHeif(Span(bytes), Options(), r), Status::ok) << c.path;
    // The two kinds of colour description exclude each other here: a file with nclx leaves the
    // profile empty, and one with a profile leaves the primaries at 0, the value for "not given".
    if (c.nclx) {
      EXPECT_TRUE(r.icc_profile.empty()) << c.path;
      EXPECT_NE(r.cicp_primaries, 0) << c.path;
      EXPECT_NE(r.cicp_transfer, 0) << c.path;
    } else {
      // An ICC profile starts with a 128-byte header that carries the signature "acsp" at offset
      // 36, so these two checks tell a real profile from stray bytes.
      EXPECT_GT(r.icc_profile.size(), 128u) << c.path;
      EXPECT_EQ(0, std::memcmp(r.icc_profile.data() + 36, "acsp", 4)) << c.path;
      EXPECT_EQ(r.cicp_primaries, 0) << c.path;
    }
  }
}

TEST(HeifDecoder, AlphaIsPremultipliedAndLimitRefuses) {
  KL_REQUIRE_CORPUS();
  const std::vector<uint8_t> bytes = CorpusBytes("heif/libheif_with-alpha-512x512.heic");
  DecodeResult r;
  ASSERT_EQ(DecodeHeif(Span(bytes), Options(), r), Status::ok);
  EXPECT_TRUE(r.bitmap.has_alpha);
  EXPECT_TRUE(HasTransparentPixel(r.bitmap));
  EXPECT_TRUE(IsPremultiplied(r.bitmap));

  const std::vector<uint8_t> opaque = CorpusBytes("heif/exiv2_Stonehenge.heic");  // 300 x 200
  DecodeResult plain;
  // A scale of 0.1 would give 30 x 20. The full 300 below shows that this decoder leaves the scale
  // to others.
  ASSERT_EQ(DecodeHeif(Span(opaque), Options(0.1), plain), Status::ok);
  EXPECT_FALSE(plain.bitmap.has_alpha);
  EXPECT_EQ(plain.bitmap.width, 300u);  // never scaled
  EXPECT_EQ(Pixel(plain.bitmap, 299, 199)[3], 255);
  // The limit is the dispatcher's.
  const DecodeResult limited = DecodeImage(Span(opaque), Options(1.0, 299));
  EXPECT_EQ(limited.status, Status::too_large);
  EXPECT_EQ(limited.info.width, 300u);
  EXPECT_TRUE(limited.bitmap.empty());
  DecodeResult fits;
  EXPECT_EQ(DecodeHeif(Span(opaque), Options(1.0, 300), fits), Status::ok);
}

// libheif does not check the decoded size against the item's ispe box,
// which the probe and the size limit go by: a file whose ispe disagrees with
// its coded image (or says 0 x 0) is damaged.
TEST(HeifDecoder, DecodedSizeMustMatchTheIspeBox) {
  KL_REQUIRE_CORPUS();
  const std::vector<uint8_t> original = CorpusBytes("heif/pillow_hopper.heif");  // 128 x 128
  size_t ispe = 0;
  // i points at the box type. The bound keeps 16 bytes readable from there: type, version and
  // flags, width and height. If the type occurs more than once, the last one is taken.
  for (size_t i = 0; i + 16 <= original.size(); ++i)
    if (std::memcmp(&original[i], "ispe", 4) == 0) ispe = i;
  // 0 can stand for "not found" because a box type is preceded by its four-byte size and so cannot
  // be at the start of the file.
  ASSERT_NE(ispe, 0u);
  struct Case {
    uint8_t side_low_byte;
    Status status;
  };
  // 128 writes back the true size and is the control: it shows that the patching itself does no
  // harm. 129 is off by one, and 0 is the empty size.
  for (const Case& c : {Case{128, Status::ok}, Case{129, Status::corrupt}, Case{0, Status::corrupt}}) {
    std::vector<uint8_t> bytes = original;
    // From the type, 8 bytes on is the width and 12 bytes on the height, both 32-bit big-endian.
    // Clearing all four bytes and setting the last gives, for 129, the bytes 0, 0, 0, 129.
    for (size_t at : {ispe + 8, ispe + 12}) {
      std::memset(&bytes[at], 0, 4);
      bytes[at + 3] = c.side_low_byte;
    }
    DecodeResult r;
    // The limit of 200 is above every size tried, so a refusal here comes from the mismatch and
    // not from the limit.
    EXPECT_EQ(DecodeHeif(Span(bytes), Options(1.0, 200), r), c.status) << int(c.side_low_byte);
  }
}

// A 'jpeg' item holds a plain JPEG stream: its pixels must come out as the
// JPEG decoder gives them for the same stream cut out of the file.
TEST(HeifDecoder, JpegItemShowsItsJpegStream) {
  KL_REQUIRE_CORPUS();
  const std::vector<uint8_t> bytes = CorpusBytes("heif/kimageformats_jpeg.heif");  // 256 x 256
  // A JPEG starts with FF D8, and the next marker starts with FF again. Searching for all three
  // bytes makes a chance match in the boxes before the stream less likely.
  const uint8_t soi[] = {0xFF, 0xD8, 0xFF};
  const auto start = std::search(bytes.begin(), bytes.end(), std::begin(soi), std::end(soi));
  ASSERT_NE(start, bytes.end());
  // The copy runs to the end of the file, because the stream's length is not looked up. The JPEG
  // decoder has to cope with whatever follows the picture.
  const std::vector<uint8_t> stream(start, bytes.end());
  DecodeResult jpeg;
  ASSERT_EQ(DecodeJpeg(Span(stream), Options(), jpeg), Status::ok);

  DecodeResult heif;
  ASSERT_EQ(DecodeHeif(Span(bytes), Options(), heif), Status::ok);
  ASSERT_EQ(heif.bitmap.width, 256u);
  ASSERT_EQ(heif.bitmap.height, 256u);
  ASSERT_EQ(jpeg.bitmap.width, 256u);
  EXPECT_FALSE(heif.bitmap.has_alpha);
  EXPECT_FALSE(heif.icc_profile.empty());
  // Keeps the largest difference over 256 x 256 x 4 = 262144 bytes, so a mismatch gives one
  // failure with its size instead of a flood of messages. Even a difference of 1 fails.
  int worst = 0;
  for (uint32_t y = 0; y < 256; ++y)
    for (uint32_t x = 0; x < 256; ++x)
      for (int c = 0; c < 4; ++c)
        worst = std::max(worst, std::abs(Pixel(heif.bitmap, x, y)[c] - Pixel(jpeg.bitmap, x, y)[c]));
  EXPECT_EQ(worst, 0);
}

TEST(HeifDecoder, ThumbnailItemWhenLargeEnough) {
  KL_REQUIRE_CORPUS();
  const std::vector<uint8_t> example = CorpusBytes("heif/libheif_example.heic");  // 320 x 212 thumbnail
  DecodeResult r;
  // The number is the least size wanted. The thumbnail is 320 wide, so 320 is just met and 321
  // below is refused, not answered with a smaller picture.
  ASSERT_EQ(DecodeHeifThumbnail(Span(example), 320, r), Status::ok);
  EXPECT_EQ(r.bitmap.width, 320u);
  EXPECT_EQ(r.bitmap.height, 212u);
  EXPECT_EQ(r.info.width, 1280u);  // the primary image's size
  DecodeResult too_small;
  EXPECT_EQ(DecodeHeifThumbnail(Span(example), 321, too_small), Status::unsupported);

  const std::vector<uint8_t> none = CorpusBytes("heif/exiv2_Stonehenge.heic");
  DecodeResult missing;
  // Even the smallest request fails here: without a thumbnail item the function does not fall back
  // to the primary image.
  EXPECT_EQ(DecodeHeifThumbnail(Span(none), 1, missing), Status::unsupported);
}

TEST(HeifDecoder, NotHeif) {
  // The first 24 bytes are a well-formed ftyp box with HEIF brands, so a check of the brands alone
  // would accept it. The four bytes after it are no box, and there is no image.
  const uint8_t junk[] = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0,
                          'm', 'i', 'f', '1', 'h', 'e', 'i', 'c', 1, 2, 3, 4};
  DecodeResult r;
  const Status s = DecodeHeif(ByteSpan{junk, sizeof junk}, Options(), r);
  // Either refusal will do, so the test does not depend on which error libheif meets first.
  EXPECT_TRUE(s == Status::corrupt || s == Status::unsupported) << int(s);
  ImageInfo info;
  EXPECT_NE(ProbeHeif(ByteSpan{junk, sizeof junk}, info), Status::ok);
}

// Camera RAW --------------------------------------------------------------------

std::vector<uint8_t> PreviewJpeg(int w, int h) {
  return EncodeJpeg(test::PhotoLikePixels(w, h, 3), w, h, JpegSpec{});
}

// With an APP2 ICC chunk right after the start marker (content is not checked
// by the profile reader, so any bytes do).
std::vector<uint8_t> WithIccChunk(const std::vector<uint8_t>& jpeg, const std::string& profile) {
  // The first two bytes are the start marker, which must stay in front of every segment.
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  // The segment length counts its own two bytes, the 12 of the tag, the two chunk numbers and the
  // profile, but not the marker. The 18 bytes used below give 2 + 12 + 2 + 18 = 34. It is stored
  // in 16 bits, so the profile can have at most 65519 bytes.
  const size_t length = 2 + 12 + 2 + profile.size();
  out.insert(out.end(), {0xFF, 0xE2, uint8_t(length >> 8), uint8_t(length)});
  const char tag[] = "ICC_PROFILE";
  out.insert(out.end(), tag, tag + 12);  // with its zero byte
  // Chunk 1 of 1: a profile may be spread over several segments, and this one is complete.
  out.insert(out.end(), {1, 1});
  out.insert(out.end(), profile.begin(), profile.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

TEST(RawDecoder, LargestEmbeddedJpegIsShown) {
  // The profile sits inside the preview JPEG and not in the DNG's own tags, so finding it in the
  // result shows that the preview's metadata is passed on.
  const std::vector<uint8_t> big = WithIccChunk(PreviewJpeg(1620, 1080), "fake profile bytes");
  // The small preview comes first, so a decoder that took the first one instead of the largest
  // would give 160 x 120 and fail below.
  const std::vector<uint8_t> dng =
      MakeDng(64, 48, 6, {DngPreview{PreviewJpeg(160, 120), 160, 120}, DngPreview{big, 1620, 1080}});
  DecodeResult r;
  ASSERT_EQ(DecodeRaw(Span(dng), Options(), r), Status::ok);
  EXPECT_EQ(r.info.width, 1620u);
  EXPECT_EQ(r.info.height, 1080u);
  // Orientation 6 is a quarter turn, yet the sides above are not swapped: for a preview the turn
  // is reported and not applied to the pixels.
  EXPECT_EQ(r.info.orientation, 6u);
  EXPECT_FALSE(r.bitmap.has_alpha);
  EXPECT_EQ(std::string(r.icc_profile.begin(), r.icc_profile.end()), "fake profile bytes");
  DecodeResult direct;
  ASSERT_EQ(DecodeJpeg(Span(big), Options(), direct), Status::ok);
  // Equal sizes have to be certain before the memcmp, which reads the length of the direct decode
  // from both bitmaps.
  ASSERT_EQ(r.bitmap.ByteSize(), direct.bitmap.ByteSize());
  EXPECT_EQ(0, std::memcmp(r.bitmap.pixels.get(), direct.bitmap.pixels.get(), direct.bitmap.ByteSize()));

  DecodeResult scaled;  // the preview is scaled like any JPEG
  ASSERT_EQ(DecodeRaw(Span(dng), Options(0.25), scaled), Status::ok);
  // 1620 x 0.25 = 405 and 1080 x 0.25 = 270. The info keeps the full size, so callers can tell the
  // picture's size from that of the bitmap.
  EXPECT_EQ(scaled.bitmap.width, 405u);
  EXPECT_EQ(scaled.bitmap.height, 270u);
  EXPECT_EQ(scaled.info.width, 1620u);

  ImageInfo info;
  ASSERT_EQ(ProbeRaw(Span(dng), info), Status::ok);
  EXPECT_EQ(info.width, 1620u);
  EXPECT_EQ(info.height, 1080u);
  EXPECT_EQ(info.orientation, 6u);
}

TEST(RawDecoder, SmallPreviewMeansHalfSizeDevelopment) {
  struct Case {
    const char* name;
    uint16_t orientation;
    bool small_preview;
    uint32_t w, h;  // half the 64 x 48 sensor, turned by LibRaw
  };
  // Half of 64 x 48 is 32 x 24. Orientation 8 is a quarter turn and swaps that to 24 x 32;
  // orientation 3 is a half turn and keeps it. The 160 x 120 preview is larger than the developed
  // picture and still passed over, so the size tells which way was taken.
  const Case cases[] = {
      {"160 x 120 preview", 1, true, 32, 24},
      {"no preview, orientation 8", 8, false, 24, 32},
      {"no preview, orientation 3", 3, false, 32, 24},
  };
  for (const Case& c : cases) {
    std::vector<DngPreview> previews;
    if (c.small_preview) previews.push_back({PreviewJpeg(160, 120), 160, 120});
    const std::vector<uint8_t> dng = MakeDng(64, 48, c.orientation, previews);
    DecodeResult r;
    // Both the scale of 0.1 and the limit of 8 would give less than 32 x 24, so the sizes below
    // show that neither is applied to a developed picture.
    ASSERT_EQ(DecodeRaw(Span(dng), Options(0.1, 8), r), Status::ok) << c.name;  // no limit here
    EXPECT_EQ(r.bitmap.width, c.w) << c.name;
    EXPECT_EQ(r.bitmap.height, c.h) << c.name;
    EXPECT_EQ(r.info.width, c.w) << c.name;
    // The pixels are already turned, so the orientation must read 1; reporting 8 or 3 again would
    // turn the picture twice.
    EXPECT_EQ(r.info.orientation, 1u) << c.name;
    EXPECT_TRUE(r.icc_profile.empty()) << c.name;
    EXPECT_EQ(Pixel(r.bitmap, 0, 0)[3], 255) << c.name;
    ImageInfo info;
    ASSERT_EQ(ProbeRaw(Span(dng), info), Status::ok) << c.name;
    EXPECT_EQ(info.width, c.w) << c.name;
    EXPECT_EQ(info.height, c.h) << c.name;
    EXPECT_EQ(info.orientation, 1u) << c.name;
  }
}

TEST(RawDecoder, CorpusFiles) {
  KL_REQUIRE_CORPUS();
  // The Kodak DC50 file has real sensor data and a 96 x 64 bitmap preview.
  const std::vector<uint8_t> kdc = CorpusBytes("raw/rawpy_RAW_KODAK_DC50.KDC");
  DecodeResult r;
  ASSERT_EQ(DecodeRaw(Span(kdc), Options(), r), Status::ok);
  // 384 x 256 can only come from the sensor data, as the preview is 96 x 64.
  EXPECT_EQ(r.bitmap.width, 384u);
  EXPECT_EQ(r.bitmap.height, 256u);
  ImageInfo info;
  ASSERT_EQ(ProbeRaw(Span(kdc), info), Status::ok);
  EXPECT_EQ(info.width, 384u);
  EXPECT_EQ(info.height, 256u);

  // The others are metadata samples whose pixel data was cut: whatever LibRaw
  // makes of them, the decoder answers without crashing, and a success agrees
  // with the probe.
  for (const ManifestEntry& e : CorpusFiles("raw/")) {
    const std::vector<uint8_t> bytes = CorpusBytes(e.path);
    DecodeResult any;
    const Status s = DecodeRaw(Span(bytes), Options(), any);
    ImageInfo probed;
    const Status ps = ProbeRaw(Span(bytes), probed);
    // A refusal is a valid answer for these samples. The probe is held to the decoder only when
    // pixels came out.
    if (s != Status::ok) continue;
    ASSERT_EQ(ps, Status::ok) << e.path;
    EXPECT_EQ(any.bitmap.width, probed.width) << e.path;
    EXPECT_EQ(any.bitmap.height, probed.height) << e.path;
  }
}

TEST(RawDecoder, NotRaw) {
  // A valid little-endian TIFF header with the magic 42 and the first directory at offset 8. That
  // directory has no entries and no successor, so the container is fine but holds nothing raw.
  const uint8_t tiff[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  DecodeResult r;
  EXPECT_EQ(DecodeRaw(ByteSpan{tiff, sizeof tiff}, Options(), r), Status::unsupported);
  ImageInfo info;
  EXPECT_EQ(ProbeRaw(ByteSpan{tiff, sizeof tiff}, info), Status::unsupported);
  // Empty input gets the same answer as a foreign file, not a status of its own.
  EXPECT_EQ(DecodeRaw(ByteSpan{}, Options(), r), Status::unsupported);
}

// SVG ---------------------------------------------------------------------------

std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST(SvgDecoder, NoSizeRendersAt512) {
  const std::vector<uint8_t> svg = Text(
      R"(<svg xmlns="http://www.w3.org/2000/svg"><rect x="10" y="10" width="20" height="20" fill="#ff0000"/></svg>)");
  DecodeResult r;
  ASSERT_EQ(DecodeSvg(Span(svg), Options(), r), Status::ok);
  EXPECT_EQ(r.info.width, 512u);
  EXPECT_EQ(r.info.height, 512u);
  ASSERT_EQ(r.bitmap.width, 512u);
  ASSERT_EQ(r.bitmap.height, 512u);
  // User units map 1:1 onto the default canvas (not fitted to the drawing).
  const uint8_t red[] = {0, 0, 255, 255};
  const uint8_t clear[] = {0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(Pixel(r.bitmap, 15, 15), red, 4));
  EXPECT_EQ(0, std::memcmp(Pixel(r.bitmap, 5, 5), clear, 4));
  EXPECT_EQ(0, std::memcmp(Pixel(r.bitmap, 100, 100), clear, 4));
  EXPECT_TRUE(r.bitmap.has_alpha);
  ImageInfo info;
  ASSERT_EQ(ProbeSvg(Span(svg), info), Status::ok);
  EXPECT_EQ(info.width, 512u);
}

TEST(SvgDecoder, HugeDocumentIsCapped) {
  const std::vector<uint8_t> svg = Text(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="100000" height="50000">)"
      R"(<rect width="100000" height="50000" fill="blue"/></svg>)");
  ImageInfo info;
  ASSERT_EQ(ProbeSvg(Span(svg), info), Status::ok);
  // The longer side is brought down to 16384, a factor of 0.16384, and the other side follows:
  // 50000 x 0.16384 = 8192. The probe and the decoder must agree on this.
  EXPECT_EQ(info.width, 16384u);
  EXPECT_EQ(info.height, 8192u);
  DecodeResult r;
  ASSERT_EQ(DecodeSvg(Span(svg), Options(0.01), r), Status::ok);
  EXPECT_EQ(r.info.width, 16384u);
  EXPECT_EQ(r.info.height, 8192u);
  EXPECT_EQ(r.bitmap.width, 164u);  // round(16384 * 0.01)
  // The scale applies to the capped size: 8192 x 0.01 = 81.92, rounded to 82. Pixel 163,81 below
  // is the last one, so the drawing must reach the far corner.
  EXPECT_EQ(r.bitmap.height, 82u);
  EXPECT_FALSE(r.bitmap.has_alpha);  // the rectangle covers everything
  const uint8_t blue[] = {255, 0, 0, 255};
  EXPECT_EQ(0, std::memcmp(Pixel(r.bitmap, 163, 81), blue, 4));
}

TEST(SvgDecoder, ViewBoxScaleAndLimit) {
  // A 200 x 100 view box shown at 400 x 200, its right half filled.
  const std::vector<uint8_t> svg = Text(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="400" height="200" viewBox="0 0 200 100">)"
      R"(<rect x="100" y="0" width="100" height="100" fill="#00ff00"/></svg>)");
  struct Case {
    double scale;
    uint32_t max;
    uint32_t w, h;
  };
  // A limit of 0 means none. A limit of 100 applies to the longer side, so 400 x 200 becomes 100 x
  // 50. A scale of 2.0 is held at the document's size instead of enlarging it.
  const Case cases[] = {{1.0, 0, 400, 200}, {0.5, 0, 200, 100}, {1.0, 100, 100, 50}, {2.0, 0, 400, 200}};
  for (const Case& c : cases) {
    DecodeResult r;
    ASSERT_EQ(DecodeSvg(Span(svg), Options(c.scale, c.max), r), Status::ok);
    EXPECT_EQ(r.info.width, 400u);
    ASSERT_EQ(r.bitmap.width, c.w) << c.scale << " " << c.max;
    ASSERT_EQ(r.bitmap.height, c.h) << c.scale << " " << c.max;
    // Three quarters across lies in the filled half and one quarter across in the empty half,
    // whatever the output size: x 300 and 100 at full size. Index 1 is green and 3 is alpha.
    EXPECT_EQ(Pixel(r.bitmap, c.w * 3 / 4, c.h / 2)[1], 255) << c.scale << " " << c.max;
    EXPECT_EQ(Pixel(r.bitmap, c.w / 4, c.h / 2)[3], 0) << c.scale << " " << c.max;
  }
}

TEST(SvgDecoder, TransparencyIsPremultiplied) {
  const std::vector<uint8_t> svg = Text(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)"
      R"(<rect width="10" height="10" fill="#ff0000" fill-opacity="0.5"/></svg>)");
  DecodeResult r;
  ASSERT_EQ(DecodeSvg(Span(svg), Options(), r), Status::ok);
  EXPECT_TRUE(r.bitmap.has_alpha);
  const uint8_t* p = Pixel(r.bitmap, 5, 5);
  // Half of 255 is 127.5, so the rounding may go either way.
  EXPECT_NEAR(p[3], 128, 1);
  // Red equals alpha only when premultiplied; straight alpha would leave 255 here.
  EXPECT_EQ(p[2], p[3]);  // full red times alpha
  EXPECT_EQ(p[0], 0);
  EXPECT_TRUE(IsPremultiplied(r.bitmap));
}

TEST(SvgDecoder, ByteOrderMarkCommentsAndText) {
  // The comment holds a decoy svg tag of 1 x 1. A size search that did not skip comments would
  // take it instead of 60 x 30. The byte order mark and a line break come before the XML
  // declaration.
  const std::vector<uint8_t> svg = Text(
      "\xEF\xBB\xBF\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- <svg width=\"1\" height=\"1\"> -->\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60\" height=\"30\">"
      "<text x=\"5\" y=\"20\" font-family=\"Segoe UI\">Kalinor</text>"
      "<circle cx=\"45\" cy=\"15\" r=\"10\" fill=\"black\"/></svg>");
  DecodeResult r;
  ASSERT_EQ(DecodeSvg(Span(svg), Options(), r), Status::ok);  // text draws nothing, the rest does
  EXPECT_EQ(r.bitmap.width, 60u);
  EXPECT_EQ(r.bitmap.height, 30u);
  EXPECT_EQ(Pixel(r.bitmap, 45, 15)[3], 255);
}

TEST(SvgDecoder, NotSvg) {
  // Markup of another kind, no input at all, and an svg tag that is never closed: the decoder and
  // the probe must call each of them corrupt.
  for (const std::string& s : {std::string("<html><body>no</body></html>"), std::string(""),
                               std::string("<svg width=\"10\"")}) {
    const std::vector<uint8_t> bytes = Text(s);
    DecodeResult r;
    EXPECT_EQ(DecodeSvg(Span(bytes), Options(), r), Status::corrupt) << s;
    EXPECT_TRUE(r.bitmap.empty());
    ImageInfo info;
    EXPECT_EQ(ProbeSvg(Span(bytes), info), Status::corrupt) << s;
  }
}

// Hostile or broken documents end with a status or a (possibly empty) picture,
// never with a crash or an absurd allocation.
TEST(SvgDecoder, HostileDocuments) {
  // In order: huge sizes, a negative and a non-number size, a vanishing view box, a number of 4000
  // digits, 2000 nested groups left open, a missing gradient with zero dashes, and quotes that do
  // not match. The delimiter svg on one raw string is needed because its text contains a bracket
  // followed by a quote, which would end a plain one.
  const std::string svgs[] = {
      R"(<svg width="1e38" height="1e38"><rect width="1e38" height="1e38"/></svg>)",
      R"(<svg width="-5" height="nan"><path d="M 1e30 1e30 L -1e30 5 Z"/></svg>)",
      R"(<svg viewBox="0 0 1e-30 1e-30"><circle r="1e30"/></svg>)",
      R"(<svg width="10" height="10"><path d="M0 0 C 1 2 3)" + std::string(4000, '9') + R"("/></svg>)",
      std::string("<svg>") + [] { std::string g; for (int i = 0; i < 2000; ++i) g += "<g>"; return g; }(),
      R"svg(<svg width="10" height="10"><rect width="5" height="5" fill="url(#missing)" stroke-dasharray="0 0 0"/>)svg",
      R"(<svg width="10" height="10' <rect/>)",
  };
  for (const std::string& text : svgs) {
    const std::vector<uint8_t> bytes = Text(text);
    DecodeResult r;
    const Status s = DecodeSvg(Span(bytes), Options(0.01, 4096), r);
    // A refusal already passes. Only a picture that was made has its size checked against the
    // limit of 4096 and the cap on a document's side.
    if (s != Status::ok) continue;
    EXPECT_LE(r.bitmap.width, 4096u) << text.substr(0, 60);
    EXPECT_LE(r.bitmap.height, 4096u) << text.substr(0, 60);
    EXPECT_LE(r.info.width, kSvgMaxSide) << text.substr(0, 60);
  }
}

// Documents nanosvg would spend seconds on are refused before it does; the
// same drawings at a tenth of the size are drawn. At a thumbnail's scale.
TEST(SvgDecoder, DocumentsTooCostlyToDrawAreRefused) {
  // Wraps a body in a square document. The side is written as both width and height, so shapes
  // within 0 to 1000 lie inside the default drawing.
  auto svg = [](const std::string& body, int side = 1000) {
    const std::string s = std::to_string(side);
    return Text(R"(<svg xmlns="http://www.w3.org/2000/svg" width=")" + s + R"(" height=")" + s + R"(">)" + body +
                "</svg>");
  };
  auto gradient = [&](int stops) {
    std::string g = R"(<defs><linearGradient id="g">)";
    // All stops share one offset, so the cost being tested comes from their number and not from
    // what they paint.
    for (int i = 0; i < stops; ++i) g += R"(<stop offset="0.5" stop-color="red"/>)";
    return svg(g + R"svg(</linearGradient></defs><rect width="100" height="100" fill="url(#g)"/>)svg");
  };
  auto path = [&](int segments) {  // a zigzag over the whole drawing, stroked 50 wide
    std::string d = "M0 0";
    // The remainders keep x within 0 to 996 and y within 0 to 990, inside the drawing. Each step
    // goes 1 right and 7 down until y wraps: i = 141 gives 987 and i = 142 gives 3, a long stroke
    // back to the top.
    for (int i = 0; i < segments; ++i) d += " L" + std::to_string(i % 997) + " " + std::to_string(i * 7 % 991);
    return svg(R"(<path d=")" + d + R"(" stroke="blue" stroke-width="50"/>)");
  };
  auto rects = [&](int count) {
    std::string r;
    // The shapes are single units in the top row, and x starts again after 1000. They cover next
    // to nothing, so a refusal can only be due to their number.
    for (int i = 0; i < count; ++i) r += R"(<rect x=")" + std::to_string(i % 1000) + R"(" width="1" height="1"/>)";
    return svg(r);
  };
  // The gradient is refused by the parser (probe and decode alike), the
  // drawings only when drawn.
  struct Case {
    const char* what;
    std::vector<uint8_t> document;
    Status decode;
    Status probe;
  } cases[] = {
      {"a gradient of 4000 stops", gradient(4000), Status::ok, Status::ok},
      {"a gradient of 5000 stops", gradient(5000), Status::too_large, Status::too_large},
      {"a stroked path of 20 000 segments", path(20000), Status::ok, Status::ok},
      {"a stroked path of 200 000 segments", path(200000), Status::too_large, Status::ok},
      {"10 000 shapes", rects(10000), Status::ok, Status::ok},
      {"100 000 shapes", rects(100000), Status::too_large, Status::ok},
  };
  for (const Case& c : cases) {
    DecodeResult r;
    // A scale of 0.16 makes the output 160 x 160. The costly documents must be refused even at
    // that size, so a small output alone does not let them through.
    EXPECT_EQ(DecodeSvg(Span(c.document), Options(0.16), r), c.decode) << c.what;
    ImageInfo info;
    EXPECT_EQ(ProbeSvg(Span(c.document), info), c.probe) << c.what;
  }
}

TEST(SvgDecoder, CorpusSizesMatchTheManifest) {
  KL_REQUIRE_CORPUS();
  int decoded = 0;
  for (const ManifestEntry& e : CorpusFiles("svg/")) {
    if (e.invalid()) continue;  // a gzip-compressed SVGZ: not text, not ours
    const std::vector<uint8_t> bytes = CorpusBytes(e.path);
    DecodeResult r;
    // The fatal check ends the loop at the first file that fails, because the sizes compared below
    // mean nothing without a decoded picture.
    ASSERT_EQ(DecodeSvg(Span(bytes), Options(), r), Status::ok) << e.path;
    EXPECT_EQ(r.info.width, e.width) << e.path;
    EXPECT_EQ(r.info.height, e.height) << e.path;
    EXPECT_EQ(r.bitmap.width, e.width) << e.path;
    EXPECT_TRUE(IsPremultiplied(r.bitmap)) << e.path;
    ++decoded;
  }
  // Guards against a pass with few or no files, as the loop itself is content with an empty list.
  EXPECT_GT(decoded, 30);
}

}  // namespace
}  // namespace kl
