// AnimationPlayer and AnimationControl with made-up frame sources: frame order
// and delays, finite loops and another round after a pause, stepping with and
// without wrap-around, kept frames, retries, quiet ends, destruction that never
// waits for a decode, and the generation check of the window-thread side.
// Timing is checked only as lower bounds (a frame never comes early).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/viewer/animation_recorder.h"
#include "viewer/animation_player.h"

namespace kl {
namespace {

using test::Announcements;
using test::Clock;
using test::kPatience;
using test::WaitUntilIdle;
using test::WaitUntilPaused;
using std::chrono::milliseconds;

// What a fake source was asked to do, shared with the test.
struct SourceProbe {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<uint32_t, int> decodes;    // index -> DecodeFrame calls
  std::map<uint32_t, int> failures;   // index -> calls still to fail
  uint32_t blocked_index = UINT32_MAX; // DecodeFrame of this index waits for `gate_open`
  bool gate_open = true;
  bool open_allowed = true;           // the opener waits for this
  bool destroyed = false;
  std::thread::id opened_on, destroyed_on;

  int DecodesOf(uint32_t index) {
    std::lock_guard lock(mutex);
    return decodes[index];
  }
  template <class Pred>
  bool WaitFor(Pred pred) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kPatience, pred);
  }
  void Set(bool SourceProbe::*flag, bool value) {
    {
      std::lock_guard lock(mutex);
      this->*flag = value;
    }
    changed.notify_all();
  }
};

struct SourceSpec {
  uint32_t count = 3;
  bool animated = true;
  uint32_t loops = 0;
  std::vector<uint32_t> delays = {20, 20, 20};
  uint32_t size = 4;  // square frames
  std::map<uint32_t, int> failures;     // index -> DecodeFrame calls that fail first
  uint32_t blocked_index = UINT32_MAX;  // its DecodeFrame waits until the probe's gate opens
};

class FakeSource final : public FrameSource {
 public:
  FakeSource(SourceSpec spec, std::shared_ptr<SourceProbe> probe) : spec_(std::move(spec)), probe_(std::move(probe)) {
    std::lock_guard lock(probe_->mutex);
    probe_->failures = spec_.failures;
    if (spec_.blocked_index != UINT32_MAX) {
      probe_->blocked_index = spec_.blocked_index;
      probe_->gate_open = false;
    }
  }
  ~FakeSource() override {
    {
      std::lock_guard lock(probe_->mutex);
      probe_->destroyed = true;
      probe_->destroyed_on = std::this_thread::get_id();
    }
    probe_->changed.notify_all();
  }
  uint32_t frame_count() const override { return spec_.count; }
  bool is_animated() const override { return spec_.animated; }
  uint32_t loop_count() const override { return spec_.loops; }

  Status DecodeFrame(uint32_t index, Frame& frame) override {
    {
      std::unique_lock lock(probe_->mutex);
      ++probe_->decodes[index];
      probe_->changed.notify_all();
      if (index == probe_->blocked_index) probe_->changed.wait(lock, [&] { return probe_->gate_open; });
      if (int& left = probe_->failures[index]; left > 0) {
        --left;
        return Status::corrupt;
      }
    }
    if (index >= spec_.count || !AllocateBitmap(frame.bitmap, spec_.size, spec_.size)) return Status::corrupt;
    std::memset(frame.bitmap.pixels.get(), int(index), size_t(frame.bitmap.ByteSize()));
    frame.delay_ms = spec_.delays.empty() ? 0 : spec_.delays[index % spec_.delays.size()];
    return Status::ok;
  }

 private:
  SourceSpec spec_;
  std::shared_ptr<SourceProbe> probe_;
};

FrameSourceOpener FakeOpener(SourceSpec spec, std::shared_ptr<SourceProbe> probe) {
  return [spec, probe](const std::wstring&, uint32_t largest_side) -> std::unique_ptr<FrameSource> {
    EXPECT_EQ(largest_side, kAnimationLargestSide);
    probe->WaitFor([&] { return probe->open_allowed; });
    {
      std::lock_guard lock(probe->mutex);
      probe->opened_on = std::this_thread::get_id();
    }
    return std::make_unique<FakeSource>(spec, probe);
  };
}

