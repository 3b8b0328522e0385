// Playback of animations and stepping of pages on a thread of their own.
//
// The first frame or page of a multi-frame image is shown from the ordinary
// decode; an AnimationPlayer then produces the others and hands each one to the
// window thread: it stores the frame under its mutex and calls the announcer
// (the Viewer posts AnimationFrame with the generation as WPARAM), and the
// window thread takes the frame with TakePublished. Messages of an older player
// are recognised by their generation, never by killing threads.
//
// Threads:
//  - window thread: constructs the player, calls IsPaused, IsIdle, TogglePause,
//    Step, TakePublished and the accessors; hands the player to
//    DestroyInBackground (navigation) or destroys it itself (shut-down).
//  - player thread (one per player, started by the constructor): opens the
//    frame source, decodes frames one ahead of the display, waits for the
//    deadlines, publishes and announces. It owns the frame source and the frame
//    slots alone; the source is also released on it, so a decoder that set up
//    COM on that thread takes it down there as well.
// Lock: mutex_ guards stop_, paused_, pending_step_, idle_, ended_ and the
// published frame and index; wake_ is its condition. It is never held while
// decoding or announcing.
// announced_ (atomic) is set by the player thread when it announces and
// cleared by TakePublished: at most one announcement is waiting at a time.
// frame_count_ and is_animation_ are atomics written once by the player thread.
//
// Portable: the file is opened through an injected FrameSourceOpener
// (OpenAnimationFile is the real one), so the player runs natively under the
// sanitizers with made-up frame sources.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "decode/image.h"

namespace kl {

// Frames of an animation are kept after their first decode when all of them
// fit in this many bytes (frame count x row stride x height of frame 0).
inline constexpr uint64_t kAnimationFrameBudget = 0x10000000;  // 256 MiB
// Largest side passed to the frame source.
inline constexpr uint32_t kAnimationLargestSide = 16384;
// A frame that could not be decoded is tried again after this long.
inline constexpr uint32_t kFrameRetryMs = 100;

// Called on the player thread after a frame was published; returns false when
// the announcement could not be delivered (the frame is then simply dropped).
using FrameAnnouncer = std::function<bool(uint64_t generation)>;
// Opens the file's frame source; null when the file cannot be read or has
// nothing to play. Called on the player thread.
using FrameSourceOpener =
    std::function<std::unique_ptr<FrameSource>(const std::wstring& path, uint32_t largest_side)>;

// ReadWholeFile, then OpenFrameSource (animation_source.cpp; links every
// decoder, so it is not part of the native build).
std::unique_ptr<FrameSource> OpenAnimationFile(const std::wstring& path, uint32_t largest_side);

// A frame handed to the window thread and its 0-based index.
struct PublishedFrame {
  std::shared_ptr<const Frame> frame;
  uint32_t index = 0;
};

class AnimationPlayer {
 public:
  // Starts the thread. When it cannot be started the player stays idle (the
  // still image simply stays on screen).
  AnimationPlayer(std::wstring path, FrameAnnouncer announce, uint64_t generation, FrameSourceOpener open,
                  uint64_t frame_budget = kAnimationFrameBudget,
                  uint32_t largest_side = kAnimationLargestSide);
  // Sets the stop flag, wakes the thread and joins it.
  ~AnimationPlayer();
  AnimationPlayer(const AnimationPlayer&) = delete;
  AnimationPlayer& operator=(const AnimationPlayer&) = delete;

  const std::wstring& path() const { return path_; }
  uint64_t generation() const { return generation_; }
  // 0 until the thread has opened the source.
  uint32_t frame_count() const { return frame_count_.load(std::memory_order_acquire); }
  bool is_animation() const { return is_animation_.load(std::memory_order_acquire); }

  // True while paused, also after a finite animation has played its loops.
  bool IsPaused() const;
  // True while nothing happens until the next call: the thread waits for a
  // step, a resume or the stop, with no deadline and no decode ahead of it, or
  // it has ended. Tests check with it that nothing moves by itself.
  bool IsIdle() const;
  // Animations only: pause, or resume (after the loops ran out, another round).
  void TogglePause();
  // One frame or page forward (+1) or back (-1). An animation pauses on the
  // new frame and wraps round; pages stop at the first and the last.
  void Step(int delta);
  // The last published frame and its index (no frame before the first).
  // Also re-arms the announcement: the player announces once and then waits
  // for this call before it announces again (the frame itself is replaced
  // meanwhile).
  PublishedFrame TakePublished() const;

