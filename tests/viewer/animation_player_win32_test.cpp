// The animation player on real files through OpenAnimationFile: a GIF written
// byte by byte here (disposals 2 and 3, delays, a finite loop count) and the
// script-made TIFF pages and GIF. Checks what reaches the window thread: the
// composed pixels of each frame, in order, never before its delay.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/decode/frames_test_support.h"
#include "tests/support/gif_writer.h"
#include "tests/support/test_support.h"
#include "tests/viewer/animation_recorder.h"
#include "viewer/animation_player.h"

namespace kl {
namespace {

using std::chrono::milliseconds;
using test::Announcements;
using test::Clock;

// Solid rectangles of the shared GIF writer's palette.
constexpr uint8_t kRed = test::kGifRed, kGreen = test::kGifGreen, kBlue = test::kGifBlue;
constexpr uint32_t kOpaqueRed = 0xFFFF0000, kOpaqueGreen = 0xFF00FF00, kOpaqueBlue = 0xFF0000FF;

struct GifRect {
  uint16_t left, top, width, height;
  uint8_t colour;
  uint16_t delay_cs;
  uint8_t disposal;
};

std::vector<uint8_t> MakeGif(uint16_t w, uint16_t h, const std::vector<GifRect>& rects, uint16_t netscape_loops) {
  std::vector<test::GifFrameSpec> frames;
  for (const GifRect& r : rects) {
    frames.push_back(test::SolidGifFrame(r.left, r.top, r.width, r.height, r.colour, r.disposal, r.delay_cs));
  }
  return test::MakeGif(w, h, frames, netscape_loops);
}

struct FilePlayer {
  std::shared_ptr<Announcements> heard = std::make_shared<Announcements>();
  std::unique_ptr<AnimationPlayer> player;
  Clock::time_point started;

  explicit FilePlayer(const std::wstring& path) {
    auto h = heard;
    // The first frame cannot be due before its delay, which is far longer
    // than this gap between starting the thread and knowing the player.
    started = Clock::now();
    player = std::make_unique<AnimationPlayer>(path, [h](uint64_t g) { return h->Announce(g); }, 3,
                                               &OpenAnimationFile);
    heard->player = player.get();
  }
};

// Four frames on a 4 x 4 canvas: red everywhere; green top-left, then
// restored to the background (disposal 2); blue bottom-right, then restored
// to what was before it (disposal 3); a green pixel top-right. NETSCAPE 1 =
// two loops.
TEST(AnimationPlayerFiles, GifPlaysItsComposedFramesWithTheirDelaysAndLoops) {
  test::ScratchDir dir;
  std::wstring path = dir.File(L"disposals.gif");
  test::WriteFileBytes(path, MakeGif(4, 4,
                                     {{0, 0, 4, 4, kRed, 5, 1},
                                      {0, 0, 2, 2, kGreen, 10, 2},
                                      {2, 2, 2, 2, kBlue, 3, 3},
                                      {3, 0, 1, 1, kGreen, 4, 1}},
                                     1));
  FilePlayer p(path);
  ASSERT_TRUE(test::WaitUntilPaused(*p.player));
  std::vector<Announcements::Entry> seen = p.heard->Snapshot();
  EXPECT_EQ(p.heard->Indices(), (std::vector<uint32_t>{1, 2, 3, 0, 1, 2, 3}));
  EXPECT_EQ(p.player->frame_count(), 4u);
  ASSERT_EQ(seen.size(), 7u);

  // Pixels (0,0), (3,3), (3,0) of each composed frame.
  const std::map<uint32_t, std::vector<uint32_t>> expected = {
      {0, {kOpaqueRed, kOpaqueRed, kOpaqueRed}},
      {1, {kOpaqueGreen, kOpaqueRed, kOpaqueRed}},
      {2, {0, kOpaqueBlue, kOpaqueRed}},     // green cleared to transparent
      {3, {0, kOpaqueRed, kOpaqueGreen}}};   // blue undone, the red under it back
  const uint32_t delay_ms[] = {50, 100, 30, 40};
  milliseconds due{0};
  uint32_t shown = 0;
  for (const Announcements::Entry& e : seen) {
    ASSERT_TRUE(e.frame);
    const Bitmap& b = e.frame->bitmap;
    std::vector<uint32_t> got = {test::PixelAt(b, 0, 0), test::PixelAt(b, 3, 3), test::PixelAt(b, 3, 0)};
    EXPECT_EQ(got, expected.at(e.index)) << "frame " << e.index;
    EXPECT_EQ(e.frame->delay_ms, delay_ms[e.index]);
    due += milliseconds(delay_ms[shown]);
    EXPECT_GE(e.time - p.started, due) << "frame " << e.index;
    shown = e.index;
  }
}

TEST(AnimationPlayerFiles, TiffPagesStepAndStopAtTheLastPage) {
  KL_REQUIRE_FRAME_FIXTURES();
  FilePlayer p((test::FrameFixtures() / "pages.tiff").wstring());
  p.player->Step(+1);
  ASSERT_TRUE(p.heard->WaitForCount(1));
  p.player->Step(+1);
  ASSERT_TRUE(p.heard->WaitForCount(2));
  p.player->Step(+1);  // past the last page: nothing
  ASSERT_TRUE(test::WaitUntilIdle(*p.player)) << "the step was never taken";
  EXPECT_EQ(p.heard->Snapshot().size(), 2u);
  p.player->Step(-1);
  ASSERT_TRUE(p.heard->WaitForCount(3));
  std::vector<Announcements::Entry> seen = p.heard->Snapshot();
  EXPECT_EQ(p.heard->Indices(), (std::vector<uint32_t>{1, 2, 1}));
  EXPECT_EQ(test::PixelAt(seen[0].frame->bitmap, 3, 3), kOpaqueGreen);
  EXPECT_EQ(test::PixelAt(seen[1].frame->bitmap, 3, 3), kOpaqueBlue);
  EXPECT_FALSE(p.player->is_animation());
  EXPECT_EQ(p.player->frame_count(), 3u);
}

TEST(AnimationPlayerFiles, ImageMagickGifWithThreeLoops) {
  KL_REQUIRE_FRAME_FIXTURES();
  FilePlayer p((test::FrameFixtures() / "gif-loop3.gif").wstring());
  ASSERT_TRUE(test::WaitUntilPaused(*p.player));
  EXPECT_EQ(p.heard->Indices(), (std::vector<uint32_t>{1, 2, 0, 1, 2, 0, 1, 2}));
}

TEST(AnimationPlayerFiles, NothingToPlayEndsQuietly) {
  test::ScratchDir dir;
  EXPECT_FALSE(OpenAnimationFile(dir.File(L"missing.gif"), kAnimationLargestSide));
  std::wstring still = dir.File(L"still.gif");
  test::WriteFileBytes(still, MakeGif(2, 2, {{0, 0, 2, 2, kRed, 5, 0}}, 0));
  EXPECT_FALSE(OpenAnimationFile(still, kAnimationLargestSide)) << "one frame: nothing to play";
  FilePlayer p(dir.File(L"missing.gif"));
  p.player->Step(+1);
  ASSERT_TRUE(test::WaitUntilIdle(*p.player)) << "the thread never ended";
  EXPECT_TRUE(p.heard->Snapshot().empty());
}

}  // namespace
}  // namespace kl
