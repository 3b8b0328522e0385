// Frame sources and still decodes of TIFF pages, WebP, AVIF and JPEG XL:
// loop counts, delay floors, random access, orientation and scaling, on
// corpus files, script-made fixtures and JPEG XL animations encoded here.

#include <jxl/encode.h>
#include <jxl/encode_cxx.h>

#include "tests/decode/frames_test_support.h"
#include "tests/decode/jxl_fixtures.h"

namespace kl {
namespace {

namespace fs = std::filesystem;
using test::CorpusDir;
using test::FrameFixtures;

// Reads a whole file of the test corpus by its path below the corpus folder. It does not check
// that the corpus is present, so a test calls KL_REQUIRE_CORPUS before its first use.
std::vector<uint8_t> Corpus(const char* name) { return test::ReadFileBytes(CorpusDir() / name); }
// Reads a script-made file. FrameFixtures() runs the script on first use and yields an empty path
// if that failed, which would leave a name relative to the working directory;
// KL_REQUIRE_FRAME_FIXTURES has to come first.
std::vector<uint8_t> Fixture(const char* name) { return test::ReadFileBytes(FrameFixtures() / name); }

// Decodes one frame and returns it by value, so tests can write checks inline. A failed decode is
// recorded but does not stop the test: gtest's ASSERT macros need a void function, so EXPECT is
// used and the caller goes on with whatever the source left in the frame.
Frame Decode(FrameSource& source, uint32_t index) {
  Frame f;
  EXPECT_EQ(source.DecodeFrame(index, f), Status::ok) << "frame " << index;
  return f;
}

// Decodes frames 0 to frame_count() - 1 in order, because the delay arrives with the decoded
// frame. The source then stands at its last frame, so a later request for a lower index also
// exercises going back.
std::vector<uint32_t> AllDelays(FrameSource& source) {
  std::vector<uint32_t> delays;
  for (uint32_t i = 0; i < source.frame_count(); ++i) delays.push_back(Decode(source, i).delay_ms);
  return delays;
}

// BGRA value of an opaque colour given as 0xRRGGBB.
uint32_t Opaque(uint32_t rgb) { return 0xFF000000u | rgb; }

// Colour close to an expected 0xRRGGBB (lossy codecs), alpha 255.
void ExpectColour(const Bitmap& b, uint32_t rgb, int tolerance = 0) {
  // Keeps PixelAt from reading an empty bitmap. ASSERT leaves only this helper; the calling test
  // continues.
  ASSERT_FALSE(b.empty());
  // The centre pixel stands for the whole picture, which suits frames of a single flat colour.
  uint32_t v = test::PixelAt(b, b.width / 2, b.height / 2);
  // A BGRA pixel read as a little-endian integer is 0xAARRGGBB, so shifts 0, 8 and 16 pick blue,
  // green and red from both values. The tolerance applies to each channel by itself, while alpha
  // below must be exactly 255.
  for (int shift : {0, 8, 16}) EXPECT_NEAR(int((v >> shift) & 255), int((rgb >> shift) & 255), tolerance);
  EXPECT_EQ(v >> 24, 255u);
}

// ---------------------------------------------------------------- TIFF pages

TEST(WicPages, ThreePageTiffIsAPageSourceWithoutDelays) {
  KL_REQUIRE_FRAME_FIXTURES();
  // The second argument is the longest side allowed for a page; 0 sets no limit.
  auto source = OpenWicPages(test::ToBuffer(Fixture("pages.tiff")), 0);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->frame_count(), 3u);
  EXPECT_FALSE(source->is_animated());
  EXPECT_EQ(source->loop_count(), 0u);
  const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF};
  for (uint32_t i = 0; i < 3; ++i) {
    // Asks for pages 2, 1, 0, so a source that merely hands out the next page would fail: at i = 0
    // it must give blue, colours[2].
    Frame page = Decode(*source, 2 - i);  // any order
    EXPECT_EQ(page.delay_ms, 0u);
    EXPECT_EQ(page.bitmap.width, 16u);
    EXPECT_EQ(test::PixelAt(page.bitmap, 3, 3), Opaque(colours[2 - i]));
  }
  Frame f;
  // Index 3 equals frame_count(), the first one past the end.
  EXPECT_EQ(source->DecodeFrame(3, f), Status::corrupt);
}

