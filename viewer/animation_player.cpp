// The animation player's thread and its window-thread side (see the header for
// which thread calls what and what the lock guards).
#include "viewer/animation_player.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "base/path.h"

namespace kl {
namespace detail {
namespace {

std::chrono::milliseconds Millis(uint32_t ms) { return std::chrono::milliseconds(ms); }

// count x bytes <= budget without overflow.
bool FitsBudget(uint64_t count, uint64_t bytes_each, uint64_t budget) {
  if (bytes_each == 0) return true;
  return count <= budget / bytes_each;
}

// (current + delta) mod count, in 0..count-1 for either sign.
uint32_t WrapIndex(uint32_t current, int delta, uint32_t count) {
  int64_t n = int64_t(count);
  int64_t i = (int64_t(current) + delta) % n;
  return uint32_t((i + n) % n);
}

// current + delta limited to 0..count-1.
uint32_t ClampIndex(uint32_t current, int delta, uint32_t count) {
  int64_t i = std::clamp<int64_t>(int64_t(current) + delta, 0, int64_t(count) - 1);
  return uint32_t(i);
}

}  // namespace
}  // namespace detail

// The player thread's frames: decoded on request, kept for later loops when the
// whole animation fits the budget. Only the player thread touches it.
struct AnimationPlayer::Frames {
  FrameSource& source;
  uint32_t count = 0;
  bool animated = false;
  uint64_t budget = 0;
  bool decided = false;  // whether to keep frames is decided with frame 0
  bool keep = false;
  std::unordered_map<uint32_t, std::shared_ptr<const Frame>> slots;

  // The frame, decoded now unless kept; null when decoding fails.
  std::shared_ptr<const Frame> Fetch(uint32_t index) {
    if (index >= count) return nullptr;
    if (auto it = slots.find(index); it != slots.end()) return it->second;
    auto frame = std::make_shared<Frame>();
    if (source.DecodeFrame(index, *frame) != Status::ok || frame->bitmap.empty()) return nullptr;
    if (!decided && index == 0) {
      decided = true;
      uint64_t bytes = uint64_t(frame->bitmap.stride) * frame->bitmap.height;
      keep = animated && detail::FitsBudget(count, bytes, budget);
    }
    if (keep) slots.emplace(index, frame);
    return frame;
  }
};

AnimationPlayer::AnimationPlayer(std::wstring path, FrameAnnouncer announce, uint64_t generation,
                                 FrameSourceOpener open, uint64_t frame_budget, uint32_t largest_side)
    : path_(std::move(path)),
      announce_(std::move(announce)),
      generation_(generation),
      open_(std::move(open)),
      frame_budget_(frame_budget),
      largest_side_(largest_side) {
  try {
    thread_ = std::thread([this] { ThreadMain(); });
  } catch (...) {
    // No thread: the player stays idle and the still image stays on screen.
    ended_ = idle_ = true;
  }
}

AnimationPlayer::~AnimationPlayer() {
  RequestStop();
  if (thread_.joinable()) thread_.join();
}

void AnimationPlayer::RequestStop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
}

bool AnimationPlayer::IsPaused() const {
  std::lock_guard lock(mutex_);
  return paused_;
}

bool AnimationPlayer::IsIdle() const {
  std::lock_guard lock(mutex_);
  return idle_;
}

void AnimationPlayer::TogglePause() {
  if (!is_animation()) return;
  {
    std::lock_guard lock(mutex_);
    paused_ = !paused_;
    idle_ = ended_;
  }
  wake_.notify_all();
}

void AnimationPlayer::Step(int delta) {
  if (delta == 0) return;
  {
    std::lock_guard lock(mutex_);
    pending_step_ += delta;
    idle_ = ended_;
  }
  wake_.notify_all();
}

PublishedFrame AnimationPlayer::TakePublished() const {
  // Cleared before the frame is read: a frame published after this read is
  // announced again, so none is left unannounced.
  announced_.store(false, std::memory_order_release);
  std::lock_guard lock(mutex_);
  return published_;
}

// Player thread ---------------------------------------------------------------------

