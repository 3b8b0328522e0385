// JPEG (TurboJPEG), PNG (libpng) and the Windows Imaging Component still
// decoder, on fixtures encoded in-process and on the shared corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "decode/decode.h"
#include "decode/decoders.h"
#include "decode/detect.h"
#include "tests/decode/still_fixtures.h"

namespace kl {
namespace {

using test::CorpusBytes;
using test::CorpusFiles;
using test::EncodeJpeg;
using test::EncodePng;
using test::JpegSpec;
using test::ManifestEntry;
using test::Options;
using test::Pixel;
using test::Span;


// JPEG --------------------------------------------------------------------------

// 8000 x 6000, encoded once: grey keeps the encoding under a second.
const std::vector<uint8_t>& BigJpeg() {
  static const std::vector<uint8_t> jpeg = [] {
    std::vector<uint8_t> grey(size_t(8000) * 6000);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint8_t((i % 8000) / 32 + (i / 8000) / 48);
    return EncodeJpeg(grey, 8000, 6000, JpegSpec{TJPF_GRAY, TJSAMP_GRAY, 75});
  }();
  return jpeg;
}

TEST(JpegDecoder, ScalingFactorFollowsScaleAndLimit) {
  ASSERT_FALSE(BigJpeg().empty());
  struct Case {
    double scale;
    uint32_t max;
    Status status;
    uint32_t w, h;
  };
  const Case cases[] = {
      {0.2, 0, Status::ok, 2000, 1500},      // 1/4 is the smallest that reaches 0.2
      {0.2, 1000, Status::ok, 1000, 750},    // 1/4 exceeds 1000: 1/8
      {0.2, 500, Status::too_large, 0, 0},   // even 1/8 is 1000 wide
      {0.5, 0, Status::ok, 4000, 3000},
  };
  for (const Case& c : cases) {
    DecodeResult r;
    EXPECT_EQ(DecodeJpeg(Span(BigJpeg()), Options(c.scale, c.max), r), c.status)
        << "scale " << c.scale << " max " << c.max;
    EXPECT_EQ(r.info.width, 8000u);  // the stored size is reported either way
    EXPECT_EQ(r.info.height, 6000u);
    EXPECT_EQ(r.bitmap.width, c.w);
    EXPECT_EQ(r.bitmap.height, c.h);
    if (c.status == Status::ok) {
      EXPECT_EQ(r.bitmap.stride, c.w * 4);
      EXPECT_FALSE(r.bitmap.has_alpha);
      EXPECT_EQ(Pixel(r.bitmap, c.w - 1, c.h - 1)[3], 255);
    }
  }
  ImageInfo info;
  EXPECT_EQ(ProbeJpeg(Span(BigJpeg()), info), Status::ok);
  EXPECT_EQ(info.width, 8000u);
  EXPECT_EQ(info.height, 6000u);
}

TEST(JpegDecoder, TruncatedBaselineKeepsItsUpperPart) {
  const int w = 256, h = 256;
  const std::vector<uint8_t> jpeg =
      EncodeJpeg(test::PhotoLikePixels(w, h, 3), w, h, JpegSpec{TJPF_RGB, TJSAMP_420, 90});
  ASSERT_FALSE(jpeg.empty());
  DecodeResult full;
  ASSERT_EQ(DecodeJpeg(Span(jpeg), Options(), full), Status::ok);

  const std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
  DecodeResult partial;
  ASSERT_EQ(DecodeJpeg(Span(cut), Options(), partial), Status::ok);
  ASSERT_EQ(partial.bitmap.width, uint32_t(w));
  ASSERT_EQ(partial.bitmap.height, uint32_t(h));
  // The first quarter lies well inside the data that survived.
  for (uint32_t y = 0; y < h / 4; ++y)
    ASSERT_EQ(0, std::memcmp(partial.bitmap.Row(y), full.bitmap.Row(y), w * 4)) << "row " << y;
  EXPECT_NE(0, std::memcmp(partial.bitmap.Row(h - 1), full.bitmap.Row(h - 1), w * 4));
}

// The frame size in a JPEG's SOF segment, changed in place.
void SetJpegSize(std::vector<uint8_t>& jpeg, uint16_t width, uint16_t height) {
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] != 0xFF || (jpeg[i + 1] != 0xC0 && jpeg[i + 1] != 0xC2)) continue;
    jpeg[i + 5] = uint8_t(height >> 8);
    jpeg[i + 6] = uint8_t(height);
    jpeg[i + 7] = uint8_t(width >> 8);
    jpeg[i + 8] = uint8_t(width);
    return;
  }
  ADD_FAILURE() << "no SOF0/SOF2 segment";
}

