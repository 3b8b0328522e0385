// The Viewer's life: construction, the start-up sequence, the message loop and
// the destruction order. Window thread only (the graphics start-up thread and
// the decode workers it starts are described in viewer.h).
#include "viewer/viewer.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <thread>
#include <utility>

#include "base/startup_clock.h"
#include "browser/browser.h"
#include "decode/colour.h"
#include "viewer/viewer_util_win32.h"

namespace kl {
namespace detail {
namespace {

void Mark(const char* name) { StartupClock::Instance().Mark(name); }

}  // namespace

RectI ToRect(const RECT& r) { return RectI{r.left, r.top, r.right, r.bottom}; }

FrameInsets MainFrameInsets(uint32_t dpi) {
  RECT r{0, 0, 0, 0};
  if (!AdjustWindowRectExForDpi(&r, kMainWindowStyle, FALSE, 0, dpi)) return {};
  return FrameInsets{-r.left, -r.top, r.right, r.bottom};
}

void MonitorRects(HMONITOR monitor, RectI& monitor_rect, RectI& work_area) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (monitor && GetMonitorInfoW(monitor, &info)) {
    monitor_rect = ToRect(info.rcMonitor);
    work_area = ToRect(info.rcWork);
    return;
  }
  monitor_rect = RectI{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  RECT work{};
  work_area = SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0) ? ToRect(work) : monitor_rect;
}

}  // namespace detail

Viewer::Viewer(HINSTANCE instance, CommandLineOptions&& options)
    : instance_(instance), options_(std::move(options)), benchmark_(options_, TimerValue(TimerId::Benchmark)) {
  // settings_ holds the defaults until Run loads the file.
  view_.zoom = 1.0;
  NavBenchmarkRun::Host host;
  host.current_index = [this] { return current_index_; };
  host.files = [this]() -> const std::vector<std::wstring>& { return files_; };
  host.cached = [this](const std::wstring& path) { return cache_ && cache_->HasAdequate(path, decode_target_); };
  host.go_to = [this](size_t index) { GoToIndex(int64_t(index), +1); };
  host.wait_for_gpu = [this] { renderer_.WaitForGpu(); };
  host.decode_threads = [this] { return scheduler_ ? scheduler_->worker_count() : 0u; };
  host.renderer_name = [this] { return renderer_.renderer_name(); };
  benchmark_.SetHost(std::move(host));
  ConnectInfoPanel();
  ConnectRotationSaving();
}

Viewer::~Viewer() {
  // Only a failed start-up leaves the window alive here; it saves nothing.
  if (main_) {
    save_on_destroy_ = false;
    DestroyWindow(main_);
  }
  post_window_.store(nullptr);
  StopAnimation();
  // Workers call hooks that use the members below: join them first.
  if (scheduler_) scheduler_->Stop();
  scheduler_.reset();
  files_.clear();
  displayed_.reset();
  rendezvous_.reset();
  cache_.reset();
  // The renderer releases its device objects in reverse order of creation.
}

int Viewer::Run() {
  try {
    EnablePerMonitorDpiAwareness();
    LoadSettings(settings_);
    SetColourManagementEnabled(settings_.colour_management);
    renderer_.SetBackground(ColourFromRgb(settings_.background));
    ChooseMode();
    // The graphics thread starts after the monitor choice, as the fixed order
    // says. Started before the settings instead (15-35 ms earlier), its
    // loading of the X11 driver overlapped this thread's first display calls
    // under Wine, and a copy of the program hung before its first window in 2
    // of 11 starts (none in 22 starts in this order).
    ChooseStartupMonitor();
    CreateDecoding();  // the first decode starts here, before any window

    GraphicsStartup graphics(renderer_, startup_context_.dpi);
    SizeI client = WaitForFirstHeader();
    bool created = CreateWindows(client);
    if (created) {
      detail::Mark("window_created");
      if (mode_ == ViewerMode::browser) {
        ApplyBrowserPlacement();
      } else {
        ShowWindow(main_, SW_SHOWNORMAL);
      }
      UpdateWindow(main_);
      detail::Mark("window_shown");
    }
    HRESULT device = graphics.Join();
    if (!created) {
      save_on_destroy_ = false;
      return 1;
    }
    if (int failure = AttachGraphics(device)) return failure;

    if (mode_ == ViewerMode::browser) {
      SwitchToBrowser(browser_folder_, L"");
    } else {
      ShowCurrent();
    }
    return RunMessageLoop();
  } catch (...) {
    // A thread or an allocation that start-up could not get.
    save_on_destroy_ = false;
    return 1;
  }
}

// A folder or no argument opens Browser mode; a file, existing or not,
// Viewer mode.
void Viewer::ChooseMode() {
  if (options_.file.empty()) {
    browser_folder_ = HomeFolder(settings_.last_folder);
    mode_ = ViewerMode::browser;
    return;
  }
  DWORD attributes = GetFileAttributesW(options_.file.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    browser_folder_ = std::move(options_.file);
    options_.file.clear();
    mode_ = ViewerMode::browser;
    return;
  }
  mode_ = ViewerMode::viewer;
}

