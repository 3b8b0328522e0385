// The thumbnail pool as the Browser makes it: workers at below-normal
// priority, textures made with the Viewer's Direct3D device (the device
// getter, called per upload, may return null before the device exists or
// after it was lost) and ThumbnailsReady (WM_APP + 11) posted to the main
// window once per batch.
#pragma once

#include <windows.h>
#include <d3d11.h>
#include <wrl/client.h>

#include <functional>
#include <memory>

#include "browser/thumbnail_pool.h"

namespace kl {

using DeviceGetter = std::function<Microsoft::WRL::ComPtr<ID3D11Device>()>;

// ThumbnailWorkerCount(std::thread::hardware_concurrency()) workers.
std::unique_ptr<ThumbnailPool> CreateThumbnailPool(HWND main_window, DeviceGetter device_getter);

}  // namespace kl
