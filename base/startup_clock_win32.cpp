// The process-wide start-up milestone clock (see startup_clock.h for the threading).
#include <windows.h>

#include <algorithm>

#include "base/startup_clock.h"

namespace kl {

namespace detail {
namespace {

uint64_t FileTimeValue(const FILETIME& time) {
  return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace
}  // namespace detail

StartupClock& StartupClock::Instance() {
  static StartupClock clock(ProcessCreationTime(GetCurrentProcess()));
  return clock;
}

StartupClock::StartupClock(uint64_t origin) : origin_(origin) {}

uint64_t StartupClock::ProcessCreationTime(void* process) {
  FILETIME creation{}, exit{}, kernel{}, user{};
  if (!GetProcessTimes(static_cast<HANDLE>(process), &creation, &exit, &kernel, &user)) return 0;
  return detail::FileTimeValue(creation);
}

void StartupClock::Mark(const char* name) {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  const uint32_t index = count_.fetch_add(1, std::memory_order_relaxed);
  if (index >= kCapacity) return;
  // Signed difference: a system clock set back after start gives a negative
  // time rather than a wrapped huge one.
  const int64_t elapsed = static_cast<int64_t>(detail::FileTimeValue(now) - origin_);
  slots_[index].ms = static_cast<double>(elapsed) / 10000.0;
  slots_[index].name.store(name, std::memory_order_release);
}

std::vector<StartupMark> StartupClock::Marks() const {
  const uint32_t n = std::min(count_.load(std::memory_order_acquire), kCapacity);
  std::vector<StartupMark> marks;
  marks.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    // A slot whose name is not yet published is still being written.
    if (const char* name = slots_[i].name.load(std::memory_order_acquire)) marks.push_back({name, slots_[i].ms});
  }
  return marks;
}

}  // namespace kl
