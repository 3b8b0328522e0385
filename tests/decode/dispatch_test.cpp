// The entry points' own rules: short files, the CMYK fallback keeping its
// kind, the embedded Exif thumbnail choice, cleared pixels on failure and the
// frame sources of stills.
#include <gtest/gtest.h>

#include <cstring>

#include "decode/decode.h"
#include "decode/detect.h"
#include "tests/decode/dng_fixture.h"
#include "tests/decode/still_fixtures.h"

namespace kl {
namespace {

using test::EncodeJpeg;
using test::ExifWithThumbnail;
using test::JpegSpec;
using test::Span;
using test::WithExif;

std::vector<uint8_t> SolidRgb(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> pixels(size_t(width) * height * 3);
  for (size_t i = 0; i < pixels.size(); i += 3) {
    pixels[i] = r;
    pixels[i + 1] = g;
    pixels[i + 2] = b;
  }
  return pixels;
}

void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

// The main image is grey and the thumbnail red, so the pixels tell which was used.
std::vector<uint8_t> CameraJpeg(int width, int height, int thumb_width, int thumb_height) {
  auto main = EncodeJpeg(SolidRgb(width, height, 128, 128, 128), width, height, JpegSpec{});
  auto thumb = EncodeJpeg(SolidRgb(thumb_width, thumb_height, 255, 0, 0), thumb_width, thumb_height, JpegSpec{});
  return WithExif(main, ExifWithThumbnail(thumb));
}

bool IsReddish(const Bitmap& b) {
  const uint8_t* p = b.Row(b.height / 2) + (b.width / 2) * 4;
  return p[2] > 200 && p[1] < 60 && p[0] < 60;  // BGRA
}

TEST(Dispatch, ShortFilesAreUnknownButKeepTheirKind) {
  const uint8_t seven[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J'};
  ImageInfo info;
  EXPECT_EQ(ProbeImage(ByteSpan{seven, sizeof seven}, info), Status::unknown_format);
  EXPECT_EQ(info.kind, ImageKind::jpeg);
  DecodeResult r = DecodeImage(ByteSpan{seven, sizeof seven}, DecodeOptions{});
  EXPECT_EQ(r.status, Status::unknown_format);
  EXPECT_EQ(r.info.kind, ImageKind::jpeg);
  EXPECT_TRUE(r.bitmap.empty());
}

TEST(Dispatch, FailedDecodeHandsOutNoPixels) {
  // A PNG whose data stops after the header: libpng may have allocated the
  // bitmap before it failed.
  std::vector<uint8_t> png = test::EncodePng(64, 64, PNG_FORMAT_RGB, SolidRgb(64, 64, 1, 2, 3).data());
  ASSERT_FALSE(png.empty());
  png.resize(png.size() / 2);
  DecodeResult r = DecodeImage(Span(png), DecodeOptions{});
  EXPECT_NE(r.status, Status::ok);
  EXPECT_TRUE(r.bitmap.empty());
  EXPECT_EQ(r.bitmap.width, 0u);
}

// The caller lays an image out by its probe, so a decode that reads another
// stored size than the probe handed to it is corrupt, whatever the format.
TEST(Dispatch, DecodeThatDisagreesWithItsProbeIsCorrupt) {
  std::vector<uint8_t> png = test::EncodePng(40, 30, PNG_FORMAT_RGB, SolidRgb(40, 30, 9, 8, 7).data());
  std::vector<uint8_t> jpeg = EncodeJpeg(SolidRgb(40, 30, 9, 8, 7), 40, 30, JpegSpec{});
  struct Case {
    const char* name;
    uint32_t width, height;
    Status expected;
  } cases[] = {
      {"agrees", 40, 30, Status::ok},
      {"wider", 41, 30, Status::corrupt},
      {"shorter", 40, 29, Status::corrupt},
      {"turned", 30, 40, Status::corrupt},
  };
  for (const std::vector<uint8_t>* file : {&png, &jpeg}) {
    ASSERT_FALSE(file->empty());
    ImageInfo probed;
    ASSERT_EQ(ProbeImage(Span(*file), probed), Status::ok);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (file == &png ? " png" : " jpeg"));
      ImageInfo info = probed;
      info.width = c.width;
      info.height = c.height;
      DecodeOptions options;
      options.probed = &info;
      DecodeResult r = DecodeImage(Span(*file), options);
      EXPECT_EQ(r.status, c.expected) << StatusId(r.status);
      EXPECT_EQ(r.bitmap.empty(), c.expected != Status::ok);
      EXPECT_EQ(r.info.kind, probed.kind);
    }
  }
}

TEST(Dispatch, CmykJpegFallsBackAndStaysJpeg) {
  std::vector<uint8_t> cmyk(64 * 48 * 4, 0);
  for (size_t i = 0; i < cmyk.size(); i += 4) cmyk[i + 1] = 200;  // magenta ink
  JpegSpec spec;
  spec.pixel_format = TJPF_CMYK;
  spec.colorspace = TJCS_CMYK;
  std::vector<uint8_t> jpeg = EncodeJpeg(cmyk, 64, 48, spec);
  ASSERT_FALSE(jpeg.empty());
  DecodeResult r = DecodeImage(Span(jpeg), DecodeOptions{});
  ASSERT_EQ(r.status, Status::ok) << StatusId(r.status);
  EXPECT_EQ(r.info.kind, ImageKind::jpeg);
  EXPECT_EQ(r.bitmap.width, 64u);
  EXPECT_EQ(r.bitmap.height, 48u);
}

// Wine's WIC JPEG codec decodes the whole image while it opens the file and
// crashed on a CMYK header claiming 46400 x 46400 (32-bit sizes); such a
// header never reaches it.
TEST(Dispatch, HugeCmykJpegIsRefusedBeforeTheFallback) {
  JpegSpec spec;
  spec.pixel_format = TJPF_CMYK;
  spec.colorspace = TJCS_CMYK;
  std::vector<uint8_t> jpeg = EncodeJpeg(std::vector<uint8_t>(32 * 16 * 4, 100), 32, 16, spec);
  ASSERT_FALSE(jpeg.empty());
  size_t sof = 2;
  while (sof + 9 < jpeg.size() && !(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC0)) ++sof;
  ASSERT_LT(sof + 9, jpeg.size());
  const uint8_t huge[] = {0xB5, 0x40, 0xB5, 0x40};  // 46400, 46400
  std::memcpy(&jpeg[sof + 5], huge, 4);
  // Bytes after the end, so that the file is large enough for the pixels it
  // declares and gets past the density check to the fallback's own.
  jpeg.resize(size_t(4) << 20, 0);
  for (uint32_t max : {0u, 200u}) {
    DecodeOptions options;
    options.max_dimension = max;
    DecodeResult r = DecodeImage(Span(jpeg), options);
    EXPECT_EQ(r.status, Status::out_of_memory) << "max " << max << ": " << StatusId(r.status);
    EXPECT_EQ(r.info.kind, ImageKind::jpeg);
    EXPECT_EQ(r.info.width, 46400u);
    EXPECT_TRUE(r.bitmap.empty());
  }
}

// A header may declare far more pixels than the data can hold; libjpeg would
// decode every declared block (52 s for a damaged 65535 x 65535 header). Refused at once, while
// a real file as dense as JPEG gets is decoded.
TEST(Dispatch, DeclaredPixelsTheBytesCannotHoldAreCorrupt) {
  std::vector<uint8_t> flat(size_t(4096) * 4096, 128);
  test::JpegSpec gray;
  gray.pixel_format = TJPF_GRAY;
  gray.subsampling = TJSAMP_GRAY;
  const std::vector<uint8_t> dense = test::EncodeJpeg(flat, 4096, 4096, gray);  // 16.8 MP
  ASSERT_FALSE(dense.empty());
  ASSERT_GT(16777216.0 / double(dense.size()), 64.0);  // as dense as JPEG gets
  ThumbnailResult thumb;
  EXPECT_EQ(DecodeThumbnail(Span(dense), 160, 0, thumb), Status::ok);

  std::vector<uint8_t> claims = test::EncodeJpeg(test::PhotoLikePixels(64, 48, 3), 64, 48, test::JpegSpec{});
  for (size_t i = 2; i + 9 < claims.size(); ++i) {
    if (claims[i] != 0xFF || claims[i + 1] != 0xC0) continue;
    const uint8_t side[] = {0xFF, 0xDC, 0xFF, 0xDC};  // 65500 x 65500, the largest JPEG
    std::memcpy(&claims[i + 5], side, 4);
    break;
  }
  ImageInfo info;
  ASSERT_EQ(ProbeImage(Span(claims), info), Status::ok);
  EXPECT_EQ(info.width, 65500u);
  DecodeOptions options;
  options.scale = 1.0 / 8;
  DecodeResult r = DecodeImage(Span(claims), options);
  EXPECT_EQ(r.status, Status::corrupt);
  EXPECT_TRUE(r.bitmap.empty());
  EXPECT_EQ(r.info.width, 65500u);
  EXPECT_EQ(DecodeThumbnail(Span(claims), 160, 0, thumb), Status::corrupt);
  EXPECT_TRUE(thumb.bitmap.empty());
}

TEST(Dispatch, ExifThumbnailIsFoundAndBoundsChecked) {
  auto jpeg = CameraJpeg(400, 300, 160, 120);
  ByteSpan thumb = ExifThumbnail(Span(jpeg));
  ASSERT_GT(thumb.size, 3u);
  EXPECT_EQ(thumb.data[0], 0xFF);
  EXPECT_EQ(thumb.data[1], 0xD8);
  // Every truncation of the file is walked without reading past it.
  for (size_t n = 0; n < jpeg.size() && n < 2000; ++n) {
    std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + n);
    ByteSpan t = ExifThumbnail(Span(cut));
    if (t.size) {
      EXPECT_LE(t.data + t.size, cut.data() + cut.size());
    }
  }
}