// A progressive file holds all its coefficients at full size whatever the
// scale: a header claiming 20000 x 20000 (4:4:4, 2.4 GB of coefficients)
// is refused by the memory limit, without the allocation.
TEST(JpegDecoder, ProgressiveCoefficientsAreLimited) {
  std::vector<uint8_t> jpeg = EncodeJpeg(test::PhotoLikePixels(64, 64, 3), 64, 64,
                                         JpegSpec{TJPF_RGB, TJSAMP_444, 90, -1, false, true});
  ASSERT_FALSE(jpeg.empty());
  SetJpegSize(jpeg, 20000, 20000);
  DecodeResult r;
  EXPECT_EQ(DecodeJpeg(Span(jpeg), Options(0.125), r), Status::out_of_memory);
  // 4000 x 4000 (96 MB of coefficients) is within it: the missing data decodes grey.
  SetJpegSize(jpeg, 4000, 4000);
  DecodeResult small;
  EXPECT_EQ(DecodeJpeg(Span(jpeg), Options(0.125), small), Status::ok);
  EXPECT_EQ(small.bitmap.width, 500u);
}

// A progressive grey JPEG of width x height (multiples of 8, 16384 blocks a
// multiple) made of `scans` AC scans and nothing else: each scan is 16384-block
// end-of-band runs, one Huffman code (EOBRUN 14, a single 0 bit) and 14 zero
// bits per run, so thousands of scans take a few bytes each while every one
// costs a pass over all the blocks.
std::vector<uint8_t> ManyScanJpeg(uint16_t width, uint16_t height, int scans) {
  std::vector<uint8_t> out = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  out.insert(out.end(), 64, 1);
  const uint8_t sof[] = {0xFF, 0xC2, 0x00, 0x0B, 0x08, uint8_t(height >> 8), uint8_t(height),
                         uint8_t(width >> 8), uint8_t(width), 0x01, 0x01, 0x11, 0x00};
  out.insert(out.end(), std::begin(sof), std::end(sof));
  for (uint8_t table_class : {uint8_t(0x00), uint8_t(0x10)}) {  // DC: category 0; AC: EOBRUN 14
    const uint8_t dht[] = {0xFF, 0xC4, 0x00, 0x14, table_class, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                           uint8_t(table_class ? 0xE0 : 0x00)};
    out.insert(out.end(), std::begin(dht), std::end(dht));
  }
  const size_t runs = size_t(width / 8) * (height / 8) / 16384;
  for (int i = 0; i < scans; ++i) {
    const uint8_t sos[] = {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x01, 0x3F, 0x00};
    out.insert(out.end(), std::begin(sos), std::end(sos));
    out.insert(out.end(), (runs * 15 + 7) / 8, 0x00);
  }
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

// Each scan is a pass over every block, so beyond 16 megapixels the number of
// scans a file may have falls with its size: 5120 x 4096 (21 MP) may have 381.
TEST(JpegDecoder, ScanLimitFallsWithTheImageSize) {
  struct Case {
    uint32_t width, height;
    int limit;
  } limits[] = {{1, 1, 500}, {4000, 4000, 500}, {5120, 4096, 381}, {8000, 8000, 125}, {65500, 65500, 10}};
  for (const Case& c : limits) EXPECT_EQ(JpegScanLimit(c.width, c.height), c.limit) << c.width << " x " << c.height;
  struct File {
    uint16_t width, height;
    int scans;
    Status status;
  } files[] = {{1024, 1024, 499, Status::ok}, {1024, 1024, 501, Status::corrupt},
               {5120, 4096, 380, Status::ok}, {5120, 4096, 400, Status::corrupt}};
  for (const File& f : files) {
    DecodeResult r;
    EXPECT_EQ(DecodeJpeg(Span(ManyScanJpeg(f.width, f.height, f.scans)), Options(0.125), r), f.status)
        << f.width << " x " << f.height << ", " << f.scans << " scans";
  }
}

// Stray bytes between markers make libjpeg warn, not fail: such files are shown.
TEST(JpegDecoder, HeaderWarningsAreNotFatal) {
  const std::vector<uint8_t> clean =
      EncodeJpeg(test::PhotoLikePixels(48, 32, 3), 48, 32, JpegSpec{TJPF_RGB, TJSAMP_444, 90});
  ASSERT_FALSE(clean.empty());
  std::vector<uint8_t> stray(clean.begin(), clean.begin() + 2);
  stray.insert(stray.end(), {0x12, 0x34, 0x56});
  stray.insert(stray.end(), clean.begin() + 2, clean.end());
  DecodeResult r;
  ASSERT_EQ(DecodeJpeg(Span(stray), Options(), r), Status::ok);
  EXPECT_EQ(r.bitmap.width, 48u);
  DecodeResult reference;
  ASSERT_EQ(DecodeJpeg(Span(clean), Options(), reference), Status::ok);
  EXPECT_EQ(0, std::memcmp(r.bitmap.pixels.get(), reference.bitmap.pixels.get(),
                           reference.bitmap.ByteSize()));
  ImageInfo info;
  EXPECT_EQ(ProbeJpeg(Span(stray), info), Status::ok);
  EXPECT_EQ(info.height, 32u);
}

TEST(JpegDecoder, DamagedHeadersAreCorrupt) {
  const uint8_t garbage[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 2};
  const std::vector<uint8_t> empty;
  for (ByteSpan data : {ByteSpan{garbage, sizeof garbage}, Span(empty)}) {
    DecodeResult r;
    EXPECT_EQ(DecodeJpeg(data, Options(), r), Status::corrupt);
    EXPECT_TRUE(r.bitmap.empty());
    ImageInfo info;
    EXPECT_EQ(ProbeJpeg(data, info), Status::corrupt);
  }
}

// TurboJPEG has no scaling for lossless JPEGs and would write the full size
// whatever factor was set: they are decoded at 1/1 or refused by the limit.
TEST(JpegDecoder, LosslessIsNeverScaled) {
  const int w = 64, h = 48;
  JpegSpec spec{TJPF_RGB, TJSAMP_444, 100};
  spec.lossless = true;
  const std::vector<uint8_t> jpeg = EncodeJpeg(test::PhotoLikePixels(w, h, 3), w, h, spec);
  ASSERT_FALSE(jpeg.empty());
  DecodeResult r;
  ASSERT_EQ(DecodeJpeg(Span(jpeg), Options(0.125), r), Status::ok);
  EXPECT_EQ(r.bitmap.width, uint32_t(w));
  EXPECT_EQ(r.bitmap.height, uint32_t(h));
  DecodeResult limited;
  EXPECT_EQ(DecodeJpeg(Span(jpeg), Options(1.0, 32), limited), Status::too_large);
}

// CMYK, Adobe YCCK and 12-bit JPEGs are left to the Windows Imaging Component.
TEST(JpegDecoder, CmykYcckAnd12BitGoToWic) {
  const int w = 40, h = 24;
  struct Case {
    const char* name;
    std::vector<uint8_t> jpeg;
    bool wine_lacks_it;
  };
  std::vector<Case> cases;
  cases.push_back({"CMYK", EncodeJpeg(test::PhotoLikePixels(w, h, 4), w, h,
                                      JpegSpec{TJPF_CMYK, TJSAMP_444, 90, TJCS_CMYK}), false});
  cases.push_back({"YCCK", EncodeJpeg(test::PhotoLikePixels(w, h, 4), w, h,
                                      JpegSpec{TJPF_CMYK, TJSAMP_444, 90, TJCS_YCCK}), false});
  // Wine's WIC JPEG codec sits on an 8-bit libjpeg and refuses 12-bit files
  // (corrupt); the test then checks only the hand-over.
  cases.push_back({"12-bit", test::EncodeJpeg12(w, h), true});
  for (const Case& c : cases) {
    ASSERT_FALSE(c.jpeg.empty()) << c.name;
    DecodeResult r;
    EXPECT_EQ(DecodeJpeg(Span(c.jpeg), Options(), r), Status::unsupported) << c.name;
    EXPECT_EQ(r.info.width, uint32_t(w)) << c.name;
    EXPECT_TRUE(r.bitmap.empty()) << c.name;
    DecodeResult wic;
    const Status ws = DecodeWithWic(Span(c.jpeg), ImageKind::jpeg, Options(), wic);
    if (c.wine_lacks_it && ws != Status::ok) continue;
    EXPECT_EQ(ws, Status::ok) << c.name;
    EXPECT_EQ(wic.bitmap.width, uint32_t(w)) << c.name;
    EXPECT_EQ(wic.bitmap.height, uint32_t(h)) << c.name;
  }
}

TEST(JpegDecoder, CorpusSizesMatchTheManifest) {
  KL_REQUIRE_CORPUS();
  int decoded = 0;
  for (const ManifestEntry& e : CorpusFiles("jpeg/")) {
    const std::vector<uint8_t> bytes = CorpusBytes(e.path);
    DecodeResult r;
    const Status s = DecodeJpeg(Span(bytes), Options(0.5), r);
    if (e.invalid()) {  // damaged files: any status, never a crash; sizes still agree
      if (s == Status::ok) {
        EXPECT_EQ(r.info.width, e.width) << e.path;
      }
      continue;
    }
    if (e.Notes("YCCK") || e.Notes("12-bit")) {
      EXPECT_EQ(s, Status::unsupported) << e.path;
      DecodeResult wic;
      const Status ws = DecodeWithWic(Span(bytes), ImageKind::jpeg, Options(), wic);
      if (e.Notes("12-bit") && ws != Status::ok) continue;  // Wine's WIC (see above)
      EXPECT_EQ(ws, Status::ok) << e.path;
      EXPECT_EQ(wic.bitmap.width, e.width) << e.path;
      continue;
    }
    ASSERT_EQ(s, Status::ok) << e.path;
    EXPECT_EQ(r.info.width, e.width) << e.path;
    EXPECT_EQ(r.info.height, e.height) << e.path;
    EXPECT_EQ(r.bitmap.width, (e.width + 1) / 2) << e.path;
    EXPECT_EQ(r.bitmap.height, (e.height + 1) / 2) << e.path;
    ImageInfo info;
    EXPECT_EQ(ProbeJpeg(Span(bytes), info), Status::ok) << e.path;
    EXPECT_EQ(info.width, e.width) << e.path;
    ++decoded;
  }
  EXPECT_GT(decoded, 50);
}

// PNG ---------------------------------------------------------------------------

TEST(PngDecoder, PaletteWithTransparencyIsPremultiplied) {
  // Palette entries (RGBA): half-transparent orange, transparent, opaque blue.
  const uint8_t palette[] = {200, 100, 50, 128,  10, 20, 30, 0,  0, 0, 255, 255};
  const uint8_t indices[] = {0, 1, 2, 0,  2, 2, 1, 0};
  const std::vector<uint8_t> png = EncodePng(4, 2, PNG_FORMAT_RGBA_COLORMAP, indices, palette, 3);
  ASSERT_FALSE(png.empty());
  DecodeResult r;
  ASSERT_EQ(DecodePng(Span(png), Options(), r), Status::ok);
  EXPECT_TRUE(r.bitmap.has_alpha);
  ASSERT_EQ(r.bitmap.width, 4u);
  ASSERT_EQ(r.bitmap.height, 2u);
  const uint8_t half[] = {25, 50, 100, 128};  // (c * 128 + 127) / 255, BGRA
  const uint8_t clear[] = {0, 0, 0, 0};
  const uint8_t blue[] = {255, 0, 0, 255};
  EXPECT_EQ(0, std::memcmp(Pixel(r.bitmap, 0, 0), half, 4));
  EXPECT_EQ(0, std::memcmp(Pixel(r.bitmap, 1, 0), clear, 4));
  EXPECT_EQ(0, std::memcmp(Pixel(r.bitmap, 2, 0), blue, 4));
  EXPECT_EQ(0, std::memcmp(Pixel(r.bitmap, 2, 1), clear, 4));
}

TEST(PngDecoder, SixteenBitReducesToEightAndOpaqueHasNoAlpha) {
  // 16-bit RGB (linear): black, white and full red.
  const uint16_t pixels[] = {0, 0, 0,  65535, 65535, 65535,  65535, 0, 0};
  const std::vector<uint8_t> png =
      EncodePng(3, 1, PNG_FORMAT_RGB | PNG_FORMAT_FLAG_LINEAR, pixels);
  ASSERT_FALSE(png.empty());
  DecodeResult r;
  ASSERT_EQ(DecodePng(Span(png), Options(), r), Status::ok);
  EXPECT_FALSE(r.bitmap.has_alpha);
  const uint8_t expected[] = {0, 0, 0, 255,  255, 255, 255, 255,  0, 0, 255, 255};
  EXPECT_EQ(0, std::memcmp(r.bitmap.pixels.get(), expected, sizeof expected));
}

// The same 16-bit pictures, interlaced (Adam7) and not, must come out alike:
// within 3 levels, the rounding of libpng's own gamma tables on the
// non-interlaced path (scrambled rows differed by up to 251).
TEST(PngDecoder, InterlacedSixteenBitMatchesTheProgressiveFile) {
  KL_REQUIRE_CORPUS();
  const std::pair<const char*, const char*> pairs[] = {
      {"png/image-png_basi2c16.png", "png/image-png_basn2c16.png"},  // RGB
      {"png/image-png_basi6a16.png", "png/image-png_basn6a16.png"},  // RGBA
  };
  for (const auto& [interlaced_path, plain_path] : pairs) {
    const std::vector<uint8_t> interlaced = CorpusBytes(interlaced_path), plain = CorpusBytes(plain_path);
    DecodeResult a, b;
    ASSERT_EQ(DecodePng(Span(interlaced), Options(), a), Status::ok) << interlaced_path;
    ASSERT_EQ(DecodePng(Span(plain), Options(), b), Status::ok) << plain_path;
    ASSERT_EQ(a.bitmap.width, b.bitmap.width);
    ASSERT_EQ(a.bitmap.height, b.bitmap.height);
    EXPECT_EQ(a.bitmap.has_alpha, b.bitmap.has_alpha) << interlaced_path;
    int worst = 0;
    for (uint32_t y = 0; y < a.bitmap.height; ++y)
      for (uint32_t x = 0; x < a.bitmap.width * 4; ++x)
        worst = std::max(worst, std::abs(int(a.bitmap.Row(y)[x]) - int(b.bitmap.Row(y)[x])));
    EXPECT_LE(worst, 3) << interlaced_path;
  }
}

TEST(PngDecoder, LimitAndDamage) {
  const uint8_t grey[16 * 8] = {};
  const std::vector<uint8_t> png = EncodePng(16, 8, PNG_FORMAT_GRAY, grey);
  // The limit is the dispatcher's (PNG is never scaled).
  const DecodeResult limited = DecodeImage(Span(png), Options(1.0, 15));
  EXPECT_EQ(limited.status, Status::too_large);
  EXPECT_EQ(limited.info.width, 16u);
  DecodeResult fits;
  EXPECT_EQ(DecodePng(Span(png), Options(0.1, 16), fits), Status::ok);
  EXPECT_EQ(fits.bitmap.width, 16u);  // the scale is ignored

  std::vector<uint8_t> cut(png.begin(), png.end() - 20);  // into the image data
  DecodeResult damaged;
  EXPECT_EQ(DecodePng(Span(cut), Options(), damaged), Status::corrupt);
  const std::vector<uint8_t> header_only(png.begin(), png.begin() + 12);
  ImageInfo info;
  EXPECT_EQ(ProbePng(Span(header_only), info), Status::corrupt);
  EXPECT_EQ(ProbePng(Span(png), info), Status::ok);
  EXPECT_EQ(info.width, 16u);
  EXPECT_EQ(info.height, 8u);
}

TEST(PngDecoder, CorpusSizesAndTransparencyMatchTheManifest) {
  KL_REQUIRE_CORPUS();
  for (const ManifestEntry& e : CorpusFiles("png/")) {
    const std::vector<uint8_t> bytes = CorpusBytes(e.path);
    DecodeResult r;
    const Status s = DecodePng(Span(bytes), Options(), r);
    if (e.invalid()) {
      EXPECT_NE(s, Status::ok) << e.path;
      continue;
    }
    ASSERT_EQ(s, Status::ok) << e.path;
    EXPECT_EQ(r.bitmap.width, e.width) << e.path;
    EXPECT_EQ(r.bitmap.height, e.height) << e.path;
    const bool transparent = e.Notes("RGBA") || e.Notes("alpha") || e.Notes("tRNS");
    EXPECT_EQ(r.bitmap.has_alpha, transparent) << e.path;
  }
}

// Windows Imaging Component -----------------------------------------------------

TEST(WicDecoder, IconShowsItsLargestImage) {
  KL_REQUIRE_CORPUS();
  struct Case {
    const char* path;
    uint32_t side;
  };
  const Case cases[] = {
      {"ico/pillow_pillow.ico", 256},  // 256 (PNG), 48, 32, 24, 16
      {"ico/pillow_python.ico", 48},   // 16, 32, 48: the largest is last
      {"ico/image-rs_multiple_entries_with_different_bit_depth.ico", 48},
      {"ico/image-rs_smile.ico", 32},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = CorpusBytes(c.path);
    DecodeResult r;
    ASSERT_EQ(DecodeWithWic(Span(bytes), ImageKind::ico, Options(), r), Status::ok) << c.path;
    EXPECT_EQ(r.info.width, c.side) << c.path;
    EXPECT_EQ(r.info.height, c.side) << c.path;
    EXPECT_EQ(r.info.frame_count, 1u) << c.path;
    EXPECT_FALSE(r.info.animated);
    EXPECT_EQ(r.bitmap.width, c.side) << c.path;
    ImageInfo info;
    EXPECT_EQ(ProbeWithWic(Span(bytes), ImageKind::ico, info), Status::ok) << c.path;
    EXPECT_EQ(info.width, c.side) << c.path;
    EXPECT_EQ(info.frame_count, 1u) << c.path;
  }
}

// An icon directory of `count` entries: every entry shows one 16 x 16 image
// but entry `large_at`, which shows a 32 x 32 one (32-bit BMP images).
std::vector<uint8_t> IconDirectory(uint16_t count, uint16_t large_at) {
  auto put = [](std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
  };
  auto image = [&](uint32_t side) {
    std::vector<uint8_t> bmp;
    for (uint32_t v : {40u, side, side * 2}) put(bmp, v, 4);
    put(bmp, 1, 2);
    put(bmp, 32, 2);
    bmp.resize(40, 0);  // no compression; sizes and colours left to the reader
    bmp.resize(40 + side * side * 4 + side * 4, 0x80);  // pixels, then the AND mask
    return bmp;
  };
  const std::vector<uint8_t> small = image(16), large = image(32);
  std::vector<uint8_t> out = {0, 0, 1, 0};
  put(out, count, 2);
  const uint32_t small_at = 6 + 16u * count, large_offset = small_at + uint32_t(small.size());
  for (uint16_t i = 0; i < count; ++i) {
    const bool big = i == large_at;
    out.push_back(big ? 32 : 16);
    out.push_back(big ? 32 : 16);
    put(out, 0, 2);
    put(out, 1, 2);
    put(out, 32, 2);
    put(out, uint32_t(big ? large.size() : small.size()), 4);
    put(out, big ? large_offset : small_at, 4);
  }
  out.insert(out.end(), small.begin(), small.end());
  out.insert(out.end(), large.begin(), large.end());
  return out;
}

// The largest image is looked for among the first 256 entries only: a forged
// directory of 65 535 entries took seconds to walk.
TEST(WicDecoder, IconLooksAtItsFirstEntriesOnly) {
  struct Case {
    uint16_t count, large_at;
    uint32_t side;
  } cases[] = {{3, 2, 32}, {256, 255, 32}, {300, 256, 16}, {65535, 60000, 16}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = IconDirectory(c.count, c.large_at);
    DecodeResult r;
    ASSERT_EQ(DecodeWithWic(Span(bytes), ImageKind::ico, Options(), r), Status::ok) << c.count;
    EXPECT_EQ(r.bitmap.width, c.side) << c.count << " entries, the large one at " << c.large_at;
  }
}

// A cursor is an icon directory of type 2 whose entries keep the hotspot where
// an icon keeps planes and bit count. Made here from real icons by patching
// those fields, it must show the same pixels as the icon.
std::vector<uint8_t> AsCursor(std::vector<uint8_t> icon, uint16_t hot_x, uint16_t hot_y) {
  icon[2] = 2;
  const size_t count = icon[4] | (icon[5] << 8);
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = 6 + 16 * i;
    icon[entry + 4] = uint8_t(hot_x);
    icon[entry + 5] = uint8_t(hot_x >> 8);
    icon[entry + 6] = uint8_t(hot_y);
    icon[entry + 7] = uint8_t(hot_y >> 8);
  }
  return icon;
}

