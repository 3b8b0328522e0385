// Records what an AnimationPlayer announces, for the player's tests (portable
// and under Wine).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "viewer/animation_player.h"

namespace kl::test {

using Clock = std::chrono::steady_clock;
inline constexpr auto kPatience = std::chrono::seconds(10);

// Every announcement, with the index of the frame published just before it
// (read on the player thread inside the announcement, so none is lost).
struct Announcements {
  struct Entry {
    uint64_t generation;
    uint32_t index;
    std::shared_ptr<const Frame> frame;
    Clock::time_point time;
    // The frame's first byte (the fake sources write the frame's index there).
    int first_byte() const { return frame ? int(frame->bitmap.pixels.get()[0]) : -1; }
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Entry> entries;
  std::atomic<AnimationPlayer*> player{nullptr};

  bool Announce(uint64_t generation) {
    AnimationPlayer* p = player.load();
    PublishedFrame published = p ? p->TakePublished() : PublishedFrame{};
    {
      std::lock_guard lock(mutex);
      entries.push_back({generation, published.index, published.frame, Clock::now()});
    }
    changed.notify_all();
    return true;
  }
  bool WaitForCount(size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kPatience, [&] { return entries.size() >= n; });
  }
  std::vector<Entry> Snapshot() {
    std::lock_guard lock(mutex);
    return entries;
  }
  std::vector<uint32_t> Indices() {
    std::vector<uint32_t> out;
    for (const Entry& e : Snapshot()) out.push_back(e.index);
    return out;
  }
};

inline bool WaitUntilPaused(const AnimationPlayer& player) {
  for (auto end = Clock::now() + kPatience; Clock::now() < end; std::this_thread::sleep_for(std::chrono::milliseconds(2)))
    if (player.IsPaused()) return true;
  return false;
}

// Until the player waits for nothing but a call (or has ended): from then on
// nothing may come out by itself, so a check that nothing came needs no sleep.
inline bool WaitUntilIdle(const AnimationPlayer& player) {
  for (auto end = Clock::now() + kPatience; Clock::now() < end; std::this_thread::sleep_for(std::chrono::milliseconds(2)))
    if (player.IsIdle()) return true;
  return false;
}

}  // namespace kl::test
