// What the floor programs share: a top-level window with one child that the
// swap chain presents to (the same shape as the Viewer's frame and canvas, so
// the platform's present path is the same), a Direct3D 11 device, a flip-model
// swap chain and a steady clock in milliseconds since process start.
#pragma once

#include <windows.h>
#include <d3d11.h>
#include <dxgi1_2.h>
#include <wrl/client.h>

#include <chrono>
#include <cstdint>
#include <iterator>
#include <cstdio>
#include <cwchar>

namespace kl::bench {

using Microsoft::WRL::ComPtr;

inline double ProcessMilliseconds() {
  FILETIME created{}, exited{}, kernel{}, user{};
  FILETIME now{};
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  GetSystemTimePreciseAsFileTime(&now);
  auto ticks = [](FILETIME t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  return double(ticks(now) - ticks(created)) / 10000.0;
}

struct FloorWindow {
  HWND frame = nullptr;
  HWND canvas = nullptr;
  int width = 0;
  int height = 0;
};

inline LRESULT CALLBACK FloorProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY && !GetParent(hwnd)) PostQuitMessage(0);
  if (message == WM_ERASEBKGND && GetParent(hwnd)) return 1;  // the swap chain covers it
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// A frame window whose client area is width x height, with a canvas child
// filling it, shown at the top-left corner of the screen.
inline bool CreateFloorWindow(int width, int height, FloorWindow& out) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = FloorProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = L"Kalinor.Floor";
  if (!RegisterClassExW(&wc)) return false;
  RECT rect{0, 0, width, height};
  AdjustWindowRectEx(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0);
  out.frame = CreateWindowExW(0, wc.lpszClassName, L"floor", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                              rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, instance, nullptr);
  if (!out.frame) return false;
  out.canvas = CreateWindowExW(0, wc.lpszClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, out.frame,
                               nullptr, instance, nullptr);
  if (!out.canvas) return false;
  out.width = width;
  out.height = height;
  ShowWindow(out.frame, SW_SHOWNORMAL);
  UpdateWindow(out.frame);
  return true;
}

inline HRESULT CreateFloorDevice(ComPtr<ID3D11Device>& device, ComPtr<ID3D11DeviceContext>& immediate) {
  const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                      D3D_FEATURE_LEVEL_10_0};
  return D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, levels,
                           UINT(std::size(levels)), D3D11_SDK_VERSION, &device, nullptr, &immediate);
}

inline HRESULT CreateFloorSwapChain(ID3D11Device* device, HWND canvas, ComPtr<IDXGISwapChain1>& swap_chain) {
  ComPtr<IDXGIDevice1> dxgi;
  ComPtr<IDXGIAdapter> adapter;
  ComPtr<IDXGIFactory2> factory;
  HRESULT hr = device->QueryInterface(IID_PPV_ARGS(&dxgi));
  if (SUCCEEDED(hr)) hr = dxgi->SetMaximumFrameLatency(1);
  if (SUCCEEDED(hr)) hr = dxgi->GetAdapter(&adapter);
  if (SUCCEEDED(hr)) hr = adapter->GetParent(IID_PPV_ARGS(&factory));
  if (FAILED(hr)) return hr;
  DXGI_SWAP_CHAIN_DESC1 desc{};
  desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = 2;
  desc.Scaling = DXGI_SCALING_NONE;
  desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
  desc.AlphaMode = DXGI_ALPHA_MODE_IGNORE;
  return factory->CreateSwapChainForHwnd(device, canvas, &desc, nullptr, nullptr, &swap_chain);
}

// Blocks until the GPU has finished everything submitted so far (an event
// query polled with SwitchToThread, as the Viewer's benchmark does).
inline void WaitForGpu(ID3D11Device* device, ID3D11DeviceContext* immediate) {
  D3D11_QUERY_DESC desc{D3D11_QUERY_EVENT, 0};
  ComPtr<ID3D11Query> query;
  if (FAILED(device->CreateQuery(&desc, &query))) return;
  immediate->End(query.Get());
  BOOL done = FALSE;
  while (immediate->GetData(query.Get(), &done, sizeof(done), 0) == S_FALSE) SwitchToThread();
}

// Runs the message loop until the window closes or `milliseconds` have passed.
inline void PumpFor(DWORD milliseconds) {
  const ULONGLONG end = GetTickCount64() + milliseconds;
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    if (now >= end) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(end - now), QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) return;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

inline int IntArgument(int argc, wchar_t** argv, const wchar_t* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (wcscmp(argv[i], name) == 0) return _wtoi(argv[i + 1]);
  }
  return fallback;
}

}  // namespace kl::bench
