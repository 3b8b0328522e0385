// The decode scheduler on real worker threads with a fake decoder (no files):
// run natively under ThreadSanitizer too.
#include "navigation/decode_scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/navigation/fake_pipeline.h"

namespace kl {
namespace {

using test::FakePipeline;
using test::WaitUntilIdle;

constexpr DecodeTarget kTarget = DecodeTarget::Fit(200, 150);  // half of the fake's 400 x 300
constexpr uint64_t kImageBytes = 200 * 150 * 4;
constexpr uint64_t kLots = uint64_t(1) << 40;

std::vector<std::wstring> Folder(int n) {
  std::vector<std::wstring> paths;
  for (int i = 0; i < n; ++i) paths.push_back(L"C:\\pics\\" + std::to_wstring(i) + L".jpg");
  return paths;
}

std::vector<PlanEntry> PlanAround(const std::vector<std::wstring>& paths, size_t current,
                                  int direction = 1, DecodeTarget target = kTarget) {
  return BuildPreloadPlan(paths, current, direction, 3, 2, target, kLots, kImageBytes);
}

TEST(DecodeScheduler, WorkerCount) {
  EXPECT_EQ(DecodeWorkerCount(0), 2u);
  EXPECT_EQ(DecodeWorkerCount(1), 2u);
  EXPECT_EQ(DecodeWorkerCount(3), 2u);
  EXPECT_EQ(DecodeWorkerCount(4), 3u);
  EXPECT_EQ(DecodeWorkerCount(9), 8u);
  EXPECT_EQ(DecodeWorkerCount(64), 8u);
  ImageCache cache(kLots);
  FakePipeline fake;
  DecodeScheduler scheduler(cache, 0, 16384, {}, fake.Make());
  EXPECT_EQ(scheduler.worker_count(), 1u);
}

TEST(DecodeScheduler, DecodesThePlanIntoTheCache) {
  ImageCache cache(kLots);
  FakePipeline fake;
  std::mutex mutex;
  std::vector<std::wstring> headers, done;
  DecodeHooks hooks;
  hooks.header = [&](const std::wstring& path, Status status, const ImageInfo& info) {
    std::lock_guard lock(mutex);
    EXPECT_EQ(status, Status::ok);
    EXPECT_EQ(info.width, 400u);
    headers.push_back(path);
  };
  hooks.done = [&](std::shared_ptr<const DecodedImage> image) {
    std::lock_guard lock(mutex);
    EXPECT_EQ(image->decoded_width, 200u);
    EXPECT_EQ(image->file_size, image->path.size() * sizeof(wchar_t));
    EXPECT_FALSE(image->resolution_capped);
    done.push_back(image->path);
  };
  auto paths = Folder(10);
  DecodeScheduler scheduler(cache, 3, 16384, hooks, fake.Make());
  scheduler.SetPlan(PlanAround(paths, 5));
  ASSERT_TRUE(WaitUntilIdle(scheduler));
  for (size_t i : {5, 6, 4, 7, 3, 8}) EXPECT_TRUE(cache.HasAdequate(paths[i], kTarget)) << i;
  EXPECT_EQ(cache.Stats().used, 6 * kImageBytes);
  std::lock_guard lock(mutex);
  EXPECT_EQ(headers.size(), 6u);
  EXPECT_EQ(done.size(), 6u);
  // Each decode was handed its probe.
  for (const FakePipeline::Run& run : fake.Runs()) EXPECT_EQ(run.probed_width, 400u);
  // What the cache already has is not decoded again.
  scheduler.SetPlan(PlanAround(paths, 5));
  ASSERT_TRUE(WaitUntilIdle(scheduler));
  EXPECT_EQ(fake.Runs().size(), 6u);
}

TEST(DecodeScheduler, OneWorkerDecodesInPlanOrder) {
  ImageCache cache(kLots);
  FakePipeline fake;
  auto paths = Folder(10);
  DecodeScheduler scheduler(cache, 1, 16384, {}, fake.Make());
  scheduler.SetPlan(PlanAround(paths, 2, -1));
  ASSERT_TRUE(WaitUntilIdle(scheduler));
  std::vector<std::wstring> order;
  for (const auto& run : fake.Runs()) order.push_back(run.path);
  EXPECT_EQ(order, (std::vector<std::wstring>{paths[2], paths[1], paths[3], paths[0], paths[4], paths[9]}));
}

TEST(DecodeScheduler, CurrentImageIsAlwaysDecodedFirst) {
  // Every worker is busy with an old plan when the user pages on; as soon as
  // one worker is free it takes the new current image.
  ImageCache cache(kLots);
  FakePipeline fake;
  fake.CloseGate();
  auto paths = Folder(30);
  DecodeScheduler scheduler(cache, 3, 16384, {}, fake.Make());
  scheduler.SetPlan(PlanAround(paths, 20));
  ASSERT_TRUE(fake.WaitForStarts(3));
  for (size_t current : {0, 10, 5}) {
    size_t before = fake.Runs().size();
    scheduler.SetPlan(PlanAround(paths, current));
    fake.Permit(1);  // one running decode ends, its worker takes the next job
    ASSERT_TRUE(fake.WaitForStarts(before + 1));
    EXPECT_EQ(fake.Runs()[before].path, paths[current]);
  }
  fake.OpenGate();
  ASSERT_TRUE(WaitUntilIdle(scheduler));
  EXPECT_EQ(fake.MostAtOnce(), 1);
}

TEST(DecodeScheduler, PlansInQuickSuccessionStartOneDecodePerFile) {
  ImageCache cache(kLots);
  FakePipeline fake;
  fake.CloseGate();
  auto paths = Folder(5);
  DecodeScheduler scheduler(cache, 2, 16384, {}, fake.Make());
  scheduler.SetPlan({PlanEntry{paths[0], kTarget, 0}});
  ASSERT_TRUE(fake.WaitForStarts(1));
  // The second worker finds the file in flight and defers it; the third plan
  // replaces the deferred entry but the file is still running.
  scheduler.SetPlan({PlanEntry{paths[0], kTarget, 0}});
  scheduler.SetPlan({PlanEntry{paths[0], kTarget, 0}, PlanEntry{paths[1], kTarget, 1}});
  ASSERT_TRUE(fake.WaitForStarts(2));
  fake.OpenGate();
  ASSERT_TRUE(WaitUntilIdle(scheduler));
  EXPECT_EQ(fake.RunsOf(paths[0]), 1);
  EXPECT_EQ(fake.RunsOf(paths[1]), 1);
  EXPECT_EQ(fake.MostAtOnce(), 1);
}

TEST(DecodeScheduler, DeferredRequestForALargerSizeRunsAfterTheFirst) {
  // A preload at the window's size is running when full resolution is asked
  // for: the second decode waits for the first, then still runs (the first is
  // not enough), never at the same time.
  ImageCache cache(kLots);
  FakePipeline fake;
  fake.CloseGate();
  auto paths = Folder(3);
  DecodeScheduler scheduler(cache, 2, 16384, {}, fake.Make());
  scheduler.SetPlan({PlanEntry{paths[0], kTarget, 0}});
  ASSERT_TRUE(fake.WaitForStarts(1));
  scheduler.SetPlan({PlanEntry{paths[0], DecodeTarget::FullSize(), 0}, PlanEntry{L"C:\\PICS\\0.JPG", DecodeTarget::FullSize(), 1}});
  fake.OpenGate();
  ASSERT_TRUE(WaitUntilIdle(scheduler));
  auto runs = fake.Runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_DOUBLE_EQ(runs[0].scale, 0.5);
  EXPECT_DOUBLE_EQ(runs[1].scale, 1.0);
  EXPECT_EQ(fake.MostAtOnce(), 1);
  EXPECT_NE(cache.Lookup(paths[0], DecodeTarget::FullSize()), nullptr);
}

TEST(DecodeScheduler, StressOfPagingNeverDecodesAFileTwiceAtOnce) {
  ImageCache cache(kLots);
  FakePipeline fake;
  fake.decode_time = std::chrono::microseconds(300);
  auto paths = Folder(12);
  DecodeScheduler scheduler(cache, 6, 16384, {}, fake.Make());
  std::mt19937 random(7);
  size_t current = 0;
  for (int step = 0; step < 400; ++step) {
    int direction = (random() % 4 == 0) ? -1 : 1;
    current = (current + paths.size() + direction) % paths.size();
    // Files change on disk meanwhile: their decodes are dropped and wanted again.
    cache.Remove(paths[random() % paths.size()]);
    cache.Remove(paths[current]);
    DecodeTarget target = (random() % 3 == 0) ? DecodeTarget::FullSize() : kTarget;
    size_t started = fake.Runs().size();
    scheduler.SetPlan(PlanAround(paths, current, direction, target));
    // Every fourth step waits until a decode has started since the plan (or
    // there is nothing to do: the wanted file was already running), so that
    // plans keep arriving while decodes run, whatever the timer resolution.
    if (step % 4 == 0) {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (fake.Runs().size() == started && !scheduler.Idle())
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 400));
    }
  }
  ASSERT_TRUE(WaitUntilIdle(scheduler));
  EXPECT_EQ(fake.MostAtOnce(), 1);
  EXPECT_GE(fake.Runs().size(), 50u);
}

