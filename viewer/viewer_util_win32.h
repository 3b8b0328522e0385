// Small Windows helpers shared by the Viewer's files (window thread).
#pragma once

#include <windows.h>

#include "render/view_geometry.h"

namespace kl::detail {

RectI ToRect(const RECT& r);
// What AdjustWindowRectExForDpi adds around a client area of the main window.
FrameInsets MainFrameInsets(uint32_t dpi);
// The monitor's rectangle and work area; the primary screen when the query fails.
void MonitorRects(HMONITOR monitor, RectI& monitor_rect, RectI& work_area);

}  // namespace kl::detail