TEST(WicPages, CorpusPagesAndTheSizeLimit) {
  KL_REQUIRE_CORPUS();
  auto pages = OpenWicPages(test::ToBuffer(Corpus("tiff/pillow_multipage.tiff")), 0);
  ASSERT_TRUE(pages);
  EXPECT_EQ(pages->frame_count(), 3u);
  EXPECT_FALSE(pages->is_animated());
  EXPECT_EQ(Decode(*pages, 0).bitmap.width, 10u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Decode(*pages, i).delay_ms, 0u);

  // 3307 x 4677 fax pages within 1000: 707 x 1000 by the Fant scaler.
  auto fax = OpenWicPages(test::ToBuffer(Corpus("tiff/pillow_g4-multi.tiff")), 1000);
  ASSERT_TRUE(fax);
  // Takes the second page, to show that the limit reaches beyond the first.
  Frame page = Decode(*fax, 1);
  // The longer side becomes 1000 and the other follows: 3307 * 1000 / 4677 = 707.08, so 707.
  EXPECT_EQ(page.bitmap.width, 707u);
  EXPECT_EQ(page.bitmap.height, 1000u);

  EXPECT_FALSE(OpenWicPages(test::ToBuffer(Corpus("tiff/pillow_hopper_lzw.tif")), 0));
}

// ---------------------------------------------------------------- WebP

TEST(WebPFrames, DelaysAreTimestampDifferencesWithA100MsFloor) {
  KL_REQUIRE_FRAME_FIXTURES();
  struct Case {
    const char* file;
    uint32_t delay;
  } cases[] = {{"webp-50ms.webp", 50}, {"webp-zero.webp", 100}};
  // libwebp reports when each frame ends, so a delay is the difference from the previous end: 50,
  // 100, 150 gives 50 three times. With durations of zero the differences are 0 and become 100.
  // The floor replaces very short delays only; 50 is below 100 and stays as it is.
  for (const Case& c : cases) {
    auto source = OpenWebPFrames(test::ToBuffer(Fixture(c.file)));
    ASSERT_TRUE(source) << c.file;
    EXPECT_EQ(source->frame_count(), 3u);
    EXPECT_TRUE(source->is_animated());
    EXPECT_EQ(source->loop_count(), 0u);
    EXPECT_EQ(AllDelays(*source), std::vector<uint32_t>(3, c.delay)) << c.file;
    // AllDelays has just played to frame 2, so this request goes back. Tolerance is 0: the green
    // must come out exactly.
    ExpectColour(Decode(*source, 1).bitmap, 0x00FF00);
  }
}

TEST(WebPFrames, CorpusAnimationsAndRestart) {
  KL_REQUIRE_CORPUS();
  auto source = OpenWebPFrames(test::ToBuffer(Corpus("webp/image-rs_anim.webp")));
  ASSERT_TRUE(source);
  EXPECT_EQ(source->frame_count(), 6u);
  EXPECT_EQ(AllDelays(*source), std::vector<uint32_t>(6, 100));
  // The variable names follow the zero-based index. Reaching index 4 from the end of AllDelays is
  // already a step back, since frame 5 was decoded last.
  Frame fourth = Decode(*source, 4);
  Frame second = Decode(*source, 2);  // goes back: the decoder restarts
  auto fresh = OpenWebPFrames(test::ToBuffer(Corpus("webp/image-rs_anim.webp")));
  ASSERT_TRUE(fresh);
  // Brings the fresh source to frame 2 without a jump. WebP frames can build on the canvas left by
  // earlier ones, so a restart that failed to replay frames 0 and 1 would give different pixels.
  Decode(*fresh, 0);
  Decode(*fresh, 1);
  EXPECT_TRUE(test::SamePixels(second.bitmap, Decode(*fresh, 2).bitmap));
  // Here the fresh source goes from 2 to 4, so frame 3 has to be composed on the way although
  // nobody asked for it.
  EXPECT_TRUE(test::SamePixels(fourth.bitmap, Decode(*fresh, 4).bitmap));
  EXPECT_EQ(fourth.bitmap.width, 200u);
  EXPECT_TRUE(fourth.bitmap.has_alpha);
  EXPECT_TRUE(test::IsPremultiplied(fourth.bitmap));

  // The first frame of this one has duration 0 (ends at timestamp 0).
  auto iss = OpenWebPFrames(test::ToBuffer(Corpus("webp/pillow_iss634.webp")));
  ASSERT_TRUE(iss);
  EXPECT_EQ(Decode(*iss, 0).delay_ms, 100u);
  uint32_t next = Decode(*iss, 1).delay_ms;
  // Both accepted values are well above the floor; 100 here would mean that the floor had replaced
  // a real duration.
  EXPECT_TRUE(next == 60 || next == 70) << next;

  Frame f;
  EXPECT_EQ(source->DecodeFrame(6, f), Status::corrupt);
  EXPECT_FALSE(OpenWebPFrames(test::ToBuffer(Corpus("webp/libwebp-test-data_test.webp"))));
}