// A running player whose announcements are recorded. The source is opened
// only once the recorder knows the player, so no announcement goes unread.
struct Harness {
  std::shared_ptr<SourceProbe> probe = std::make_shared<SourceProbe>();
  std::shared_ptr<Announcements> heard = std::make_shared<Announcements>();
  std::unique_ptr<AnimationPlayer> player;
  Clock::time_point started;

  explicit Harness(SourceSpec spec, uint64_t budget = kAnimationFrameBudget, uint64_t generation = 7) {
    probe->open_allowed = false;
    auto heard_ref = heard;
    started = Clock::now();
    player = std::make_unique<AnimationPlayer>(
        L"C:\\anim.gif", [heard_ref](uint64_t g) { return heard_ref->Announce(g); }, generation,
        FakeOpener(std::move(spec), probe), budget);
    heard->player = player.get();
    probe->Set(&SourceProbe::open_allowed, true);
  }
  ~Harness() {
    if (player) heard->player = nullptr;
  }
};

TEST(AnimationPlayer, PlaysFramesInOrderNeverBeforeTheirDelays) {
  SourceSpec spec;
  spec.delays = {30, 60, 20};
  Harness h(spec);
  ASSERT_TRUE(h.heard->WaitForCount(7));
  std::vector<Announcements::Entry> seen = h.heard->Snapshot();
  const std::vector<uint32_t> order = {1, 2, 0, 1, 2, 0, 1};
  milliseconds due{0};  // frames keep to a timeline: each is due after all earlier delays
  uint32_t shown = 0;   // frame 0 comes from the ordinary decode
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(seen[i].index, order[i]) << i;
    EXPECT_EQ(seen[i].first_byte(), int(order[i])) << i;
    EXPECT_EQ(seen[i].generation, 7u);
    due += milliseconds(spec.delays[shown]);
    EXPECT_GE(seen[i].time - h.started, due) << i;
    shown = order[i];
  }
  EXPECT_EQ(h.player->frame_count(), 3u);
  EXPECT_TRUE(h.player->is_animation());
  EXPECT_FALSE(h.player->IsPaused());
}

// A window thread busy painting must not find a new announcement waiting every
// time it looks: one is out until a frame is taken, the frames go on meanwhile.
TEST(AnimationPlayer, AnnouncesAgainOnlyAfterAFrameWasTaken) {
  auto probe = std::make_shared<SourceProbe>();
  std::atomic<int> announcements{0};
  SourceSpec spec;
  spec.delays = {0, 0, 0};
  // Budget 0: no frame is kept, so every frame shown is decoded and counted.
  AnimationPlayer player(
      L"C:\fast.webp", [&](uint64_t) { return ++announcements, true; }, 1, FakeOpener(spec, probe), 0);
  ASSERT_TRUE(probe->WaitFor([&] { return probe->decodes[0] + probe->decodes[1] + probe->decodes[2] >= 30; }));
  EXPECT_EQ(announcements.load(), 1) << "frames published while nobody took one";
  PublishedFrame first = player.TakePublished();
  EXPECT_NE(first.frame, nullptr);
  int decoded = 0;
  ASSERT_TRUE(probe->WaitFor([&] {
    decoded = probe->decodes[0] + probe->decodes[1] + probe->decodes[2];
    return announcements.load() >= 2;
  }));
  ASSERT_TRUE(probe->WaitFor([&] { return probe->decodes[0] + probe->decodes[1] + probe->decodes[2] >= decoded + 30; }));
  EXPECT_EQ(announcements.load(), 2);
  EXPECT_NE(player.TakePublished().frame, first.frame) << "the waiting frame was replaced meanwhile";
}

TEST(AnimationPlayer, FiniteLoopsStopOnTheLastFrameAndPauseStartsAnotherRound) {
  SourceSpec spec;
  spec.loops = 2;
  spec.delays = {5, 5, 5};
  Harness h(spec);
  ASSERT_TRUE(WaitUntilPaused(*h.player));
  ASSERT_TRUE(WaitUntilIdle(*h.player)) << "the player still has a deadline after the last loop";
  EXPECT_EQ(h.heard->Indices(), (std::vector<uint32_t>{1, 2, 0, 1, 2})) << "nothing moves after the last loop";

  h.player->TogglePause();
  ASSERT_TRUE(h.heard->WaitForCount(11));
  ASSERT_TRUE(WaitUntilPaused(*h.player));
  EXPECT_EQ(h.heard->Indices(), (std::vector<uint32_t>{1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2}));
}