TEST(WicDecoder, CursorShowsAsItsIcon) {
  KL_REQUIRE_CORPUS();
  for (const char* path : {"ico/pillow_python.ico", "ico/image-rs_multiple_entries_with_different_bit_depth.ico",
                           "ico/pillow_pillow.ico"}) {
    const std::vector<uint8_t> icon = CorpusBytes(path);
    DecodeResult want;
    ASSERT_EQ(DecodeWithWic(Span(icon), ImageKind::ico, Options(), want), Status::ok) << path;
    for (const auto& [x, y] : {std::pair<uint16_t, uint16_t>{0, 0}, {5, 3}, {47, 300}}) {
      const std::vector<uint8_t> cursor = AsCursor(icon, x, y);
      DecodeResult got;
      ASSERT_EQ(DecodeWithWic(Span(cursor), ImageKind::ico, Options(), got), Status::ok) << path << " " << x;
      ASSERT_EQ(got.bitmap.width, want.bitmap.width) << path;
      ASSERT_EQ(got.bitmap.height, want.bitmap.height) << path;
      EXPECT_EQ(0, std::memcmp(got.bitmap.pixels.get(), want.bitmap.pixels.get(), want.bitmap.ByteSize())) << path;
      ImageInfo info;
      EXPECT_EQ(ProbeWithWic(Span(cursor), ImageKind::ico, info), Status::ok) << path;
      EXPECT_EQ(info.width, want.bitmap.width) << path;
    }
  }
}