TEST(DecodeScheduler, BudgetHoldsExceptForProtectedEntries) {
  // Room for 4 images; plans of 6 (the preload budget deliberately too large)
  // while paging through 40 files.
  ImageCache cache(4 * kImageBytes);
  FakePipeline fake;
  std::atomic<int> violations{0};
  auto check = [&] {
    ImageCacheStats stats = cache.Stats();
    if (stats.used > stats.budget && stats.protected_entries != stats.entries) ++violations;
  };
  DecodeHooks hooks;
  hooks.done = [&](std::shared_ptr<const DecodedImage>) { check(); };
  auto paths = Folder(40);
  DecodeScheduler scheduler(cache, 4, 16384, hooks, fake.Make());
  for (size_t current = 0; current < paths.size(); ++current) {
    auto plan = PlanAround(paths, current);
    cache.SetProtected(PlanPaths(plan));
    scheduler.SetPlan(std::move(plan));
    check();
    if (current % 8 == 0) {
      ASSERT_TRUE(WaitUntilIdle(scheduler));
    }
  }
  ASSERT_TRUE(WaitUntilIdle(scheduler));
  check();
  EXPECT_EQ(violations.load(), 0);
  // Only the last plan's six files can be above the budget.
  ImageCacheStats stats = cache.Stats();
  EXPECT_LE(stats.entries, 6u);
  EXPECT_EQ(stats.protected_entries, stats.entries);
  // With the budget-bounded plan the cache stays within the budget.
  auto plan = BuildPreloadPlan(paths, 20, 1, 3, 2, kTarget, PlanBudget(cache.Stats().budget),
                               EstimateImageCost(cache.AverageOkCost(), kTarget));
  EXPECT_EQ(plan.size(), 3u);
  cache.SetProtected(PlanPaths(plan));
  scheduler.SetPlan(std::move(plan));
  ASSERT_TRUE(WaitUntilIdle(scheduler));
  EXPECT_LE(cache.Stats().used, cache.Stats().budget);
}

