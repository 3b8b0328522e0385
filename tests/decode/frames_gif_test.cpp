// GifFrames through WIC: composition with every disposal, clipping, the alpha
// rule, loop counts, delay floors and restarts, on GIFs written byte by byte
// here so that each case shows exactly one rule.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "decode/decoders.h"
#include "tests/support/gif_writer.h"

namespace kl {
namespace {

using test::GifFrameSpec;
using test::MakeGif;
// File-local aliases keep the frame lists short. The expected canvases below name the same colours
// by letter, so these indices and the letter order in ExpectCanvas have to agree.
constexpr uint8_t kRed = test::kGifRed, kGreen = test::kGifGreen, kBlue = test::kGifBlue, kClear = test::kGifClear;
constexpr auto& kPalette = test::kGifPalette;

GifFrameSpec Solid(uint16_t left, uint16_t top, uint16_t w, uint16_t h, uint8_t index, uint8_t disposal = 0) {
  return test::SolidGifFrame(left, top, w, h, index, disposal);
}

// Copies the bytes, so a buffer made from a temporary vector stays usable. The allocation is
// checked with EXPECT because the fatal ASSERT macros compile only in functions that return void.
ByteBuffer ToBuffer(const std::vector<uint8_t>& bytes) {
  ByteBuffer b;
  EXPECT_TRUE(b.Allocate(bytes.size()));
  std::memcpy(b.data(), bytes.data(), bytes.size());
  return b;
}

// Returns null when the GIF gives no frame source, as for a single frame or a canvas that is too
// large, so tests check the pointer before they use it.
std::unique_ptr<FrameSource> Open(const std::vector<uint8_t>& gif) { return OpenGifFrames(ToBuffer(gif)); }

// BGRA of a palette index as composed (opaque), or 0 for transparent.
uint32_t Expected(int index) {
  // A transparent pixel is zero in all four bytes, colour included, because the composed bitmaps
  // are premultiplied.
  if (index < 0) return 0;
  const uint8_t* c = kPalette[index];
  // The palette holds red first. Putting blue in the low byte gives B, G, R, A in memory on a
  // little-endian machine: an entry of 255, 0, 0 becomes 0xFFFF0000.
  return uint32_t(c[2]) | uint32_t(c[1]) << 8 | uint32_t(c[0]) << 16 | 0xFF000000u;
}

uint32_t PixelAt(const Bitmap& b, uint32_t x, uint32_t y) {
  uint32_t v;
  // memcpy reads the four bytes as one value without assuming alignment or breaking the aliasing
  // rules.
  std::memcpy(&v, b.Row(y) + x * 4, 4);
  return v;
}

// rows: one character per pixel, R G B W for the palette, '.' transparent.
void ExpectCanvas(const Bitmap& b, const std::vector<std::string>& rows) {
  // The size checks are fatal because rows is indexed by the bitmap's own height and width. They
  // leave this helper only; the calling test goes on.
  ASSERT_EQ(b.height, rows.size());
  for (uint32_t y = 0; y < b.height; ++y) {
    ASSERT_EQ(b.width, rows[y].size());
    for (uint32_t x = 0; x < b.width; ++x) {
      // The position in "RGBW" is the palette index, so the letters must stand in palette order. A
      // character that is not found, '.' or a typing slip alike, becomes -1 and is expected to be
      // transparent.
      int index = std::string("RGBW").find(rows[y][x]);
      EXPECT_EQ(PixelAt(b, x, y), Expected(index == int(std::string::npos) ? -1 : index))
          << "pixel " << x << "," << y;
    }
  }
}

Frame Decode(FrameSource& source, uint32_t index) {
  Frame f;
  EXPECT_EQ(source.DecodeFrame(index, f), Status::ok) << "frame " << index;
  return f;
}

TEST(GifFrames, Disposal2ClearsTheFrameRectangleToTransparent) {
  // A disposal takes effect after its frame has been shown. Frame 1 therefore still shows its
  // green square, and the square is cleared only when frame 2 is composed.
  auto gif = MakeGif(4, 4, {Solid(0, 0, 4, 4, kRed), Solid(0, 0, 2, 2, kGreen, 2), Solid(3, 3, 1, 1, kBlue)});
  auto source = Open(gif);
  ASSERT_TRUE(source);
  ExpectCanvas(Decode(*source, 1).bitmap, {"GGRR", "GGRR", "RRRR", "RRRR"});
  Frame third = Decode(*source, 2);
  EXPECT_TRUE(third.bitmap.has_alpha);
  // The cleared square shows transparency, not the red that frame 0 painted there: disposal 2 does
  // not bring back older pixels.
  ExpectCanvas(third.bitmap, {"..RR", "..RR", "RRRR", "RRRB"});
}

TEST(GifFrames, Disposal3RestoresTheCanvasBeforeTheFrame) {
  // Frame 0 is kept (disposal 1) and is the canvas that both disposal 3 frames go back to. Each of
  // them paints a different place, so a missed restore leaves a visible green or blue pixel.
  auto gif = MakeGif(4, 4,
                     {Solid(0, 0, 4, 4, kRed, 1), Solid(1, 1, 2, 2, kGreen, 3), Solid(0, 0, 1, 1, kBlue, 3),
                      Solid(3, 0, 1, 1, kGreen)});
  auto source = Open(gif);
  ASSERT_TRUE(source);
  ExpectCanvas(Decode(*source, 1).bitmap, {"RRRR", "RGGR", "RGGR", "RRRR"});
  ExpectCanvas(Decode(*source, 2).bitmap, {"BRRR", "RRRR", "RRRR", "RRRR"});
  // Frame 2's own disposal 3 takes it away again before frame 3.
  ExpectCanvas(Decode(*source, 3).bitmap, {"RRRG", "RRRR", "RRRR", "RRRR"});
}

TEST(GifFrames, TransparentPixelsKeepTheCanvas) {
  GifFrameSpec holes = Solid(0, 0, 2, 2, kClear);
  holes.transparent = true;
  // The indices run row by row: blue and clear, then clear and green. The two clear pixels must
  // leave the red of frame 0, which gives "BR" over "RG".
  holes.indices = {kBlue, kClear, kClear, kGreen};
  auto source = Open(MakeGif(2, 2, {Solid(0, 0, 2, 2, kRed), holes}));
  ASSERT_TRUE(source);
  ExpectCanvas(Decode(*source, 1).bitmap, {"BR", "RG"});
}

TEST(GifFrames, FirstFrameStartsOnATransparentCanvas) {
  GifFrameSpec small = Solid(1, 1, 1, 1, kGreen);
  // The second frame is there only to make the file animated, since a single frame gives no
  // source.
  auto source = Open(MakeGif(3, 2, {small, Solid(0, 0, 1, 1, kBlue)}));
  ASSERT_TRUE(source);
  ExpectCanvas(Decode(*source, 0).bitmap, {"...", ".G."});
}

TEST(GifFrames, FramesPartlyOutsideTheScreenAreClipped) {
  // The second frame hangs over the right and bottom edges, the third starts
  // beyond the screen and draws nothing; its disposal 2 then clears nothing.
  GifFrameSpec beyond = Solid(9, 9, 2, 2, kBlue, 2);
  // The green frame covers x 2 to 5 and y 3 to 6. On a 4 x 4 screen only x 2 and 3 of the last row
  // remain, hence "RRGG" there.
  auto source = Open(MakeGif(4, 4, {Solid(0, 0, 4, 4, kRed), Solid(2, 3, 4, 4, kGreen), beyond,
                                    Solid(0, 0, 1, 1, kBlue)}));
  ASSERT_TRUE(source);
  ExpectCanvas(Decode(*source, 1).bitmap, {"RRRR", "RRRR", "RRRR", "RRGG"});
  ExpectCanvas(Decode(*source, 2).bitmap, {"RRRR", "RRRR", "RRRR", "RRGG"});
  ExpectCanvas(Decode(*source, 3).bitmap, {"BRRR", "RRRR", "RRRR", "RRGG"});
}

TEST(GifFrames, LoopCountFollowsTheNetscapeExtension) {
  struct Case {
    std::optional<uint16_t> loop;
    // The extension counts repeats after the first showing, so a stored 2 means 3 plays. The
    // expected value is 32 bits wide because 65535 becomes 65536. A stored 0 and a missing
    // extension both give 0.
    uint32_t expected;
  } cases[] = {{std::nullopt, 0}, {0, 0}, {1, 2}, {2, 3}, {65535, 65536}};
  for (const Case& c : cases) {
    auto source = Open(MakeGif(1, 1, {Solid(0, 0, 1, 1, kRed), Solid(0, 0, 1, 1, kBlue)}, c.loop));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->loop_count(), c.expected) << (c.loop ? int(*c.loop) : -1);
    EXPECT_TRUE(source->is_animated());
  }
}

TEST(GifFrames, DelaysOfZeroAndOneHundredthPlayAt100Ms) {
  const uint16_t delays[] = {0, 1, 2, 7, 250};
  // GIF delays are in hundredths of a second, so 7 gives 70 ms. Only 0 and 1 are replaced by 100
  // ms; 2 is kept as 20 ms.
  const uint32_t expected[] = {100, 100, 20, 70, 2500};
  std::vector<GifFrameSpec> frames;
  for (uint16_t d : delays) {
    frames.push_back(Solid(0, 0, 1, 1, kRed));
    frames.back().delay = d;
  }
  auto source = Open(MakeGif(1, 1, frames));
  ASSERT_TRUE(source);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(Decode(*source, i).delay_ms, expected[i]) << "delay " << delays[i];
}

TEST(GifFrames, AnEarlierFrameIsRecomposedFromTheStart) {
  // Frame i paints pixel i; nothing is disposed, so frame n shows pixels 0..n.
  std::vector<GifFrameSpec> frames;
  for (uint16_t i = 0; i < 6; ++i) frames.push_back(Solid(i, 0, 1, 1, uint8_t(i % 3)));
  auto gif = MakeGif(6, 1, frames);
  auto source = Open(gif);
  ASSERT_TRUE(source);
  ASSERT_EQ(source->frame_count(), 6u);
  // The order of these calls is the test. Going from 5 back to 3 must drop pixels 4 and 5, going
  // on to 4 must add one pixel, and 0 goes back once more.
  ExpectCanvas(Decode(*source, 5).bitmap, {"RGBRGB"});
  ExpectCanvas(Decode(*source, 3).bitmap, {"RGBR.."});
  ExpectCanvas(Decode(*source, 4).bitmap, {"RGBRG."});
  ExpectCanvas(Decode(*source, 0).bitmap, {"R....."});
}

TEST(GifFrames, OutOfRangeIndexIsCorrupt) {
  auto source = Open(MakeGif(1, 1, {Solid(0, 0, 1, 1, kRed), Solid(0, 0, 1, 1, kBlue)}));
  ASSERT_TRUE(source);
  Frame f;
  // With two frames, index 2 is the first one past the end. The refusal must leave the frame empty
  // and must not spoil the source for the next call.
  EXPECT_EQ(source->DecodeFrame(2, f), Status::corrupt);
  EXPECT_TRUE(f.bitmap.empty());
  EXPECT_EQ(source->DecodeFrame(1, f), Status::ok);  // still usable
}

TEST(GifFrames, StillDecodeAndProbeReportTheLogicalScreen) {
  auto gif = MakeGif(5, 3, {Solid(1, 1, 2, 1, kGreen), Solid(0, 0, 1, 1, kBlue)});
  // The span only points into gif, which therefore has to outlive both calls below.
  ByteSpan span{gif.data(), gif.size()};
  DecodeResult result;
  ASSERT_EQ(DecodeGif(span, result), Status::ok);
  EXPECT_EQ(result.info.width, 5u);
  EXPECT_EQ(result.info.height, 3u);
  EXPECT_EQ(result.info.frame_count, 2u);
  EXPECT_TRUE(result.info.animated);
  EXPECT_TRUE(result.bitmap.has_alpha);
  // A still is frame 0 placed on the whole 5 x 3 screen, not the bare 2 x 1 image, so the
  // uncovered pixels are transparent.
  ExpectCanvas(result.bitmap, {".....", ".GG..", "....."});

  ImageInfo info;
  ASSERT_EQ(ProbeGif(span, info), Status::ok);
  EXPECT_EQ(info.width, 5u);
  EXPECT_EQ(info.height, 3u);
  EXPECT_EQ(info.frame_count, 2u);
  EXPECT_TRUE(info.animated);
}

TEST(GifFrames, ASingleFrameIsAStillWithoutASource) {
  auto gif = MakeGif(2, 2, {Solid(0, 0, 2, 2, kBlue)});
  // A null source is no error here: the probe below still accepts the same bytes and reports one
  // frame.
  EXPECT_FALSE(Open(gif));
  ImageInfo info;
  ASSERT_EQ(ProbeGif(ByteSpan{gif.data(), gif.size()}, info), Status::ok);
  EXPECT_EQ(info.frame_count, 1u);
  EXPECT_FALSE(info.animated);
}

TEST(GifFrames, ZeroScreenSizeTakesTheFirstFrameSize) {
  auto gif = MakeGif(0, 0, {Solid(0, 0, 3, 2, kGreen), Solid(0, 0, 1, 1, kBlue)});
  DecodeResult result;
  ASSERT_EQ(DecodeGif(ByteSpan{gif.data(), gif.size()}, result), Status::ok);
  EXPECT_EQ(result.bitmap.width, 3u);
  EXPECT_EQ(result.bitmap.height, 2u);
}

TEST(GifFrames, ACanvasAbove2GiBIsOutOfMemory) {
  // 65535 x 65535 x 4 bytes is 16 GiB: refused before any pixel is touched.
  auto gif = MakeGif(65535, 65535, {Solid(0, 0, 2, 2, kRed), Solid(0, 0, 1, 1, kBlue)});
  DecodeResult result;
  EXPECT_EQ(DecodeGif(ByteSpan{gif.data(), gif.size()}, result), Status::out_of_memory);
  EXPECT_TRUE(result.bitmap.empty());
  EXPECT_FALSE(Open(gif));
  // The probe reads the size from the header and allocates no canvas.
  ImageInfo info;
  ASSERT_EQ(ProbeGif(ByteSpan{gif.data(), gif.size()}, info), Status::ok);
  EXPECT_EQ(info.width, 65535u);
  EXPECT_EQ(info.height, 65535u);
  EXPECT_EQ(info.frame_count, 2u);
}

TEST(GifFrames, TruncatedAndDamagedBytesFailWithoutCrashing) {
  std::vector<GifFrameSpec> frames;
  // The 8 x 8 frames step along the diagonal and still fit in 12 x 12. Their disposals run from 0
  // to 3, so damaged data meets each way of composing.
  for (uint16_t i = 0; i < 4; ++i) frames.push_back(Solid(i, i, 8, 8, uint8_t(i % 3), uint8_t(i % 4)));
  auto gif = MakeGif(12, 12, frames);
  // The cuts fall at nothing, inside the signature, after it, after the 13 bytes of signature and
  // screen descriptor, and then later in the file. From 20 on a partial picture may be accepted,
  // so no status is demanded there.
  for (size_t cut : {size_t(0), size_t(3), size_t(6), size_t(13), size_t(20), gif.size() / 2, gif.size() - 2}) {
    std::vector<uint8_t> part(gif.begin(), gif.begin() + cut);
    DecodeResult result;
    Status s = DecodeGif(ByteSpan{part.data(), part.size()}, result);
    if (cut < 20) {
      EXPECT_NE(s, Status::ok) << "cut at " << cut;
    }
    if (auto source = Open(part)) {
      Frame f;
      // The loop runs one index past the end on purpose, so the range check is also tried on a cut
      // file.
      for (uint32_t i = 0; i <= source->frame_count(); ++i) source->DecodeFrame(i, f);
    }
  }
  // Starting at 6 keeps the signature whole, so the damage reaches the code behind it. One byte
  // changes per round, and XOR with a nonzero value is sure to alter it. No status is expected, as
  // a changed colour or pixel can still be a valid GIF.
  for (size_t at = 6; at < gif.size(); at += 7) {
    std::vector<uint8_t> bad = gif;
    bad[at] ^= 0xA5;
    DecodeResult result;
    DecodeGif(ByteSpan{bad.data(), bad.size()}, result);
    if (auto source = Open(bad)) {
      Frame f;
      for (uint32_t i = 0; i < source->frame_count(); ++i) source->DecodeFrame(i, f);
    }
  }
}

}  // namespace
}  // namespace kl