void AnimationPlayer::ThreadMain() {
  // Nothing may leave the thread: any failure ends playback quietly and the
  // still image stays on screen. The source dies here, on its own thread.
  try {
    std::unique_ptr<FrameSource> source = open_ ? open_(path_, largest_side_) : nullptr;
    if (source) Play(*source);
  } catch (...) {
  }
  std::lock_guard lock(mutex_);
  ended_ = idle_ = true;
}

void AnimationPlayer::Play(FrameSource& source) {
  Frames frames{source, source.frame_count(), source.is_animated(), frame_budget_};
  frame_count_.store(frames.count, std::memory_order_release);
  is_animation_.store(frames.animated, std::memory_order_release);
  if (frames.count == 0) return;
  std::shared_ptr<const Frame> first = frames.Fetch(0);
  if (!first) return;
  if (frames.animated) {
    PlayAnimation(frames, std::move(first));
  } else {
    StepPages(frames);
  }
}

void AnimationPlayer::PlayAnimation(Frames& frames, std::shared_ptr<const Frame> first) {
  const uint32_t count = frames.count;
  const uint32_t loops = frames.source.loop_count();  // 0 = forever
  uint32_t loops_played = 1;
  bool loops_exhausted = false;
  uint32_t current = 0;
  std::shared_ptr<const Frame> current_frame = std::move(first);
  std::shared_ptr<const Frame> next;
  uint32_t next_index = 0;
  Clock::time_point deadline = Clock::now() + detail::Millis(current_frame->delay_ms);
  for (;;) {
    // Decode ahead while the current frame is on screen.
    uint32_t wanted = (current + 1) % count;
    if (!next || next_index != wanted) {
      next = frames.Fetch(wanted);
      next_index = wanted;
    }
    int step = 0;
    Event event = WaitForEvent(deadline, step);
    if (event == Event::stop) return;
    if (event == Event::step) {
      next.reset();
      uint32_t index = detail::WrapIndex(current, step, count);
      if (auto frame = frames.Fetch(index)) {
        current = index;
        current_frame = std::move(frame);
        Publish(current_frame, current);
      }
      continue;
    }
    if (event == Event::resumed) {
      if (loops_exhausted) loops_played = 0;  // another round of loops
      loops_exhausted = false;
      deadline = Clock::now() + detail::Millis(current_frame->delay_ms);
      continue;
    }
    if (!next) {
      deadline = Clock::now() + detail::Millis(kFrameRetryMs);
      continue;
    }
    if (wanted == 0 && loops != 0 && ++loops_played > loops) {
      loops_exhausted = true;  // stays on its last frame
      PauseAfterLoops();
      continue;
    }
    current = wanted;
    current_frame = std::move(next);
    Publish(current_frame, current);
    // Late frames are not caught up: the next one gets its whole delay.
    std::chrono::milliseconds delay = detail::Millis(current_frame->delay_ms);
    deadline += delay;
    Clock::time_point now = Clock::now();
    if (deadline < now) deadline = now + delay;
  }
}

void AnimationPlayer::StepPages(Frames& frames) {
  uint32_t current = 0;
  for (;;) {
    int step = 0;
    {
      std::unique_lock lock(mutex_);
      while (!stop_ && pending_step_ == 0) {
        idle_ = true;
        wake_.wait(lock);
        idle_ = false;
      }
      if (stop_) return;
      step = pending_step_;
      pending_step_ = 0;
    }
    uint32_t index = detail::ClampIndex(current, step, frames.count);
    if (index == current) continue;
    if (auto frame = frames.Fetch(index)) {  // a page that fails is ignored
      current = index;
      Publish(std::move(frame), current);
    }
  }
}