TEST(DecodeScheduler, TinyBudgetStillShowsTheCurrentImage) {
  // One image is more than 90 % of the whole budget: the plan is the current
  // image alone, and the cache keeps it above the budget because it is protected.
  ImageCache cache(kImageBytes / 2);
  FakePipeline fake;
  auto paths = Folder(10);
  DecodeScheduler scheduler(cache, 2, 16384, {}, fake.Make());
  for (size_t current : {3, 4}) {
    auto plan = BuildPreloadPlan(paths, current, 1, 3, 2, kTarget, PlanBudget(cache.Stats().budget),
                                 EstimateImageCost(cache.AverageOkCost(), kTarget));
    ASSERT_EQ(plan.size(), 1u);
    cache.SetProtected(PlanPaths(plan));
    scheduler.SetPlan(std::move(plan));
    ASSERT_TRUE(WaitUntilIdle(scheduler));
    EXPECT_NE(cache.Lookup(paths[current], kTarget), nullptr);
    EXPECT_EQ(cache.Stats().entries, 1u);  // the previous image went as soon as it was unprotected
  }
}

TEST(DecodeScheduler, StopWithDecodesRunningJoinsCleanly) {
  ImageCache cache(kLots);
  FakePipeline fake;
  fake.CloseGate();
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  std::atomic<int> done{0};
  DecodeHooks hooks;
  hooks.done = [&done, token](std::shared_ptr<const DecodedImage>) { ++done; };
  token.reset();
  auto paths = Folder(10);
  auto scheduler = std::make_unique<DecodeScheduler>(cache, 4, 16384, hooks, fake.Make());
  hooks = DecodeHooks{};
  scheduler->SetPlan(PlanAround(paths, 0));
  ASSERT_TRUE(fake.WaitForStarts(4));
  auto stopped = std::async(std::launch::async, [&] { scheduler->Stop(); });
  // Stop waits for the running decodes and starts none of the waiting ones.
  EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  fake.OpenGate();
  stopped.get();
  EXPECT_EQ(fake.Runs().size(), 4u);
  EXPECT_EQ(done.load(), 4);
  EXPECT_EQ(cache.Stats().entries, 4u);
  EXPECT_TRUE(watch.expired());  // the hooks are gone once the workers are
  scheduler->SetPlan(PlanAround(paths, 5));  // ignored after Stop
  scheduler->Stop();
  scheduler.reset();
  EXPECT_EQ(fake.Runs().size(), 4u);
}