struct ThumbCase {
  int width, height, thumb_width, thumb_height;
  uint32_t size;
  bool uses_embedded;
};

TEST(Dispatch, ThumbnailUsesTheExifThumbnailWhenItFits) {
  const ThumbCase cases[] = {
      {4000, 3000, 160, 120, 160, true},   // 4 x 160 >= 3 x 160
      {4000, 3000, 160, 120, 96, true},
      {4000, 3000, 160, 120, 256, false},  // larger boxes decode the main image
      {4000, 3000, 160, 90, 160, false},   // a 16:9 thumbnail in a 4:3 image is ignored
      {4000, 3000, 100, 75, 160, false},   // too small: 4 x 100 < 3 x 160
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.thumb_width << "x" << c.thumb_height << " for " << c.size);
    auto jpeg = CameraJpeg(c.width, c.height, c.thumb_width, c.thumb_height);
    ThumbnailResult t;
    ASSERT_EQ(DecodeThumbnail(Span(jpeg), c.size, 0xFFFFFF, t), Status::ok);
    EXPECT_EQ(t.kind, ImageKind::jpeg);
    EXPECT_EQ(t.displayed_width, uint32_t(c.width));
    EXPECT_EQ(t.displayed_height, uint32_t(c.height));
    EXPECT_LE(std::max(t.bitmap.width, t.bitmap.height), c.size);
    EXPECT_EQ(IsReddish(t.bitmap), c.uses_embedded);
  }
}

