// The encoders and the lossless transform with the real libraries, probed
// with the program's own decoders.
#include "operations/encode.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "decode/decode.h"
#include "decode/exif.h"
#include "decode/icc_profile.h"
#include "operations/exif_rewrite.h"
#include "operations/jpeg_layout.h"
#include "operations/jpeg_memory.h"
#include "operations/lossless_transform.h"
#include "tests/operations/tiff_builder.h"

namespace kl {
namespace {

// The span only points at the vector's bytes and owns nothing, so the vector must outlive every
// use of the span.
ByteSpan Span(const std::vector<uint8_t>& v) { return ByteSpan{v.data(), v.size()}; }

// A pattern with detail in every 8 x 8 block, so a wrong turn shows.
Bitmap Pattern(uint32_t w, uint32_t h, bool alpha = false) {
  // The alpha flag and the pixel bytes are independent: with alpha set, the pixels still carry
  // 255, and a test that needs translucency writes its own pixel afterwards.
  Bitmap b;
  b.has_alpha = alpha;
  EXPECT_TRUE(AllocateBitmap(b, w, h));
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = b.Row(y) + 4 * x;
      // The steps of 9 per column and 1 per row make horizontal and vertical neighbours differ, so
      // mirrored or exchanged axes give other values. The cast wraps at 256: x = 29, y = 0 gives
      // 261, stored as 5.
      p[0] = uint8_t(x * 9 + y);
      // The second term jumps by 40 at each 8-pixel column boundary: with y = 0, x = 7 gives 0 and
      // x = 8 gives 40. A block that lands in the wrong place therefore changes this channel
      // clearly.
      p[1] = uint8_t(y * 5 + (x >> 3) * 40);
      p[2] = uint8_t((x ^ y) * 3);
      p[3] = 255;
    }
  return b;
}

// Parses the header without decoding pixels; the subsampling parameter is meaningful only after
// that parse. The expectation is non-fatal, so the handle is destroyed on a failed parse as well.
int Subsampling(const std::vector<uint8_t>& jpeg) {
  tjhandle h = tj3Init(TJINIT_DECOMPRESS);
  EXPECT_EQ(tj3DecompressHeader(h, jpeg.data(), jpeg.size()), 0);
  int s = tj3Get(h, TJPARAM_SUBSAMP);
  tj3Destroy(h);
  return s;
}

DecodeResult Decode(const std::vector<uint8_t>& bytes) {
  DecodeOptions options;
  options.scale = 1;
  options.colour_manage = false;
  return DecodeImage(Span(bytes), options);
}

// Copies 4 * width bytes per row through Row(), so padding between rows cannot enter a comparison
// of two bitmaps.
std::vector<uint8_t> Pixels(const Bitmap& b) {
  std::vector<uint8_t> out;
  for (uint32_t y = 0; y < b.height; ++y) out.insert(out.end(), b.Row(y), b.Row(y) + 4 * b.width);
  return out;
}

// Fills the size, colour space and signature fields of an ICC header over patterned bytes. The
// size must be at least 40, because the last write covers bytes 36 to 39.
std::vector<uint8_t> FakeProfile(size_t size) {
  std::vector<uint8_t> icc(size);
  for (size_t i = 0; i < size; ++i) icc[i] = uint8_t(i * 13);
  // The length is stored big-endian, as ICC requires: 3000 is 0x0BB8 and becomes 00 00 0B B8.
  icc[0] = uint8_t(size >> 24), icc[1] = uint8_t(size >> 16), icc[2] = uint8_t(size >> 8), icc[3] = uint8_t(size);
  std::memcpy(&icc[16], "RGB ", 4);
  std::memcpy(&icc[36], "acsp", 4);
  return icc;
}

// A little-endian block with Make and Orientation in IFD0. The directory's position is known only
// once it is built, so the header's offset field at byte 4 is patched last.
std::vector<uint8_t> SmallExif() {
  test::TiffBuilder t(false);
  const uint32_t ifd0 = t.Directory({{0x010F, 2, 6, test::TiffBuilder::Ascii("Canon")}, {0x0112, 3, 1, t.U16(1)}});
  t.Patch32(4, ifd0);
  return t.bytes();
}

TEST(EncodeJpeg, QualityChoosesChromaAndMetadataIsReadBack) {
  Bitmap image = Pattern(64, 48);
  // At 204800 bytes the profile exceeds the 65535-byte limit of one JPEG segment, so reading it
  // back proves that the split and the joining agree.
  std::vector<uint8_t> exif = SmallExif(), icc = FakeProfile(200 * 1024);
  std::vector<uint8_t> q95 = EncodeJpeg(image, 95, Span(exif), Span(icc));
  // Quality 94 sits directly below the switch to full chroma at 95, so the pair pins the threshold
  // from both sides.
  std::vector<uint8_t> q94 = EncodeJpeg(image, 94, ByteSpan{}, ByteSpan{});
  ASSERT_FALSE(q95.empty());
  ASSERT_FALSE(q94.empty());
  EXPECT_EQ(Subsampling(q95), TJSAMP_444);
  EXPECT_EQ(Subsampling(q94), TJSAMP_420);

  ExifInfo info;
  ASSERT_TRUE(ParseExif(FindExifBlock(Span(q95), ImageKind::jpeg), info));
  EXPECT_EQ(info.make, "Canon");
  EXPECT_EQ(ExtractIccProfile(Span(q95), ImageKind::jpeg), icc);
  DecodeResult decoded = Decode(q95);
  ASSERT_EQ(decoded.status, Status::ok);
  EXPECT_EQ(decoded.bitmap.width, 64u);
  EXPECT_EQ(decoded.bitmap.height, 48u);
  // A bitmap without pixels is reported through an empty result.
  EXPECT_TRUE(EncodeJpeg(Bitmap{}, 90, ByteSpan{}, ByteSpan{}).empty());
}

TEST(EncodePng, StraightAlphaAndChunksReadBack) {
  Bitmap image = Pattern(5, 3, true);
  uint8_t* p = image.Row(1) + 4 * 2;
  // The bitmap holds premultiplied colour while PNG stores straight alpha. 64 at alpha 128 becomes
  // 64 * 255 / 128 = 127.5, so rounding on the way out and back can move the value by one.
  p[0] = p[1] = p[2] = 64;
  p[3] = 128;
  std::vector<uint8_t> icc = FakeProfile(3000), exif = SmallExif();
  std::vector<uint8_t> png = EncodePng(image, Span(exif), Span(icc));
  ASSERT_FALSE(png.empty());
  // In the position check below, 33 is the 8-byte signature plus the 25-byte IHDR chunk, and the
  // further 4 skip the length field of the chunk that follows.
  EXPECT_EQ(ExtractIccProfile(Span(png), ImageKind::png), icc);
  // eXIf right after IHDR, iCCP before it.
  EXPECT_EQ(std::memcmp(&png[33 + 4], "iCCP", 4), 0);
  DecodeResult decoded = Decode(png);
  ASSERT_EQ(decoded.status, Status::ok);
  ASSERT_EQ(decoded.bitmap.width, 5u);
  EXPECT_TRUE(decoded.bitmap.has_alpha);
  const uint8_t* q = decoded.bitmap.Row(1) + 4 * 2;
  EXPECT_EQ(q[3], 128);
  EXPECT_NEAR(q[0], 64, 1);  // premultiplied again by the decoder
  EXPECT_EQ(Pixels(decoded.bitmap).size(), Pixels(image).size());

  // Clearing the flag leaves the translucent pixel in the buffer; the comparison below uses pixel
  // (0, 0), whose alpha is 255.
  image.has_alpha = false;
  std::vector<uint8_t> opaque = EncodePng(image, ByteSpan{}, ByteSpan{});
  DecodeResult rgb = Decode(opaque);
  ASSERT_EQ(rgb.status, Status::ok);
  EXPECT_FALSE(rgb.bitmap.has_alpha);
  EXPECT_EQ(rgb.bitmap.Row(0)[0], image.Row(0)[0]);
}

// The lossless transform with TurboJPEG -------------------------------------------------------

struct TurnCase {
  uint32_t width, height;
  int quality;  // 95+: 4:4:4 (8 x 8 blocks), else 4:2:0 (16 x 16)
  // An EXIF orientation value: 3 is a half turn, 5 a transposition, 6 and 8 are the quarter turns.
  uint32_t f;
  // Counted in pixels of the source before the turn; the test cuts them off the right and bottom
  // edges.
  uint32_t right, bottom;  // expected remainders
};

class LosslessTurn : public testing::TestWithParam<TurnCase> {};

// Turns the JPEG losslessly and compares its decoded pixels with the decoded source, trimmed and
// then turned as a bitmap. Both sides start from the same compressed data, so the loss of the
// first encoding cancels out.
TEST_P(LosslessTurn, PixelsAreTheSourceTurned) {
  const TurnCase& c = GetParam();
  std::vector<uint8_t> source = EncodeJpeg(Pattern(c.width, c.height), c.quality, ByteSpan{}, ByteSpan{});
  JpegBlockInfo info;
  ASSERT_EQ(TurboJpegCodec().BlockInfo(Span(source), c.f, info), Status::ok);
  EXPECT_EQ(info.right_remainder, c.right);
  EXPECT_EQ(info.bottom_remainder, c.bottom);

  std::vector<uint8_t> turned;
  ASSERT_EQ(TransformJpegLossless(Span(source), c.f, true, true, turned, TurboJpegCodec()), Status::ok);
  DecodeResult before = Decode(source), after = Decode(turned);
  ASSERT_EQ(after.status, Status::ok);
  // The trimmed source, turned by the program's orientation mapping.
  Bitmap trimmed = CropBitmap(before.bitmap, 0, 0, c.width - c.right, c.height - c.bottom);
  Bitmap expected = ApplyOrientation(trimmed, c.f);
  // Fatal checks, because the loops below index both pixel arrays by the size of one of them.
  ASSERT_EQ(after.bitmap.width, expected.width);
  ASSERT_EQ(after.bitmap.height, expected.height);
  if (c.right == 0 && c.bottom == 0 && c.width % 16 == 0 && c.height % 16 == 0) {
    // Orientations below 5 keep rows as rows, while 5 to 8 exchange the axes.
    if (c.f < 5) {
      EXPECT_EQ(Pixels(after.bitmap), Pixels(expected));  // whole blocks, no transposition: exact
    } else {
      // Transposed blocks go through the inverse DCT with rows and columns
      // exchanged, whose intermediate rounding (and the colour conversion's)
      // moves a sample by up to 2.
      std::vector<uint8_t> a = Pixels(after.bitmap), e = Pixels(expected);
      int worst = 0;
      for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(e[i])));
      EXPECT_LE(worst, 2);
      // The coefficients themselves are untouched: turning back gives the
      // source's pixels exactly.
      std::vector<uint8_t> back;
      // Orientations 6 and 8 undo each other; the mirrored ones and the half turn are their own
      // inverses.
      const uint32_t inverse = c.f == 6 ? 8 : c.f == 8 ? 6 : c.f;
      ASSERT_EQ(TransformJpegLossless(Span(turned), inverse, true, true, back, TurboJpegCodec()), Status::ok);
      EXPECT_EQ(Pixels(Decode(back).bitmap), Pixels(before.bitmap));
    }
  } else {
    // Partial blocks elsewhere decode with other neighbours at the edges; the
    // bulk agrees closely.
    std::vector<uint8_t> a = Pixels(after.bitmap), e = Pixels(expected);
    uint64_t total = 0;
    for (size_t i = 0; i < a.size(); ++i) total += uint64_t(std::abs(int(a[i]) - int(e[i])));
    // This is the mean difference per byte, so larger errors at a few edge pixels are tolerated
    // while a misplaced image is not.
    EXPECT_LT(double(total) / double(a.size()), 2.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, LosslessTurn,
                         testing::Values(TurnCase{64, 48, 100, 6, 0, 0}, TurnCase{64, 48, 100, 8, 0, 0},
                                         TurnCase{64, 48, 100, 3, 0, 0}, TurnCase{64, 48, 100, 5, 0, 0},
                                         // Mirrored: a flip the wrong way shows in the pixels.
                                         TurnCase{64, 48, 100, 2, 0, 0}, TurnCase{64, 48, 100, 4, 0, 0},
                                         TurnCase{64, 48, 100, 7, 0, 0}, TurnCase{70, 53, 100, 2, 6, 0},
                                         TurnCase{70, 53, 100, 4, 0, 5}, TurnCase{70, 53, 100, 7, 6, 5},
                                         TurnCase{1001, 800, 90, 6, 0, 0}, TurnCase{1001, 800, 90, 8, 9, 0},
                                         TurnCase{70, 53, 100, 3, 6, 5}));

TEST(LosslessTurnErrors, DamagedInput) {
  std::vector<uint8_t> out;
  // SOI followed directly by a start of scan: the markers are well formed, but there is no frame
  // header to decode by. The PNG signature further down already lacks the SOI.
  std::vector<uint8_t> junk = {0xFF, 0xD8, 0xFF, 0xDA, 0, 2, 1, 2, 3};
  EXPECT_EQ(TransformJpegLossless(Span(junk), 6, true, true, out, TurboJpegCodec()), Status::corrupt);
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G'};
  EXPECT_EQ(TransformJpegLossless(Span(png), 6, true, true, out, TurboJpegCodec()), Status::corrupt);
}

// A batch under JpegMemoryReuse gets libjpeg's blocks back from the files
// before it, filled with their coefficients: each file must still come out
// byte for byte as it does with fresh memory, also after a file that failed
// half way and one of another size.
TEST(LosslessTurnMemory, ReusedBlocksGiveTheSameFiles) {
  std::vector<std::vector<uint8_t>> sources;
  for (uint32_t seed = 0; seed < 3; ++seed) {
    Bitmap b = Pattern(1001, 800);
    for (uint32_t y = 0; y < b.height; ++y) b.Row(y)[4 * ((y * 7 + seed * 131) % b.width)] ^= uint8_t(0x55 + seed);
    sources.push_back(EncodeJpeg(b, 90, ByteSpan{}, ByteSpan{}));
  }
  sources.push_back(EncodeJpeg(Pattern(320, 240), 100, ByteSpan{}, ByteSpan{}));
  std::vector<uint8_t> truncated(sources[0].begin(), sources[0].begin() + std::ptrdiff_t(sources[0].size() / 2));
  const uint32_t turns[] = {6, 8, 3, 6};
  std::vector<std::vector<uint8_t>> fresh(sources.size());
  for (size_t i = 0; i < sources.size(); ++i)
    ASSERT_EQ(TransformJpegLossless(Span(sources[i]), turns[i], true, true, fresh[i], TurboJpegCodec()), Status::ok);

  {
    JpegMemoryReuse reuse;
    std::vector<uint8_t> out;
    ASSERT_EQ(TransformJpegLossless(Span(sources[0]), turns[0], true, true, out, TurboJpegCodec()), Status::ok);
    EXPECT_EQ(out, fresh[0]);
    EXPECT_GT(reuse.kept_bytes(), 1000u * 800u);  // the coefficient arrays stayed with the batch
    EXPECT_NE(TransformJpegLossless(Span(truncated), 6, true, true, out, TurboJpegCodec()), Status::ok);
    for (size_t i = 1; i < sources.size(); ++i) {
      ASSERT_EQ(TransformJpegLossless(Span(sources[i]), turns[i], true, true, out, TurboJpegCodec()), Status::ok);
      EXPECT_EQ(out, fresh[i]) << "file " << i;
    }
    EXPECT_GT(reuse.reused_blocks(), 0u);
  }
  const JpegMemoryReuse later;
  EXPECT_EQ(later.kept_bytes(), 0u);  // the batch gave its blocks back
}

// A turned file longer than the buffer it was started in moves on to
// TurboJPEG's own, larger one: it comes out whole, in a reused `out` too.
TEST(LosslessTurnMemory, FileOutgrowingItsFirstBufferIsWhole) {
  std::vector<uint8_t> source = EncodeJpeg(Pattern(640, 480), 90, ByteSpan{}, ByteSpan{});
  std::vector<uint8_t> expected, out(3 * source.size(), 0xEE);
  ASSERT_EQ(TransformJpegLossless(Span(source), 6, true, true, expected, TurboJpegCodec()), Status::ok);
  for (size_t first : {size_t(4096), expected.size() - 1, expected.size()}) {
    SetTransformFirstBufferForTesting(first);
    const Status status = TransformJpegLossless(Span(source), 6, true, true, out, TurboJpegCodec());
    SetTransformFirstBufferForTesting(0);
    ASSERT_EQ(status, Status::ok) << first;
    EXPECT_EQ(out, expected) << first;
  }
}

}  // namespace
}  // namespace kl