// A 2 x 2 icon of one 32-bit bitmap (red, green over blue, white) whose
// directory entry states `claimed` bytes for its 64-byte image, as a cursor
// when `type` is 2.
std::vector<uint8_t> TinyIcon(uint16_t type, uint32_t claimed) {
  std::vector<uint8_t> b(22 + 40 + 16 + 8, 0);
  test::PutLe(b, 2, type, 2);
  test::PutLe(b, 4, 1, 2);
  b[6] = b[7] = 2;
  test::PutLe(b, 10, type == 1 ? 1 : 0, 2);  // planes, or the hotspot's x
  test::PutLe(b, 12, type == 1 ? 32 : 1, 2);  // bit count, or the hotspot's y
  test::PutLe(b, 14, claimed, 4);
  test::PutLe(b, 18, 22, 4);
  test::PutLe(b, 22, 40, 4);
  test::PutLe(b, 26, 2, 4);
  test::PutLe(b, 30, 4, 4);  // twice the height: the colour rows and the mask
  test::PutLe(b, 34, 1, 2);
  test::PutLe(b, 36, 32, 2);
  // Bottom-up BGRA rows: blue, white; then red, green. The AND mask stays 0.
  const uint8_t rows[16] = {255, 0, 0, 255, 255, 255, 255, 255, 0, 0, 255, 255, 0, 255, 0, 255};
  std::memcpy(&b[62], rows, 16);
  return b;
}

