// The monitor colour profile: which monitor shows the window, its profile read
// on a detached thread, and the switch of the colour-management target.
//
// CheckMonitorProfile and OnMonitorProfile run on the window thread.
// ReadMonitorProfile runs on the detached monitor-profile thread: it has only
// the window handle and the device name it was given, and posts its record
// (freed by PostRecord when the window is gone).
#include <thread>

#include "decode/colour.h"
#include "decode/file_access.h"
#include "viewer/viewer.h"

namespace kl {
namespace detail {
namespace {

// The profile file Windows associates with a display device; empty when none.
std::wstring MonitorProfilePath(const std::wstring& device_name) {
  HDC dc = CreateDCW(L"DISPLAY", device_name.empty() ? nullptr : device_name.c_str(), nullptr, nullptr);
  if (!dc) return {};
  wchar_t path[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  BOOL found = GetICMProfileW(dc, &size, path);
  DeleteDC(dc);
  if (!found) return {};
  path[MAX_PATH - 1] = L'\0';
  return path;
}

}  // namespace
}  // namespace detail

void ReadMonitorProfile(HWND window, const std::wstring& device_name) noexcept {
  try {
    auto record = std::make_unique<MonitorProfileRecord>();
    std::wstring path = detail::MonitorProfilePath(device_name);
    ByteBuffer bytes;
    if (!path.empty() && ReadWholeFile(path, bytes) == Status::ok && !bytes.empty()) {
      record->profile.assign(bytes.data(), bytes.data() + bytes.size());
    }
    PostRecord(window, AppMessage::MonitorProfile, std::move(record));
  } catch (...) {
    // Out of memory: no record; the profile in force stays.
  }
}

// After the first frame, on WM_DISPLAYCHANGE and WM_EXITSIZEMOVE, and when
// colour management is switched on: a new monitor gets its profile read.
void Viewer::CheckMonitorProfile() {
  if (!main_ || !first_frame_done_ || !ColourManagementEnabled()) return;
  HMONITOR monitor = MonitorFromWindow(main_, MONITOR_DEFAULTTONEAREST);
  if (monitor == profile_monitor_) return;
  profile_monitor_ = monitor;
  MONITORINFOEXW info{};
  info.cbSize = sizeof(info);
  std::wstring device;
  if (GetMonitorInfoW(monitor, reinterpret_cast<MONITORINFO*>(&info))) device = info.szDevice;
  try {
    std::thread([window = main_, device = std::move(device)] { ReadMonitorProfile(window, device); }).detach();
  } catch (...) {
    profile_monitor_ = nullptr;  // no thread: try again at the next check
  }
}

// A profile other than the one in force (invalid bytes count as sRGB) makes
// every decoded image stale: they are dropped and the current one decoded again.
void Viewer::OnMonitorProfile(std::unique_ptr<MonitorProfileRecord> record) {
  if (!record) return;
  if (!SetMonitorProfile(std::move(record->profile))) return;
  if (cache_) cache_->Clear();
  DropDisplayedImage();
  full_res_requested_ = false;
  if (mode_ == ViewerMode::viewer) {
    RequestDecodes();
    ShowCurrent();
  }
}

}  // namespace kl
