// The paging floor: what one page turn costs the platform when nothing else
// happens — Direct2D 1.1 on the swap chain of a canvas child, bitmaps already
// on the GPU, and per turn: Clear, DrawBitmap fitted to the canvas, one
// DirectWrite text line, Present(1, 0), then an event query waited on (the
// same end point as the Viewer's navigation benchmark).
//   floor_d2d_paging.exe [--count N] [--interval MS] [--bitmap-width W] [--bitmap-height H]
//                        [--width W] [--height H]
// Prints one line per turn ("turn=ms") and a summary line with the median and
// the 95th percentile (nearest rank), the first turn apart (pipeline creation).
#include <d2d1_1.h>
#include <dwrite.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bench/floor_window_win32.h"

namespace {

using kl::bench::ComPtr;

// Bitmap pixels with some structure, different per bitmap, so nothing can be
// skipped as a repeated upload.
std::vector<uint32_t> MakePixels(int width, int height, int seed) {
  std::vector<uint32_t> pixels(size_t(width) * size_t(height));
  uint32_t state = 0x9E3779B9u * uint32_t(seed + 1);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      const uint32_t r = uint32_t((x * 255) / width), g = uint32_t((y * 255) / height), b = (state >> 24);
      pixels[size_t(y) * size_t(width) + size_t(x)] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  }
  return pixels;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t rank = size_t(std::ceil(p / 100.0 * double(values.size())));
  return values[std::max<size_t>(rank, 1) - 1];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using namespace kl::bench;
  const int count = IntArgument(argc, argv, L"--count", 30);
  const int interval = IntArgument(argc, argv, L"--interval", 400);
  const int bitmap_width = IntArgument(argc, argv, L"--bitmap-width", 1500);
  const int bitmap_height = IntArgument(argc, argv, L"--bitmap-height", 1000);
  FloorWindow window;
  if (!CreateFloorWindow(IntArgument(argc, argv, L"--width", 1272), IntArgument(argc, argv, L"--height", 693),
                         window)) {
    return 1;
  }
  ComPtr<ID3D11Device> device;
  ComPtr<ID3D11DeviceContext> immediate;
  ComPtr<IDXGISwapChain1> swap_chain;
  ComPtr<ID2D1Factory1> factory;
  ComPtr<IDXGIDevice1> dxgi;
  ComPtr<ID2D1Device> d2d_device;
  ComPtr<ID2D1DeviceContext> context;
  ComPtr<IDXGISurface> surface;
  ComPtr<ID2D1Bitmap1> target;
  ComPtr<ID2D1SolidColorBrush> brush;
  ComPtr<IDWriteFactory> write_factory;
  ComPtr<IDWriteTextFormat> format;
  HRESULT hr = CreateFloorDevice(device, immediate);
  if (SUCCEEDED(hr)) hr = CreateFloorSwapChain(device.Get(), window.canvas, swap_chain);
  D2D1_FACTORY_OPTIONS options{};
  if (SUCCEEDED(hr)) hr = D2D1CreateFactory(D2D1_FACTORY_TYPE_MULTI_THREADED, __uuidof(ID2D1Factory1), &options,
                                            reinterpret_cast<void**>(factory.GetAddressOf()));
  if (SUCCEEDED(hr)) hr = device.As(&dxgi);
  if (SUCCEEDED(hr)) hr = factory->CreateDevice(dxgi.Get(), &d2d_device);
  if (SUCCEEDED(hr)) hr = d2d_device->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, &context);
  if (SUCCEEDED(hr)) hr = swap_chain->GetBuffer(0, IID_PPV_ARGS(&surface));
  const D2D1_PIXEL_FORMAT pixel_format{DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE};
  D2D1_BITMAP_PROPERTIES1 target_properties{pixel_format, 96, 96,
                                            D2D1_BITMAP_OPTIONS_TARGET | D2D1_BITMAP_OPTIONS_CANNOT_DRAW, nullptr};
  if (SUCCEEDED(hr)) hr = context->CreateBitmapFromDxgiSurface(surface.Get(), &target_properties, &target);
  if (SUCCEEDED(hr)) hr = context->CreateSolidColorBrush(D2D1::ColorF(0.85f, 0.85f, 0.85f), &brush);
  if (SUCCEEDED(hr)) hr = DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                              reinterpret_cast<IUnknown**>(write_factory.GetAddressOf()));
  if (SUCCEEDED(hr)) hr = write_factory->CreateTextFormat(L"Segoe UI", nullptr, DWRITE_FONT_WEIGHT_NORMAL,
                                                          DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, 12.0f,
                                                          L"cs-cz", &format);
  if (FAILED(hr)) {
    std::fprintf(stderr, "floor_d2d_paging: set-up failed 0x%08lX\n", static_cast<unsigned long>(hr));
    return 1;
  }
  context->SetTarget(target.Get());
  context->SetUnitMode(D2D1_UNIT_MODE_PIXELS);

  // Eight bitmaps on the GPU before the first turn, as a warm cache would hold.
  std::vector<ComPtr<ID2D1Bitmap1>> bitmaps;
  const D2D1_BITMAP_PROPERTIES1 image_properties{{DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED},
                                                 96, 96, D2D1_BITMAP_OPTIONS_NONE, nullptr};
  for (int i = 0; i < 8; ++i) {
    std::vector<uint32_t> pixels = MakePixels(bitmap_width, bitmap_height, i);
    ComPtr<ID2D1Bitmap1> bitmap;
    hr = context->CreateBitmap(D2D1::SizeU(UINT32(bitmap_width), UINT32(bitmap_height)), pixels.data(),
                               UINT32(bitmap_width) * 4, &image_properties, &bitmap);
    if (FAILED(hr)) return 1;
    bitmaps.push_back(bitmap);
  }
  WaitForGpu(device.Get(), immediate.Get());

  const float scale = std::min(float(window.width) / float(bitmap_width), float(window.height) / float(bitmap_height));
  const float w = float(bitmap_width) * scale, h = float(bitmap_height) * scale;
  const D2D1_RECT_F dest{(float(window.width) - w) / 2, (float(window.height) - h) / 2,
                         (float(window.width) + w) / 2, (float(window.height) + h) / 2};
  std::vector<double> turns;
  for (int i = 0; i < count; ++i) {
    const auto start = std::chrono::steady_clock::now();
    wchar_t line[128];
    swprintf(line, 128, L"photo%d.jpg  %d × %d  (%d/%d)  100 %%", i + 1, bitmap_width * 4, bitmap_height * 4,
             i + 1, count);
    context->BeginDraw();
    context->Clear(D2D1::ColorF(0.118f, 0.118f, 0.118f));
    context->DrawBitmap(bitmaps[size_t(i) % bitmaps.size()].Get(), dest, 1.0f,
                        D2D1_INTERPOLATION_MODE_LINEAR, nullptr);
    context->DrawText(line, UINT32(wcslen(line)), format.Get(),
                      D2D1::RectF(8, float(window.height) - 20, float(window.width), float(window.height)),
                      brush.Get());
    hr = context->EndDraw();
    if (SUCCEEDED(hr)) hr = swap_chain->Present(1, 0);
    WaitForGpu(device.Get(), immediate.Get());
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (FAILED(hr)) return 1;
    turns.push_back(ms);
    std::printf("turn=%.3f\n", ms);
    PumpFor(DWORD(std::max(0.0, interval - ms)));
  }
  const double first = turns.empty() ? 0 : turns.front();
  if (!turns.empty()) turns.erase(turns.begin());
  std::printf("floor_d2d first=%.1f median=%.1f p95=%.1f turns=%zu\n", first, Percentile(turns, 50),
              Percentile(turns, 95), turns.size());
  return 0;
}
