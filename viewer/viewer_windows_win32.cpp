// The Viewer's windows: the classes "Kalinor.Viewer" and "Kalinor.Canvas",
// their procedures, the layout of the children, window placement, fullscreen
// and the switches between Viewer and Browser mode. Window thread only.
#include <algorithm>
#include <utility>

#include "base/path.h"
#include "base/text_format.h"
#include "browser/browser.h"
#include "viewer/viewer.h"
#include "viewer/viewer_util_win32.h"

namespace kl {
namespace detail {
namespace {

// The procedures catch everything: no exception may unwind through the
// window manager's frames.
template <typename Handler>
LRESULT Guarded(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, Handler&& handler) {
  try {
    return handler();
  } catch (...) {
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

// The Viewer stored on WM_NCCREATE; null before it.
Viewer* ViewerOf(HWND hwnd, UINT message, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* viewer = static_cast<Viewer*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(viewer));
    return viewer;
  }
  return reinterpret_cast<Viewer*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

bool Register(const WNDCLASSEXW& wc) {
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The outer rectangle of a client size on the work area: centred, or at the
// remembered corner moved back inside the work area.
RECT StartupWindowRect(SizeI client, const RectI& work, uint32_t dpi, const POINT* remembered) {
  RECT r{0, 0, client.width, client.height};
  AdjustWindowRectExForDpi(&r, kMainWindowStyle, FALSE, 0, dpi);
  int width = std::min<int>(r.right - r.left, work.width());
  int height = std::min<int>(r.bottom - r.top, work.height());
  int left = work.left + (work.width() - width) / 2;
  int top = work.top + (work.height() - height) / 2;
  if (remembered) {
    left = std::max(work.left, std::min<int>(remembered->x, work.right - width));
    top = std::max(work.top, std::min<int>(remembered->y, work.bottom - height));
  }
  return RECT{left, top, left + width, top + height};
}

bool IsExistingFolder(const std::wstring& path) {
  if (path.empty()) return false;
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The messages after which the window's monitor, work area, DPI or frame may
// be different: a move or a size (onto another monitor), a DPI change, a
// change of the displays or of the work area (WM_SETTINGCHANGE).
bool ChangesWindowContext(UINT message) {
  switch (message) {
    case WM_MOVE:
    case WM_SIZE:
    case WM_DPICHANGED:
    case WM_DISPLAYCHANGE:
    case WM_SETTINGCHANGE:
      return true;
    default:
      return false;
  }
}

void SetWindowRect(HWND hwnd, const RectI& r, UINT flags) {
  SetWindowPos(hwnd, nullptr, r.left, r.top, r.width(), r.height(), flags | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace
}  // namespace detail

// Classes and creation -------------------------------------------------------------

bool Viewer::RegisterClasses() {
  if (classes_registered_) return true;
  WNDCLASSEXW frame{};
  frame.cbSize = sizeof(frame);
  frame.lpfnWndProc = &Viewer::FrameProc;
  frame.hInstance = instance_;
  frame.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  frame.hbrBackground = CreateSolidBrush(kFrameBackground);  // deleted with the class
  frame.hIcon = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                              GetSystemMetrics(SM_CYICON), LR_SHARED));
  frame.hIconSm = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                                LR_SHARED));
  frame.lpszClassName = kViewerClassName;
  if (!RegisterClassExW(&frame)) {
    if (frame.hbrBackground) DeleteObject(frame.hbrBackground);
    if (GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  }
  WNDCLASSEXW canvas{};
  canvas.cbSize = sizeof(canvas);
  canvas.style = CS_DBLCLKS;
  canvas.lpfnWndProc = &Viewer::CanvasProc;
  canvas.hInstance = instance_;
  canvas.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  canvas.lpszClassName = kCanvasClassName;  // no cursor: WM_SETCURSOR chooses it
  if (!detail::Register(canvas)) return false;
  classes_registered_ = true;
  return true;
}

bool Viewer::CreateWindows(SizeI client) {
  if (!RegisterClasses()) return false;
  const RectI& work = startup_context_.work_area;
  if (!CreateWindowExW(0, kViewerClassName, kProgramTitle, kMainWindowStyle, work.left, work.top, client.width,
                       client.height, nullptr, nullptr, instance_, this)) {
    return false;
  }
  if (!CreateWindowExW(0, kCanvasClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, client.width, client.height, main_,
                       nullptr, instance_, this)) {
    return false;
  }
  bool toolbar = toolbar_.Create(
      instance_, main_, settings_.key_bindings, [this](Action action) { OnToolbarAction(action); },
      [this](Action action) { return ToolbarState(action); });
  if (!toolbar) return false;
  UpdateTitle();
  PlaceStartupWindow(client);
  return true;
}

void Viewer::PlaceStartupWindow(SizeI client) {
  UINT dpi = GetDpiForWindow(main_);
  POINT remembered{settings_.window_x, settings_.window_y};
  bool keep_corner = settings_.window_position_known && !settings_.centre_small_window;
  RECT r = detail::StartupWindowRect(client, startup_context_.work_area, dpi ? dpi : startup_context_.dpi,
                                     keep_corner ? &remembered : nullptr);
  detail::SetWindowRect(main_, detail::ToRect(r), 0);
  Layout();
}

LRESULT CALLBACK Viewer::FrameProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  Viewer* viewer = detail::ViewerOf(hwnd, message, lparam);
  if (!viewer) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (message == WM_NCCREATE) {
    viewer->main_ = hwnd;
    viewer->slideshow_.SetWindow(hwnd);
    viewer->benchmark_.SetWindow(hwnd);
    viewer->info_.SetWindow(hwnd);
    viewer->rotation_.SetWindow(hwnd);
    viewer->watch_.SetWindow(hwnd);
  }
  return detail::Guarded(hwnd, message, wparam, lparam,
                         [&] { return viewer->FrameMessage(message, wparam, lparam); });
}

LRESULT CALLBACK Viewer::CanvasProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  Viewer* viewer = detail::ViewerOf(hwnd, message, lparam);
  if (!viewer) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (message == WM_NCCREATE) viewer->canvas_ = hwnd;
  return detail::Guarded(hwnd, message, wparam, lparam,
                         [&] { return viewer->CanvasMessage(message, wparam, lparam); });
}

// Procedures -------------------------------------------------------------------------

LRESULT Viewer::FrameMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  HWND hwnd = main_;
  if (detail::ChangesWindowContext(message)) window_context_known_ = false;
  // The Browser's tree notifications, path box colours and splitter.
  if (LRESULT handled = 0; OnBrowserFrameMessage(message, wparam, lparam, handled)) return handled;
  switch (message) {
    case WM_DESTROY:
      OnDestroy();
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      main_ = nullptr;
      slideshow_.SetWindow(nullptr);
      benchmark_.SetWindow(nullptr);
      info_.SetWindow(nullptr);
      rotation_.SetWindow(nullptr);
      watch_.SetWindow(nullptr);
      return DefWindowProcW(hwnd, message, wparam, lparam);
    case WM_SIZE:
      if (wparam != SIZE_MINIMIZED) Layout();
      return 0;
    case WM_SETFOCUS:
      if (canvas_) SetFocus(canvas_);
      return 0;
    case WM_DISPLAYCHANGE:
    case WM_EXITSIZEMOVE:
      CheckMonitorProfile();
      RefreshPlanForNewTarget();
      break;
    case WM_TIMER:
      OnTimer(wparam);
      return 0;
    case WM_DPICHANGED:
      OnDpiChanged(wparam, lparam);
      return 0;
    default:
      if (IsAppMessage(message)) {
        return OnAppMessage(static_cast<AppMessage>(message), wparam, lparam);
      }
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT Viewer::CanvasMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  HWND hwnd = canvas_;
  switch (message) {
    case WM_NCDESTROY:
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      canvas_ = nullptr;
      return DefWindowProcW(hwnd, message, wparam, lparam);
    case WM_SIZE:
      OnCanvasSize(LOWORD(lparam), HIWORD(lparam));
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      Paint();
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      if (renderer_.has_target()) return 1;
      break;
    default:
      break;
  }
  LRESULT result = 0;
  if (HandleCanvasInput(message, wparam, lparam, result)) return result;
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT Viewer::OnAppMessage(AppMessage message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case AppMessage::Decoded:
      if (mode_ == ViewerMode::viewer) ShowCurrent();
      return 0;
    case AppMessage::AnimationFrame:
      OnAnimationFrame(uint64_t(wparam));
      return 0;
    case AppMessage::FolderListed:
      OnFolderListed(TakeRecord<FolderListing>(lparam));
      return 0;
    case AppMessage::BrowserListed:
      if (browser_) {
        browser_->OnListing(TakeRecord<BrowserListingRecord>(lparam));
      } else {
        TakeRecord<BrowserListingRecord>(lparam);
      }
      return 0;
    case AppMessage::ThumbnailsReady:
      if (browser_) browser_->OnThumbnailsReady();
      PublishCounts();
      return 0;
    case AppMessage::OpenDropped:
      OnOpenDropped();
      return 0;
    case AppMessage::FolderChanged:
      watch_.OnFolderChanged(mode_ == ViewerMode::browser);
      return 0;
    case AppMessage::MonitorProfile:
      OnMonitorProfile(TakeRecord<MonitorProfileRecord>(lparam));
      return 0;
    case AppMessage::RotateQuestion:
    case AppMessage::RotateProgress:
    case AppMessage::RotateDone:
      return rotation_.OnMessage(message, wparam, lparam);
    case AppMessage::ClipboardReady:
      OnClipboardReady(wparam, lparam);
      return 0;
    case AppMessage::InfoReady:
      if (info_.OnInfoReady()) Repaint();
      return 0;
    default:
      return 0;
  }
}

void Viewer::OnTimer(UINT_PTR id) {
  switch (static_cast<TimerId>(id)) {
    case TimerId::Rescan:
      KillTimer(main_, id);
      OnRescanTimer();
      break;
    case TimerId::MessageExpiry:
      KillTimer(main_, id);
      ClearMessage();
      break;
    case TimerId::Slideshow:
      OnSlideshowTimer();
      break;
    case TimerId::Benchmark:
      benchmark_.OnTimer();
      break;
    case TimerId::RotationProgress:
      KillTimer(main_, id);
      rotation_.OnProgressTimer();
      break;
    default:
      break;
  }
}

void Viewer::OnDpiChanged(WPARAM wparam, LPARAM lparam) {
  uint32_t dpi = HIWORD(wparam) ? HIWORD(wparam) : 96;
  renderer_.SetDpi(dpi);
  renderer_.ReleaseTextResources();
  if (toolbar_.dpi() != dpi) {
    toolbar_.SetDpi(dpi);
    toolbar_.Relayout();
    toolbar_.Invalidate();
  }
  window_dpi_ = dpi;
  if (const auto* suggested = reinterpret_cast<const RECT*>(lparam)) {
    detail::SetWindowRect(main_, detail::ToRect(*suggested), 0);
  }
  Layout();
  RefreshPlanForNewTarget();
}

// Another monitor (a move or a size ended there) or another DPI changes the
// area a decode is made for: the plan is made again for the new target. The
// decodes already cached stay; better ones replace them as they come.
void Viewer::RefreshPlanForNewTarget() {
  if (mode_ != ViewerMode::viewer || !main_ || !scheduler_) return;
  if (DecodeTargetFor(settings_.fit_mode, CurrentContext()) == decode_target_) return;
  RequestDecodes();
  RequestFullResolutionIfNeeded();
  ShowCurrent();
}

// The frame is drawn at once, not at the next WM_PAINT: a smaller canvas is
// not invalidated at all (its old frame stayed on screen, cut, without the
// status strip, until the next key), and a larger one showed the old picture
// in its top-left corner for as long as other messages came first.
void Viewer::OnCanvasSize(int width, int height) {
  if (renderer_.swap_chain()) {
    HRESULT hr = renderer_.Resize(uint32_t(std::max(width, 0)), uint32_t(std::max(height, 0)));
    // The target is gone with a failed resize: only new device objects bring it back.
    if (FAILED(hr)) RecoverDevice();
  }
  if (mode_ == ViewerMode::viewer) {
    RefreshViewSize();
    PushTransform();
    UpdateStatus();
  } else if (browser_) {
    browser_->OnSurfaceResized();
  }
  if (canvas_ && renderer_.has_target()) {
    Repaint();
    UpdateWindow(canvas_);
  }
}

// Shut-down: settings first, then nothing more is posted, then the activities stop.
void Viewer::OnDestroy() {
  bool measuring = options_.exit_after_first_frame || !options_.nav_benchmark_path.empty();
  if (save_on_destroy_ && !measuring) {
    if (placed_) SavePlacementForMode();
    // The folder of a missing file may not exist either: never remember that.
    if (mode_ == ViewerMode::viewer && detail::IsExistingFolder(folder_)) settings_.last_folder = folder_;
    SaveSettings(settings_, false);
  }
  WriteStartupReportOnce();  // a close before the first frame
  rotation_.Stop();
  canvas_drop_.Reset();
  info_.Stop();
  post_window_.exchange(nullptr);
  watch_.Stop();
  RemoveCounts();
  StopSlideshow();
  StopAnimation();
  browser_.reset();
  PostQuitMessage(exit_code_);
}

// Layout -----------------------------------------------------------------------------

// The monitor part is kept from the last message that could change it
// (detail::ChangesWindowContext) instead of being asked for on every use: a
// page turn used it five times, and under Wine every MonitorFromWindow and
// GetMonitorInfoW locks the display cache through several wineserver calls.
// The toolbar and the window state are read each time (plain reads).
WindowContext Viewer::CurrentContext() const {
  if (!main_) return startup_context_;
  if (!window_context_known_) {
    detail::MonitorRects(MonitorFromWindow(main_, MONITOR_DEFAULTTONEAREST), window_context_.monitor,
                         window_context_.work_area);
    UINT dpi = window_dpi_ ? window_dpi_ : GetDpiForWindow(main_);
    window_context_.dpi = dpi ? dpi : 96;
    window_context_.frame = detail::MainFrameInsets(window_context_.dpi);
    window_context_known_ = true;
  }
  WindowContext context = window_context_;
  context.toolbar_visible = settings_.toolbar_visible;
  context.state = WindowState::normal;
  if (fullscreen_) {
    context.state = WindowState::fullscreen;
  } else if (IsIconic(main_)) {
    context.state = WindowState::minimised;
  } else if (IsZoomed(main_)) {
    context.state = WindowState::maximised;
  }
  return context;
}

void Viewer::Layout() {
  if (!main_) return;
  RECT client{};
  GetClientRect(main_, &client);
  MainLayout layout = LayoutMainWindow(client.right, client.bottom, CurrentContext());
  if (HWND toolbar = toolbar_.hwnd()) {
    if (layout.toolbar_shown) {
      detail::SetWindowRect(toolbar, layout.toolbar, SWP_SHOWWINDOW);
    } else {
      ShowWindow(toolbar, SW_HIDE);
    }
  }
  // Browser mode: the Browser puts the path box, the tree and the canvas below the toolbar.
  if (mode_ == ViewerMode::browser && browser_ && browser_->active()) {
    UINT dpi = GetDpiForWindow(main_);
    browser_->Layout(client.right, client.bottom, dpi ? dpi : 96, layout.toolbar_shown ? layout.toolbar.bottom : 0);
    return;
  }
  if (canvas_) detail::SetWindowRect(canvas_, layout.canvas, 0);
}

// Placement --------------------------------------------------------------------------

// The normal position of a placement, in screen coordinates.
RectI Viewer::NormalPositionOnScreen(const WINDOWPLACEMENT& placement) const {
  RectI monitor, work;
  detail::MonitorRects(MonitorFromWindow(main_, MONITOR_DEFAULTTONEAREST), monitor, work);
  return WorkspaceToScreen(detail::ToRect(placement.rcNormalPosition), monitor, work);
}

void Viewer::SaveBrowserPlacement() {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  if (!main_ || !GetWindowPlacement(main_, &placement)) return;
  const RectI r = NormalPositionOnScreen(placement);
  settings_.browser_rect = WindowRect{r.left, r.top, r.right, r.bottom};
  settings_.browser_maximized = placement.showCmd == SW_SHOWMAXIMIZED || IsZoomed(main_);
  settings_.browser_rect_known = true;
}

void Viewer::ApplyBrowserPlacement() {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  RectI monitor, work;
  detail::MonitorRects(MonitorFromWindow(main_, MONITOR_DEFAULTTONEAREST), monitor, work);
  RectI screen;
  if (settings_.browser_rect_known) {
    const WindowRect& r = settings_.browser_rect;
    screen = RectI{r.left, r.top, r.right, r.bottom};
  } else {
    int width = work.width() * 3 / 4;
    int height = work.height() * 3 / 4;
    int left = work.left + (work.width() - width) / 2;
    int top = work.top + (work.height() - height) / 2;
    screen = RectI{left, top, left + width, top + height};
  }
  // Screen coordinates of the settings become the placement's workspace ones.
  const RectI r = ScreenToWorkspace(screen, monitor, work);
  placement.rcNormalPosition = RECT{r.left, r.top, r.right, r.bottom};
  placement.showCmd = settings_.browser_rect_known && settings_.browser_maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  SetWindowPlacement(main_, &placement);
}

void Viewer::SaveViewerPosition() {
  if (!main_) return;
  POINT corner{};
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  // Every branch gives screen coordinates, as GetWindowRect does.
  if (fullscreen_) {
    RectI r = NormalPositionOnScreen(fullscreen_placement_);
    corner = POINT{r.left, r.top};
  } else if ((IsZoomed(main_) || IsIconic(main_)) && GetWindowPlacement(main_, &placement)) {
    RectI r = NormalPositionOnScreen(placement);
    corner = POINT{r.left, r.top};
  } else {
    RECT r{};
    if (!GetWindowRect(main_, &r)) return;
    corner = POINT{r.left, r.top};
  }
  settings_.window_x = corner.x;
  settings_.window_y = corner.y;
  settings_.window_position_known = true;
}

void Viewer::SavePlacementForMode() {
  if (mode_ == ViewerMode::browser) {
    SaveBrowserPlacement();
  } else {
    SaveViewerPosition();
  }
}

// Fullscreen -------------------------------------------------------------------------

void Viewer::ToggleFullscreen() {
  if (mode_ != ViewerMode::viewer || !main_) return;
  SizeD old_displayed = DisplayedImageSize();
  SizeD old_area = AvailableImageArea();
  if (fullscreen_) {
    LeaveFullscreen();
  } else {
    EnterFullscreen();
  }
  if (displayed_ && displayed_->status == Status::ok) {
    RefitAfterChange(old_displayed, old_area);
    RequestDecodes();
    RequestFullResolutionIfNeeded();
    PushTransform();
  }
  UpdateStatus();
  Repaint();
}

void Viewer::EnterFullscreen() {
  fullscreen_placement_ = WINDOWPLACEMENT{};
  fullscreen_placement_.length = sizeof(fullscreen_placement_);
  GetWindowPlacement(main_, &fullscreen_placement_);
  LONG_PTR style = GetWindowLongPtrW(main_, GWL_STYLE);
  SetWindowLongPtrW(main_, GWL_STYLE, (style & ~LONG_PTR(WS_OVERLAPPEDWINDOW)) | WS_POPUP);
  fullscreen_ = true;  // before the move: its WM_SIZE lays out without the toolbar
  renderer_.SetStatusStripVisible(false);
  RectI monitor, work;
  detail::MonitorRects(MonitorFromWindow(main_, MONITOR_DEFAULTTONEAREST), monitor, work);
  SetWindowPos(main_, HWND_TOP, monitor.left, monitor.top, monitor.width(), monitor.height(),
               SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
}

void Viewer::LeaveFullscreen() {
  LONG_PTR style = GetWindowLongPtrW(main_, GWL_STYLE);
  SetWindowLongPtrW(main_, GWL_STYLE, (style & ~LONG_PTR(WS_POPUP)) | WS_OVERLAPPEDWINDOW);
  fullscreen_ = false;
  renderer_.SetStatusStripVisible(true);
  SetWindowPlacement(main_, &fullscreen_placement_);
  SetWindowPos(main_, nullptr, 0, 0, 0, 0,
               SWP_NOOWNERZORDER | SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
}

// Mode switches ------------------------------------------------------------------------

void Viewer::SwitchToBrowser(const std::wstring& folder, const std::wstring& select_path) {
  if (fullscreen_) LeaveFullscreen();
  bool changed = mode_ != ViewerMode::browser;
  if (mode_ == ViewerMode::viewer && placed_) SaveViewerPosition();
  StopSlideshow();
  StopAnimation();
  EndDrag();
  if (canvas_ && GetCapture() == canvas_) ReleaseCapture();
  selection_ = Selection{};
  EnsureBrowser();
  mode_ = ViewerMode::browser;
  renderer_.SetBrowserMode(true);
  toolbar_.SetBrowserMode(true);
  browser_folder_ = folder;
  if (changed && placed_) ApplyBrowserPlacement();
  if (browser_) browser_->OpenFolder(folder, select_path);
  Layout();
  placed_ = true;
  UpdateTitle();
  if (canvas_) SetFocus(canvas_);
  Repaint();
}

void Viewer::SwitchToViewer(std::vector<std::wstring> paths, size_t index) {
  if (index >= paths.size()) return;
  if (mode_ == ViewerMode::browser && placed_) SaveBrowserPlacement();
  if (browser_) browser_->Deactivate();
  renderer_.ClearGrid();
  mode_ = ViewerMode::viewer;
  renderer_.SetBrowserMode(false);
  toolbar_.SetBrowserMode(false);
  if (main_ && IsZoomed(main_)) ShowWindow(main_, SW_RESTORE);
  if (main_ && settings_.window_position_known && !settings_.centre_small_window) {
    SetWindowPos(main_, nullptr, settings_.window_x, settings_.window_y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  Layout();
  files_ = std::move(paths);
  current_index_ = index;
  current_path_ = files_[index];
  folder_ = ParentFolder(current_path_);
  listing_valid_ = true;
  full_res_requested_ = false;
  nav_direction_ = 1;
  DropDisplayedImage();
  renderer_.SetMessage(L"");
  UpdateTitle();
  UpdateStatus();
  RequestDecodes();
  ShowCurrent();
  if (canvas_) SetFocus(canvas_);
  Repaint();
}

// A file dropped in Viewer mode replaces the current one; its folder is listed anew.
void Viewer::OnOpenDropped() {
  if (mode_ == ViewerMode::browser && browser_) browser_->RunPendingDrop();
  if (mode_ != ViewerMode::viewer || pending_drop_path_.empty()) return;
  StopSlideshow();
  StopAnimation();
  current_path_ = pending_drop_path_;
  folder_ = ParentFolder(current_path_);
  files_.clear();
  current_index_ = 0;
  listing_valid_ = false;
  nav_direction_ = 1;
  full_res_requested_ = false;
  UpdateTitle();
  RequestDecodes();
  ShowCurrent();
  StartFolderListing();
}

}  // namespace kl
