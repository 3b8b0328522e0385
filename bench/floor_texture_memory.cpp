// The texture-memory floor: what the platform charges to the process's working
// set for GPU textures alone. It fills a Direct3D 11 device with textures made
// as the decode workers make them (BGRA, one mip level, default usage, initial
// data) until they hold --mb megabytes (the cache budget), releases them all
// and fills it once more. Where textures live in the process's memory (a
// software GPU under Wine), a cache of that budget cannot cost less than this.
//   floor_texture_memory.exe [--mb MB] [--width W] [--height H]
// Prints one line: the working set before, full, after the release and full
// again (MB), the texture bytes and the growth per texture byte.
#include "bench/floor_window_win32.h"  // windows.h first

#include <psapi.h>

#include <vector>

namespace {

using kl::bench::ComPtr;

double WorkingSetMb() {
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof(memory);
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory))) return 0;
  return double(memory.WorkingSetSize) / (1 << 20);
}

// Textures of width x height until `bytes` are held; false when one failed.
bool Fill(ID3D11Device* device, ID3D11DeviceContext* immediate, int width, int height, uint64_t bytes,
          std::vector<ComPtr<ID3D11Texture2D>>& out) {
  const uint32_t stride = uint32_t(width) * 4;
  std::vector<uint8_t> pixels(size_t(stride) * height);
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = UINT(width);
  desc.Height = UINT(height);
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  for (uint64_t held = 0; held < bytes; held += uint64_t(stride) * height) {
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + out.size());  // not all one value
    D3D11_SUBRESOURCE_DATA initial{pixels.data(), stride, 0};
    ComPtr<ID3D11Texture2D> texture;
    if (FAILED(device->CreateTexture2D(&desc, &initial, &texture))) return false;
    out.push_back(std::move(texture));
  }
  kl::bench::WaitForGpu(device, immediate);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using namespace kl::bench;
  const int mb = IntArgument(argc, argv, L"--mb", 1024);
  const int width = IntArgument(argc, argv, L"--width", 1000);
  const int height = IntArgument(argc, argv, L"--height", 750);
  ComPtr<ID3D11Device> device;
  ComPtr<ID3D11DeviceContext> immediate;
  HRESULT hr = CreateFloorDevice(device, immediate);
  if (FAILED(hr) || mb <= 0 || width <= 0 || height <= 0) {
    std::fprintf(stderr, "floor_texture_memory: 0x%08lX\n", static_cast<unsigned long>(hr));
    return 1;
  }
  const uint64_t bytes = uint64_t(mb) << 20;
  std::vector<ComPtr<ID3D11Texture2D>> textures;
  const double before = WorkingSetMb();
  bool ok = Fill(device.Get(), immediate.Get(), width, height, bytes, textures);
  const double full = WorkingSetMb();
  const size_t count = textures.size();
  textures.clear();
  immediate->Flush();
  WaitForGpu(device.Get(), immediate.Get());
  const double released = WorkingSetMb();
  ok = ok && Fill(device.Get(), immediate.Get(), width, height, bytes, textures);
  const double refilled = WorkingSetMb();
  const double texture_mb = double(count) * width * height * 4 / (1 << 20);
  std::printf("floor_texture_memory textures=%zu texture_mb=%.0f ws_before_mb=%.0f ws_full_mb=%.0f "
              "ws_released_mb=%.0f ws_refilled_mb=%.0f growth_per_texture_byte=%.2f%s\n",
              count, texture_mb, before, full, released, refilled, (full - before) / texture_mb, ok ? "" : " failed");
  return ok ? 0 : 1;
}