// WebPAnimDecoderNew allocates and clears two canvases of the stated size:
// a VP8X canvas of 46400 x 46400 asked for 8 GB twice. It is refused first.
TEST(WebPFrames, CanvasAboveTheBitmapLimitIsRefusedUpFront) {
  KL_REQUIRE_CORPUS();
  std::vector<uint8_t> bytes = Corpus("webp/image-rs_anim.webp");
  // Covers the chunk name at bytes 12 to 15 and the six canvas bytes at 24 to 29 touched below.
  ASSERT_GT(bytes.size(), 30u);
  ASSERT_EQ(0, std::memcmp(&bytes[12], "VP8X", 4));
  // VP8X stores width and height minus one, each in three little-endian bytes: 0x00B53F is 46399.
  // Only the canvas fields are replaced, so the frame data still describes the small animation.
  const uint8_t canvas[] = {0x3F, 0xB5, 0x00, 0x3F, 0xB5, 0x00};  // (46399 + 1) x (46399 + 1)
  std::memcpy(&bytes[24], canvas, sizeof canvas);
  DecodeResult r;
  EXPECT_EQ(DecodeWebP(test::SpanOf(bytes), DecodeOptions{}, r), Status::out_of_memory);
  EXPECT_TRUE(r.bitmap.empty());
  // The frame source must apply the same check as the still decoder, since it creates the
  // animation decoder too.
  EXPECT_FALSE(OpenWebPFrames(test::ToBuffer(bytes)));
}

// libwebp reports damage to a compressed alpha channel's header as
// VP8_STATUS_OUT_OF_MEMORY; the file is damaged, not too large.
TEST(WebPStill, DamagedAlphaIsCorruptNotOutOfMemory) {
  KL_REQUIRE_CORPUS();
  std::vector<uint8_t> bytes = Corpus("webp/libwebp-test-data_lossy_alpha1.webp");  // 1000 x 307
  ASSERT_GT(bytes.size(), 0x4Eu);
  // Confirms the layout that the fixed offset below relies on: a 12-byte RIFF header and an
  // 18-byte VP8X chunk put the alpha chunk at byte 30.
  ASSERT_EQ(0, std::memcmp(&bytes[30], "ALPH", 4));
  // The colour data stays intact, so the failure can only come from the alpha channel.
  bytes[0x4D] ^= 0x6A;  // inside the lossless header of the alpha data
  DecodeResult r;
  EXPECT_EQ(DecodeWebP(test::SpanOf(bytes), DecodeOptions{}, r), Status::corrupt);
}

TEST(WebPStill, ScaleAndSizeLimitAreAppliedByTheDecoder) {
  KL_REQUIRE_CORPUS();
  auto bytes = Corpus("webp/libwebp-test-data_test.webp");  // 128 x 128, lossy, opaque
  struct Case {
    double scale;
    uint32_t max_dimension;
    uint32_t side;
  } cases[] = {{1.0, 0, 128}, {0.5, 0, 64}, {0.3, 0, 39}, {1.0, 100, 100}, {0.5, 50, 50}, {0.0, 0, 1}};
  for (const Case& c : cases) {
    DecodeOptions options;
    options.scale = c.scale;
    options.max_dimension = c.max_dimension;
    DecodeResult result;
    ASSERT_EQ(DecodeWebP(test::SpanOf(bytes), options, result), Status::ok);
    // The info keeps the size of the file, whatever size the bitmap was decoded at.
    EXPECT_EQ(result.info.width, 128u);
    EXPECT_EQ(result.bitmap.width, c.side) << c.scale << " " << c.max_dimension;
    EXPECT_EQ(result.bitmap.height, c.side);
    EXPECT_FALSE(result.bitmap.has_alpha);
    EXPECT_EQ(test::PixelAt(result.bitmap, 0, 0) >> 24, 255u);
  }
  auto alpha = Corpus("webp/libwebp-test-data_lossless1.webp");
  DecodeResult result;
  ASSERT_EQ(DecodeWebP(test::SpanOf(alpha), DecodeOptions{}, result), Status::ok);
  EXPECT_TRUE(result.bitmap.has_alpha);
  EXPECT_TRUE(test::IsPremultiplied(result.bitmap));
}

