// The renderer's back buffer read back through a staging texture, for the
// tests that check drawn pixels where every Wine renderer has them (the
// canvas's pixels do not always reach the X screen).
#pragma once

#include <windows.h>
#include <d3d11.h>
#include <wrl/client.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "render/renderer.h"

namespace kl::test {

struct BackBufferPixels {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB, rows top to bottom
};

// Empty when there is no swap chain or a step fails.
inline BackBufferPixels ReadBackBuffer(Renderer& renderer) {
  using Microsoft::WRL::ComPtr;
  BackBufferPixels out;
  ComPtr<ID3D11Texture2D> back;
  if (!renderer.swap_chain() || FAILED(renderer.swap_chain()->GetBuffer(0, __uuidof(ID3D11Texture2D), &back)))
    return out;
  D3D11_TEXTURE2D_DESC desc{};
  back->GetDesc(&desc);
  desc.Usage = D3D11_USAGE_STAGING;
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  desc.MiscFlags = 0;
  ComPtr<ID3D11Device> device = renderer.device();
  ComPtr<ID3D11Texture2D> staging;
  if (FAILED(device->CreateTexture2D(&desc, nullptr, &staging))) return out;
  ComPtr<ID3D11DeviceContext> immediate;
  device->GetImmediateContext(&immediate);
  immediate->CopyResource(staging.Get(), back.Get());
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (FAILED(immediate->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped))) return out;
  out.width = desc.Width;
  out.height = desc.Height;
  out.pixels.resize(size_t(desc.Width) * desc.Height);
  for (uint32_t y = 0; y < desc.Height; ++y) {
    std::memcpy(&out.pixels[size_t(y) * desc.Width], static_cast<const uint8_t*>(mapped.pData) + size_t(y) * mapped.RowPitch,
                size_t(desc.Width) * 4);
  }
  immediate->Unmap(staging.Get(), 0);
  return out;
}

}  // namespace kl::test