TEST(Dispatch, ThumbnailOfAnEmbeddedThumbnailNeverDecodesTheMainImage) {
  // The main image's scan is cut off: only the embedded thumbnail can decode.
  auto jpeg = CameraJpeg(4000, 3000, 160, 120);
  jpeg.resize(jpeg.size() - 20000);
  ThumbnailResult t;
  ASSERT_EQ(DecodeThumbnail(Span(jpeg), 160, 0xFFFFFF, t), Status::ok);
  EXPECT_TRUE(IsReddish(t.bitmap));
  EXPECT_EQ(t.bitmap.width, 160u);
  EXPECT_EQ(t.bitmap.height, 120u);
}

TEST(Dispatch, ThumbnailIsUprightAndFlattened) {
  // A 40 x 20 PNG with transparent pixels becomes 32 x 16 on white.
  std::vector<uint8_t> rgba(40 * 20 * 4, 0);
  std::vector<uint8_t> png = test::EncodePng(40, 20, PNG_FORMAT_RGBA, rgba.data());
  ASSERT_FALSE(png.empty());
  ThumbnailResult t;
  ASSERT_EQ(DecodeThumbnail(Span(png), 32, 0xFFFFFF, t), Status::ok);
  EXPECT_EQ(t.bitmap.width, 32u);
  EXPECT_EQ(t.bitmap.height, 16u);
  EXPECT_FALSE(t.bitmap.has_alpha);
  const uint8_t* p = t.bitmap.Row(8) + 16 * 4;
  EXPECT_EQ(p[0], 255);
  EXPECT_EQ(p[1], 255);
  EXPECT_EQ(p[2], 255);
  EXPECT_EQ(p[3], 255);
}