TEST(WebPStill, AnAnimationDecodesItsFirstFrameUnscaled) {
  KL_REQUIRE_CORPUS();
  auto bytes = Corpus("webp/image-rs_anim.webp");
  DecodeOptions options;
  // Either option alone would bring the 200-pixel width down to 50. Both are ignored for an
  // animation, so the bitmap matches frame 0 of the frame source pixel for pixel.
  options.scale = 0.25;
  options.max_dimension = 50;
  DecodeResult result;
  ASSERT_EQ(DecodeWebP(test::SpanOf(bytes), options, result), Status::ok);
  EXPECT_EQ(result.bitmap.width, 200u);
  EXPECT_EQ(result.info.frame_count, 6u);
  EXPECT_TRUE(result.info.animated);
  auto source = OpenWebPFrames(test::ToBuffer(bytes));
  ASSERT_TRUE(source);
  EXPECT_TRUE(test::SamePixels(result.bitmap, Decode(*source, 0).bitmap));

  ImageInfo info;
  ASSERT_EQ(ProbeWebP(test::SpanOf(bytes), info), Status::ok);
  EXPECT_EQ(info.width, 200u);
  // The WebP probe reports the real number of frames without decoding, unlike the JPEG XL probe
  // further down.
  EXPECT_EQ(info.frame_count, 6u);
  EXPECT_TRUE(info.animated);
}

// ---------------------------------------------------------------- AVIF

TEST(AvifFrames, RepetitionCountGivesTheLoopCountAndDurationsTheDelays) {
  KL_REQUIRE_CORPUS();
  struct Case {
    const char* file;
    uint32_t frames, loops, delay;
  } cases[] = {
      {"avif/libavif_colors-animated-8bpc.avif", 5, 1, 33},  // edit list without repeat: r = 0
      {"avif/kimageformats_framenumbers.avif", 16, 2, 500},  // track twice the edit: r = 1
      {"avif/libavif_colors-animated-8bpc-alpha-exif-xmp.avif", 5, 0, 167},  // indefinite: infinite
      {"avif/pillow_star.avifs", 5, 0, 40},  // no edit list: unknown
  };
  // loop_count() counts runs, with 0 for endless play, while AVIF counts repetitions after the
  // first run. Hence r = 0 gives 1 and r = 1 gives 2; both the indefinite and the unknown count
  // map to 0.
  for (const Case& c : cases) {
    auto source = OpenAvifFrames(test::ToBuffer(Corpus(c.file)));
    ASSERT_TRUE(source) << c.file;
    EXPECT_EQ(source->frame_count(), c.frames) << c.file;
    EXPECT_TRUE(source->is_animated());
    EXPECT_EQ(source->loop_count(), c.loops) << c.file;
    EXPECT_EQ(AllDelays(*source), std::vector<uint32_t>(c.frames, c.delay)) << c.file;
  }
}

TEST(AvifFrames, AvifencSequencesAndTheDelayFloor) {
  KL_REQUIRE_FRAME_FIXTURES();
  struct Case {
    const char* file;
    uint32_t delay;
  } cases[] = {{"avif-25fps.avif", 40}, {"avif-5ms.avif", 100}};
  for (const Case& c : cases) {
    auto source = OpenAvifFrames(test::ToBuffer(Fixture(c.file)));
    ASSERT_TRUE(source) << c.file;
    EXPECT_EQ(source->frame_count(), 3u);
    EXPECT_EQ(source->loop_count(), 0u);  // avifenc 0.11 writes no edit list
    // 25 frames a second make 40 ms, which is kept; 5 ms falls under the floor and becomes 100.
    EXPECT_EQ(AllDelays(*source), std::vector<uint32_t>(3, c.delay)) << c.file;
    // Frame 2 was the last one AllDelays decoded, so this asks for the current frame again. The
    // tolerance of 12 allows for lossy coding.
    ExpectColour(Decode(*source, 2).bitmap, 0x0000FF, 12);
  }
}

