// The decode scheduler with the real pipeline (ReadWholeFile, ProbeImage,
// DecodeImage) on corpus files: reduced decodes for a small window, the EXIF
// orientation in the required scale, the size limit, and failures.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>

#include "navigation/decode_scheduler.h"
#include "tests/navigation/fake_pipeline.h"
#include "tests/support/test_support.h"

namespace kl {
namespace {

std::wstring CorpusFile(const char* relative) { return (test::CorpusDir() / relative).wstring(); }

// Collects what the header hook reports, by path; a later report for the same path replaces the
// earlier one. The mutex is needed because the hook is called while worker threads run.
struct Headers {
  std::mutex mutex;
  std::map<std::wstring, ImageInfo> info;
  std::map<std::wstring, Status> status;

  HeaderHook Hook() {
    // The hook keeps a pointer to this object, so a Headers must be declared before the scheduler
    // that uses it, and is then destroyed after it.
    return [this](const std::wstring& path, Status s, const ImageInfo& i) {
      std::lock_guard lock(mutex);
      info[path] = i;
      status[path] = s;
    };
  }
};

TEST(DecodePipeline, CorpusFilesAtTheWindowsSize) {
  KL_REQUIRE_CORPUS();
  ImageCache cache(uint64_t(256) << 20);
  Headers headers;
  DecodeHooks hooks;
  hooks.header = headers.Hook();
  DecodeScheduler scheduler(cache, 3, 16384, hooks);
  // Stored 1200 x 1800 with orientation 6: shown 1800 x 1200, so a 600 x 400
  // window needs a third of the size; TurboJPEG's DCT scaling gives a half.
  const std::wstring rotated = CorpusFile("jpeg/exif-orientation-examples_Landscape_6.jpg");
  const std::wstring png = CorpusFile("png/exiv2_ReaganSmallPng.png");
  // With the rotation, both sides need 600 / 1800 = 400 / 1200 = 1/3. If orientation were ignored,
  // 400 / 1800, about 0.22, would pass as enough and the picture would be too coarse.
  const DecodeTarget target = DecodeTarget::Fit(600, 400);
  scheduler.SetPlan({PlanEntry{rotated, target, 0}, PlanEntry{png, target, 1}});
  ASSERT_TRUE(test::WaitUntilIdle(scheduler));

  auto jpeg = cache.Lookup(rotated, target);
  ASSERT_NE(jpeg, nullptr);
  EXPECT_EQ(jpeg->status, Status::ok);
  EXPECT_EQ(jpeg->info.kind, ImageKind::jpeg);
  // The header keeps the stored size; the rotation is only noted in orientation.
  EXPECT_EQ(jpeg->info.width, 1200u);
  EXPECT_EQ(jpeg->info.orientation, 6u);
  EXPECT_EQ(jpeg->file_size, 352727u);
  EXPECT_LT(jpeg->decoded_width, 1200u);  // a reduced decode
  // The small addition absorbs rounding when the two scales are practically equal.
  EXPECT_GE(DecodedScale(*jpeg) + 0.000001, RequiredScale(jpeg->info, target));
  EXPECT_FALSE(jpeg->resolution_capped);
  // The cost counts four bytes for each decoded pixel, so a reduced decode takes less of the
  // cache's budget.
  EXPECT_EQ(ByteCost(*jpeg), uint64_t(jpeg->decoded_width) * jpeg->decoded_height * 4);
  // Not enough for full resolution: that would be decoded again.
  EXPECT_FALSE(cache.HasAdequate(rotated, DecodeTarget::FullSize()));

  auto small = cache.Lookup(png, target);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->status, Status::ok);
  // At 200 x 130 the picture is smaller than the window and is decoded at its own size, not
  // enlarged.
  EXPECT_EQ(small->decoded_width, 200u);
  EXPECT_EQ(small->decoded_height, 130u);

  // The scheduler's workers still exist here, so the maps are read under the same lock the hook
  // takes.
  std::lock_guard lock(headers.mutex);
  EXPECT_EQ(headers.status[rotated], Status::ok);
  EXPECT_EQ(headers.info[rotated].kind, ImageKind::jpeg);
  EXPECT_EQ(headers.info[png].width, 200u);
}

TEST(DecodePipeline, SizeLimitCapsAFullResolutionDecode) {
  KL_REQUIRE_CORPUS();
  ImageCache cache(uint64_t(256) << 20);
  // The limit of 256 applies to the longer side: 256 / 1024 = 1/4, which leaves the width near
  // 180.
  DecodeScheduler scheduler(cache, 2, 256, {});  // the Viewer passes 16384
  const std::wstring kimono = CorpusFile("jpeg/av1-avif_kimono.jpg");  // 722 x 1024
  scheduler.SetPlan({PlanEntry{kimono, DecodeTarget::FullSize(), 0}});
  ASSERT_TRUE(test::WaitUntilIdle(scheduler));
  // The capped image still answers a request for full size. Were it treated as too small, the same
  // file would be wanted again although a new decode could not do better.
  auto image = cache.Lookup(kimono, DecodeTarget::FullSize());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->status, Status::ok);
  EXPECT_LE(image->decoded_height, 256u);
  EXPECT_TRUE(image->resolution_capped);
}

TEST(DecodePipeline, UnreadableAndUnknownFilesAreCachedFailures) {
  test::ScratchDir scratch;
  const std::wstring garbage = scratch.File(L"not really.jpg");
  // The content decides the format, not the name: 300 equal bytes match no known image despite the
  // .jpg ending.
  test::WriteFileBytes(garbage, std::vector<uint8_t>(300, 0x42));
  const std::wstring missing = scratch.File(L"missing.png");
  ImageCache cache(uint64_t(64) << 20);
  Headers headers;
  DecodeHooks hooks;
  hooks.header = headers.Hook();
  DecodeScheduler scheduler(cache, 2, 16384, hooks);
  scheduler.SetPlan({PlanEntry{garbage, DecodeTarget::FullSize(), 0}, PlanEntry{missing, DecodeTarget::FullSize(), 1}});
  ASSERT_TRUE(test::WaitUntilIdle(scheduler));
  auto unknown = cache.Lookup(garbage, DecodeTarget::FullSize());
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(unknown->status, Status::unknown_format);
  EXPECT_EQ(unknown->file_size, 300u);
  // Planned at full size but looked up for a small window: a failure has no resolution, so it
  // answers a different target too.
  auto gone = cache.Lookup(missing, DecodeTarget::Fit(100, 100));
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(gone->status, Status::file_not_found);
  std::lock_guard lock(headers.mutex);
  // The header hook also hears of a file that could not be read at all, so a failure is reported
  // even without a header.
  EXPECT_EQ(headers.status[missing], Status::file_not_found);
  EXPECT_EQ(headers.status[garbage], Status::unknown_format);
}

}  // namespace
}  // namespace kl
