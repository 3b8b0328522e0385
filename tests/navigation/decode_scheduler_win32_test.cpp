// What only Windows can show of the decode scheduler: the workers' priorities.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>

#include "navigation/decode_scheduler.h"
#include "tests/navigation/fake_pipeline.h"

namespace kl {
namespace {

TEST(DecodeSchedulerPriority, CurrentImageAtNormalPreloadsBelowNormal) {
  ImageCache cache(uint64_t(1) << 30);
  test::FakePipeline fake;
  std::mutex mutex;
  std::map<std::wstring, int> priorities;
  fake.on_decode = [&](const std::wstring& path) {
    std::lock_guard lock(mutex);
    priorities[path] = GetThreadPriority(GetCurrentThread());
  };
  DecodeTarget target = DecodeTarget::Fit(200, 150);
  DecodeScheduler scheduler(cache, 1, 16384, {}, fake.Make());
  // One worker: its priority follows each job, down for preloads and up again
  // for the next plan's current image.
  scheduler.SetPlan({PlanEntry{L"C:\\a.jpg", target, 0}, PlanEntry{L"C:\\b.jpg", target, 1},
                     PlanEntry{L"C:\\c.jpg", target, 2}});
  ASSERT_TRUE(test::WaitUntilIdle(scheduler));
  scheduler.SetPlan({PlanEntry{L"C:\\d.jpg", target, 0}, PlanEntry{L"C:\\e.jpg", target, 1}});
  ASSERT_TRUE(test::WaitUntilIdle(scheduler));
  std::lock_guard lock(mutex);
  EXPECT_EQ(priorities[L"C:\\a.jpg"], THREAD_PRIORITY_NORMAL);
  EXPECT_EQ(priorities[L"C:\\b.jpg"], THREAD_PRIORITY_BELOW_NORMAL);
  EXPECT_EQ(priorities[L"C:\\c.jpg"], THREAD_PRIORITY_BELOW_NORMAL);
  EXPECT_EQ(priorities[L"C:\\d.jpg"], THREAD_PRIORITY_NORMAL);
  EXPECT_EQ(priorities[L"C:\\e.jpg"], THREAD_PRIORITY_BELOW_NORMAL);
}

}  // namespace
}  // namespace kl