TEST(AvifFrames, RandomAccessMatchesPlayingInOrder) {
  KL_REQUIRE_CORPUS();
  auto bytes = Corpus("avif/kimageformats_framenumbers.avif");
  auto in_order = OpenAvifFrames(test::ToBuffer(bytes));
  auto jumping = OpenAvifFrames(test::ToBuffer(bytes));
  ASSERT_TRUE(in_order && jumping);
  std::vector<Frame> frames;
  for (uint32_t i = 0; i < 16; ++i) frames.push_back(Decode(*in_order, i));
  // The order covers a skip from the start (9), a step back (3), the next frame (4), a skip to the
  // end (15) and a return to the beginning (0).
  for (uint32_t i : {9u, 3u, 4u, 15u, 0u}) {
    Frame f = Decode(*jumping, i);
    // Frames of different sizes would give a difference of 1e9, so this checks the dimensions as
    // well.
    EXPECT_LT(test::MeanAbsDiff(f.bitmap, frames[i].bitmap), 0.5) << "frame " << i;
  }
  // Without this check the comparison above would prove little: if the frames looked alike, a
  // wrong frame would pass too.
  EXPECT_GT(test::MeanAbsDiff(frames[3].bitmap, frames[9].bitmap), 1.0);  // the frames differ
  Frame f;
  EXPECT_EQ(jumping->DecodeFrame(16, f), Status::corrupt);
  EXPECT_FALSE(OpenAvifFrames(test::ToBuffer(Corpus("avif/av1-avif_kimono.avif"))));
}

TEST(AvifStill, IrotAndImirBecomeTheOrientation) {
  KL_REQUIRE_CORPUS();
  struct Case {
    const char* file;
    uint32_t orientation;
  } cases[] = {
      {"avif/av1-avif_kimono.avif", 1},
      {"avif/av1-avif_kimono.rotate90.avif", 6},                   // irot 3 (270 degrees counter-clockwise)
      {"avif/av1-avif_kimono.mirror-horizontal.avif", 2},          // imir axis 1
      {"avif/av1-avif_kimono.mirror-vertical.rotate270.avif", 5},  // irot 1, imir 0: ComposeOrientation(8, 4)
      {"avif/libavif_abc_color_irot_alpha_irot.avif", 8},          // irot 1
      {"avif/av1-avif_Ronda_rotate90.avif", 6},
  };
  // Orientation 8 sends a stored pixel (x, y) to (y, W - 1 - x), W being the stored width; the
  // vertical flip of orientation 4 then gives (y, x). That is a transpose, which is orientation 5.
  EXPECT_EQ(ComposeOrientation(8, 4), 5u);
  DecodeResult upright;
  auto plain = Corpus("avif/av1-avif_kimono.avif");
  // The unturned kimono is the reference picture for its turned and mirrored variants.
  ASSERT_EQ(DecodeAvif(test::SpanOf(plain), DecodeOptions{}, upright), Status::ok);
  for (const Case& c : cases) {
    auto bytes = Corpus(c.file);
    ImageInfo info;
    ASSERT_EQ(ProbeAvif(test::SpanOf(bytes), info), Status::ok) << c.file;
    EXPECT_EQ(info.orientation, c.orientation) << c.file;
    DecodeResult result;
    ASSERT_EQ(DecodeAvif(test::SpanOf(bytes), DecodeOptions{}, result), Status::ok) << c.file;
    EXPECT_EQ(result.info.orientation, c.orientation) << c.file;
    // The other files show different pictures and have no reference; only their orientation
    // numbers are checked.
    if (std::string(c.file).find("kimono") == std::string::npos) continue;
    // Turned by the orientation, every kimono variant shows the upright picture.
    Bitmap shown = ApplyOrientation(result.bitmap, result.info.orientation);
    // The variants are separately coded lossy files, so a small mean difference is allowed.
    EXPECT_LT(test::MeanAbsDiff(shown, upright.bitmap), 6.0) << c.file;
    if (c.orientation != 1) {
      // The decoder must hand out the pixels as stored, or the viewer would turn them twice. If
      // the stored size differs from the upright one, the difference is 1e9 and passes here; at
      // equal size the pixels themselves must differ.
      EXPECT_GT(test::MeanAbsDiff(result.bitmap, upright.bitmap), 12.0) << c.file;
    }
  }
}

