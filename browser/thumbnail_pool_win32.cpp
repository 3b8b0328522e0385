// The Browser's thumbnail pool: below-normal workers, textures made with the
// Viewer's device, ThumbnailsReady posted to the main window.
#include "browser/thumbnail_pool_win32.h"

#include <thread>
#include <utility>

#include "base/app_message_win32.h"
#include "browser/thumbnail_maker.h"
#include "render/renderer.h"

namespace kl {

std::unique_ptr<ThumbnailPool> CreateThumbnailPool(HWND main_window, DeviceGetter device_getter) {
  ThumbnailPoolHooks hooks;
  hooks.make = MakeThumbnail;
  hooks.upload = [getter = std::move(device_getter)](const Bitmap& bitmap) -> std::shared_ptr<ImageAttachment> {
    Microsoft::WRL::ComPtr<ID3D11Device> device = getter ? getter() : nullptr;
    if (!device) return nullptr;
    return MakeGpuTexture(device.Get(), bitmap.width, bitmap.height, bitmap.stride, bitmap.pixels.get());
  };
  hooks.post_ready = [main_window] { PostToWindow(main_window, AppMessage::ThumbnailsReady); };
  // The thumbnails of a folder must never slow the Viewer's own decodes.
  hooks.worker_started = [] { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL); };
  return std::make_unique<ThumbnailPool>(std::move(hooks), ThumbnailWorkerCount(std::thread::hardware_concurrency()));
}

}  // namespace kl
