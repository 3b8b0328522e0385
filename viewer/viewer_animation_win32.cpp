// Playback on the window thread: starting and stopping the animation player
// for the displayed image, taking its frames in (AnimationFrame), and the
// pause and step commands. The player's own thread is animation_player.cpp.
#include "base/path.h"
#include "viewer/viewer.h"

namespace kl {

void Viewer::StartPlayer(const DecodedImage& image) {
  HWND target = main_;
  // The player knows only the window and the message: a frame posted after
  // the window is gone is dropped by PostMessageW.
  FrameAnnouncer announce = [target](uint64_t generation) {
    return PostMessageW(target, MessageId(AppMessage::AnimationFrame), WPARAM(generation), 0) != 0;
  };
  if (animation_.Start(image.path, std::move(announce))) {
    animation_frame_shown_ = false;
    shown_frame_ = 0;
    animation_paused_ = false;
  }
  UpdateTitle();
}

void Viewer::StopAnimation() {
  animation_.Stop();  // destroyed on a background thread
  animation_frame_shown_ = false;
  shown_frame_ = 0;
  animation_paused_ = false;
}

void Viewer::OnAnimationFrame(uint64_t generation) {
  // Wine reads the X server's keyboard and mouse events only when the thread
  // waits for messages, or after 200 messages without a wait; a window thread
  // that paints slower than the frames come never waits, and keys stayed
  // unread for seconds. Asking for the input state reads them in (on Windows
  // it is a plain query), so the key message is there for the next look.
  GetQueueStatus(QS_INPUT);
  std::optional<PublishedFrame> published = animation_.Accept(generation);
  if (!published || !displayed_ || displayed_->status != Status::ok) return;
  const Bitmap& bitmap = published->frame->bitmap;
  if (FAILED(renderer_.SetFrame(bitmap.pixels.get(), bitmap.width, bitmap.height, bitmap.stride, bitmap.has_alpha)))
    return;
  animation_.MarkShown(*published);
  animation_frame_shown_ = true;
  shown_frame_ = published->index;
  animation_paused_ = animation_.player()->IsPaused();
  if (bitmap.width != image_width_ || bitmap.height != image_height_ || decode_scale_ != 1.0) AdoptFrameSize(bitmap);
  PushTransform();
  UpdateStatus();
  // The title changes per frame only for pages and for a paused animation.
  if (!animation_.player()->is_animation() || animation_paused_) UpdateTitle();
  Repaint();
}

// Frames come at full size: the view keeps its centre at the same relative place.
void Viewer::AdoptFrameSize(const Bitmap& frame) {
  SizeD old_size = DisplayedImageSize();
  image_width_ = frame.width;
  image_height_ = frame.height;
  decode_scale_ = 1.0;
  SizeD new_size = DisplayedImageSize();
  view_.centre_x = old_size.width > 0 ? view_.centre_x / old_size.width * new_size.width : new_size.width * 0.5;
  view_.centre_y = old_size.height > 0 ? view_.centre_y / old_size.height * new_size.height : new_size.height * 0.5;
  view_.image_width = new_size.width;
  view_.image_height = new_size.height;
  view_.Clamp();
}

void Viewer::ToggleAnimationPause() {
  AnimationPlayer* player = animation_.player();
  if (!player || !player->is_animation()) return;
  player->TogglePause();
  animation_paused_ = player->IsPaused();
  UpdateTitle();
  UpdateStatus();
  Repaint();
}

void Viewer::StepAnimation(int delta) {
  if (AnimationPlayer* player = animation_.player()) player->Step(delta);
}

}  // namespace kl