TEST(AvifStill, ColourSizeLimitAndAlpha) {
  KL_REQUIRE_CORPUS();
  auto icc = Corpus("avif/libavif_paris_icc_exif_xmp.avif");
  DecodeResult with_icc;
  ASSERT_EQ(DecodeAvif(test::SpanOf(icc), DecodeOptions{}, with_icc), Status::ok);
  EXPECT_FALSE(with_icc.icc_profile.empty());
  // A result carries either an ICC profile or CICP numbers; 0 means that no CICP value is given.
  EXPECT_EQ(with_icc.cicp_primaries, 0u);

  auto fox = Corpus("avif/av1-avif_fox.profile0.10bpc.yuv420.avif");
  DecodeResult nclx;
  ASSERT_EQ(DecodeAvif(test::SpanOf(fox), DecodeOptions{}, nclx), Status::ok);
  EXPECT_TRUE(nclx.icc_profile.empty());
  // In CICP numbering, primaries 1 are those of BT.709 and transfer 13 is the sRGB curve.
  EXPECT_EQ(nclx.cicp_primaries, 1u);
  EXPECT_EQ(nclx.cicp_transfer, 13u);
  EXPECT_EQ(nclx.bitmap.width, 1204u);
  EXPECT_FALSE(nclx.bitmap.has_alpha);

  DecodeOptions limited;  // the limit is the dispatcher's
  // One less than the width of 1204, so DecodeImage must refuse the picture and return no pixels.
  limited.max_dimension = 1203;
  const DecodeResult too_big = DecodeImage(test::SpanOf(fox), limited);
  EXPECT_EQ(too_big.status, Status::too_large);
  EXPECT_TRUE(too_big.bitmap.empty());
  limited.max_dimension = 1204;
  DecodeResult fits;
  EXPECT_EQ(DecodeAvif(test::SpanOf(fox), limited, fits), Status::ok);

  auto alpha = Corpus("avif/libavif_abc_color_irot_alpha_irot.avif");
  DecodeResult with_alpha;
  ASSERT_EQ(DecodeAvif(test::SpanOf(alpha), DecodeOptions{}, with_alpha), Status::ok);
  EXPECT_TRUE(with_alpha.bitmap.has_alpha);
  EXPECT_TRUE(test::IsPremultiplied(with_alpha.bitmap));

  auto sequence = Corpus("avif/libavif_colors-animated-8bpc.avif");
  ImageInfo info;
  ASSERT_EQ(ProbeAvif(test::SpanOf(sequence), info), Status::ok);
  EXPECT_EQ(info.frame_count, 5u);
  EXPECT_TRUE(info.animated);
}

// ---------------------------------------------------------------- JPEG XL

struct JxlAnimationSpec {
  JxlAnimationSpec(uint32_t numerator, uint32_t denominator, uint32_t loop_count, std::vector<uint32_t> ticks)
      : tps_numerator(numerator), tps_denominator(denominator), loops(loop_count), durations(std::move(ticks)) {}
  // One tick lasts tps_denominator / tps_numerator seconds, so 1000 and 1 make ticks of a
  // millisecond. A loop count of 0 plays forever.
  uint32_t tps_numerator, tps_denominator, loops;
  std::vector<uint32_t> durations;  // ticks, one per frame
};