TEST(DecodeScheduler, DestructionWhileBusyStopsFirst) {
  ImageCache cache(kLots);
  FakePipeline fake;
  fake.decode_time = std::chrono::milliseconds(2);
  auto paths = Folder(20);
  {
    DecodeScheduler scheduler(cache, 3, 16384, {}, fake.Make());
    scheduler.SetPlan(PlanAround(paths, 0));
  }
  EXPECT_EQ(fake.RunningNow(), 0);
}

TEST(DecodeScheduler, FailuresAreCachedAndReportedThroughTheHeaderHook) {
  ImageCache cache(kLots);
  FakePipeline fake;
  std::atomic<int> failed_headers{0};
  DecodeHooks hooks;
  hooks.header = [&](const std::wstring&, Status status, const ImageInfo&) {
    if (status == Status::corrupt) ++failed_headers;
  };
  DecodeScheduler scheduler(cache, 2, 16384, hooks, fake.Make());
  std::vector<PlanEntry> plan = {PlanEntry{L"C:\\pics\\bad.jpg", kTarget, 0}};
  scheduler.SetPlan(plan);
  ASSERT_TRUE(WaitUntilIdle(scheduler));
  auto image = cache.Lookup(L"C:\\pics\\bad.jpg", DecodeTarget::FullSize());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->status, Status::corrupt);
  scheduler.SetPlan(plan);  // final: not tried again
  ASSERT_TRUE(WaitUntilIdle(scheduler));
  EXPECT_EQ(failed_headers.load(), 1);
}