// Other readers show an icon whose entry claims more bytes than the file
// holds, or fewer than its image takes (8 for a 1096-byte image in the
// corpus's mask_L.cur); the image is all there, so it must show here too.
TEST(WicDecoder, IconEntryWithAWrongByteCountShows) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"icon, exact size", TinyIcon(1, 64)},
      {"icon, 4096 bytes claimed", TinyIcon(1, 4096)},
      {"icon, 0xFFFFFFFF bytes claimed", TinyIcon(1, 0xFFFFFFFF)},
      {"cursor, 4096 bytes claimed", TinyIcon(2, 4096)},
      {"icon, 8 bytes claimed", TinyIcon(1, 8)},
      {"cursor, 8 bytes claimed", TinyIcon(2, 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DecodeResult r;
    const Status status = DecodeWithWic(Span(c.bytes), ImageKind::ico, Options(), r);
    EXPECT_EQ(status, Status::ok);
    if (status != Status::ok) continue;
    ASSERT_EQ(r.bitmap.width, 2u);
    ASSERT_EQ(r.bitmap.height, 2u);
    const uint8_t* top_left = Pixel(r.bitmap, 0, 0);
    const uint8_t* bottom_right = Pixel(r.bitmap, 1, 1);
    EXPECT_EQ(top_left[2], 255);  // red (BGRA)
    EXPECT_EQ(top_left[1], 0);
    EXPECT_EQ(bottom_right[0], 255);
    EXPECT_EQ(bottom_right[1], 255);
    ImageInfo info;
    EXPECT_EQ(ProbeWithWic(Span(c.bytes), ImageKind::ico, info), Status::ok);
    EXPECT_EQ(info.width, 2u);
  }
}

