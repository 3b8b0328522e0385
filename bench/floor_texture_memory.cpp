// The texture-memory floor: what the platform charges to a process's working
// set for GPU textures alone, held as the image cache holds them. Textures are
// made as the decode workers make them (BGRA, one mip level, default usage,
// initial data) in a cycle of sizes, and the oldest are released whenever
// those held pass --mb megabytes (the cache budget), --count times in all.
// Where textures live in the process's memory (a software GPU under Wine),
// a cache of that budget cannot cost less than this.
//   floor_texture_memory.exe [--mb MB] [--count N]
// The sizes are the decoded sizes of bench/soak_bench.sh's folder on a
// 1280 x 800 screen (JPEGs reduced by their DCT factors, the other formats
// at full size, animations' first frames). Prints one line: the working set
// before and at the end, its peak, the megabytes held at the end, and the
// growth per texture byte held, and the lowest and highest working set seen
// once the budget was full.
#include "bench/floor_window_win32.h"  // windows.h first

#include <psapi.h>

#include <algorithm>
#include <deque>
#include <vector>

namespace {

using kl::bench::ComPtr;

struct Size {
  UINT width;
  UINT height;
};

constexpr Size kSizes[] = {{1000, 750}, {1500, 1000}, {4000, 3000}, {640, 480},
                           {1024, 768}, {2048, 1536}, {480, 360},   {1600, 1200}};

double WorkingSetMb() {
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof(memory);
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory))) return 0;
  return double(memory.WorkingSetSize) / (1 << 20);
}

ComPtr<ID3D11Texture2D> MakeTexture(ID3D11Device* device, Size size, const std::vector<uint8_t>& pixels) {
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = size.width;
  desc.Height = size.height;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  D3D11_SUBRESOURCE_DATA initial{pixels.data(), size.width * 4, 0};
  ComPtr<ID3D11Texture2D> texture;
  if (FAILED(device->CreateTexture2D(&desc, &initial, &texture))) return nullptr;
  return texture;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using namespace kl::bench;
  const int mb = IntArgument(argc, argv, L"--mb", 1024);
  const int count = IntArgument(argc, argv, L"--count", 1200);
  ComPtr<ID3D11Device> device;
  ComPtr<ID3D11DeviceContext> immediate;
  HRESULT hr = CreateFloorDevice(device, immediate);
  if (FAILED(hr) || mb <= 0 || count <= 0) {
    std::fprintf(stderr, "floor_texture_memory: 0x%08lX\n", static_cast<unsigned long>(hr));
    return 1;
  }
  size_t largest = 0;
  for (Size s : kSizes) largest = std::max(largest, size_t(s.width) * s.height * 4);
  std::vector<uint8_t> pixels(largest);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7);  // touched: counted in "before"
  const double budget = double(mb) * (1 << 20);
  const double before = WorkingSetMb();
  std::deque<std::pair<ComPtr<ID3D11Texture2D>, double>> held;
  double held_bytes = 0, peak = before;
  // The working set once the budget is full, every 50 textures: how far it
  // moves while textures come and go, with no program around them.
  double full_low = 0, full_high = 0;
  bool full = false;
  for (int i = 0; i < count; ++i) {
    // Steps of 5 through 8 sizes: every size in turn, never two alike in a row.
    const Size size = kSizes[(size_t(i) * 5) % std::size(kSizes)];
    ComPtr<ID3D11Texture2D> texture = MakeTexture(device.Get(), size, pixels);
    if (!texture) {
      std::fprintf(stderr, "floor_texture_memory: texture %d failed\n", i);
      return 1;
    }
    const double bytes = double(size.width) * size.height * 4;
    held.emplace_back(std::move(texture), bytes);
    held_bytes += bytes;
    while (held_bytes > budget && held.size() > 1) {
      held_bytes -= held.front().second;
      held.pop_front();
      full = true;
    }
    if (i % 50 == 49) {
      const double now = WorkingSetMb();
      peak = std::max(peak, now);
      if (full) {
        full_low = full_low == 0 ? now : std::min(full_low, now);
        full_high = std::max(full_high, now);
      }
    }
  }
  WaitForGpu(device.Get(), immediate.Get());
  const double end = WorkingSetMb();
  peak = std::max(peak, end);
  const double held_mb = held_bytes / (1 << 20);
  std::printf("floor_texture_memory budget_mb=%d textures=%d held_mb=%.0f ws_before_mb=%.0f ws_end_mb=%.0f "
              "ws_peak_mb=%.0f ws_full_low_mb=%.0f ws_full_high_mb=%.0f growth_per_texture_byte=%.2f\n",
              mb, count, held_mb, before, end, peak, full_low, full_high, (end - before) / std::max(1.0, held_mb));
  return 0;
}
