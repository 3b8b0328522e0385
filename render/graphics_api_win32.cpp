// Graphics DLLs loaded on first use (see the header).
#include "render/graphics_api_win32.h"

#include <mutex>

namespace kl {
namespace detail {
namespace {

// One DLL entry point, resolved once. A failed load is remembered: the
// answer does not change while the process runs.
class LazyProc {
 public:
  LazyProc(const wchar_t* dll, const char* name) : dll_(dll), name_(name) {}

  // The entry point, or null with `error` set.
  FARPROC Get(HRESULT& error) {
    std::call_once(once_, [this] { Resolve(); });
    error = error_;
    return proc_;
  }

 private:
  void Resolve() {
    // System directory only: a DLL of the same name next to an opened image
    // or in the current folder is never picked up.
    HMODULE module = LoadLibraryExW(dll_, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) {
      error_ = HRESULT_FROM_WIN32(GetLastError());
      return;
    }
    proc_ = GetProcAddress(module, name_);
    if (!proc_) error_ = HRESULT_FROM_WIN32(GetLastError());
  }

  const wchar_t* dll_;
  const char* name_;
  std::once_flag once_;
  FARPROC proc_ = nullptr;
  HRESULT error_ = S_OK;
};

LazyProc g_d3d11_create_device{L"d3d11.dll", "D3D11CreateDevice"};
LazyProc g_d2d1_create_factory{L"d2d1.dll", "D2D1CreateFactory"};
LazyProc g_dwrite_create_factory{L"dwrite.dll", "DWriteCreateFactory"};
LazyProc g_create_dxgi_factory2{L"dxgi.dll", "CreateDXGIFactory2"};

// FARPROC to the real signature (GCC warns about the cast between
// incompatible function types, which is the point of GetProcAddress).
template <typename Fn>
Fn As(FARPROC proc) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
}

HRESULT MissingEntryPoint(HRESULT error) { return FAILED(error) ? error : E_NOTIMPL; }

}  // namespace
}  // namespace detail

HRESULT LoadedD3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driver_type, HMODULE software, UINT flags,
                                const D3D_FEATURE_LEVEL* feature_levels, UINT feature_level_count,
                                UINT sdk_version, ID3D11Device** device, D3D_FEATURE_LEVEL* feature_level,
                                ID3D11DeviceContext** immediate_context) {
  using Fn = HRESULT(WINAPI*)(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*, UINT, UINT,
                              ID3D11Device**, D3D_FEATURE_LEVEL*, ID3D11DeviceContext**);
  HRESULT error = S_OK;
  FARPROC proc = detail::g_d3d11_create_device.Get(error);
  if (!proc) return detail::MissingEntryPoint(error);
  return detail::As<Fn>(proc)(adapter, driver_type, software, flags, feature_levels, feature_level_count,
                              sdk_version, device, feature_level, immediate_context);
}

HRESULT LoadedD2D1CreateFactory(D2D1_FACTORY_TYPE factory_type, REFIID riid,
                                const D2D1_FACTORY_OPTIONS* options, void** factory) {
  using Fn = HRESULT(WINAPI*)(D2D1_FACTORY_TYPE, REFIID, const D2D1_FACTORY_OPTIONS*, void**);
  HRESULT error = S_OK;
  FARPROC proc = detail::g_d2d1_create_factory.Get(error);
  if (!proc) return detail::MissingEntryPoint(error);
  return detail::As<Fn>(proc)(factory_type, riid, options, factory);
}

HRESULT LoadedDWriteCreateFactory(DWRITE_FACTORY_TYPE factory_type, REFIID iid, IUnknown** factory) {
  using Fn = HRESULT(WINAPI*)(DWRITE_FACTORY_TYPE, REFIID, IUnknown**);
  HRESULT error = S_OK;
  FARPROC proc = detail::g_dwrite_create_factory.Get(error);
  if (!proc) return detail::MissingEntryPoint(error);
  return detail::As<Fn>(proc)(factory_type, iid, factory);
}

HRESULT LoadedCreateDXGIFactory2(UINT flags, REFIID riid, void** factory) {
  using Fn = HRESULT(WINAPI*)(UINT, REFIID, void**);
  HRESULT error = S_OK;
  FARPROC proc = detail::g_create_dxgi_factory2.Get(error);
  if (!proc) return detail::MissingEntryPoint(error);
  return detail::As<Fn>(proc)(flags, riid, factory);
}

}  // namespace kl