TEST(WicDecoder, BmpAboveTheLimitIsScaledNotRefused) {
  KL_REQUIRE_CORPUS();
  const std::vector<uint8_t> bmp = CorpusBytes("bmp/pillow_rgb24.bmp");  // 127 x 64
  struct Case {
    uint32_t max;
    uint32_t w, h;
  };
  const Case cases[] = {{0, 127, 64}, {127, 127, 64}, {100, 100, 50}, {50, 50, 25}, {1, 1, 1}};
  for (const Case& c : cases) {
    DecodeResult r;
    ASSERT_EQ(DecodeWithWic(Span(bmp), ImageKind::bmp, Options(0.25, c.max), r), Status::ok)
        << "max " << c.max;
    EXPECT_EQ(r.info.width, 127u);  // stored size
    EXPECT_EQ(r.info.height, 64u);
    EXPECT_EQ(r.bitmap.width, c.w) << "max " << c.max;  // the scale option is not used
    EXPECT_EQ(r.bitmap.height, c.h) << "max " << c.max;
    EXPECT_FALSE(r.bitmap.has_alpha);
    EXPECT_EQ(Pixel(r.bitmap, 0, 0)[3], 255);
  }
}

// The fitted size is floor(side * limit / larger side) exactly: floating-point
// scaling would make the larger side one pixel short for such sizes.
TEST(WicDecoder, FittedSideIsExact) {
  // 22 x 10: 22 / 15 is one of the ratios whose floating-point product
  // falls just below the integer.
  const std::vector<uint8_t> bmp = test::Bmp24(22, 10);
  DecodeResult r;
  ASSERT_EQ(DecodeWithWic(Span(bmp), ImageKind::bmp, Options(1.0, 15), r), Status::ok);
  EXPECT_EQ(r.bitmap.width, 15u);
  EXPECT_EQ(r.bitmap.height, 6u);
}

