// The navigation benchmark's record: samples of shown and missed targets, the
// end after the last file or the wanted count, and the file's text.

#include <gtest/gtest.h>

#include "viewer/nav_benchmark.h"

namespace kl {
namespace {

using Clock = NavBenchmark::Clock;
using std::chrono::microseconds;

std::wstring File(size_t i) { return L"C:\\bench\\" + std::to_wstring(i) + L".jpg"; }

// Drives the benchmark as the Viewer does, over `files` files starting at 0;
// `shown(i)` says whether target i is drawn before the next tick.
NavBenchmark Drive(size_t files, int32_t count, bool (*shown)(size_t)) {
  NavBenchmark bench(L"C:\\out.txt", 400, count);
  EXPECT_TRUE(bench.Start());
  EXPECT_FALSE(bench.Start()) << "started once";
  size_t current = 0;
  Clock::time_point t0{};
  while (std::optional<size_t> next = bench.Tick(current, files)) {
    EXPECT_EQ(*next, current + 1);
    bench.Begin(File(*next), *next % 2 == 0, t0);
    current = *next;  // GoToIndex
    EXPECT_TRUE(bench.pending());
    EXPECT_EQ(bench.target_path(), File(current));
    if (shown(current)) {
      bench.Record(t0 + microseconds(12345));
      EXPECT_FALSE(bench.pending()) << "one sample per target";
    }
  }
  return bench;
}

TEST(NavBenchmark, TenFilesGiveNineSamplesWhateverTheCount) {
  NavBenchmark bench = Drive(10, 30, [](size_t) { return true; });
  ASSERT_EQ(bench.samples().size(), 9u);
  EXPECT_DOUBLE_EQ(bench.samples()[0].ms, 12.345);
  EXPECT_EQ(bench.samples()[0].shown, 1);
  EXPECT_EQ(bench.samples()[0].cached, 0);  // target 1
  EXPECT_EQ(bench.samples()[1].cached, 1);  // target 2
}

TEST(NavBenchmark, StopsAtTheWantedCount) {
  EXPECT_EQ(Drive(100, 5, [](size_t) { return true; }).samples().size(), 5u);
  EXPECT_EQ(Drive(100, 0, [](size_t) { return true; }).samples().size(), 1u) << "at least one";
  EXPECT_EQ(Drive(1, 30, [](size_t) { return true; }).samples().size(), 0u) << "nothing after the only file";
}

TEST(NavBenchmark, TargetsNotShownInTimeAreZeroSamples) {
  NavBenchmark bench = Drive(6, 30, [](size_t i) { return i != 2 && i != 5; });
  ASSERT_EQ(bench.samples().size(), 5u);
  const uint8_t shown[] = {1, 0, 1, 1, 0};  // targets 1..5; the last one is recorded by the final tick
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(bench.samples()[i].shown, shown[i]) << i;
    if (!shown[i]) {
      EXPECT_EQ(bench.samples()[i].ms, 0.0);
    }
    EXPECT_EQ(bench.samples()[i].cached, (i + 1) % 2 == 0 ? 1 : 0);
  }
  EXPECT_EQ(bench.FileText(6, 7, "warp"),
            "interval=400\nfiles=6\nthreads=7\nrenderer=warp\n"
            "sample=12.345,0,1\nsample=0.000,1,0\nsample=12.345,0,1\nsample=12.345,1,1\nsample=0.000,0,0\n");
}

TEST(NavBenchmark, RunsOncePerProcess) {
  NavBenchmark bench(L"x", 10, 3);
  EXPECT_TRUE(bench.Start());
  EXPECT_FALSE(bench.Start()) << "a later listing does not start it again";
  EXPECT_EQ(bench.Tick(0, 5), std::optional<size_t>(1));
  bench.Begin(L"b", false, Clock::now());
  EXPECT_TRUE(bench.Finish());
  EXPECT_FALSE(bench.Finish()) << "the file is written once";
  EXPECT_FALSE(bench.pending());
  EXPECT_EQ(bench.Tick(1, 5), std::nullopt) << "a tick still queued after the end";
  EXPECT_FALSE(bench.Start());
}

TEST(NavBenchmark, IntervalAndCountAreAtLeastOne) {
  NavBenchmark bench(L"x", -5, -1);
  EXPECT_EQ(bench.interval_ms(), 1u);
  EXPECT_EQ(bench.FileText(0, 2, "hardware"), "interval=1\nfiles=0\nthreads=2\nrenderer=hardware\n");
  bench.Record(Clock::now());  // nothing pending: nothing recorded
  EXPECT_TRUE(bench.samples().empty());
}

}  // namespace
}  // namespace kl