AnimationPlayer::Event AnimationPlayer::WaitForEvent(Clock::time_point deadline, int& step) {
  std::unique_lock lock(mutex_);
  bool was_paused = false;
  for (;;) {
    if (stop_) return Event::stop;
    if (pending_step_ != 0) {
      step = pending_step_;
      pending_step_ = 0;
      paused_ = true;
      return Event::step;
    }
    if (paused_) {
      was_paused = true;
      idle_ = true;
      wake_.wait(lock);
      idle_ = false;
      continue;
    }
    if (was_paused) return Event::resumed;
    Clock::time_point now = Clock::now();
    if (now >= deadline) return Event::deadline;
    // Whole milliseconds, rounded up, so a wait never ends just short of the
    // deadline and spins once more.
    wake_.wait_for(lock, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
  }
}

void AnimationPlayer::PauseAfterLoops() {
  std::lock_guard lock(mutex_);
  paused_ = true;
}

void AnimationPlayer::Publish(std::shared_ptr<const Frame> frame, uint32_t index) {
  {
    std::lock_guard lock(mutex_);
    if (stop_) return;
    published_ = PublishedFrame{std::move(frame), index};
  }
  // One announcement until the window thread takes a frame: a window thread
  // that paints slower than the frames come would otherwise find a posted
  // message waiting every time it looks, and posted messages are taken before
  // keys and the mouse (under Wine the X input is not even read while the
  // queue is never empty: keys were seen to wait 2-3 s behind a 12 ms WebP on
  // a loaded machine). Frames published meanwhile replace the one waiting.
  if (announced_.exchange(true, std::memory_order_acq_rel)) return;
  if (!announce_ || !announce_(generation_)) announced_.store(false, std::memory_order_release);  // dropped
}

// Background destruction ---------------------------------------------------------

namespace detail {
namespace {

// Players being destroyed on detached threads. The count changes and is
// announced under the mutex, so a waiter that saw 0 knows that no destroyer
// touches these objects any more.
struct BackgroundDestructions {
  std::mutex mutex;
  std::condition_variable done;
  size_t running = 0;
};

BackgroundDestructions& Destructions() {
  static BackgroundDestructions instance;
  return instance;
}

}  // namespace
}  // namespace detail

void DestroyInBackground(std::unique_ptr<AnimationPlayer> player) {
  if (!player) return;
  player->RequestStop();
  AnimationPlayer* raw = player.release();
  detail::BackgroundDestructions& d = detail::Destructions();
  {
    std::lock_guard lock(d.mutex);
    ++d.running;
  }
  try {
    std::thread([raw, &d] {
      delete raw;
      std::lock_guard lock(d.mutex);
      --d.running;
      d.done.notify_all();
    }).detach();
  } catch (...) {
    delete raw;  // no thread to be had: wait here rather than leak the player
    std::lock_guard lock(d.mutex);
    --d.running;
  }
}

bool WaitForBackgroundDestruction(std::chrono::milliseconds limit) {
  detail::BackgroundDestructions& d = detail::Destructions();
  std::unique_lock lock(d.mutex);
  return d.done.wait_for(lock, limit, [&] { return d.running == 0; });
}

// Window-thread side ---------------------------------------------------------------

AnimationControl::AnimationControl(FrameSourceOpener open) : open_(std::move(open)) {}

AnimationControl::~AnimationControl() {
  StopAndWait();
  WaitForBackgroundDestruction(std::chrono::seconds(5));
}

bool AnimationControl::Start(const std::wstring& path, FrameAnnouncer announce, uint64_t frame_budget) {
  if (player_ && PathsEqual(player_->path(), path)) return false;
  Stop();
  ++generation_;
  try {
    player_ = std::make_unique<AnimationPlayer>(path, std::move(announce), generation_, open_, frame_budget);
  } catch (...) {
    player_.reset();
    return false;
  }
  return true;
}

void AnimationControl::Stop() {
  DestroyInBackground(std::move(player_));
  shown_ = PublishedFrame{};
}

void AnimationControl::StopAndWait() {
  player_.reset();
  shown_ = PublishedFrame{};
}

std::optional<PublishedFrame> AnimationControl::Accept(uint64_t generation) const {
  if (!player_ || generation != player_->generation()) return std::nullopt;
  PublishedFrame published = player_->TakePublished();
  if (!published.frame) return std::nullopt;
  // Several announcements can queue up behind one slow repaint: show each frame once.
  if (published.frame == shown_.frame && published.index == shown_.index) return std::nullopt;
  return published;
}

void AnimationControl::MarkShown(PublishedFrame frame) { shown_ = std::move(frame); }

std::optional<uint32_t> AnimationControl::shown_index() const {
  if (!shown_.frame) return std::nullopt;
  return shown_.index;
}

}  // namespace kl