TEST(DecodeScheduler, MomentaryFailuresAreTriedAgainOnTheNextPlan) {
  ImageCache cache(kLots);
  FakePipeline fake;
  fake.locked = true;
  fake.memory_short = true;
  DecodeScheduler scheduler(cache, 2, 16384, DecodeHooks{}, fake.Make());
  const std::wstring oom = L"C:\\pics\\oom.jpg", locked = L"C:\\pics\\locked.jpg", bad = L"C:\\pics\\bad.jpg";
  std::vector<PlanEntry> plan = {PlanEntry{oom, kTarget, 0}, PlanEntry{locked, kTarget, 1}, PlanEntry{bad, kTarget, 2}};
  scheduler.SetPlan(plan);
  ASSERT_TRUE(WaitUntilIdle(scheduler));
  // Shown as failures meanwhile.
  for (const auto& [path, status] : {std::pair{oom, Status::out_of_memory}, std::pair{locked, Status::access_denied},
                                     std::pair{bad, Status::corrupt}}) {
    auto shown = cache.Lookup(path, DecodeTarget::AnySize());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->status, status);
  }
  fake.locked = false;
  fake.memory_short = false;
  scheduler.SetPlan(plan);
  ASSERT_TRUE(WaitUntilIdle(scheduler));
  for (const std::wstring& path : {oom, locked}) {
    auto image = cache.Lookup(path, kTarget);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->status, Status::ok);
  }
  EXPECT_EQ(fake.RunsOf(oom), 2);
  EXPECT_EQ(fake.RunsOf(locked), 1);  // its first try never got to the decode
  EXPECT_EQ(cache.Lookup(bad, DecodeTarget::AnySize())->status, Status::corrupt);
}

class TextureStandIn : public ImageAttachment {
 public:
  explicit TextureStandIn(uint64_t bytes) : bytes_(bytes) {}
  uint64_t byte_size() const override { return bytes_; }

 private:
  uint64_t bytes_;
};

TEST(DecodeScheduler, AttachmentTakesOverThePixels) {
  ImageCache cache(kLots);
  FakePipeline fake;
  DecodeHooks hooks;
  hooks.attachment = [](const DecodedImage& image) -> std::shared_ptr<ImageAttachment> {
    if (image.path.find(L"cpu") != std::wstring::npos) return nullptr;  // upload failed
    return std::make_shared<TextureStandIn>(uint64_t(image.bitmap.width) * image.bitmap.height * 4);
  };
  DecodeScheduler scheduler(cache, 2, 16384, hooks, fake.Make());
  scheduler.SetPlan({PlanEntry{L"C:\\gpu.png", kTarget, 0}, PlanEntry{L"C:\\cpu.png", kTarget, 1}});
  ASSERT_TRUE(WaitUntilIdle(scheduler));
  auto gpu = cache.Lookup(L"C:\\gpu.png", kTarget);
  ASSERT_NE(gpu, nullptr);
  EXPECT_TRUE(gpu->bitmap.empty());
  EXPECT_EQ(gpu->bitmap.width, 0u);
  EXPECT_EQ(gpu->decoded_width, 200u);
  EXPECT_EQ(gpu->decoded_height, 150u);
  EXPECT_EQ(ByteCost(*gpu), kImageBytes);
  auto cpu = cache.Lookup(L"C:\\cpu.png", kTarget);
  ASSERT_NE(cpu, nullptr);
  EXPECT_FALSE(cpu->bitmap.empty());
  EXPECT_EQ(cpu->attachment, nullptr);
  EXPECT_EQ(cache.Stats().used, 2 * kImageBytes);
}

TEST(DecodeScheduler, SizeLimitMarksTheDecodeAsCapped) {
  ImageCache cache(kLots);
  FakePipeline fake;
  DecodeScheduler scheduler(cache, 2, 100, {}, fake.Make());  // at most 100 pixels a side
  scheduler.SetPlan({PlanEntry{L"C:\\big.png", DecodeTarget::FullSize(), 0}});
  ASSERT_TRUE(WaitUntilIdle(scheduler));
  auto image = cache.Lookup(L"C:\\big.png", DecodeTarget::FullSize());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->decoded_width, 100u);
  EXPECT_TRUE(image->resolution_capped);
  scheduler.SetPlan({PlanEntry{L"C:\\big.png", DecodeTarget::FullSize(), 0}});  // a larger request cannot do better
  ASSERT_TRUE(WaitUntilIdle(scheduler));
  EXPECT_EQ(fake.Runs().size(), 1u);
}