  // Sets the stop flag and wakes the thread without waiting for it; the
  // destructor then only joins. Any thread.
  void RequestStop();

 private:
  struct Frames;  // the thread's frame slots (animation_player.cpp)
  using Clock = std::chrono::steady_clock;
  enum class Event { stop, step, resumed, deadline };

  void ThreadMain();
  void Play(FrameSource& source);
  void PlayAnimation(Frames& frames, std::shared_ptr<const Frame> first);
  void StepPages(Frames& frames);
  // Waits until stop, a pending step (taken and cleared: `step` gets it and the
  // player pauses), a resume after a pause, or the deadline.
  Event WaitForEvent(Clock::time_point deadline, int& step);
  // Marks the animation as paused after its last loop.
  void PauseAfterLoops();
  void Publish(std::shared_ptr<const Frame> frame, uint32_t index);

  const std::wstring path_;
  const FrameAnnouncer announce_;
  const uint64_t generation_;
  const FrameSourceOpener open_;
  const uint64_t frame_budget_;
  const uint32_t largest_side_;

  std::atomic<uint32_t> frame_count_{0};
  std::atomic<bool> is_animation_{false};

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool paused_ = false;
  int pending_step_ = 0;
  bool idle_ = false;   // the thread is in such a wait (cleared at once by Step and TogglePause)
  bool ended_ = false;  // the thread has returned
  PublishedFrame published_;
  // An announcement is out and no frame was taken since (set by the player
  // thread, cleared by TakePublished).
  mutable std::atomic<bool> announced_{false};

  std::thread thread_;  // last: started after every member above exists
};

// Destroys a player on a detached thread, so the caller never waits for a
// decode to end. The stop flag is set at once. Null is fine.
void DestroyInBackground(std::unique_ptr<AnimationPlayer> player);
// Waits (at most `limit`) until every player handed to DestroyInBackground is
// gone; true when none is left. At shut-down, so that no detached thread still
// decodes while the process tears down its static objects.
bool WaitForBackgroundDestruction(std::chrono::milliseconds limit);

// The Viewer's side of playback, on the window thread: the one player, the
// generation counter and the frame on screen (StartPlayer, StopPlayer and the
// generation check of OnAnimationFrame).
class AnimationControl {
 public:
  explicit AnimationControl(FrameSourceOpener open);
  // Destroys the player here (shut-down: joins), then waits up to 5 s for the
  // players still being destroyed in the background.
  ~AnimationControl();
  AnimationControl(const AnimationControl&) = delete;
  AnimationControl& operator=(const AnimationControl&) = delete;

  // Nothing when a player for the same path (PathsEqual) exists; otherwise
  // stops the old one, increments the generation, forgets the shown frame and
  // starts a player. True when a new player was started.
  bool Start(const std::wstring& path, FrameAnnouncer announce,
             uint64_t frame_budget = kAnimationFrameBudget);
  // The player goes to DestroyInBackground; the shown frame is forgotten.
  void Stop();
  // Shut-down: the player is destroyed here, joining its thread.
  void StopAndWait();

  // The frame to show for an announcement, or nothing when no player exists,
  // the generation is not the player's, or nothing was published yet.
  std::optional<PublishedFrame> Accept(uint64_t generation) const;
  // After the frame was handed to the renderer.
  void MarkShown(PublishedFrame frame);

  AnimationPlayer* player() const { return player_.get(); }
  bool has_player() const { return player_ != nullptr; }
  uint64_t generation() const { return generation_; }
  // The frame on screen (null while the still decode is shown) and its index.
  const std::shared_ptr<const Frame>& shown_frame() const { return shown_.frame; }
  std::optional<uint32_t> shown_index() const;

 private:
  FrameSourceOpener open_;
  std::unique_ptr<AnimationPlayer> player_;
  uint64_t generation_ = 0;
  PublishedFrame shown_;
};

}  // namespace kl
