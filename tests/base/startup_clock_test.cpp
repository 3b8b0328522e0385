/*
 * Checks a clock that stores named marks as milliseconds counted from a given origin. Origins are
 * FILETIME values, 100 ns ticks since 1601, so the process creation time and the tests' own
 * reading of the system time can be compared directly. Apart from the shared instance, the tests
 * build their own clocks, so the marks of one do not use up the 32 slots of another.
 */
#include "base/startup_clock.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kl {
namespace {

// The high half is widened to 64 bits before the shift, because shifting a 32-bit value by 32 is
// undefined.
uint64_t Now() {
  FILETIME t{};
  GetSystemTimePreciseAsFileTime(&t);
  return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

TEST(StartupClock, InstanceCountsFromProcessCreation) {
  StartupClock& clock = StartupClock::Instance();
  EXPECT_EQ(&clock, &StartupClock::Instance());
  const uint64_t created = StartupClock::ProcessCreationTime(GetCurrentProcess());
  ASSERT_NE(created, 0u);
  EXPECT_EQ(clock.origin(), created);
  EXPECT_LE(created, Now());
}

TEST(StartupClock, FailedProcessTimesGiveOriginZero) {
  EXPECT_EQ(StartupClock::ProcessCreationTime(nullptr), 0u);
  // With origin 0 a mark is the absolute time in milliseconds since 1601: a
  // mark of a clock counting from the process start, shifted by that start,
  // falls between two marks of the origin-0 clock made around it. A mark in
  // other units, or counted from elsewhere, would not.
  const uint64_t start = StartupClock::ProcessCreationTime(GetCurrentProcess());
  ASSERT_NE(start, 0u);
  StartupClock absolute(0);
  StartupClock from_start(start);
  absolute.Mark("wwinmain");
  from_start.Mark("wwinmain");
  absolute.Mark("window_shown");
  const std::vector<StartupMark> around = absolute.Marks();
  const std::vector<StartupMark> inside = from_start.Marks();
  ASSERT_EQ(around.size(), 2u);
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_STREQ(around[0].name, "wwinmain");
  // Ticks divided by 10000 give milliseconds. Doubles of this size, about 1.3e13, lie roughly
  // 0.002 apart, so the 0.001 of slack below rounds to one such step.
  const double shifted = inside[0].ms + double(start) / 10000.0;
  EXPECT_GE(shifted, around[0].ms - 0.001);
  EXPECT_LE(shifted, around[1].ms + 0.001);
}

TEST(StartupClock, MarksInOrderAndDropsPast32) {
  static const char* const kNames[] = {
      "m00", "m01", "m02", "m03", "m04", "m05", "m06", "m07", "m08", "m09", "m10", "m11", "m12", "m13",
      "m14", "m15", "m16", "m17", "m18", "m19", "m20", "m21", "m22", "m23", "m24", "m25", "m26", "m27",
      "m28", "m29", "m30", "m31", "m32", "m33", "m34"};
  StartupClock clock(Now());
  EXPECT_TRUE(clock.Marks().empty());
  for (const char* name : kNames) clock.Mark(name);
  // The count runs on past the capacity: 35 calls are counted, though m32 to m34 are not kept.
  EXPECT_EQ(clock.count(), 35u);
  const std::vector<StartupMark> marks = clock.Marks();
  ASSERT_EQ(marks.size(), 32u);
  for (size_t i = 0; i < marks.size(); ++i) {
    EXPECT_STREQ(marks[i].name, kNames[i]);
    EXPECT_GE(marks[i].ms, 0.0);
    if (i > 0) {
      EXPECT_GE(marks[i].ms, marks[i - 1].ms);
    }
  }
}

TEST(StartupClock, ConcurrentMarksFillEachSlotOnce) {
  static const char* const kThreadNames[] = {"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7"};
  StartupClock clock(Now());
  std::vector<std::thread> threads;
  for (const char* name : kThreadNames)
    threads.emplace_back([&clock, name] {
      // 8 threads with 10 marks each make 80 calls for 32 slots. Which names get in depends on
      // scheduling, so the last check asks only that each name is one of the eight.
      for (int i = 0; i < 10; ++i) clock.Mark(name);
    });
  // A reader running meanwhile sees only completed slots.
  for (int i = 0; i < 200; ++i)
    for (const StartupMark& m : clock.Marks()) ASSERT_NE(m.name, nullptr);
  // The exact totals below hold only once every writer has finished.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(clock.count(), 80u);
  const std::vector<StartupMark> marks = clock.Marks();
  ASSERT_EQ(marks.size(), 32u);
  const std::set<std::string> names(std::begin(kThreadNames), std::end(kThreadNames));
  for (const StartupMark& m : marks) EXPECT_EQ(names.count(m.name), 1u) << m.name;
}

}  // namespace
}  // namespace kl