// The pause comes while the player decodes the next frame (frame 2 waits for
// the probe's gate), so the player meets it before that frame is due: nothing
// may come out until the resume, however slow the machine.
TEST(AnimationPlayer, PauseHoldsTheFrameUntilResumed) {
  SourceSpec spec;
  spec.delays = {5, 5, 5};
  spec.blocked_index = 2;
  Harness h(spec);
  ASSERT_TRUE(h.heard->WaitForCount(1));  // frame 1 is out, frame 2 is being decoded
  ASSERT_TRUE(h.probe->WaitFor([&] { return h.probe->decodes[2] >= 1; }));
  h.player->TogglePause();
  EXPECT_TRUE(h.player->IsPaused());
  size_t at_pause = h.heard->Snapshot().size();
  h.probe->Set(&SourceProbe::gate_open, true);
  // Idle: frame 2 is decoded and the player waits for the resume alone.
  ASSERT_TRUE(WaitUntilIdle(*h.player));
  EXPECT_EQ(h.heard->Snapshot().size(), at_pause) << "a frame came out while paused";
  h.player->TogglePause();
  EXPECT_FALSE(h.player->IsPaused());
  EXPECT_TRUE(h.heard->WaitForCount(at_pause + 3));
  EXPECT_EQ(h.heard->Snapshot()[at_pause].index, 2u) << "playback goes on from where it was paused";
}

TEST(AnimationPlayer, StepsPauseTheAnimationAndWrapBothWays) {
  SourceSpec spec;
  spec.delays = {60000, 60000, 60000};  // nothing advances by itself
  Harness h(spec);
  h.player->Step(+1);
  ASSERT_TRUE(h.heard->WaitForCount(1));
  EXPECT_TRUE(h.player->IsPaused());
  h.player->Step(-1);
  ASSERT_TRUE(h.heard->WaitForCount(2));
  h.player->Step(-1);  // from frame 0 to the last frame
  ASSERT_TRUE(h.heard->WaitForCount(3));
  h.player->Step(+1);  // and from the last one to frame 0
  ASSERT_TRUE(h.heard->WaitForCount(4));
  EXPECT_EQ(h.heard->Indices(), (std::vector<uint32_t>{1, 0, 2, 0}));
  EXPECT_TRUE(h.player->IsPaused());
  h.player->TogglePause();  // resuming plays on from the stepped frame
  EXPECT_FALSE(h.player->IsPaused());
}

TEST(AnimationPlayer, PagesStepOnlyWhenAskedAndStopAtTheEnds) {
  SourceSpec spec;
  spec.animated = false;
  spec.delays = {0};
  Harness h(spec);
  h.player->Step(-1);  // before the first page: nothing
  h.player->Step(+5);  // clamped to the last page
  ASSERT_TRUE(h.heard->WaitForCount(1));
  EXPECT_EQ(h.heard->Indices(), (std::vector<uint32_t>{2}));
  h.player->Step(+1);  // past the last page: nothing
  ASSERT_TRUE(WaitUntilIdle(*h.player)) << "the step was never taken";
  EXPECT_EQ(h.heard->Snapshot().size(), 1u);
  EXPECT_EQ(h.probe->DecodesOf(0), 1);
  EXPECT_EQ(h.probe->DecodesOf(2), 1);
  h.player->Step(-1);
  ASSERT_TRUE(h.heard->WaitForCount(2));
  EXPECT_EQ(h.heard->Indices(), (std::vector<uint32_t>{2, 1}));
  EXPECT_FALSE(h.player->is_animation());
  h.player->TogglePause();  // pages have no pause
  EXPECT_FALSE(h.player->IsPaused());
}

