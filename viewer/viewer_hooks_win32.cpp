// The Viewer's worker side: the three hooks the decode scheduler calls on its
// decode workers. They touch only what viewer.h lists for the workers
// (options_.file, rendezvous_, device_slot_, decoded_marked_, post_window_)
// and never let an exception out into the worker loop.
#include "viewer/viewer.h"

#include "base/path.h"
#include "base/startup_clock.h"

namespace kl {

DecodeHooks Viewer::MakeDecodeHooks() {
  DecodeHooks hooks;
  hooks.header = [this](const std::wstring& path, Status status, const ImageInfo& info) {
    OnHeader(path, status, info);
  };
  // A texture on the shared device; empty before the device is published, so
  // the first decode of a start usually keeps its CPU pixels.
  hooks.attachment = [this](const DecodedImage& image) -> std::shared_ptr<ImageAttachment> {
    try {
      return device_slot_.MakeTexture(image);
    } catch (...) {
      return {};
    }
  };
  hooks.done = [this](std::shared_ptr<const DecodedImage> image) { OnDecodeDone(image); };
  return hooks;
}

// The command-line file's header wakes the window-sizing wait, once.
void Viewer::OnHeader(const std::wstring& path, Status status, const ImageInfo& info) {
  if (options_.file.empty() || !PathsEqual(path, options_.file)) return;
  if (rendezvous_->taken.exchange(true)) return;
  rendezvous_->status = status;
  rendezvous_->width = info.width;
  rendezvous_->height = info.height;
  rendezvous_->orientation = info.orientation;
  StartupClock::Instance().Mark("header_parsed");
  if (rendezvous_->event) SetEvent(rendezvous_->event.get());
}

void Viewer::OnDecodeDone(const std::shared_ptr<const DecodedImage>& image) {
  if (image && !options_.file.empty() && PathsEqual(image->path, options_.file) && !decoded_marked_.exchange(true)) {
    StartupClock::Instance().Mark("decoded");
  }
  // Nothing is posted before graphics are attached or after WM_DESTROY.
  if (HWND window = post_window_.load()) PostToWindow(window, AppMessage::Decoded);
}

}  // namespace kl
