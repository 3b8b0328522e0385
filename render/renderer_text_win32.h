// The renderer's DirectWrite resources, shared by renderer_win32.cpp (which
// owns and destroys them) and renderer_text_win32.cpp (which makes and uses
// them). Window thread only.
#pragma once

#include <windows.h>
#include <dwrite.h>
#include <wrl/client.h>

#include "render/renderer.h"

namespace kl::detail {

// Made on first use at the current DPI, released on a DPI change.
struct RendererText {
  Microsoft::WRL::ComPtr<IDWriteTextFormat> message;     // 16 px at 96 DPI, centred, wraps
  Microsoft::WRL::ComPtr<IDWriteTextFormat> status;      // 12, vertically centred, no wrap
  Microsoft::WRL::ComPtr<IDWriteTextFormat> grid_label;  // 12, centred, no wrap, ellipsis
  Microsoft::WRL::ComPtr<IDWriteTextFormat> panel;       // 12, vertically centred, no wrap, ellipsis
  Microsoft::WRL::ComPtr<IDWriteInlineObject> ellipsis;  // the trimming sign of the last two
};

}  // namespace kl::detail