TEST(AnimationPlayer, APageThatFailsIsIgnored) {
  SourceSpec spec;
  spec.animated = false;
  spec.failures[1] = 1;
  Harness h(spec);
  h.player->Step(+1);
  ASSERT_TRUE(h.probe->WaitFor([&] { return h.probe->decodes[1] == 1; }));
  h.player->Step(+1);  // still on page 0: page 1 again, decoding now
  ASSERT_TRUE(h.heard->WaitForCount(1));
  EXPECT_EQ(h.heard->Indices(), (std::vector<uint32_t>{1}));
}

struct KeepCase {
  const char* name;
  uint64_t budget;
  std::vector<int> decodes;  // per frame, after two loops
};

TEST(AnimationPlayer, KeepsFramesOnlyWhenTheWholeAnimationFitsTheBudget) {
  // 3 frames of 4 x 4: 192 bytes together.
  const KeepCase cases[] = {
      {"fits", kAnimationFrameBudget, {1, 1, 1}},
      {"exactly fits", 192, {1, 1, 1}},
      // Decoded again each loop; frame 0 once more ahead of the stop.
      {"one byte short", 191, {3, 2, 2}},
  };
  for (const KeepCase& c : cases) {
    SourceSpec spec;
    spec.loops = 2;
    spec.delays = {2, 2, 2};
    Harness h(spec, c.budget);
    ASSERT_TRUE(WaitUntilPaused(*h.player)) << c.name;
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(h.probe->DecodesOf(i), c.decodes[i]) << c.name << " frame " << i;
  }
}

TEST(AnimationPlayer, AFrameThatFailsIsTriedAgainEveryHundredMilliseconds) {
  SourceSpec spec;
  spec.delays = {10, 10, 10};
  spec.failures[1] = 2;
  Harness h(spec);
  ASSERT_TRUE(h.heard->WaitForCount(1));
  std::vector<Announcements::Entry> seen = h.heard->Snapshot();
  EXPECT_EQ(seen[0].index, 1u);
  EXPECT_GE(h.probe->DecodesOf(1), 3);
  EXPECT_GE(seen[0].time - h.started, milliseconds(10 + 2 * kFrameRetryMs));
}

TEST(AnimationPlayer, EndsQuietlyWithoutASourceOrAFirstFrame) {
  auto heard = std::make_shared<Announcements>();
  auto announce = [heard](uint64_t g) { return heard->Announce(g); };
  {
    AnimationPlayer none(L"C:\\missing.gif", announce, 1,
                         [](const std::wstring&, uint32_t) { return std::unique_ptr<FrameSource>(); });
    none.Step(+1);
    none.TogglePause();
  }
  {
    auto probe = std::make_shared<SourceProbe>();
    SourceSpec spec;
    spec.failures[0] = 1000;
    AnimationPlayer broken(L"C:\\broken.gif", announce, 2, FakeOpener(spec, probe));
    ASSERT_TRUE(probe->WaitFor([&] { return probe->destroyed; })) << "the thread gives up after frame 0";
    EXPECT_EQ(probe->decodes[0], 1);
    broken.Step(+1);
  }
  EXPECT_TRUE(heard->Snapshot().empty());
}

TEST(AnimationPlayer, BackgroundDestructionNeverWaitsForADecode) {
  SourceSpec spec;
  spec.delays = {5, 5, 5};
  spec.blocked_index = 1;
  Harness h(spec);
  // The decode ahead of frame 1 gets stuck.
  ASSERT_TRUE(h.probe->WaitFor([&] { return h.probe->decodes[1] >= 1; }));
  h.heard->player = nullptr;
  auto destroyed = std::async(std::launch::async, [&] { DestroyInBackground(std::move(h.player)); });
  bool returned = destroyed.wait_for(kPatience) == std::future_status::ready;
  h.probe->Set(&SourceProbe::gate_open, true);
  ASSERT_TRUE(returned) << "DestroyInBackground waited for the decode";
  ASSERT_TRUE(h.probe->WaitFor([&] { return h.probe->destroyed; }));
  EXPECT_EQ(h.probe->destroyed_on, h.probe->opened_on) << "the source is released on its own thread";
  EXPECT_TRUE(h.heard->Snapshot().empty()) << "a frame finished after the stop is not announced";
  EXPECT_TRUE(WaitForBackgroundDestruction(kPatience));
  DestroyInBackground(nullptr);
}

