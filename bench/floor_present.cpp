// The start-up floor: the least a Direct3D program does to put pixels on the
// screen — a frame window with a canvas child, a D3D11 device, a flip-model
// swap chain, one clear to magenta and one present. Anything the Viewer takes
// beyond this program's time to the screen is the Viewer's own.
//   floor_present.exe [--width W] [--height H] [--stay MS]
// Prints the milliseconds since process start at which the present returned;
// stays on screen for --stay ms (default 3000) so the screen can be sampled.
#include "bench/floor_window_win32.h"

int wmain(int argc, wchar_t** argv) {
  using namespace kl::bench;
  const int width = IntArgument(argc, argv, L"--width", 1272);
  const int height = IntArgument(argc, argv, L"--height", 693);
  const int stay = IntArgument(argc, argv, L"--stay", 3000);
  FloorWindow window;
  if (!CreateFloorWindow(width, height, window)) return 1;
  ComPtr<ID3D11Device> device;
  ComPtr<ID3D11DeviceContext> immediate;
  ComPtr<IDXGISwapChain1> swap_chain;
  HRESULT hr = CreateFloorDevice(device, immediate);
  if (SUCCEEDED(hr)) hr = CreateFloorSwapChain(device.Get(), window.canvas, swap_chain);
  ComPtr<ID3D11Texture2D> back;
  ComPtr<ID3D11RenderTargetView> view;
  if (SUCCEEDED(hr)) hr = swap_chain->GetBuffer(0, IID_PPV_ARGS(&back));
  if (SUCCEEDED(hr)) hr = device->CreateRenderTargetView(back.Get(), nullptr, &view);
  if (FAILED(hr)) {
    std::fprintf(stderr, "floor_present: 0x%08lX\n", static_cast<unsigned long>(hr));
    return 1;
  }
  const float magenta[4] = {1, 0, 1, 1};
  immediate->ClearRenderTargetView(view.Get(), magenta);
  hr = swap_chain->Present(1, 0);
  std::printf("present_ms=%.1f hr=0x%08lX\n", ProcessMilliseconds(), static_cast<unsigned long>(hr));
  std::fflush(stdout);
  PumpFor(DWORD(stay));
  return 0;
}
