// GpuTexture and the shared device slot: the part of the renderer that decode
// workers and thumbnail workers call. Runs on any thread; touches only the
// ID3D11Device (whose resource creation is free-threaded) and never the
// Direct2D device context, the swap chain or the Renderer object.
#include <windows.h>
#include <d3d11.h>
#include <wrl/client.h>

#include <memory>
#include <mutex>
#include <utility>

#include "render/renderer.h"

namespace kl {

using Microsoft::WRL::ComPtr;

GpuTexture::GpuTexture(ComPtr<ID3D11Texture2D> texture, uint32_t width, uint32_t height)
    : texture_(std::move(texture)), width_(width), height_(height) {}

GpuTexture::~GpuTexture() = default;

uint64_t GpuTexture::byte_size() const { return uint64_t(width_) * height_ * 4; }

std::shared_ptr<ImageAttachment> MakeGpuTexture(ID3D11Device* device, uint32_t width, uint32_t height,
                                                uint32_t stride, const uint8_t* pixels) {
  if (!device || !pixels || width == 0 || height == 0) return nullptr;
  if (uint64_t(stride) < uint64_t(width) * 4) return nullptr;
  // Larger textures fail inside CreateTexture2D anyway; checking first keeps
  // the debug layer quiet and the answer the same on every driver.
  if (width > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION || height > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION) {
    return nullptr;
  }
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = width;
  desc.Height = height;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  D3D11_SUBRESOURCE_DATA initial{};
  initial.pSysMem = pixels;
  initial.SysMemPitch = stride;
  ComPtr<ID3D11Texture2D> texture;
  if (FAILED(device->CreateTexture2D(&desc, &initial, &texture))) return nullptr;
  // make_shared can throw bad_alloc; no exception leaves this function.
  try {
    return std::make_shared<GpuTexture>(std::move(texture), width, height);
  } catch (...) {
    return nullptr;
  }
}

std::shared_ptr<ImageAttachment> MakeGpuTexture(ID3D11Device* device, const DecodedImage& image) {
  const Bitmap& bitmap = image.bitmap;
  return MakeGpuTexture(device, bitmap.width, bitmap.height, bitmap.stride, bitmap.pixels.get());
}

void SharedDeviceSlot::Set(ComPtr<ID3D11Device> device) {
  {
    std::lock_guard lock(mutex_);
    device_.Swap(device);
  }
  // `device` now holds the previous one, released here outside the lock.
}

void SharedDeviceSlot::Clear() { Set(nullptr); }

ComPtr<ID3D11Device> SharedDeviceSlot::Get() const {
  std::lock_guard lock(mutex_);
  return device_;  // AddRef only; no Direct3D work under the lock
}

std::shared_ptr<ImageAttachment> SharedDeviceSlot::MakeTexture(const DecodedImage& image) const {
  ComPtr<ID3D11Device> device = Get();
  if (!device) return nullptr;
  return MakeGpuTexture(device.Get(), image);
}

}  // namespace kl
