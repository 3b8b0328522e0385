// The size limits of a decode, format by format, through DecodeImage with and
// without the probe handed over: an image within max_dimension, one above it
// (decoded smaller, refused as too_large, or decoded whole where the limit
// does not apply) and a header claiming more pixels than a bitmap may hold
// (2 GiB). The stored size is reported in every case the header was read.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "decode/decode.h"
#include "tests/decode/still_fixtures.h"
#include "tests/support/gif_writer.h"

namespace kl {
namespace {

using Bytes = std::vector<uint8_t>;

using test::PutBe;
using test::PutLe;
using test::Span;

size_t Find(const Bytes& b, const char* tag) {
  for (size_t i = 0; i + 4 <= b.size(); ++i)
    if (std::memcmp(&b[i], tag, 4) == 0) return i;
  ADD_FAILURE() << "no " << tag;
  return 0;
}

uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

Bytes Jpeg(int width, int height) {
  return test::EncodeJpeg(test::PhotoLikePixels(width, height, 3), width, height, test::JpegSpec{});
}

// The JPEG with its frame header claiming another size, padded with zeros so
// that the file is as large as the pixels it declares can plausibly need.
Bytes JpegClaiming(uint16_t width, uint16_t height) {
  Bytes jpeg = Jpeg(16, 16);
  const size_t sof = Find(jpeg, "\xFF\xC0\x00\x11");
  jpeg[sof + 5] = uint8_t(height >> 8), jpeg[sof + 6] = uint8_t(height);
  jpeg[sof + 7] = uint8_t(width >> 8), jpeg[sof + 8] = uint8_t(width);
  jpeg.resize(size_t(1) << 20, 0);
  return jpeg;
}

Bytes Png(uint32_t width, uint32_t height) {
  const Bytes grey(size_t(width) * height, 0x80);
  return test::EncodePng(width, height, PNG_FORMAT_GRAY, grey.data());
}

// The PNG with its IHDR (and that chunk's CRC) claiming another size.
Bytes PngClaiming(uint32_t width, uint32_t height) {
  Bytes png = Png(4, 4);
  const size_t type = Find(png, "IHDR");
  PutBe(png, type + 4, width, 4);
  PutBe(png, type + 8, height, 4);
  PutBe(png, type + 17, Crc32(&png[type], 17), 4);
  return png;
}

Bytes Gif(uint16_t width, uint16_t height) {
  return test::MakeGif(width, height, {test::SolidGifFrame(0, 0, 1, 1, test::kGifGreen)});
}

// An RGB PSD of raw 8-bit planes: header, empty sections, compression 0.
Bytes Psd(uint32_t width, uint32_t height, bool with_pixels = true) {
  Bytes b(26 + 12 + 2 + (with_pixels ? size_t(width) * height * 3 : 0), 0x40);
  std::fill(b.begin(), b.begin() + 40, 0);
  std::memcpy(b.data(), "8BPS", 4);
  b[5] = 1;   // version
  b[13] = 3;  // channels
  PutBe(b, 14, height, 4);
  PutBe(b, 18, width, 4);
  b[23] = 8;  // depth
  b[25] = 3;  // RGB
  return b;
}

// A 24-bit TGA, rows top-down: uncompressed with its pixels, or a header
// alone, uncompressed with the 2.0 footer (what tells a TGA without its
// pixels) or run-length coded.
enum class TgaBody { pixels, footer, rle };

Bytes Tga(uint16_t width, uint16_t height, TgaBody body = TgaBody::pixels) {
  static const char kFooter[] = "\0\0\0\0\0\0\0\0TRUEVISION-XFILE.";  // and its NUL
  const size_t size = body == TgaBody::pixels ? size_t(width) * height * 3 : body == TgaBody::footer ? 26 : 0;
  Bytes b(18 + size, 0x40);
  std::fill(b.begin(), b.begin() + 18, 0);
  if (body == TgaBody::footer) std::memcpy(&b[18], kFooter, 26);
  b[2] = body == TgaBody::rle ? 10 : 2;
  PutLe(b, 12, width, 2);
  PutLe(b, 14, height, 2);
  b[16] = 24;
  b[17] = 0x20;
  return b;
}

Bytes Svg(int width, int height) {
  const std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
                           "\" height=\"" + std::to_string(height) + "\"><rect width=\"100%\" height=\"100%\" "
                           "fill=\"#3060c0\"/></svg>";
  return Bytes(text.begin(), text.end());
}

// A JPEG XL codestream of headers only: a square of `side` pixels, default
// image metadata and transform, and no frame.
Bytes JxlHeaderClaiming(uint32_t side) {
  Bytes b = {0xFF, 0x0A};
  uint64_t bits = 0;
  int count = 0;
  auto put = [&](uint64_t value, int n) {
    bits |= value << count;
    count += n;
  };
  put(0, 1);              // not a small size
  put(2, 2);              // height: 1 + 18 bits
  put(side - 1, 18);
  put(1, 3);              // ratio 1:1
  put(1, 1);              // image metadata: all default
  put(1, 1);              // transform data: all default
  for (int i = 0; i < count; i += 8) b.push_back(uint8_t(bits >> i));
  b.resize(b.size() + 16, 0);
  return b;
}

Bytes Corpus(const char* path) { return test::CorpusDir().empty() ? Bytes{} : test::CorpusBytes(path); }

// A corpus file with the sides of its (first) ispe box overwritten.
Bytes WithIspe(Bytes bytes, uint32_t width, uint32_t height) {
  if (bytes.empty()) return bytes;
  const size_t ispe = Find(bytes, "ispe");
  PutBe(bytes, ispe + 8, width, 4);
  PutBe(bytes, ispe + 12, height, 4);
  return bytes;
}

// A corpus animation with its VP8X canvas overwritten (24-bit sides minus 1).
Bytes WithWebPCanvas(Bytes bytes, uint32_t width, uint32_t height) {
  if (bytes.empty()) return bytes;
  PutLe(bytes, 24, width - 1, 3);
  PutLe(bytes, 27, height - 1, 3);
  return bytes;
}

// Decodes with and without the probe handed over; both must give `expected`.
struct Outcome {
  DecodeResult plain;
  DecodeResult probed;
};

Outcome DecodeBothWays(const Bytes& bytes, uint32_t max_dimension) {
  DecodeOptions options;
  options.max_dimension = max_dimension;
  Outcome out;
  out.plain = DecodeImage(Span(bytes), options);
  ImageInfo info;
  if (ProbeImage(Span(bytes), info) == Status::ok) options.probed = &info;
  out.probed = DecodeImage(Span(bytes), options);
  return out;
}

// An image of `width` x `height` decoded with max_dimension = its larger side
// (whole, always) and with one below it.
struct WithinAndAbove {
  const char* format;
  std::function<Bytes()> make;  // empty bytes: the fixture needs the corpus
  uint32_t width, height;
  Status above;                 // status one below the larger side
  uint32_t above_width, above_height;
};

TEST(SizeLimits, WithinAndAboveMaxDimension) {
  const WithinAndAbove cases[] = {
      // Decoded smaller to stay within the limit: JPEG by its DCT factors,
      // the Windows Imaging Component by its scaler, still WebP and SVG at a
      // computed size.
      {"JPEG", [] { return Jpeg(64, 48); }, 64, 48, Status::ok, 32, 24},
      {"BMP", [] { return test::Bmp24(22, 10); }, 22, 10, Status::ok, 21, 9},
      {"still WebP", [] { return Corpus("webp/libwebp-test-data_test.webp"); }, 128, 128, Status::ok, 127, 127},
      {"SVG", [] { return Svg(40, 30); }, 40, 30, Status::ok, 39, 29},
      // Never scaled: too_large.
      {"PNG", [] { return Png(16, 8); }, 16, 8, Status::too_large, 0, 0},
      {"HEIF", [] { return Corpus("heif/exiv2_Stonehenge.heic"); }, 300, 200, Status::too_large, 0, 0},
      {"AVIF", [] { return Corpus("avif/libavif_paris_icc_exif_xmp.avif"); }, 403, 302, Status::too_large, 0, 0},
      {"JPEG XL", [] { return Corpus("jxl/jxl-conformance_alpha_triangles.jxl"); }, 1024, 1024, Status::too_large,
       0, 0},
      {"PSD", [] { return Psd(5, 3); }, 5, 3, Status::too_large, 0, 0},
      {"TGA", [] { return Tga(3, 1); }, 3, 1, Status::too_large, 0, 0},
      // The limit does not apply: decoded whole.
      {"GIF", [] { return Gif(4, 3); }, 4, 3, Status::ok, 4, 3},
      {"animated WebP", [] { return Corpus("webp/image-rs_anim.webp"); }, 200, 200, Status::ok, 200, 200},
  };
  for (const WithinAndAbove& c : cases) {
    SCOPED_TRACE(c.format);
    const Bytes bytes = c.make();
    if (bytes.empty()) {
      ASSERT_TRUE(test::CorpusDir().empty()) << "no fixture";
      continue;  // the corpus is absent
    }
    const uint32_t larger = std::max(c.width, c.height);
    for (const auto& [max, status, w, h] : {std::tuple{larger, Status::ok, c.width, c.height},
                                            std::tuple{larger - 1, c.above, c.above_width, c.above_height}}) {
      Outcome out = DecodeBothWays(bytes, max);
      for (const DecodeResult* r : {&out.plain, &out.probed}) {
        SCOPED_TRACE("max_dimension " + std::to_string(max) + (r == &out.plain ? ", no probe" : ", probed"));
        EXPECT_EQ(r->status, status) << StatusId(r->status);
        EXPECT_EQ(r->info.width, c.width);
        EXPECT_EQ(r->info.height, c.height);
        EXPECT_EQ(r->bitmap.width, w);
        EXPECT_EQ(r->bitmap.height, h);
      }
    }
  }
}

// A header claiming more pixels than a bitmap may hold, decoded without a
// limit and with one far below it.
struct Claim {
  const char* format;
  std::function<Bytes()> make;
  uint32_t width, height;  // the claimed size; 0 x 0 where the probe refuses it
  Status unlimited;
  Status limited;          // max_dimension 2048
  bool size_reported = true;  // by the decode as well as the probe
};

TEST(SizeLimits, HeaderClaimingMoreThanABitmapHolds) {
  const Claim cases[] = {
      // Nothing is decoded: the bitmap of the full (or least) size cannot be had.
      {"JPEG", [] { return JpegClaiming(30000, 30000); }, 30000, 30000, Status::out_of_memory, Status::too_large},
      {"PNG", [] { return PngClaiming(40000, 40000); }, 40000, 40000, Status::out_of_memory, Status::too_large},
      // The codec would hold the whole frame or canvas first.
      {"BMP", [] { return test::PaletteBmp(46400, 46400); }, 46400, 46400, Status::out_of_memory,
       Status::out_of_memory},
      // (Animations fail at their canvas, before the decoder reports the size.)
      {"GIF", [] { return Gif(65535, 65535); }, 65535, 65535, Status::out_of_memory, Status::out_of_memory, false},
      {"animated WebP", [] { return WithWebPCanvas(Corpus("webp/image-rs_anim.webp"), 46400, 46400); }, 46400,
       46400, Status::out_of_memory, Status::out_of_memory, false},
      // The data behind the header is short: damaged, not too large to hold
      // (an image out of memory would be tried again at every request).
      {"HEIF", [] { return WithIspe(Corpus("heif/exiv2_Stonehenge.heic"), 25000, 25000); }, 25000, 25000,
       Status::corrupt, Status::too_large},
      {"JPEG XL", [] { return JxlHeaderClaiming(40000); }, 40000, 40000, Status::corrupt, Status::too_large},
      {"PSD", [] { return Psd(30000, 30000, false); }, 30000, 30000, Status::corrupt, Status::too_large},
      {"TGA", [] { return Tga(65535, 65535, TgaBody::footer); }, 65535, 65535, Status::corrupt, Status::too_large},
      // Run-length data shorter than 128-pixel runs of the claimed size.
      {"TGA, RLE", [] { return Tga(65535, 65535, TgaBody::rle); }, 65535, 65535, Status::corrupt,
       Status::too_large},
      // libavif refuses images above 16384 x 16384 pixels itself.
      {"AVIF", [] { return WithIspe(Corpus("avif/libavif_paris_icc_exif_xmp.avif"), 25000, 25000); }, 0, 0,
       Status::corrupt, Status::corrupt},
  };
  for (const Claim& c : cases) {
    SCOPED_TRACE(c.format);
    const Bytes bytes = c.make();
    if (bytes.empty()) {
      ASSERT_TRUE(test::CorpusDir().empty()) << "no fixture";
      continue;
    }
    ImageInfo info;
    EXPECT_EQ(ProbeImage(Span(bytes), info) == Status::ok, c.width != 0);
    EXPECT_EQ(info.width, c.width);
    for (const auto& [max, status] : {std::pair{0u, c.unlimited}, std::pair{2048u, c.limited}}) {
      Outcome out = DecodeBothWays(bytes, max);
      for (const DecodeResult* r : {&out.plain, &out.probed}) {
        SCOPED_TRACE("max_dimension " + std::to_string(max) + (r == &out.plain ? ", no probe" : ", probed"));
        EXPECT_EQ(r->status, status) << StatusId(r->status);
        if (c.size_reported && c.width != 0) {
          EXPECT_EQ(r->info.width, c.width);
          EXPECT_EQ(r->info.height, c.height);
        }
        EXPECT_TRUE(r->bitmap.empty());
      }
    }
  }
}

}  // namespace
}  // namespace kl
