// TIFF through libtiff and DDS through the own reader, against other
// decoders: generated TIFFs of every layout the fallback reads and the
// corpus's TIFF and uncompressed DDS files, each compared with its reference
// from tools/fixtures/make-tiff-fixtures.sh (ImageMagick, libtiff's
// tiff2rgba, Pillow, or the script's own reading where no Debian reader has
// the layout). Then pages, the size limit and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "decode/decode.h"
#include "decode/decoders.h"
#include "tests/decode/frames_test_support.h"

namespace kl {
namespace {

using Bytes = std::vector<uint8_t>;

// The largest difference between a bitmap and straight RGBA reference rows
// (premultiplied the way the program does), over every byte; 1000 for
// another size.
int MaxDifference(const Bitmap& bitmap, const Bytes& rgba) {
  if (bitmap.empty() || rgba.size() != uint64_t(bitmap.width) * bitmap.height * 4) return 1000;
  int worst = 0;
  for (uint32_t y = 0; y < bitmap.height; ++y) {
    const uint8_t* p = bitmap.Row(y);
    const uint8_t* r = rgba.data() + uint64_t(y) * bitmap.width * 4;
    for (uint32_t x = 0; x < bitmap.width; ++x, p += 4, r += 4) {
      const int a = r[3];
      const int expected[4] = {(r[2] * a + 127) / 255, (r[1] * a + 127) / 255, (r[0] * a + 127) / 255, a};
      for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int(p[c]) - expected[c]));
    }
  }
  return worst;
}

DecodeOptions Plain() {
  DecodeOptions options;
  options.colour_manage = false;  // the references are not colour-managed
  return options;
}

struct FixtureCase {
  const char* name;
  int tolerance;  // largest difference of a byte
  uint32_t pages;
  // Wine's codec reads the file, but its own way: half floats and signed
  // samples as if unsigned integers (differences of 195 and 128), CMYK
  // without the embedded profile (87). The program keeps the platform's
  // decode of files it reads; only libtiff's is compared then.
  bool wine_reads_differently = false;
};

// Differences measured against the references: 0 for most; 1 where 16-bit
// samples, 12-bit grey or CMYK round where ImageMagick truncates; the stated
// tolerance leaves room for one more level.
const FixtureCase kFixtures[] = {
    {"rose", 1, 1},
    {"rgb16", 2, 1},
    {"grey12", 2, 1},
    {"grey4", 1, 1},
    {"grey32", 1, 1},
    {"float16", 2, 1, true},
    {"float32", 1, 1},
    {"float64-planar", 1, 1},
    {"signed16", 2, 1, true},
    {"planar-rgb16", 2, 1},
    {"rgba-unassociated", 1, 1},
    {"rgba16-associated", 2, 1},
    {"grey-alpha", 1, 1},
    {"palette4", 1, 1},
    {"palette8", 2, 1},
    {"bilevel-g4", 1, 1},
    {"cmyk", 2, 1},
    {"cmyk16-planar", 2, 1},
    {"cmyk-jpeg", 3, 1},
    // Through the embedded profile, compared with Little CMS under Pillow;
    // 3 measured (the two use different transform precision).
    {"cmyk-icc", 4, 1, true},
    // ImageMagick's Lab to sRGB against the formulas of Little CMS: 3 measured.
    {"lab", 4, 1},
    {"lab16", 4, 1},
    {"ycbcr-jpeg", 3, 1},
    {"bigtiff", 1, 1},
    {"tiled-lzw", 1, 1},
    {"tiled-planar-zip", 1, 1},
    {"strips-packbits", 1, 1},
    {"strips-deflate-predictor", 1, 1},
    {"jpeg-tiffcp", 3, 1},
    {"ojpeg", 3, 1},
    {"pages", 1, 3},
};

TEST(TiffFallback, GeneratedFilesMatchAnotherDecoder) {
  KL_REQUIRE_TIFF_FIXTURES();
  const auto& dir = test::TiffFixtures();
  for (const FixtureCase& c : kFixtures) {
    SCOPED_TRACE(c.name);
    const Bytes tiff = test::ReadFileBytes(dir / (std::string(c.name) + ".tif"));
    const Bytes reference = test::ReadFileBytes(dir / (std::string(c.name) + ".rgba"));
    ASSERT_FALSE(tiff.empty());
    ASSERT_FALSE(reference.empty());
    ImageInfo info;
    ASSERT_EQ(ProbeTiff(test::SpanOf(tiff), info), Status::ok);
    EXPECT_EQ(info.frame_count, c.pages);
    DecodeResult own;
    ASSERT_EQ(DecodeTiff(test::SpanOf(tiff), Plain(), own), Status::ok);
    EXPECT_EQ(own.info.width, info.width);
    EXPECT_LE(MaxDifference(own.bitmap, reference), c.tolerance) << "libtiff";
    // What the program shows, through the platform codec or the fallback.
    DecodeResult shown = DecodeImage(test::SpanOf(tiff), Plain());
    ASSERT_EQ(shown.status, Status::ok);
    EXPECT_EQ(shown.info.kind, ImageKind::tiff);
    if (!c.wine_reads_differently) {
      EXPECT_LE(MaxDifference(shown.bitmap, reference), c.tolerance) << "DecodeImage";
    }
  }
}