// The monitor of the remembered position (else of the cursor) at the system
// DPI, and the decode target the first window will have there.
void Viewer::ChooseStartupMonitor() {
  POINT point{0, 0};
  if (settings_.window_position_known) {
    point = POINT{settings_.window_x, settings_.window_y};
  } else if (!GetCursorPos(&point)) {
    point = POINT{0, 0};
  }
  HMONITOR monitor = MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST);
  detail::MonitorRects(monitor, startup_context_.monitor, startup_context_.work_area);
  uint32_t dpi = GetDpiForSystem();
  startup_context_.dpi = dpi ? dpi : 96;
  startup_context_.frame = detail::MainFrameInsets(startup_context_.dpi);
  startup_context_.toolbar_visible = settings_.toolbar_visible;
  startup_context_.state = WindowState::normal;
  decode_target_ = DecodeTargetFor(settings_.fit_mode, startup_context_);
}

// The cache, the header rendezvous, the scheduler, and the plan of the
// command-line file alone: its decode starts before any window exists.
void Viewer::CreateDecoding() {
  cache_ = std::make_unique<ImageCache>(uint64_t(settings_.cache_mb) << 20);
  rendezvous_ = std::make_unique<HeaderRendezvous>();
  rendezvous_->event.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  scheduler_ = std::make_unique<DecodeScheduler>(
      *cache_, DecodeWorkerCount(std::thread::hardware_concurrency()), kMaxDecodeSide, MakeDecodeHooks());
  if (!options_.file.empty()) {
    current_path_ = options_.file;
    nav_direction_ = 1;
    RequestDecodes();
  }
}

// The first window's client size from the first image's header, or
// 800 x 600 when it did not come within 2000 ms or reports an error.
SizeI Viewer::WaitForFirstHeader() {
  const SizeI fallback{800, 600};
  if (options_.file.empty() || !rendezvous_->event) return fallback;
  if (WaitForSingleObject(rendezvous_->event.get(), kHeaderWaitMs) != WAIT_OBJECT_0) return fallback;
  if (rendezvous_->status != Status::ok) return fallback;
  return StartupClientSize(rendezvous_->width, rendezvous_->height, rendezvous_->orientation, settings_.fit_mode,
                           startup_context_);
}

// Graphics for the windows: the failure boxes of a device that could not be
// made or a swap chain that could not be attached (exit code 1), else the
// device published to the decode workers and the window to post to; 0 on
// success.
int Viewer::AttachGraphics(HRESULT device_result) {
  if (FAILED(device_result)) {
    std::wstring text = fmt::format(L"Nepodařilo se inicializovat grafiku (Direct3D/Direct2D), chyba 0x{:08X}.",
                                    static_cast<uint32_t>(device_result));
    MessageBoxW(main_, text.c_str(), kMessageCaption, MB_OK | MB_ICONERROR);
    save_on_destroy_ = false;
    return 1;
  }
  UINT dpi = GetDpiForWindow(canvas_);
  renderer_.SetWindow(canvas_, dpi ? dpi : 96);
  if (FAILED(renderer_.CreateSwapChain())) {
    MessageBoxW(main_, L"Nepodařilo se připojit grafiku k oknu.", kMessageCaption, MB_OK | MB_ICONERROR);
    save_on_destroy_ = false;
    return 1;
  }
  device_slot_.Set(renderer_.device());
  detail::Mark("swapchain_ready");
  post_window_.exchange(main_);
  return 0;
}

// The message loop: until WM_QUIT (its code) or an error of GetMessageW (exit code 1).
int Viewer::RunMessageLoop() {
  in_message_loop_ = true;
  MSG msg{};
  BOOL result;
  while ((result = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
    if (mode_ == ViewerMode::browser) {
      if (OfferToBrowser(msg)) continue;
      // Esc in a child control (the folder tree, the rename box) closes the window.
      if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE && msg.hwnd != canvas_ &&
          IsMainWindowDescendant(msg.hwnd)) {
        DestroyWindow(main_);
        continue;
      }
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  in_message_loop_ = false;
  FreePendingRecords();
  return result == 0 ? static_cast<int>(msg.wParam) : 1;
}

// The Browser's dialog-style keyboard handling gets each message first once
// Browser mode has its Browser object; until then nothing is consumed.
bool Viewer::OfferToBrowser(MSG& msg) { return browser_ && browser_->PreTranslateMessage(msg); }

bool Viewer::IsMainWindowDescendant(HWND hwnd) const { return main_ && hwnd && IsChild(main_, hwnd); }

// Records posted by workers after the loop ended would leak: take them back.
void Viewer::FreePendingRecords() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, kFirstAppMessage, kLastAppMessage, PM_REMOVE)) {
    switch (static_cast<AppMessage>(msg.message)) {
      case AppMessage::FolderListed:
        TakeRecord<FolderListing>(msg.lParam);
        break;
      case AppMessage::BrowserListed:
        TakeRecord<BrowserListingRecord>(msg.lParam);
        break;
      case AppMessage::MonitorProfile:
        TakeRecord<MonitorProfileRecord>(msg.lParam);
        break;
      case AppMessage::ClipboardReady:
        if (msg.lParam) GlobalFree(reinterpret_cast<HGLOBAL>(msg.lParam));
        break;
      default:
        break;
    }
  }
}

}  // namespace kl