// A page turn holds the preloads: the current image is decoded and uploaded,
// a preload neither starts nor reaches the attachment hook until the release.
TEST(DecodeScheduler, HeldPreloadsWaitForTheReleaseButTheCurrentImageDoesNot) {
  ImageCache cache(kLots);
  FakePipeline fake;
  std::atomic<int> attached{0};
  DecodeHooks hooks;
  hooks.attachment = [&](const DecodedImage& image) -> std::shared_ptr<ImageAttachment> {
    ++attached;
    return std::make_shared<TextureStandIn>(uint64_t(image.bitmap.width) * image.bitmap.height * 4);
  };
  auto paths = Folder(4);
  DecodeScheduler scheduler(cache, 3, 16384, hooks, fake.Make());
  // A preload already decoding when the turn begins.
  fake.CloseGate();
  scheduler.SetPlan({PlanEntry{paths[3], kTarget, 1}});
  ASSERT_TRUE(fake.WaitForStarts(1));
  scheduler.HoldPreloads(std::chrono::minutes(10));
  fake.OpenGate();
  scheduler.SetPlan({PlanEntry{paths[0], kTarget, 0}, PlanEntry{paths[1], kTarget, 1},
                     PlanEntry{paths[2], kTarget, 2}});
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!cache.HasAdequate(paths[0], kTarget) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(cache.HasAdequate(paths[0], kTarget));
  // Idle workers had time to take a preload, had the hold let them.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(fake.Runs().size(), 2u);  // paths[3] and the current image
  EXPECT_EQ(attached.load(), 1);      // the current image's only
  EXPECT_FALSE(cache.HasAdequate(paths[3], kTarget));
  EXPECT_FALSE(scheduler.Idle());
  scheduler.ReleasePreloads();
  ASSERT_TRUE(WaitUntilIdle(scheduler));
  for (const std::wstring& path : paths) EXPECT_TRUE(cache.HasAdequate(path, kTarget));
  EXPECT_EQ(attached.load(), 4);
  EXPECT_NE(cache.Lookup(paths[3], kTarget)->attachment, nullptr);
}

// A hold whose release never comes ends by itself, and Stop does not wait
// for it.
TEST(DecodeScheduler, HoldEndsAtItsLimitAndNeverDelaysStop) {
  ImageCache cache(kLots);
  FakePipeline fake;
  DecodeHooks hooks;
  hooks.attachment = [](const DecodedImage& image) -> std::shared_ptr<ImageAttachment> {
    return std::make_shared<TextureStandIn>(uint64_t(image.bitmap.width) * image.bitmap.height * 4);
  };
  auto paths = Folder(3);
  {
    DecodeScheduler scheduler(cache, 2, 16384, hooks, fake.Make());
    scheduler.HoldPreloads(std::chrono::milliseconds(50));
    scheduler.SetPlan({PlanEntry{paths[1], kTarget, 1}});
    ASSERT_TRUE(WaitUntilIdle(scheduler));
    EXPECT_TRUE(cache.HasAdequate(paths[1], kTarget));
  }
  DecodeScheduler scheduler(cache, 2, 16384, hooks, fake.Make());
  fake.CloseGate();
  scheduler.SetPlan({PlanEntry{paths[2], kTarget, 1}});
  ASSERT_TRUE(fake.WaitForStarts(2));
  scheduler.HoldPreloads(std::chrono::hours(1));
  fake.OpenGate();
  std::future<void> stopped = std::async(std::launch::async, [&] { scheduler.Stop(); });
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace kl