// Stored pixels whose left half is red and right half blue.
std::vector<uint8_t> RedLeftBlueRight(int width, int height) {
  std::vector<uint8_t> pixels = SolidRgb(width, height, 0, 0, 255);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width / 2; ++x) {
      uint8_t* p = &pixels[(size_t(y) * width + x) * 3];
      p[0] = 255, p[2] = 0;
    }
  return pixels;
}

// A TIFF structure whose IFD0 holds the orientation and, when `thumb` is not
// empty, an IFD1 pointing at it.
std::vector<uint8_t> ExifOriented(uint16_t orientation, const std::vector<uint8_t>& thumb) {
  std::vector<uint8_t> t = {'I', 'I', 42, 0};
  Put32(t, 8);
  Put16(t, 1);
  Put16(t, 0x0112), Put16(t, 3), Put32(t, 1), Put16(t, orientation), Put16(t, 0);
  Put32(t, thumb.empty() ? 0 : 26);  // IFD1
  if (thumb.empty()) return t;
  Put16(t, 2);
  const uint32_t data_at = 26 + 2 + 2 * 12 + 4;
  Put16(t, 0x0201), Put16(t, 4), Put32(t, 1), Put32(t, data_at);
  Put16(t, 0x0202), Put16(t, 4), Put32(t, 1), Put32(t, uint32_t(thumb.size()));
  Put32(t, 0);
  t.insert(t.end(), thumb.begin(), thumb.end());
  return t;
}

// A camera turned a quarter clockwise stores the picture lying (orientation
// 6): stored left is displayed top. Its thumbnail comes out standing, from
// the Exif thumbnail (stored lying like the main image) and from the main
// image alike.
TEST(Dispatch, Orientation6ThumbnailIsUpright) {
  const auto main = EncodeJpeg(RedLeftBlueRight(256, 128), 256, 128, JpegSpec{});
  const auto exif_thumb = EncodeJpeg(RedLeftBlueRight(64, 32), 64, 32, JpegSpec{});
  for (bool embedded : {true, false}) {
    SCOPED_TRACE(embedded ? "with an Exif thumbnail" : "without one");
    const auto jpeg = WithExif(main, ExifOriented(6, embedded ? exif_thumb : std::vector<uint8_t>{}));
    ASSERT_EQ(ExifThumbnail(Span(jpeg)).size, embedded ? exif_thumb.size() : 0u);
    ThumbnailResult t;
    ASSERT_EQ(DecodeThumbnail(Span(jpeg), 64, 0xFFFFFF, t), Status::ok);
    EXPECT_EQ(t.displayed_width, 128u);
    EXPECT_EQ(t.displayed_height, 256u);
    ASSERT_EQ(t.bitmap.width, 32u);
    ASSERT_EQ(t.bitmap.height, 64u);
    const uint8_t* top = t.bitmap.Row(16) + 16 * 4;     // BGRA
    const uint8_t* bottom = t.bitmap.Row(48) + 16 * 4;
    EXPECT_TRUE(top[2] > 200 && top[0] < 60) << "top is red";
    EXPECT_TRUE(bottom[0] > 200 && bottom[2] < 60) << "bottom is blue";
  }
}

// `bytes` bytes of APP15 segments put after the JPEG's first segment (its
// Exif block), so that what follows lies further into the file.
std::vector<uint8_t> PaddedAfterExif(const std::vector<uint8_t>& jpeg, size_t bytes) {
  const size_t exif_end = 4 + ((size_t(jpeg[4]) << 8) | jpeg[5]);
  std::vector<uint8_t> padding;
  while (padding.size() < bytes) {
    const size_t payload = std::min<size_t>(60000, bytes - padding.size());
    padding.insert(padding.end(), {0xFF, 0xEF, uint8_t((payload + 2) >> 8), uint8_t(payload + 2)});
    padding.insert(padding.end(), payload, 0x55);
  }
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + exif_end);
  out.insert(out.end(), padding.begin(), padding.end());
  out.insert(out.end(), jpeg.begin() + exif_end, jpeg.end());
  return out;
}

struct HeadCase {
  const char* name;
  std::vector<uint8_t> file;
  size_t head;  // bytes of the file the head holds
  uint32_t size;
  bool from_head;
};