struct CorpusCase {
  const char* path;
  int tolerance;
};

// Measured maximal differences are 0 or 1 unless noted.
const CorpusCase kCorpus[] = {
    {"tiff/exif-samples_Arbitro.tiff", 1},
    {"tiff/image-rs_hpredict_packbits.tiff", 2},
    {"tiff/image-rs_rgb-3c-16b.tiff", 2},
    // Radiances above 1: stretched over their range (the script reads the doubles).
    {"tiff/oiio-images_caspian.tif", 1},
    // libtiff's 8-bit SGILog output, which ImageMagick takes, replaces the
    // sRGB curve by a square root: 10 measured.
    {"tiff/oiio-images_off_luv24.tif", 12},
    {"tiff/oiio-images_quad-jpeg.tif", 3},
    {"tiff/pillow_10ct_32bit_128.tiff", 1},
    {"tiff/pillow_12bit.cropped.tif", 2},
    {"tiff/pillow_g4-multi.tiff", 1},
    {"tiff/pillow_g4_orientation_6.tif", 1},
    {"tiff/pillow_hopper.iccprofile.tif", 1},
    {"tiff/pillow_hopper_bigtiff.tif", 1},
    {"tiff/pillow_hopper_g4.tif", 1},
    {"tiff/pillow_hopper_gray_4bpp.tif", 1},
    {"tiff/pillow_hopper_lzw.tif", 1},
    {"tiff/pillow_lab.tif", 2},
    {"tiff/pillow_multipage.tiff", 1},
    {"tiff/pillow_tiff_16bit_RGB.tiff", 2},
    {"tiff/pillow_tiff_16bit_RGBa.tiff", 2},
    {"tiff/pillow_tiff_strip_ycbcr_jpeg_2x2_sampling.tif", 3},
    {"tiff/pillow_tiff_tiled_cmyk_jpeg.tif", 3},
    {"tiff/pillow_tiff_tiled_planar_lzw.tiff", 1},
    {"dds/kimageformats_rgba5551.dds", 2},
    {"dds/kimageformats_rgba_f16.dds", 1},
    {"dds/pillow_DXGI_FORMAT_R8G8B8A8_UNORM_SRGB.dds", 1},
    {"dds/pillow_palette.dds", 1},
    {"dds/pillow_uncompressed_l.dds", 1},
};

TEST(TiffFallback, CorpusFilesMatchAnotherDecoder) {
  KL_REQUIRE_CORPUS();
  KL_REQUIRE_TIFF_FIXTURES();
  for (const CorpusCase& c : kCorpus) {
    SCOPED_TRACE(c.path);
    const std::string path = c.path;
    const Bytes file = test::ReadFileBytes(test::CorpusDir() / path);
    const Bytes reference =
        test::ReadFileBytes(test::TiffFixtures() / ("corpus-" + path.substr(path.find('/') + 1) + ".rgba"));
    ASSERT_FALSE(file.empty());
    ASSERT_FALSE(reference.empty());
    const bool dds = path.rfind("dds/", 0) == 0;
    DecodeResult own;
    ASSERT_EQ(dds ? ReadDds(test::SpanOf(file), Plain(), own) : DecodeTiff(test::SpanOf(file), Plain(), own),
              Status::ok);
    EXPECT_LE(MaxDifference(own.bitmap, reference), c.tolerance) << (dds ? "own DDS reader" : "libtiff");
    DecodeResult shown = DecodeImage(test::SpanOf(file), Plain());
    ASSERT_EQ(shown.status, Status::ok);
    EXPECT_LE(MaxDifference(shown.bitmap, reference), c.tolerance) << "DecodeImage";
  }
}