// Wine's BMP and DDS codecs overflowed their 32-bit row sizes on these
// headers and crashed the process while copying pixels (found by the
// hostile-input test); the header check (the decoder's) and the full-size
// check (the dispatcher's) stop them first.
TEST(WicDecoder, AbsurdSidesFailBeforeTheCodecSeesThem) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    ImageKind kind;
    Status status;
  };
  const Case cases[] = {
      {"BMP 4 x 4", test::PaletteBmp(4, 4), ImageKind::bmp, Status::ok},
      {"BMP sides 0xFFFFFFFF", test::PaletteBmp(0xFFFFFFFF, 0xFFFFFFFF), ImageKind::bmp, Status::corrupt},
      {"BMP width 0", test::PaletteBmp(0, 4), ImageKind::bmp, Status::corrupt},
      {"BMP 46400 x 46400", test::PaletteBmp(46400, 46400), ImageKind::bmp, Status::out_of_memory},
      {"DDS sides 0xFFFFFFFF", test::DdsHeader(0xFFFFFFFF, 0xFFFFFFFF), ImageKind::dds, Status::out_of_memory},
      {"DDS height 0", test::DdsHeader(4, 0), ImageKind::dds, Status::corrupt},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(DetectImageKind(Span(c.bytes)), c.kind) << c.what;
    for (uint32_t max : {0u, 200u}) {
      const Status s = DecodeImage(Span(c.bytes), Options(1.0, max)).status;
      // Wine's DDS codec may refuse a header it finds short before the check does.
      if (c.kind == ImageKind::dds && c.status != Status::ok && s == Status::corrupt) continue;
      EXPECT_EQ(s, c.status) << c.what << ", max " << max;
    }
  }
}

TEST(WicDecoder, TransparencyFollowsThePixelFormat) {
  KL_REQUIRE_CORPUS();
  struct Case {
    const char* path;
    ImageKind kind;
    bool alpha;
  };
  const Case cases[] = {
      {"bmp/pillow_pal8.bmp", ImageKind::bmp, false},
      {"ico/image-rs_bmp-32bpp-alpha.ico", ImageKind::ico, true},
      {"ico/image-rs_png-32bpp-alpha.ico", ImageKind::ico, true},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = CorpusBytes(c.path);
    DecodeResult r;
    ASSERT_EQ(DecodeWithWic(Span(bytes), c.kind, Options(), r), Status::ok) << c.path;
    EXPECT_EQ(r.bitmap.has_alpha, c.alpha) << c.path;
  }
}

TEST(WicDecoder, UnknownBytesAndPages) {
  const uint8_t text[] = "just some text, not an image at all";
  DecodeResult r;
  EXPECT_EQ(DecodeWithWic(ByteSpan{text, sizeof text}, ImageKind::unknown, Options(), r),
            Status::unknown_format);
  EXPECT_TRUE(r.bitmap.empty());
  ImageInfo info;
  EXPECT_EQ(ProbeWithWic(ByteSpan{text, sizeof text}, ImageKind::unknown, info),
            Status::unknown_format);

  KL_REQUIRE_CORPUS();
  for (const ManifestEntry& e : CorpusFiles("tiff/")) {
    if (e.invalid() || e.frames == "-" || e.frames == "1") continue;
    const std::vector<uint8_t> bytes = CorpusBytes(e.path);
    DecodeResult pages;
    if (DecodeWithWic(Span(bytes), ImageKind::tiff, Options(), pages) != Status::ok) continue;
    EXPECT_EQ(std::to_string(pages.info.frame_count), e.frames) << e.path;
    EXPECT_FALSE(pages.info.animated);
  }
}