// A thumbnail made from a file's first bytes is the one the whole file
// gives; where the first bytes cannot give it, nothing is made from them, so
// the caller reads the whole file. The main image is large enough for the
// head to be only part of it.
TEST(Dispatch, ThumbnailFromTheHeadIsTheWholeFilesOrNone) {
  const auto main = EncodeJpeg(test::PhotoLikePixels(1200, 900, 5), 1200, 900, JpegSpec{});
  const auto thumb = EncodeJpeg(SolidRgb(160, 120, 255, 0, 0), 160, 120, JpegSpec{});
  const auto small = EncodeJpeg(SolidRgb(80, 60, 255, 0, 0), 80, 60, JpegSpec{});
  const auto camera = WithExif(main, ExifWithThumbnail(thumb));
  const auto turned_thumb = EncodeJpeg(RedLeftBlueRight(160, 120), 160, 120, JpegSpec{});
  const auto turned = WithExif(main, ExifOriented(6, turned_thumb));
  ASSERT_GT(main.size(), kThumbnailHeadBytes + 10000);
  const size_t exif_end = 4 + ((size_t(camera[4]) << 8) | camera[5]);
  const HeadCase cases[] = {
      {"fitting thumbnail", camera, kThumbnailHeadBytes, 160, true},
      {"smaller box", camera, kThumbnailHeadBytes, 96, true},
      {"upright from orientation 6", turned, kThumbnailHeadBytes, 160, true},
      {"the whole file as its head", camera, camera.size(), 160, true},
      {"box larger than the thumbnail", camera, kThumbnailHeadBytes, 256, false},
      {"thumbnail too small", WithExif(main, ExifWithThumbnail(small)), kThumbnailHeadBytes, 160, false},
      {"no thumbnail", WithExif(main, ExifOriented(1, {})), kThumbnailHeadBytes, 160, false},
      {"no Exif block", main, kThumbnailHeadBytes, 160, false},
      {"offset past the Exif block", WithExif(main, ExifWithThumbnail(thumb, 70000)), kThumbnailHeadBytes, 160,
       false},
      {"offset into the directories", WithExif(main, ExifWithThumbnail(thumb, uint32_t(0) - 30)),
       kThumbnailHeadBytes, 160, false},
      {"head ends inside the thumbnail", camera, exif_end - 100, 160, false},
      {"frame header past the head", PaddedAfterExif(camera, kThumbnailHeadBytes), kThumbnailHeadBytes, 160, false},
  };
  for (const HeadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ByteSpan head{c.file.data(), std::min(c.head, c.file.size())};
    ThumbnailResult from_head;
    from_head.displayed_width = 1;  // anything left behind would show
    ASSERT_EQ(DecodeThumbnailFromHead(head, c.file.size(), c.size, 0xFFFFFF, from_head), c.from_head);
    ThumbnailResult whole;
    ASSERT_EQ(DecodeThumbnail(Span(c.file), c.size, 0xFFFFFF, whole), Status::ok);
    if (!c.from_head) {
      EXPECT_TRUE(from_head.bitmap.empty());
      EXPECT_EQ(from_head.displayed_width, 0u);
      continue;
    }
    // Red at the top: every thumbnail here is red there (the turned one's
    // stored left half is), the main image nowhere.
    const uint8_t* top = from_head.bitmap.Row(from_head.bitmap.height / 4) + (from_head.bitmap.width / 2) * 4;
    EXPECT_TRUE(top[2] > 200 && top[1] < 60 && top[0] < 60);
    EXPECT_EQ(from_head.kind, ImageKind::jpeg);
    EXPECT_EQ(from_head.displayed_width, whole.displayed_width);
    EXPECT_EQ(from_head.displayed_height, whole.displayed_height);
    ASSERT_EQ(from_head.bitmap.width, whole.bitmap.width);
    ASSERT_EQ(from_head.bitmap.height, whole.bitmap.height);
    for (uint32_t y = 0; y < whole.bitmap.height; ++y)
      ASSERT_EQ(std::memcmp(from_head.bitmap.Row(y), whole.bitmap.Row(y), size_t(whole.bitmap.width) * 4), 0)
          << "row " << y;
  }
}