// An 8 x 8 lossless animation whose frame i is grey level 40 * i.
std::vector<uint8_t> EncodeJxl(const JxlAnimationSpec& spec) {
  // The smart pointer destroys the encoder on every return, including the early ones that report
  // failure as an empty vector.
  JxlEncoderPtr enc = JxlEncoderMake(nullptr);
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = info.ysize = 8;
  info.bits_per_sample = 8;
  info.num_color_channels = 3;
  // Lossless frames need the original profile; libjxl's own XYB colour space does not keep the
  // pixels exactly.
  info.uses_original_profile = JXL_TRUE;
  info.have_animation = JXL_TRUE;
  info.animation.tps_numerator = spec.tps_numerator;
  info.animation.tps_denominator = spec.tps_denominator;
  info.animation.num_loops = spec.loops;
  // libjxl wants the basic info before the colour encoding and before any frame.
  if (JxlEncoderSetBasicInfo(enc.get(), &info) != JXL_ENC_SUCCESS) return {};
  JxlColorEncoding srgb;
  JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
  JxlEncoderSetColorEncoding(enc.get(), &srgb);
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc.get(), nullptr);
  JxlEncoderSetFrameLossless(settings, JXL_TRUE);
  JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  for (size_t i = 0; i < spec.durations.size(); ++i) {
    JxlFrameHeader header;
    JxlEncoderInitFrameHeader(&header);
    header.duration = spec.durations[i];
    // The header applies to the next image added through these settings, so it is set anew ahead
    // of each frame.
    JxlEncoderSetFrameHeader(settings, &header);
    // The grey level fits a byte up to frame 6 (240); frame 7 would wrap from 280 to 24. The
    // longest animation made here has six frames.
    std::vector<uint8_t> pixels(8 * 8 * 3, uint8_t(40 * i));
    if (JxlEncoderAddImageFrame(settings, &format, pixels.data(), pixels.size()) != JXL_ENC_SUCCESS) return {};
  }
  // Tells the encoder that no frame follows. Without it the output cannot be finished, as the last
  // frame would not be known as such.
  JxlEncoderCloseInput(enc.get());
  return test::JxlEncoderOutput(enc.get());
}

TEST(JxlFrames, TicksBecomeMillisecondsWithA100MsFloor) {
  struct Case {
    JxlAnimationSpec spec;
    std::vector<uint32_t> delays;
  };
  const std::vector<Case> cases = {
      {{1000, 1, 3, {40, 40, 40}}, {40, 40, 40}},
      {{1000, 1, 0, {40, 5, 10, 11}}, {40, 100, 100, 11}},
      {{100, 1, 1, {4, 250}}, {40, 2500}},
      {{30000, 1001, 0, {1, 2}}, {33, 67}},  // NTSC: 1001 / 30000 s a tick
  };
  for (const Case& c : cases) {
    auto bytes = EncodeJxl(c.spec);
    ASSERT_FALSE(bytes.empty());
    auto source = OpenJxlFrames(test::ToBuffer(bytes));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->frame_count(), c.delays.size());
    EXPECT_TRUE(source->is_animated());
    EXPECT_EQ(source->loop_count(), c.spec.loops);
    // Ticks are converted and rounded to the nearest millisecond: 1001 / 30000 s is 33.37 ms, so
    // 33, and two ticks are 66.73 ms, so 67. The floor takes in 10 ms but not 11, which is why 5
    // and 10 become 100 and 11 stays.
    EXPECT_EQ(AllDelays(*source), c.delays) << c.spec.tps_numerator << "/" << c.spec.tps_denominator;
  }
}

TEST(JxlFrames, SkippingMatchesPlayingInOrder) {
  auto bytes = EncodeJxl({1000, 1, 0, {40, 40, 40, 40, 40, 40}});
  auto source = OpenJxlFrames(test::ToBuffer(bytes));
  ASSERT_TRUE(source);
  // Covers a skip from the start, steps back, direct successors and the same frame twice in a row
  // (0, 0). Each frame has its own grey, so an off-by-one error shows at once.
  for (uint32_t i : {4u, 1u, 2u, 5u, 0u, 0u, 3u}) {
    Frame f = Decode(*source, i);
    uint32_t grey = 40 * i;
    // Lossless coding makes the value exact: frame 4 has grey 160 and must read 0xFFA0A0A0.
    EXPECT_EQ(test::PixelAt(f.bitmap, 2, 2), Opaque(grey << 16 | grey << 8 | grey)) << "frame " << i;
    EXPECT_FALSE(f.bitmap.has_alpha);
  }
  Frame f;
  EXPECT_EQ(source->DecodeFrame(6, f), Status::corrupt);
  // A request past the end must leave the source usable.
  EXPECT_EQ(source->DecodeFrame(3, f), Status::ok);
}

