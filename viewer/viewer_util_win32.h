// Small Windows helpers shared by the Viewer's files (window thread).
#pragma once

#include <windows.h>

#include <string>

#include "render/view_geometry.h"

namespace kl::detail {

RectI ToRect(const RECT& r);
// What AdjustWindowRectExForDpi adds around a client area of the main window.
FrameInsets MainFrameInsets(uint32_t dpi);
// The monitor's rectangle and work area; the primary screen when the query fails.
void MonitorRects(HMONITOR monitor, RectI& monitor_rect, RectI& work_area);
// UTF-16 to UTF-8 (WideCharToMultiByte); empty for empty or unconvertible text.
std::string Utf8(const std::wstring& text);

}  // namespace kl::detail