TEST(AnimationPlayer, ShutDownWaitsForPlayersStillBeingDestroyed) {
  SourceSpec spec;
  spec.blocked_index = 1;
  Harness h(spec);
  ASSERT_TRUE(h.probe->WaitFor([&] { return h.probe->decodes[1] >= 1; }));
  h.heard->player = nullptr;
  DestroyInBackground(std::move(h.player));
  EXPECT_FALSE(WaitForBackgroundDestruction(milliseconds(50))) << "the decode still holds the player";
  h.probe->Set(&SourceProbe::gate_open, true);
  EXPECT_TRUE(WaitForBackgroundDestruction(kPatience));
  EXPECT_TRUE(h.probe->destroyed);
}

// The window thread's side ---------------------------------------------------------

// Generations as the window thread would receive them. Shared with the
// announcers, which may outlive the test in a player destroyed in the background.
struct Received {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<uint64_t> generations;
};

struct ControlHarness {
  std::shared_ptr<SourceProbe> probe = std::make_shared<SourceProbe>();
  std::shared_ptr<Received> received = std::make_shared<Received>();
  AnimationControl control;

  explicit ControlHarness(SourceSpec spec) : control(FakeOpener(std::move(spec), probe)) {}
  FrameAnnouncer Announcer() {
    return [r = received](uint64_t g) {
      {
        std::lock_guard lock(r->mutex);
        r->generations.push_back(g);
      }
      r->changed.notify_all();
      return true;
    };
  }
  bool WaitForGeneration(uint64_t g) {
    std::unique_lock lock(received->mutex);
    return received->changed.wait_for(lock, kPatience, [&] {
      return std::find(received->generations.begin(), received->generations.end(), g) !=
             received->generations.end();
    });
  }
};

TEST(AnimationControl, OnlyTheCurrentPlayersFramesAreTaken) {
  SourceSpec spec;
  spec.delays = {5, 5, 5};
  ControlHarness h(spec);
  EXPECT_FALSE(h.control.Accept(0));
  ASSERT_TRUE(h.control.Start(L"C:\\Pics\\a.gif", h.Announcer()));
  EXPECT_EQ(h.control.generation(), 1u);
  EXPECT_FALSE(h.control.Start(L"c:\\pics\\A.GIF", h.Announcer())) << "same path: the player goes on";
  ASSERT_TRUE(h.WaitForGeneration(1));
  std::optional<PublishedFrame> first = h.control.Accept(1);
  ASSERT_TRUE(first);
  h.control.MarkShown(*first);
  EXPECT_EQ(h.control.shown_index(), first->index);

  ASSERT_TRUE(h.control.Start(L"C:\\Pics\\b.gif", h.Announcer()));
  EXPECT_EQ(h.control.generation(), 2u);
  EXPECT_FALSE(h.control.shown_frame()) << "a new player starts from the still image";
  EXPECT_FALSE(h.control.Accept(1)) << "late frames of the old player are ignored";
  ASSERT_TRUE(h.WaitForGeneration(2));
  EXPECT_TRUE(h.control.Accept(2));

  h.control.Stop();
  EXPECT_FALSE(h.control.has_player());
  EXPECT_FALSE(h.control.Accept(2));
  EXPECT_FALSE(h.control.shown_index());
}

TEST(AnimationControl, AFrameAlreadyOnScreenIsNotTakenTwice) {
  SourceSpec spec;
  spec.delays = {60000, 60000, 60000};
  ControlHarness h(spec);
  ASSERT_TRUE(h.control.Start(L"C:\\a.gif", h.Announcer()));
  h.control.player()->Step(+1);
  ASSERT_TRUE(h.WaitForGeneration(1));
  std::optional<PublishedFrame> frame = h.control.Accept(1);
  ASSERT_TRUE(frame);
  h.control.MarkShown(*frame);
  EXPECT_FALSE(h.control.Accept(1));
  h.control.StopAndWait();
  EXPECT_TRUE(h.probe->destroyed);
}

}  // namespace
}  // namespace kl