TEST(JxlFrames, CjxlFromAGif) {
  KL_REQUIRE_FRAME_FIXTURES();
  // cjxl 0.7 keeps the GIF's hundredths (tps 100/1, 4 ticks) and drops its loop count.
  auto source = OpenJxlFrames(test::ToBuffer(Fixture("jxl-from-gif.jxl")));
  ASSERT_TRUE(source);
  EXPECT_EQ(source->frame_count(), 3u);
  EXPECT_EQ(source->loop_count(), 0u);
  EXPECT_EQ(AllDelays(*source), std::vector<uint32_t>(3, 40));
  ExpectColour(Decode(*source, 1).bitmap, 0x00FF00, 2);

  auto gif = OpenGifFrames(test::ToBuffer(Fixture("gif-loop3.gif")));
  ASSERT_TRUE(gif);
  // The GIF field counts repeats after the first run, so one is added.
  EXPECT_EQ(gif->loop_count(), 3u);  // NETSCAPE value 2: three runs
  EXPECT_EQ(AllDelays(*gif), std::vector<uint32_t>(3, 40));
}

TEST(JxlStill, FirstFrameAndCountedFrames) {
  auto bytes = EncodeJxl({1000, 1, 0, {40, 40, 40}});
  DecodeResult result;
  ASSERT_EQ(DecodeJxl(test::SpanOf(bytes), DecodeOptions{}, result), Status::ok);
  // Only frame 0 is shown, yet the decoder goes through the whole stream to count the frames.
  EXPECT_EQ(result.info.frame_count, 3u);
  EXPECT_TRUE(result.info.animated);
  EXPECT_EQ(result.bitmap.width, 8u);
  EXPECT_EQ(test::PixelAt(result.bitmap, 0, 0), Opaque(0));
  EXPECT_FALSE(result.icc_profile.empty());  // the profile of the sRGB output

  ImageInfo info;
  ASSERT_EQ(ProbeJxl(test::SpanOf(bytes), info), Status::ok);
  EXPECT_EQ(info.frame_count, 1u);  // the probe does not count frames
  EXPECT_TRUE(info.animated);

  DecodeOptions limited;  // the limit is the dispatcher's
  // One less than the side of 8 pixels.
  limited.max_dimension = 7;
  EXPECT_EQ(DecodeImage(test::SpanOf(bytes), limited).status, Status::too_large);
}

TEST(JxlStill, OrientationIsReportedNotApplied) {
  KL_REQUIRE_CORPUS();
  for (uint32_t o = 1; o <= 8; ++o) {
    std::string name = "jxl/kimageformats_orientation" + std::to_string(o) + ".jxl";
    auto file = Corpus(name.c_str());
    DecodeResult oriented;
    ASSERT_EQ(DecodeJxl(test::SpanOf(file), DecodeOptions{}, oriented), Status::ok) << name;
    EXPECT_EQ(oriented.info.orientation, o) << name;
    // Orientations 5 to 8 swap the sides, so those files store 160 columns for a picture shown 480
    // wide.
    EXPECT_EQ(oriented.bitmap.width, o <= 4 ? 480u : 160u) << name;  // stored, not turned
    EXPECT_EQ(oriented.info.frame_count, 1u);
    EXPECT_FALSE(oriented.info.animated);
  }
  // A still picture gives no frame source; callers get null and use the still decoder.
  EXPECT_FALSE(OpenJxlFrames(test::ToBuffer(Corpus("jxl/kimageformats_orientation1.jxl"))));
}

TEST(JxlStill, AlphaIsPremultiplied) {
  KL_REQUIRE_CORPUS();
  auto bytes = Corpus("jxl/jxl-conformance_upsampling.jxl");  // 8-bit RGBA
  DecodeResult result;
  ASSERT_EQ(DecodeJxl(test::SpanOf(bytes), DecodeOptions{}, result), Status::ok);
  EXPECT_TRUE(result.bitmap.has_alpha);
  EXPECT_TRUE(test::IsPremultiplied(result.bitmap));
  EXPECT_EQ(result.bitmap.width, 800u);
}

}  // namespace
}  // namespace kl