TEST(TiffFallback, PagesAreTheDirectoriesThatAreNotReducedImages) {
  KL_REQUIRE_TIFF_FIXTURES();
  // Red 20 x 10, a reduced copy of the rose, green 30 x 12, the rose.
  const Bytes tiff = test::ReadFileBytes(test::TiffFixtures() / "pages.tif");
  auto pages = OpenTiffPages(test::ToBuffer(tiff), 0);
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(pages->frame_count(), 3u);
  EXPECT_FALSE(pages->is_animated());
  struct Expected {
    uint32_t width, height, pixel;  // pixel (0, 0) as 0xAARRGGBB
  };
  const Expected expected[] = {{20, 10, 0xFFFF0000}, {30, 12, 0xFF00FF00}};
  for (uint32_t i = 0; i < 2; ++i) {
    Frame frame;
    ASSERT_EQ(pages->DecodeFrame(i, frame), Status::ok) << "page " << i;
    EXPECT_EQ(frame.bitmap.width, expected[i].width);
    EXPECT_EQ(frame.bitmap.height, expected[i].height);
    EXPECT_EQ(test::PixelAt(frame.bitmap, 0, 0), expected[i].pixel);
    EXPECT_EQ(frame.delay_ms, 0u);
  }
  Frame rose;
  ASSERT_EQ(pages->DecodeFrame(2, rose), Status::ok);
  EXPECT_LE(MaxDifference(rose.bitmap, test::ReadFileBytes(test::TiffFixtures() / "pages-2.rgba")), 1);
  Frame again;  // back to the first page after the last
  ASSERT_EQ(pages->DecodeFrame(0, again), Status::ok);
  EXPECT_EQ(again.bitmap.width, 20u);
  Frame beyond;
  EXPECT_EQ(pages->DecodeFrame(3, beyond), Status::corrupt);
  EXPECT_TRUE(beyond.bitmap.empty());

  // One page is no page source.
  EXPECT_EQ(OpenTiffPages(test::ToBuffer(test::ReadFileBytes(test::TiffFixtures() / "rose.tif")), 0), nullptr);
}

TEST(TiffFallback, PagesThePlatformCodecRefusesComeFromLibtiff) {
  KL_REQUIRE_TIFF_FIXTURES();
  // Three 12-bit grey pages: 20 x 10, 30 x 12, the grey rose.
  auto source = OpenFrameSource(test::ToBuffer(test::ReadFileBytes(test::TiffFixtures() / "grey12-pages.tif")), 0);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->frame_count(), 3u);
  Frame page;
  ASSERT_EQ(source->DecodeFrame(1, page), Status::ok);
  EXPECT_EQ(page.bitmap.width, 30u);
  ASSERT_EQ(source->DecodeFrame(2, page), Status::ok);
  EXPECT_LE(MaxDifference(page.bitmap, test::ReadFileBytes(test::TiffFixtures() / "grey12-pages-2.rgba")), 2);
}

TEST(TiffFallback, SizeLimitScalesTheImageDown) {
  KL_REQUIRE_TIFF_FIXTURES();
  const Bytes tiff = test::ReadFileBytes(test::TiffFixtures() / "tiled-planar-zip.tif");
  DecodeOptions options = Plain();
  options.max_dimension = 35;
  DecodeResult result;
  ASSERT_EQ(DecodeTiff(test::SpanOf(tiff), options, result), Status::ok);
  EXPECT_EQ(result.info.width, 70u);  // the stored size
  EXPECT_EQ(result.info.height, 46u);
  EXPECT_EQ(result.bitmap.width, 35u);
  EXPECT_EQ(result.bitmap.height, 23u);

  auto pages = OpenTiffPages(test::ToBuffer(test::ReadFileBytes(test::TiffFixtures() / "pages.tif")), 10);
  ASSERT_NE(pages, nullptr);
  Frame page;
  ASSERT_EQ(pages->DecodeFrame(2, page), Status::ok);
  EXPECT_EQ(page.bitmap.width, 10u);
  EXPECT_EQ(page.bitmap.height, 6u);  // 46 × 10 / 70 = 6.6
}

// Classic little-endian TIFF files of one directory ------------------------------

struct Entry {
  uint16_t tag, type;
  uint32_t count, value;  // SHORT or LONG, one value inline
};

