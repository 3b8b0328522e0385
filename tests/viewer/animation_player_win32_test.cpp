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
#include "tests/support/test_support.h"
#include "tests/viewer/animation_recorder.h"
#include "viewer/animation_player.h"

namespace kl {
namespace {

using std::chrono::milliseconds;
using test::Announcements;
using test::Clock;

// A GIF writer for small test files: a 4-colour global palette, one graphic
// control extension per frame, LZW with a 2-bit minimum code size.
enum : uint8_t { kRed = 0, kGreen = 1, kBlue = 2, kClear = 3 };
constexpr uint8_t kPalette[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
constexpr uint32_t kOpaqueRed = 0xFFFF0000, kOpaqueGreen = 0xFF00FF00, kOpaqueBlue = 0xFF0000FF;

struct GifRect {
  uint16_t left, top, width, height;
  uint8_t colour;
  uint16_t delay_cs;
  uint8_t disposal;
};

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

std::vector<uint8_t> Lzw(const std::vector<uint8_t>& indices) {
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int count = 0;
  auto put = [&](uint32_t code, int bits) {
    acc |= code << count;
    for (count += bits; count >= 8; count -= 8, acc >>= 8) out.push_back(uint8_t(acc));
  };
  std::map<std::pair<int, int>, int> table;
  int next = 6, width = 3, prefix = -1;
  put(4, width);  // clear
  for (uint8_t c : indices) {
    if (prefix < 0) {
      prefix = c;
    } else if (auto it = table.find({prefix, c}); it != table.end()) {
      prefix = it->second;
    } else {
      put(uint32_t(prefix), width);
      table[{prefix, c}] = next++;
      if (next > (1 << width) && width < 12) ++width;
      prefix = c;
    }
  }
  if (prefix >= 0) put(uint32_t(prefix), width);
  put(5, width);  // end
  if (count > 0) out.push_back(uint8_t(acc));
  return out;
}

std::vector<uint8_t> MakeGif(uint16_t w, uint16_t h, const std::vector<GifRect>& frames, uint16_t netscape_loops) {
  std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(out, w);
  Put16(out, h);
  out.insert(out.end(), {0x91, 0, 0});
  for (const auto& rgb : kPalette) out.insert(out.end(), rgb, rgb + 3);
  out.insert(out.end(), {0x21, 0xFF, 11});
  for (char c : std::string("NETSCAPE2.0")) out.push_back(uint8_t(c));
  out.insert(out.end(), {3, 1});
  Put16(out, netscape_loops);
  out.push_back(0);
  for (const GifRect& f : frames) {
    out.insert(out.end(), {0x21, 0xF9, 4, uint8_t(f.disposal << 2)});
    Put16(out, f.delay_cs);
    out.insert(out.end(), {kClear, 0, 0x2C});
    Put16(out, f.left);
    Put16(out, f.top);
    Put16(out, f.width);
    Put16(out, f.height);
    out.insert(out.end(), {0, 2});
    std::vector<uint8_t> data = Lzw(std::vector<uint8_t>(size_t(f.width) * f.height, f.colour));
    out.push_back(uint8_t(data.size()));  // the test frames need one sub-block
    out.insert(out.end(), data.begin(), data.end());
    out.push_back(0);
  }
  out.push_back(0x3B);
  return out;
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
  std::this_thread::sleep_for(milliseconds(100));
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
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_TRUE(p.heard->Snapshot().empty());
}

}  // namespace
}  // namespace kl
