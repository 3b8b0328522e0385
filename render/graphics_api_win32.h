// The four graphics entry points, taken from their DLLs on first use.
//
// The program does not link d3d11, dxgi, d2d1 or dwrite: loading them costs a
// few milliseconds at process start that the first frame does not need before
// the graphics start-up thread runs. Each DLL is loaded once (thread-safe) from
// the system directory and stays loaded for the life of the process. When a
// DLL or its entry point is missing, the call returns the Windows error as an
// HRESULT (HRESULT_FROM_WIN32 of ERROR_MOD_NOT_FOUND / ERROR_PROC_NOT_FOUND).
// Any thread.
#pragma once

#include <windows.h>
#include <d2d1_1.h>
#include <d3d11.h>
#include <dwrite.h>
#include <dxgi1_2.h>

namespace kl {

HRESULT LoadedD3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driver_type, HMODULE software, UINT flags,
                                const D3D_FEATURE_LEVEL* feature_levels, UINT feature_level_count,
                                UINT sdk_version, ID3D11Device** device, D3D_FEATURE_LEVEL* feature_level,
                                ID3D11DeviceContext** immediate_context);

HRESULT LoadedD2D1CreateFactory(D2D1_FACTORY_TYPE factory_type, REFIID riid,
                                const D2D1_FACTORY_OPTIONS* options, void** factory);

HRESULT LoadedDWriteCreateFactory(DWRITE_FACTORY_TYPE factory_type, REFIID iid, IUnknown** factory);

HRESULT LoadedCreateDXGIFactory2(UINT flags, REFIID riid, void** factory);

}  // namespace kl