void Put(Bytes& b, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// The header, `data` at offset 8, then the directory (entries in tag order).
Bytes Tiff(const Bytes& data, std::vector<Entry> entries, uint32_t next = 0) {
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  Bytes b = {'I', 'I', 42, 0};
  const uint32_t directory = uint32_t(8 + data.size() + (data.size() & 1));
  Put(b, directory, 4);
  b.insert(b.end(), data.begin(), data.end());
  if (data.size() & 1) b.push_back(0);
  Put(b, entries.size(), 2);
  for (const Entry& e : entries) {
    Put(b, e.tag, 2);
    Put(b, e.type, 2);
    Put(b, e.count, 4);
    Put(b, e.value, 4);
  }
  Put(b, next == 1 ? directory : next, 4);  // 1: the directory points at itself
  return b;
}

// A grey 8-bit image of width x height in one uncompressed strip at offset 8.
std::vector<Entry> GreyEntries(uint32_t width, uint32_t height, uint32_t strip_bytes, uint16_t compression = 1) {
  return {{256, 4, 1, width},  {257, 4, 1, height},  {258, 3, 1, 8},           {259, 3, 1, compression},
          {262, 3, 1, 1},      {273, 4, 1, 8},       {277, 3, 1, 1},           {278, 4, 1, height},
          {279, 4, 1, strip_bytes}};
}

std::vector<Entry> With(std::vector<Entry> entries, Entry replacement) {
  for (Entry& e : entries) {
    if (e.tag == replacement.tag) {
      e = replacement;
      return entries;
    }
  }
  entries.push_back(replacement);
  return entries;
}

TEST(TiffFallback, DamagedAndHostileFilesFailCleanly) {
  const Bytes pixels(16, 0x80);
  Bytes garbage(64);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 37 + 11);
  struct Case {
    const char* name;
    Bytes file;
    Status status;
  };
  const Case cases[] = {
      {"strip past the end", Tiff(pixels, With(GreyEntries(4, 4, 16), {273, 4, 1, 5000})), Status::corrupt},
      {"zero width", Tiff(pixels, GreyEntries(0, 4, 16)), Status::corrupt},
      // A million by a million pixels: refused by the bitmap limit before any allocation.
      {"beyond the bitmap limit", Tiff(pixels, GreyEntries(1000000, 1000000, 16)), Status::out_of_memory},
      {"LZW data that is noise", Tiff(garbage, GreyEntries(8, 8, 64, 5)), Status::corrupt},
      {"Deflate data that is noise", Tiff(garbage, GreyEntries(8, 8, 64, 8)), Status::corrupt},
      {"64-bit integer samples", Tiff(pixels, With(GreyEntries(1, 2, 16), {258, 3, 1, 64})), Status::unsupported},
      {"separated with a non-CMYK ink set",
       Tiff(pixels, With(With(GreyEntries(4, 4, 16), {262, 3, 1, 5}), {332, 3, 1, 2})), Status::unsupported},
      {"unknown photometric", Tiff(pixels, With(GreyEntries(4, 4, 16), {262, 3, 1, 77})), Status::unsupported},
      {"no directory", Bytes{'I', 'I', 42, 0, 0xF0, 0xFF, 0, 0}, Status::corrupt},
  };
  for (const Case& c : cases) {
    DecodeResult result;
    EXPECT_EQ(DecodeTiff(test::SpanOf(c.file), Plain(), result), c.status) << c.name;
    EXPECT_TRUE(result.bitmap.empty()) << c.name;
  }
  // What libtiff repairs while it reads the directory decodes: an
  // uncompressed strip's byte count is taken from the image's size when the
  // stored one is bogus, and a palette image without a colour map is grey.
  const std::pair<const char*, Bytes> repaired[] = {
      {"whole", Tiff(pixels, GreyEntries(4, 4, 16))},
      {"strip byte count past the end", Tiff(pixels, GreyEntries(4, 4, 4000))},
      {"palette without a colour map", Tiff(pixels, With(GreyEntries(4, 4, 16), {262, 3, 1, 3}))},
  };
  for (const auto& [name, file] : repaired) {
    DecodeResult result;
    ASSERT_EQ(DecodeTiff(test::SpanOf(file), Plain(), result), Status::ok) << name;
    EXPECT_EQ(test::PixelAt(result.bitmap, 3, 3), 0xFF808080u) << name;
  }
}

TEST(TiffFallback, DirectoryLoopEndsThePageList) {
  const Bytes pixels(16, 0x40);
  const Bytes file = Tiff(pixels, GreyEntries(4, 4, 16), 1);
  ImageInfo info;
  ASSERT_EQ(ProbeTiff(test::SpanOf(file), info), Status::ok);
  EXPECT_EQ(info.frame_count, 1u);
  EXPECT_EQ(OpenTiffPages(test::ToBuffer(file), 0), nullptr);
}

}  // namespace
}  // namespace kl