// The head of a file whose header claims more pixels than the whole file
// can hold is refused like the whole file, whatever thumbnail it carries.
TEST(Dispatch, ThumbnailFromTheHeadKeepsTheDeclaredPixelsCheck) {
  auto jpeg = CameraJpeg(4000, 3000, 160, 120);
  ThumbnailResult t;
  ASSERT_TRUE(DecodeThumbnailFromHead(Span(jpeg), jpeg.size(), 160, 0, t));
  // The main frame header's size fields (past the Exif block, which holds
  // the thumbnail's), set to 60000 x 45000: 2.7 gigapixels in a file of a
  // few kilobytes.
  for (size_t at = 4 + ((size_t(jpeg[4]) << 8) | jpeg[5]); at + 9 < jpeg.size(); ++at) {
    if (jpeg[at] == 0xFF && jpeg[at + 1] == 0xC0) {
      jpeg[at + 5] = 45000 >> 8, jpeg[at + 6] = 45000 & 0xFF;
      jpeg[at + 7] = 60000 >> 8, jpeg[at + 8] = 60000 & 0xFF;
      break;
    }
  }
  EXPECT_FALSE(DecodeThumbnailFromHead(Span(jpeg), jpeg.size(), 160, 0, t));
  EXPECT_EQ(DecodeThumbnail(Span(jpeg), 160, 0, t), Status::corrupt);
  // Told the file is large enough for such a frame, the same head is fine.
  EXPECT_TRUE(DecodeThumbnailFromHead(Span(jpeg), 3ull << 30, 160, 0, t));
}

// A TIFF-structured file that says it is a DNG (so detection calls it RAW)
// but holds no raw image, only an 8-bit RGB strip: LibRaw refuses it and the
// probe and decode fall back to the TIFF it is.
TEST(Dispatch, RawThatLibRawRefusesIsShownAsItsTiff) {
  using T = test::TiffWriter;
  T w;
  std::vector<uint8_t> strip = SolidRgb(24, 16, 0, 200, 0);  // green
  const uint32_t data = w.Blob(strip);
  const uint32_t ifd0 = w.Directory({
      T::Long(254, {0}), T::Long(256, {24}), T::Long(257, {16}), T::Short(258, {8, 8, 8}), T::Short(259, {1}),
      T::Short(262, {2}), T::Long(273, {data}), T::Short(277, {3}), T::Long(278, {16}),
      T::Long(279, {uint32_t(strip.size())}), T::Short(284, {1}), T::Bytes(50706, {1, 4, 0, 0}),
  });
  const std::vector<uint8_t> dng = w.Finish(ifd0);
  ASSERT_EQ(DetectImageKind(Span(dng)), ImageKind::raw);

  ImageInfo info;
  ASSERT_EQ(ProbeImage(Span(dng), info), Status::ok);
  EXPECT_EQ(info.kind, ImageKind::tiff);
  EXPECT_EQ(info.width, 24u);
  EXPECT_EQ(info.height, 16u);
  DecodeResult r = DecodeImage(Span(dng), DecodeOptions{});
  ASSERT_EQ(r.status, Status::ok) << StatusId(r.status);
  EXPECT_EQ(r.info.kind, ImageKind::tiff);
  ASSERT_EQ(r.bitmap.width, 24u);
  ASSERT_EQ(r.bitmap.height, 16u);
  const uint8_t* p = r.bitmap.Row(8) + 12 * 4;  // BGRA
  EXPECT_TRUE(p[1] > 180 && p[0] < 30 && p[2] < 30);

  // Without the TIFF layout underneath there is nothing to fall back to.
  std::vector<uint8_t> broken = dng;
  broken[0] = broken[1] = 'X';
  EXPECT_NE(DecodeImage(Span(broken), DecodeOptions{}).status, Status::ok);
}

TEST(Dispatch, StillsHaveNoFrameSource) {
  auto jpeg = EncodeJpeg(SolidRgb(16, 16, 9, 9, 9), 16, 16, JpegSpec{});
  auto png = test::EncodePng(16, 16, PNG_FORMAT_RGB, SolidRgb(16, 16, 9, 9, 9).data());
  for (const auto* bytes : {&jpeg, &png}) {
    ByteBuffer buffer;
    ASSERT_TRUE(buffer.Allocate(bytes->size()));
    std::memcpy(buffer.data(), bytes->data(), bytes->size());
    EXPECT_EQ(OpenFrameSource(std::move(buffer), 0), nullptr);
  }
}

}  // namespace
}  // namespace kl