// A TIFF of `pages` pages of 2 x 1 uncompressed pixels, each of `samples`
// 16-bit samples (1 grey, 3 RGB) that all hold `value`, in little-endian
// ("II") or big-endian ("MM") byte order.
std::vector<uint8_t> SixteenBitTiff(bool big_endian, uint16_t samples, uint16_t value, uint32_t pages) {
  std::vector<uint8_t> t;
  auto put16 = [&](uint32_t v) {
    t.push_back(uint8_t(big_endian ? v >> 8 : v));
    t.push_back(uint8_t(big_endian ? v : v >> 8));
  };
  auto put32 = [&](uint32_t v) {
    put16(big_endian ? v >> 16 : v & 0xFFFF);
    put16(big_endian ? v & 0xFFFF : v >> 16);
  };
  t = big_endian ? std::vector<uint8_t>{'M', 'M'} : std::vector<uint8_t>{'I', 'I'};
  put16(42);
  put32(8);
  const uint32_t pixel_bytes = 2u * samples * 2;
  const uint32_t page_size = 2 + 9 * 12 + 4 + 6 + pixel_bytes;
  for (uint32_t p = 0; p < pages; ++p) {
    const uint32_t start = 8 + p * page_size, bits_at = start + 2 + 9 * 12 + 4, pixels_at = bits_at + 6;
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t v) {
      put16(tag);
      put16(type);
      put32(count);
      if (type == 3 && count == 1) {  // a SHORT sits in the first two bytes of the value field
        put16(v);
        put16(0);
      } else {
        put32(v);
      }
    };
    put16(9);
    entry(256, 3, 1, 2);
    entry(257, 3, 1, 1);
    if (samples == 1) entry(258, 3, 1, 16); else entry(258, 3, samples, bits_at);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, samples == 1 ? 1 : 2);
    entry(273, 4, 1, pixels_at);
    entry(277, 3, 1, samples);
    entry(278, 3, 1, 1);
    entry(279, 4, 1, pixel_bytes);
    put32(p + 1 < pages ? start + page_size : 0);
    for (int i = 0; i < 3; ++i) put16(16);
    for (uint32_t i = 0; i < pixel_bytes / 2; ++i) put16(value);
  }
  return t;
}

// 0xC040 is 192 in 8 bits; read with its bytes exchanged (0x40C0) it would be 64.
TEST(WicDecoder, SixteenBitTiffSamplesInEitherByteOrder) {
  struct Case {
    bool big_endian;
    uint16_t samples;
    uint32_t pages;
  };
  const Case cases[] = {{false, 3, 1}, {true, 3, 1}, {false, 1, 1}, {true, 1, 1}, {true, 3, 2}, {false, 3, 2}};
  for (const Case& c : cases) {
    const std::string what = std::string(c.big_endian ? "MM" : "II") + " samples " + std::to_string(c.samples) +
                             " pages " + std::to_string(c.pages);
    const std::vector<uint8_t> tiff = SixteenBitTiff(c.big_endian, c.samples, 0xC040, c.pages);
    std::vector<Bitmap> shown;
    if (c.pages == 1) {
      DecodeResult r;
      ASSERT_EQ(DecodeWithWic(Span(tiff), ImageKind::tiff, Options(), r), Status::ok) << what;
      shown.push_back(std::move(r.bitmap));
    } else {
      ByteBuffer buffer;
      ASSERT_TRUE(buffer.Allocate(tiff.size())) << what;
      std::memcpy(buffer.data(), tiff.data(), tiff.size());
      auto source = OpenWicPages(std::move(buffer), 0);
      ASSERT_TRUE(source) << what;
      for (uint32_t i = 0; i < c.pages; ++i) {
        Frame page;
        ASSERT_EQ(source->DecodeFrame(i, page), Status::ok) << what;
        shown.push_back(std::move(page.bitmap));
      }
    }
    for (const Bitmap& b : shown) {
      ASSERT_EQ(b.width, 2u) << what;
      for (uint32_t x = 0; x < 2; ++x)
        for (int channel = 0; channel < 3; ++channel) EXPECT_NEAR(int(Pixel(b, x, 0)[channel]), 192, 2) << what;
    }
  }
}

TEST(WicDecoder, CorpusBmpDdsTiffSizesMatchTheManifest) {
  KL_REQUIRE_CORPUS();
  struct Folder {
    const char* name;
    ImageKind kind;
  };
  int decoded = 0;
  for (const Folder& f : {Folder{"bmp/", ImageKind::bmp}, Folder{"dds/", ImageKind::dds},
                          Folder{"tiff/", ImageKind::tiff}, Folder{"ico/", ImageKind::ico}}) {
    for (const ManifestEntry& e : CorpusFiles(f.name)) {
      const std::vector<uint8_t> bytes = CorpusBytes(e.path);
      DecodeResult r;
      const Status s = DecodeWithWic(Span(bytes), f.kind, Options(), r);
      // Wine's codecs miss some variants (BMP with embedded JPEG, some DDS
      // encodings): those may fail, but never crash, and never lie about size.
      if (s != Status::ok) continue;
      ++decoded;
      if (e.invalid() || e.width == 0) continue;
      EXPECT_EQ(r.info.width, e.width) << e.path;
      EXPECT_EQ(r.info.height, e.height) << e.path;
      EXPECT_EQ(r.bitmap.width, e.width) << e.path;
      EXPECT_EQ(r.bitmap.stride, r.bitmap.width * 4) << e.path;
    }
  }
  EXPECT_GT(decoded, 30);
}

}  // namespace
}  // namespace kl
