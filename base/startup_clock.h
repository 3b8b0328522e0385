// Start-up milestones in milliseconds since the process was created.
//
// Marked from the UI thread, the graphics start-up thread and the decode
// workers without a lock: each Mark takes its slot by an atomic fetch-and-add,
// so every slot is written by exactly one thread, and publishes the slot's name
// last, so a reader never sees a half-written slot (it may miss the newest).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace kl {

struct StartupMark {
  const char* name = nullptr;  // a static ASCII string
  double ms = 0;
};

class StartupClock {
 public:
  static constexpr uint32_t kCapacity = 32;

  // The process-wide clock, created on first use; its origin is the process
  // creation time, not the time of the first call.
  static StartupClock& Instance();

  // A clock counting from `origin` (a FILETIME value, 100 ns units since 1601);
  // with origin 0 the marks are absolute milliseconds since 1601.
  explicit StartupClock(uint64_t origin);
  StartupClock(const StartupClock&) = delete;
  StartupClock& operator=(const StartupClock&) = delete;

  // The creation time of a process as a FILETIME value; 0 when GetProcessTimes
  // fails. `process` is a process HANDLE.
  static uint64_t ProcessCreationTime(void* process);

  // Records (name, now − origin). Marks past the first 32 are counted, not kept.
  void Mark(const char* name);
  // The recorded marks in marking order, at most 32.
  std::vector<StartupMark> Marks() const;
  // Number of Mark calls so far (may exceed 32).
  uint32_t count() const { return count_.load(std::memory_order_relaxed); }
  uint64_t origin() const { return origin_; }

 private:
  struct Slot {
    double ms = 0;
    std::atomic<const char*> name{nullptr};  // set last, with release order
  };

  const uint64_t origin_;
  std::array<Slot, kCapacity> slots_;
  std::atomic<uint32_t> count_{0};
};

}  // namespace kl
