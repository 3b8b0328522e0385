/*
 * Checks ExtractIccProfile against JPEG, PNG, TIFF and WebP bytes built in memory, and against
 * real images from a test corpus. Small builders wrap a made-up profile in just enough container
 * syntax, and the tests expect the same bytes back, or an empty result when the data is damaged,
 * cut short, over a limit or labelled as another kind. The noise in the profiles comes from fixed
 * seeds, so a failure repeats. For corpus images the original profile is not at hand, so the
 * checks there lean on the size stored in the profile's first four bytes matching the extracted
 * length.
 */
#include "decode/icc_profile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "tests/support/test_support.h"

namespace kl {
namespace {

ByteSpan Span(const std::vector<uint8_t>& v) { return ByteSpan{v.data(), v.size()}; }

// Reads without a bounds check, so the tests assert a minimum profile size before they call it.
// The casts come before the shifts because a byte promoted to int could shift into the sign bit at
// << 24.
uint32_t BE32At(const std::vector<uint8_t>& v, size_t at) {
  return uint32_t(v[at]) << 24 | uint32_t(v[at + 1]) << 16 | uint32_t(v[at + 2]) << 8 | v[at + 3];
}

// resize + memcpy: GCC 12 at -O3 misreads insert() after a short initializer list
// (-Warray-bounds false positive).
void Append(std::vector<uint8_t>& v, const uint8_t* p, size_t n) {
  // The old size is the write position, so it has to be read before the resize.
  const size_t at = v.size();
  v.resize(at + n);
  // An empty vector may hand over a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (n) std::memcpy(v.data() + at, p, n);
}

// Bytes that look like a profile: the size in the header, "acsp" at 36, noise after.
std::vector<uint8_t> FakeProfile(size_t size, uint32_t seed) {
  // The size must be at least 40, because the signature is written to bytes 36 to 39 unchecked.
  std::vector<uint8_t> p(size);
  std::mt19937 rng(seed);
  for (auto& b : p) b = uint8_t(rng());
  // Big-endian, written over the noise: a size of 3000 gives 00 00 0B B8.
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(size >> (24 - 8 * i));
  const char acsp[] = "acsp";
  std::copy(acsp, acsp + 4, p.begin() + 36);
  return p;
}

// JPEG fixtures -------------------------------------------------------------------

std::vector<uint8_t> App2(uint8_t sequence, uint8_t count, const uint8_t* data, size_t size) {
  // The length counts its own 2 bytes and the 14 of tag, sequence and count, but not the FF E2
  // marker. It has 16 bits, so size may be at most 65535 - 16 = 65519; anything larger would be
  // cut by the casts below.
  const size_t length = 2 + 14 + size;
  std::vector<uint8_t> s = {0xFF, 0xE2, uint8_t(length >> 8), uint8_t(length)};
  const char tag[] = "ICC_PROFILE";
  Append(s, reinterpret_cast<const uint8_t*>(tag), 12);  // with its zero byte
  s.push_back(sequence);
  s.push_back(count);
  Append(s, data, size);
  return s;
}

std::vector<uint8_t> Jpeg(const std::vector<std::vector<uint8_t>>& segments) {
  // Start of image, then a tiny APP0 segment whose length of 4 covers itself and two payload
  // bytes, so the walk has an unrelated segment to step over first.
  std::vector<uint8_t> out = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 'J', 'F'};
  for (const auto& s : segments) out.insert(out.end(), s.begin(), s.end());
  // Start of scan with an empty header, one byte of scan data and end of image: 7 bytes, a number
  // the truncated case below depends on.
  const uint8_t tail[] = {0xFF, 0xDA, 0x00, 0x02, 0x00, 0xFF, 0xD9};
  out.insert(out.end(), std::begin(tail), std::end(tail));
  return out;
}

// A profile too large for one segment, split in three stored out of order.
TEST(ExtractIccProfile, JpegChunksInSequenceOrder) {
  const auto profile = FakeProfile(150000, 1);
  const size_t piece = 65519;  // the most one APP2 segment holds
  const uint8_t* p = profile.data();
  // The last piece is what remains: 150000 - 2 * 65519 = 18962 bytes.
  const auto s1 = App2(1, 3, p, piece), s2 = App2(2, 3, p + piece, piece),
             s3 = App2(3, 3, p + 2 * piece, profile.size() - 2 * piece);
  // Also an APP2 segment, but with another tag, so the marker alone must not be taken as proof of
  // a profile.
  const std::vector<uint8_t> not_icc = {0xFF, 0xE2, 0x00, 0x08, 'M', 'P', 'F', 0, 1, 2};
  // The two FF bytes before s2 are fill bytes, which may precede a marker and have to be skipped
  // for the second chunk to be found.
  const auto jpeg = Jpeg({s3, not_icc, s1, {0xFF, 0xFF}, s2});
  EXPECT_EQ(ExtractIccProfile(Span(jpeg), ImageKind::jpeg), profile);

  // A chunk after the start of scan, or a walk ended by a segment past the end, is lost.
  auto cut = Jpeg({s1, s2});
  // Of the 20 bytes removed, 7 are the tail and 13 belong to s2, whose length now points past the
  // end. The first piece is still returned although its count promises three.
  cut.resize(cut.size() - 20);
  EXPECT_EQ(ExtractIccProfile(Span(cut), ImageKind::jpeg).size(), piece);
  EXPECT_TRUE(ExtractIccProfile(Span(Jpeg({})), ImageKind::jpeg).empty());
  // The same bytes taken as another kind give nothing.
  EXPECT_TRUE(ExtractIccProfile(Span(jpeg), ImageKind::png).empty());
  EXPECT_TRUE(ExtractIccProfile(Span(jpeg), ImageKind::heif).empty());
}

TEST(ExtractIccProfile, JpegCorpus) {
  KL_REQUIRE_CORPUS();
  // Seven APP2 segments.
  auto big = test::ReadFileBytes(test::CorpusDir() / "jpeg/pillow_icc_profile_big.jpg");
  auto profile = ExtractIccProfile(Span(big), ImageKind::jpeg);
  // More than six full segments can be reached only if the seventh was joined as well.
  ASSERT_GT(profile.size(), 6 * 65519u);
  EXPECT_EQ(BE32At(profile, 0), profile.size());
  EXPECT_EQ(std::string(profile.begin() + 36, profile.begin() + 40), "acsp");

  auto adobe = test::ReadFileBytes(test::CorpusDir() / "jpeg/exiv2_Reagan.jpg");
  profile = ExtractIccProfile(Span(adobe), ImageKind::jpeg);
  ASSERT_EQ(profile.size(), 560u);
  EXPECT_EQ(BE32At(profile, 0), 560u);
  auto untagged = test::ReadFileBytes(test::CorpusDir() / "jpeg/libjpeg-turbo_testorig.jpg");
  EXPECT_TRUE(ExtractIccProfile(Span(untagged), ImageKind::jpeg).empty());
}

// PNG fixtures --------------------------------------------------------------------

std::vector<uint8_t> PngChunk(const char* type, const std::vector<uint8_t>& data) {
  const uint32_t n = uint32_t(data.size());
  // The big-endian length counts the data alone, not the type or the checksum.
  std::vector<uint8_t> c = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
  Append(c, reinterpret_cast<const uint8_t*>(type), 4);
  Append(c, data.data(), data.size());
  const uLong crc = crc32(crc32(0, reinterpret_cast<const Bytef*>(type), 4), data.data(), uInt(data.size()));
  for (int i = 3; i >= 0; --i) c.push_back(uint8_t(crc >> (8 * i)));
  return c;
}

std::vector<uint8_t> Png(const std::vector<std::vector<uint8_t>>& chunks) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  auto append = [&](const std::vector<uint8_t>& c) { out.insert(out.end(), c.begin(), c.end()); };
  // A 1 x 1 image with 8 bits per sample and colour type 2 (RGB). The caller's chunks follow it,
  // as IHDR has to come first.
  append(PngChunk("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0}));
  for (const auto& c : chunks) append(c);
  append(PngChunk("IEND", {}));
  return out;
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data) {
  // compressBound gives the worst case to allocate; compress2 then overwrites size with the length
  // really used, which the resize applies.
  uLongf size = compressBound(uLong(data.size()));
  std::vector<uint8_t> out(size);
  EXPECT_EQ(compress2(out.data(), &size, data.data(), uLong(data.size()), 9), Z_OK);
  out.resize(size);
  return out;
}

std::vector<uint8_t> Iccp(const std::string& name, const std::vector<uint8_t>& stream) {
  std::vector<uint8_t> data(name.begin(), name.end());
  data.push_back(0);  // end of the name
  data.push_back(0);  // compression method
  data.insert(data.end(), stream.begin(), stream.end());
  return PngChunk("iCCP", data);
}

TEST(ExtractIccProfile, PngIccpChunk) {
  const auto small = FakeProfile(3000, 2);
  EXPECT_EQ(ExtractIccProfile(Span(Png({Iccp("ICC Profile", Deflate(small))})), ImageKind::png), small);
  // Larger than the first 64 KiB buffer: inflated again with more room.
  const auto large = FakeProfile(300000, 3);
  EXPECT_EQ(ExtractIccProfile(Span(Png({Iccp("x", Deflate(large))})), ImageKind::png), large);

  const auto idat = PngChunk("IDAT", {1, 2, 3});
  // A profile chunk that follows the image data is ignored.
  EXPECT_TRUE(ExtractIccProfile(Span(Png({idat, Iccp("x", Deflate(small))})), ImageKind::png).empty());
  // Names may have up to 79 characters, so 80 is refused and 79 accepted.
  EXPECT_TRUE(ExtractIccProfile(Span(Png({Iccp(std::string(80, 'n'), Deflate(small))})), ImageKind::png).empty());
  EXPECT_FALSE(ExtractIccProfile(Span(Png({Iccp(std::string(79, 'n'), Deflate(small))})), ImageKind::png).empty());
  auto damaged = Deflate(small);
  // Half a stream inflates to part of a profile, which must be dropped and not returned as if
  // complete.
  damaged.resize(damaged.size() / 2);
  EXPECT_TRUE(ExtractIccProfile(Span(Png({Iccp("x", damaged)})), ImageKind::png).empty());
  EXPECT_TRUE(ExtractIccProfile(Span(Png({Iccp("x", {})})), ImageKind::png).empty());
  // A chunk whose length runs past the end of the file ends the walk.
  auto cut = Png({Iccp("x", Deflate(small))});
  // The IEND chunk takes 12 of the 30 bytes; the other 18 are the checksum and the last 14 stream
  // bytes of the iCCP chunk.
  cut.resize(cut.size() - 30);
  EXPECT_TRUE(ExtractIccProfile(Span(cut), ImageKind::png).empty());
}

// A zlib bomb above the 16 MiB limit is refused instead of inflated without end.
TEST(ExtractIccProfile, PngInflateLimit) {
  // Zeros compress to a tiny file. They hold no size and no signature either, so this also shows
  // that the profile's header is not validated here.
  const std::vector<uint8_t> at_limit(kMaxInflatedIccBytes, 0);
  EXPECT_EQ(ExtractIccProfile(Span(Png({Iccp("x", Deflate(at_limit))})), ImageKind::png).size(),
            size_t(kMaxInflatedIccBytes));
  // One byte over gives nothing at all, not a result cut at the limit.
  const std::vector<uint8_t> over(kMaxInflatedIccBytes + 1, 0);
  EXPECT_TRUE(ExtractIccProfile(Span(Png({Iccp("x", Deflate(over))})), ImageKind::png).empty());
}

TEST(ExtractIccProfile, PngCorpus) {
  KL_REQUIRE_CORPUS();
  for (const char* path : {"png/libjpeg-turbo_vgl_5674_0098.png", "png/libjxl-testdata_P3-sRGB-blue.png",
                           "png/libavif_paris_icc_exif_xmp.png"}) {
    auto bytes = test::ReadFileBytes(test::CorpusDir() / path);
    auto profile = ExtractIccProfile(Span(bytes), ImageKind::png);
    ASSERT_GE(profile.size(), 128u) << path;
    EXPECT_EQ(BE32At(profile, 0), profile.size()) << path;
  }
  auto huge = test::ReadFileBytes(test::CorpusDir() / "png/invalid/libpng_huge_iCCP_chunk.png");
  EXPECT_TRUE(ExtractIccProfile(Span(huge), ImageKind::png).empty());
  auto none = test::ReadFileBytes(test::CorpusDir() / "png/image-png_basn2c08.png");
  EXPECT_TRUE(ExtractIccProfile(Span(none), ImageKind::png).empty());
}

// TIFF and WebP -------------------------------------------------------------------

// A one-entry TIFF directory holding tag 34675 with `count` bytes at `offset`.
std::vector<uint8_t> TiffWithIcc(bool big, const std::vector<uint8_t>& profile, uint32_t count, uint32_t offset) {
  std::vector<uint8_t> t;
  auto put = [&](uint32_t v, int size) {
    // Writes the low `size` bytes of v in the file's byte order: put(42, 2) gives 00 2A when big,
    // 2A 00 otherwise.
    for (int i = 0; i < size; ++i) t.push_back(uint8_t(v >> (8 * (big ? size - 1 - i : i))));
  };
  put(big ? 0x4D4D : 0x4949, 2);
  put(42, 2);
  put(8, 4);
  // Two entries of 12 bytes follow, in ascending tag order; 0x8773 is 34675. The closing zero says
  // that there is no further directory.
  put(2, 2);
  put(0x0100, 2), put(3, 2), put(1, 4), put(16, 4);
  put(0x8773, 2), put(7, 2), put(count, 4), put(offset, 4);
  put(0, 4);
  t.insert(t.end(), profile.begin(), profile.end());
  return t;
}

TEST(ExtractIccProfile, TiffTag) {
  const auto profile = FakeProfile(700, 4);
  // Header, entry count, two entries and next-directory offset add up to 38, where TiffWithIcc
  // places the profile.
  const uint32_t at = 8 + 2 + 24 + 4;
  for (bool big : {false, true}) {
    EXPECT_EQ(ExtractIccProfile(Span(TiffWithIcc(big, profile, 700, at)), ImageKind::tiff), profile);
    // Four bytes would fit in the entry itself, so its last field would no longer be an offset.
    EXPECT_TRUE(ExtractIccProfile(Span(TiffWithIcc(big, profile, 4, at)), ImageKind::tiff).empty());
    // One byte more than the file holds after the offset.
    EXPECT_TRUE(ExtractIccProfile(Span(TiffWithIcc(big, profile, 701, at)), ImageKind::tiff).empty());
    // In 32 bits this offset plus 700 wraps to 444, which lies inside the file, so a bounds check
    // on such a sum would pass.
    EXPECT_TRUE(ExtractIccProfile(Span(TiffWithIcc(big, profile, 700, 0xFFFFFF00u)), ImageKind::tiff).empty());
  }
  KL_REQUIRE_CORPUS();
  auto hopper = test::ReadFileBytes(test::CorpusDir() / "tiff/pillow_hopper.iccprofile.tif");
  auto found = ExtractIccProfile(Span(hopper), ImageKind::tiff);
  ASSERT_GE(found.size(), 128u);
  EXPECT_EQ(BE32At(found, 0), found.size());
}

std::vector<uint8_t> RiffChunk(const char* fourcc, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> c(fourcc, fourcc + 4);
  // Little-endian, and without the pad byte that follows odd-sized data.
  for (int i = 0; i < 4; ++i) c.push_back(uint8_t(data.size() >> (8 * i)));
  c.insert(c.end(), data.begin(), data.end());
  if (data.size() & 1) c.push_back(0);
  return c;
}

TEST(ExtractIccProfile, WebPChunk) {
  const auto profile = FakeProfile(501, 5);  // odd: padded
  // The RIFF size is left at 0, so finding the chunk must not depend on it.
  std::vector<uint8_t> webp = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
  // The 9 bytes of VP8X are odd too, so the walk finds ICCP only if it steps over the pad byte.
  for (const auto& c : {RiffChunk("VP8X", std::vector<uint8_t>(9, 0)), RiffChunk("ICCP", profile)})
    webp.insert(webp.end(), c.begin(), c.end());
  EXPECT_EQ(ExtractIccProfile(Span(webp), ImageKind::webp), profile);
  // Removes the pad byte and the last 9 profile bytes, so the chunk claims more than is there.
  webp.resize(webp.size() - 10);
  EXPECT_TRUE(ExtractIccProfile(Span(webp), ImageKind::webp).empty());

  KL_REQUIRE_CORPUS();
  auto adobe = test::ReadFileBytes(test::CorpusDir() / "webp/exiv2_exiv2-bug1199.webp");
  auto found = ExtractIccProfile(Span(adobe), ImageKind::webp);
  ASSERT_GE(found.size(), 128u);
  EXPECT_EQ(BE32At(found, 0), found.size());
}

}  // namespace
}  // namespace kl
