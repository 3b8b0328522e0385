// The Viewer: the application object. It owns the one top-level window
// "Kalinor.Viewer" with its canvas child "Kalinor.Canvas" (where the renderer
// draws) and the toolbar, the settings record, the renderer, the image cache
// and the decode scheduler, and runs the start-up sequence and the message
// loop.
//
// Threads:
//  - Window thread: constructs, runs and destroys the Viewer; every member
//    function below and every member variable not named in the items below.
//  - Graphics start-up thread (GraphicsStartup, joined in Run before the
//    renderer is used): touches only the renderer's device objects.
//  - Decode workers (2-8, owned by `scheduler_`) call the three scheduler
//    hooks (viewer_hooks_win32.cpp). They read `options_.file` (never changed
//    once the scheduler exists), write `rendezvous_` (its `taken` flag, then
//    plain fields before SetEvent; the window thread reads them after the
//    wait), take textures through `device_slot_` (its own mutex), test
//    `decoded_marked_` and read `post_window_` (atomics).
//  - The folder-listing thread (detached, one per listing) gets the window,
//    the generation, the folder and the order by value and only posts
//    FolderListed.
//  - The directory watcher's thread (one per watched folder, owned by
//    `watcher_`) stores changed names under the watcher's change lock and
//    posts FolderChanged (viewer_watch_win32.cpp).
//  - The animation player's thread (one per played file, in `animation_`)
//    only posts AnimationFrame; replaced players are destroyed on detached
//    threads, so the window thread never waits for a decode.
//  - The monitor-profile thread (detached, one per request) gets the window
//    handle and a device name by value and only posts MonitorProfile.
//
// Files: viewer_win32.cpp (construction, Run, message loop, destruction),
// viewer_windows_win32.cpp (window classes, procedures, layout, placement,
// fullscreen, mode switches, shut-down), viewer_display_win32.cpp (decode
// plans, showing an image, the view, painting, device loss, the first frame
// and the startup report), viewer_text_win32.cpp (title, status line,
// transient messages), viewer_input_win32.cpp (keys, mouse and wheel on the
// canvas), viewer_commands_win32.cpp (actions, navigation and the
// activities that plug in there), viewer_folder_win32.cpp (folder listing,
// the current file gone), viewer_watch_win32.cpp (directory changes),
// viewer_animation_win32.cpp (playback on the window thread),
// viewer_benchmark_win32.cpp (the navigation benchmark),
// viewer_writers_win32.cpp (saving rotations, resize and convert),
// viewer_monitor_win32.cpp (the monitor colour profile),
// viewer_print_win32.cpp (printing), viewer_browser_win32.cpp (the Browser's
// selection handed to the image jobs) and viewer_hooks_win32.cpp (the worker
// side).
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/app_message_win32.h"
#include "base/command_line.h"
#include "browser/file_operations_win32.h"
#include "decode/image.h"
#include "decode/image_info.h"
#include "navigation/decode_scheduler.h"
#include "navigation/directory_watcher.h"
#include "navigation/folder_list.h"
#include "navigation/image_cache.h"
#include "operations/convert_job_win32.h"
#include "operations/rotate_job_win32.h"
#include "print/print_image.h"
#include "render/renderer.h"
#include "render/view_geometry.h"
#include "settings/actions.h"
#include "settings/settings.h"
#include "viewer/animation_player.h"
#include "viewer/input_commands.h"
#include "viewer/nav_benchmark.h"
#include "viewer/toolbar.h"

namespace kl {

class Browser;
struct BrowserHooks;

// Timers of the main window.
enum class TimerId : UINT_PTR {
  Rescan = 1,         // 300 ms after the last directory change (1 s after the first at most), one shot
  Benchmark = 2,      // the navigation benchmark's interval
  MessageExpiry = 3,  // 2500 ms after a transient message, one shot
  Slideshow = 4,      // [Zobrazeni] Prezentace seconds
};

inline constexpr wchar_t kViewerClassName[] = L"Kalinor.Viewer";
inline constexpr wchar_t kCanvasClassName[] = L"Kalinor.Canvas";
inline constexpr wchar_t kMessageCaption[] = L"Kalinor";
inline constexpr DWORD kHeaderWaitMs = 2000;
inline constexpr UINT kMessageExpiryMs = 2500;
inline constexpr uint32_t kMaxDecodeSide = 16384;
// The exit code of a run whose startup report could not be written.
inline constexpr int kReportNotWrittenExitCode = 2;
inline constexpr COLORREF kFrameBackground = 0x1E1E1E;
inline constexpr DWORD kMainWindowStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

inline UINT_PTR TimerValue(TimerId timer) { return static_cast<UINT_PTR>(timer); }

// The first image's header, handed from the decode worker that probed it to
// the window thread that sizes the first window. One per process (Run).
struct HeaderRendezvous {
  UniqueHandle event;  // manual reset, initially not signalled
  std::atomic<bool> taken{false};
  Status status = Status::read_error;  // written before SetEvent, read after the wait
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t orientation = 1;
};

// The monitor-profile thread's result: the ICC bytes of the monitor's
// profile, empty when any step failed (sRGB is then assumed).
struct MonitorProfileRecord {
  std::vector<uint8_t> profile;
};

// Reads a monitor's colour profile and posts MonitorProfile to the window
// (runs on the monitor-profile thread; never throws).
void ReadMonitorProfile(HWND window, const std::wstring& device_name) noexcept;

// Per-monitor DPI awareness for the process, unless the manifest already gave
// it (0): PER_MONITOR_AWARE_V2 (1), then V1 (2; Wine refuses V2 with
// ERROR_INVALID_PARAMETER), then shcore's SetProcessDpiAwareness with
// PROCESS_PER_MONITOR_DPI_AWARE (3); -1 when all three are refused.
int EnablePerMonitorDpiAwareness();

enum class ViewerMode { viewer, browser };

class Viewer {
 public:
  // Fills the settings with the defaults; creates no window and no thread.
  Viewer(HINSTANCE instance, CommandLineOptions&& options);
  ~Viewer();
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  // The start-up sequence and the message loop; the process exit code.
  int Run();

  // Display (viewer_display_win32.cpp). -----------------------------------------
  // Shows the cache's best decode of the current file (any size will do).
  void ShowCurrent();
  void DisplayImage(std::shared_ptr<const DecodedImage> image);
  // A new preload plan around the current file.
  void RequestDecodes();
  // Forgets the displayed image (the renderer's bitmap stays until replaced).
  void DropDisplayedImage();
  // View geometry on the window: a new image's view, the window sized to the
  // image, a refit after the area or the displayed size changed, and the
  // renderer's transform.
  void ResetView();
  void SizeWindowToImage();
  void RefitAfterChange(SizeD old_displayed, SizeD old_area);
  void PushTransform();
  // Sets full_res_requested and re-plans when the zoom needs more pixels than
  // the displayed decode has (and the decode could give them).
  void RequestFullResolutionIfNeeded();
  void Repaint();

  // Windows (viewer_windows_win32.cpp). -------------------------------------------
  void Layout();
  void ToggleFullscreen();
  void SwitchToBrowser(const std::wstring& folder, const std::wstring& select_path);
  void SwitchToViewer(std::vector<std::wstring> paths, size_t index);
  // The window's monitor, work area, frame, DPI and state for the sizing rules.
  WindowContext CurrentContext() const;

  // Text (viewer_text_win32.cpp). ---------------------------------------------------
  void UpdateTitle();
  void UpdateStatus();
  void ShowMessage(std::wstring text);

  // Commands and navigation (viewer_commands_win32.cpp). -------------------------
  // The one dispatcher of user commands in Viewer mode (keys, toolbar, menus).
  void RunAction(Action action);
  // The single way to change the current file; ignores an index outside the list.
  void GoToIndex(int64_t index, int direction);
  void StartFolderListing();
  void OnFolderListed(std::unique_ptr<FolderListing> listing);
  void StopSlideshow();
  void StopAnimation();

  // Settings (viewer_settings_win32.cpp). ----------------------------------------------
  // The settings sheet on a page (0, or 3 for the keys); confirmed values are
  // saved and applied at once. The Browser's Nastaveni comes here too.
  void OpenSettings(int start_page);
  // Reacts to what differs from `old` (the settings before the sheet).
  void ApplySettings(const Settings& old);
  // After the current file was deleted or moved away: the next one (or the
  // empty-folder message) takes its place.
  void AfterCurrentRemoved();
  // The print dialog and job for these files; afterwards the settings are
  // saved and the summary shown (viewer_print_win32.cpp).
  void PrintFiles(const std::vector<PrintItem>& items);

  // Image writers (viewer_writers_win32.cpp; the Browser's RotateFiles and
  // ResizeFiles below end there too). --------------------------------------------
  // Saves the turns of files losslessly on the rotation job.
  void StartRotation(std::vector<RotateRequest> requests);
  void ConvertFiles(std::vector<ConvertItem> items);
  // After a job rewrote files: cached decodes and thumbnails dropped, a
  // shown file reloaded.
  void FilesChanged(const std::vector<std::wstring>& paths);

  // Directory watching (viewer_watch_win32.cpp). ---------------------------------
  // Watches the folder on screen unless it is already watched (path equality).
  void WatchFolder(const std::wstring& folder);
  // Browser mode's share of a change batch: `forget` drops the thumbnails of the
  // changed names (relative to the folder), `refresh` lists the folder again
  // (the Rescan timer, 300 ms after the last change, 1 s after the first at most).
  void SetBrowserChangeHooks(std::function<void(const std::vector<std::wstring>& names)> forget,
                             std::function<void()> refresh);

  // Context menu, clipboard and file commands (viewer_context_win32.cpp). --------
  struct ContextItemState {
    bool enabled = true;
    bool checked = false;
  };
  // The context menu item's state for an action in Viewer mode.
  ContextItemState ContextMenuState(Action action) const;
  void ShowContextMenu(POINT screen);
  // The shown image (or its selection) to the clipboard, made on a worker thread.
  void CopyToClipboard();
  void CopyOrMoveToFolder(bool move);
  void RenameCurrent();
  void DeleteCurrent();

  // The information panel (viewer_info_win32.cpp). ---------------------------------
  void ToggleInfoPanel();
  // Asks the metadata worker for the file to describe when it changed.
  void RefreshInfoPanel();
  bool info_panel_open() const { return info_panel_open_; }

  // State read by the toolbar, the Browser and the other subsystems. -----------
  HINSTANCE instance() const { return instance_; }
  HWND main_window() const { return main_; }
  HWND canvas() const { return canvas_; }
  Renderer& renderer() { return renderer_; }
  Settings& settings() { return settings_; }
  const CommandLineOptions& options() const { return options_; }
  ViewerMode mode() const { return mode_; }
  bool fullscreen() const { return fullscreen_; }
  bool startup_complete() const { return startup_complete_; }
  const std::wstring& current_path() const { return current_path_; }
  const std::vector<std::wstring>& files() const { return files_; }
  size_t current_index() const { return current_index_; }
  const std::shared_ptr<const DecodedImage>& displayed_image() const { return displayed_; }
  const ViewGeometry& view() const { return view_; }
  // The Browser once Browser mode was first entered, else null.
  Browser* browser() const { return browser_.get(); }

  // The Browser's selection handed to the image jobs (viewer_browser_win32.cpp):
  // rotation by quarter turns (-1 left, 1 right, 2 half turn), printing,
  // resizing and converting. Paths are images only, in grid order.
  void RotateFiles(std::vector<std::wstring> paths, int quarter_turns);
  void PrintFiles(std::vector<std::wstring> paths);
  void ResizeFiles(std::vector<std::wstring> paths);
  // The navigation benchmark's record; null without --nav-benchmark.
  const NavBenchmark* nav_benchmark() const { return benchmark_.get(); }
  // What the current plan's decodes are made for.
  DecodeTarget decode_target() const { return decode_target_; }

  // Window procedures: forward every message here once WM_NCCREATE stored the Viewer.
  LRESULT FrameMessage(UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT CanvasMessage(UINT message, WPARAM wparam, LPARAM lparam);

 private:
  // viewer_win32.cpp: the start-up steps.
  void ChooseMode();
  void ChooseStartupMonitor();
  void CreateDecoding();
  SizeI WaitForFirstHeader();
  int AttachGraphics(HRESULT device_result);
  int RunMessageLoop();
  bool OfferToBrowser(MSG& msg);
  void FreePendingRecords();

  // viewer_hooks_win32.cpp: run on decode workers.
  DecodeHooks MakeDecodeHooks();
  void OnHeader(const std::wstring& path, Status status, const ImageInfo& info);
  void OnDecodeDone(const std::shared_ptr<const DecodedImage>& image);

  // viewer_windows_win32.cpp.
  static LRESULT CALLBACK FrameProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK CanvasProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  bool RegisterClasses();
  bool CreateWindows(SizeI client);
  void PlaceStartupWindow(SizeI client);
  void OnDestroy();
  void OnTimer(UINT_PTR id);
  void OnDpiChanged(WPARAM wparam, LPARAM lparam);
  void RefreshPlanForNewTarget();
  LRESULT OnAppMessage(AppMessage message, WPARAM wparam, LPARAM lparam);
  void OnCanvasSize(int width, int height);
  void OnOpenDropped();
  void EnterFullscreen();
  void LeaveFullscreen();
  RectI NormalPositionOnScreen(const WINDOWPLACEMENT& placement) const;
  void SaveBrowserPlacement();
  void ApplyBrowserPlacement();
  void SaveViewerPosition();
  void SavePlacementForMode();
  SizeD DisplayedImageSize() const;
  SizeD AvailableImageArea() const;
  SizeD CanvasViewSize() const;
  bool IsMainWindowDescendant(HWND hwnd) const;

  // viewer_display_win32.cpp.
  void RefreshDecodeTarget();
  void OnUploadFailed(const std::shared_ptr<const DecodedImage>& image, HRESULT hr);
  void OnImageShown(const DecodedImage& image, bool refresh);
  uint32_t DisplayedOrientationCode() const;
  void RefreshViewSize();
  void Paint();
  void RecoverDevice();
  void RunFirstFrameStep();
  void WriteStartupReportOnce();

  // viewer_text_win32.cpp.
  void ClearMessage();

  // viewer_writers_win32.cpp.
  void SaveRotation();
  void ResizeCurrent();
  LRESULT OnRotateMessage(AppMessage message, WPARAM wparam, LPARAM lparam);
  void OnRotateDone();
  void StopRotationJob();
  void InvalidateStoredThumbnails(const std::vector<std::wstring>& paths);

  // viewer_settings_win32.cpp.
  void ApplySettingsToBrowser(const Settings& old);
  void ApplySettingsToView(const Settings& old, bool colour_changed);

  // viewer_monitor_win32.cpp.
  void CheckMonitorProfile();
  void OnMonitorProfile(std::unique_ptr<MonitorProfileRecord> record);

  // viewer_commands_win32.cpp: the canvas's input messages; false when not handled.
  bool HandleCanvasInput(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result);
  void OnSlideshowTimer();
  void OnRescanTimer();
  Toolbar::ButtonState ToolbarState(Action action) const;
  Toolbar::ButtonState BrowserToolbarState(Action action) const;
  void OnToolbarAction(Action action);
  void RunViewerAction(Action action);
  void RunOtherAction(Action action);
  void ApplyZoom(double zoom, PointD around);
  void RotateView(int quarter_turns);
  void CycleFitMode();
  void ToggleToolbar();
  void ClearSelection();
  void OpenWith();
  void PrintCurrent();
  void ToggleSlideshow();
  UINT SlideshowIntervalMs() const;

  // viewer_context_win32.cpp.
  void OnContextMenuMessage(LPARAM lparam);
  void OnClipboardReady(WPARAM size, LPARAM memory);
  void ShowCurrentInExplorer();
  void RegisterCanvasDropTarget();
  DWORD CanvasDropEffect(DWORD allowed, const std::vector<std::wstring>& paths) const;
  void OnCanvasDrop(std::vector<std::wstring> paths);

  // viewer_info_win32.cpp.
  std::wstring InfoPanelPath() const;
  void OnInfoReady();
  bool OverMapLink(POINT client) const;
  bool OpenMapLinkAt(POINT client);
  void StopInfoPanel();

  // viewer_input_win32.cpp: keys, mouse and wheel on the canvas.
  bool OnKeyDown(WPARAM virtual_key);
  bool ImageReady() const;  // an image without error is shown and uploaded
  void OnLeftButtonDown(WPARAM keys, PointD point);
  void OnMouseMove(PointD point);
  void EndDrag();
  void OnMouseWheel(int delta, WORD keys, POINT screen_point);
  void RefreshCursor();

  // viewer_browser_win32.cpp: the Browser's creation and its hooks.
  void EnsureBrowser();
  BrowserHooks MakeBrowserHooks();
  bool OnBrowserFrameMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result);

  // viewer_folder_win32.cpp: listing the folder, an emptied folder.
  void ShowEmptyFolder();

  // viewer_animation_win32.cpp: playback on the window thread.
  void StartPlayer(const DecodedImage& image);
  void OnAnimationFrame(uint64_t generation);
  void AdoptFrameSize(const Bitmap& frame);
  void ToggleAnimationPause();
  void StepAnimation(int delta);

  // viewer_watch_win32.cpp: the watcher thread's callback and FolderChanged.
  void OnDirectoryChanges(std::vector<std::wstring> names);
  void OnFolderChanged();
  // The Rescan timer's share: the one cache clear owed to overflowed batches.
  void ClearCacheAfterOverflow();
  // Window properties for the end-to-end tests and benchmarks (see the .cpp).
  void PublishCounts();
  void RemoveCounts();

  // viewer_benchmark_win32.cpp: the navigation benchmark.
  void StartBenchmarkIfWaiting();
  void OnBenchmarkTimer();
  void SampleBenchmark();
  void FinishBenchmark();

  // Start.
  HINSTANCE instance_ = nullptr;
  CommandLineOptions options_;
  Settings settings_;

  // Windows.
  HWND main_ = nullptr;
  HWND canvas_ = nullptr;
  std::atomic<HWND> post_window_{nullptr};  // workers post here; set once graphics are attached
  Toolbar toolbar_;
  bool classes_registered_ = false;

  // Mode.
  ViewerMode mode_ = ViewerMode::viewer;
  std::wstring browser_folder_;  // the folder Browser mode opens at start-up
  bool fullscreen_ = false;
  WINDOWPLACEMENT fullscreen_placement_{};  // saved on entering fullscreen
  bool placed_ = false;
  bool first_frame_done_ = false;
  bool startup_complete_ = false;
  bool save_on_destroy_ = true;  // false when start-up failed after the window existed
  bool in_message_loop_ = false;
  bool report_attempted_ = false;  // the startup report is written once per run
  int exit_code_ = 0;              // what WM_DESTROY hands to PostQuitMessage

  // Graphics.
  Renderer renderer_;
  SharedDeviceSlot device_slot_;
  HMONITOR profile_monitor_ = nullptr;  // whose colour profile was last requested

  // Start-up geometry, before the window exists: the chosen monitor at the system DPI.
  WindowContext startup_context_;
  // The window's monitor, work area, DPI and frame, kept until a message that
  // may change them (CurrentContext).
  mutable WindowContext window_context_;
  mutable bool window_context_known_ = false;

  // Decoding.
  std::unique_ptr<ImageCache> cache_;
  std::unique_ptr<HeaderRendezvous> rendezvous_;
  std::unique_ptr<DecodeScheduler> scheduler_;
  DecodeTarget decode_target_;
  uint32_t window_dpi_ = 0;  // from the last WM_DPICHANGED; 0: GetDpiForWindow
  bool full_res_requested_ = false;
  bool plan_after_paint_ = false;  // the neighbours' plan waits for the next drawn frame
  std::atomic<bool> decoded_marked_{false};  // "decoded" is marked once

  // Folder.
  std::wstring folder_;  // empty: the parent folder of current_path_
  std::vector<std::wstring> files_;
  size_t current_index_ = 0;
  std::wstring current_path_;
  int nav_direction_ = 1;
  uint64_t listing_generation_ = 0;
  bool listing_valid_ = false;
  std::wstring pending_drop_path_;

  // Image.
  std::shared_ptr<const DecodedImage> displayed_;
  double image_width_ = 0;   // full size of the displayed image, as stored
  double image_height_ = 0;
  double decode_scale_ = 0;  // decoded width / full width
  int view_rotation_ = 0;    // quarter turns clockwise, 0..3
  ViewGeometry view_;
  Selection selection_;
  std::wstring last_failed_upload_path_;
  bool bitmap_upload_marked_ = false;

  // Text.
  std::wstring message_;  // the transient message

  // Activities (animation and slideshow plug in here).
  bool slideshow_running_ = false;
  bool animation_frame_shown_ = false;  // an animation frame, not the decode, is on screen
  uint32_t shown_frame_ = 0;
  bool animation_paused_ = false;
  AnimationControl animation_{&OpenAnimationFile};  // the player, its generation, the frame on screen
  std::unique_ptr<NavBenchmark> benchmark_;         // made by the constructor with --nav-benchmark
  std::unique_ptr<Browser> browser_;                // made on the first switch to Browser mode

  // Writers: at most one rotation job at a time.
  std::unique_ptr<RotateJob> rotate_job_;

  // File operations and the information panel.
  DropTargetRegistration canvas_drop_;            // registered after the first frame
  bool info_panel_open_ = false;
  std::unique_ptr<InfoWorker> info_worker_;       // made on the first request
  std::wstring info_path_;                        // the path last asked about
  uint64_t info_request_ = 0;
  std::optional<std::pair<double, double>> info_position_;  // latitude, longitude of the GPS row

  // Input.
  bool key_handled_ = false;
  WheelAccumulator wheel_;
  DragState drag_;

  // Directory watching. The change lock guards the two fields after it, which
  // the watcher thread fills; the watcher is the last member so that its
  // thread is joined before anything its callback touches goes away.
  std::wstring watched_folder_;
  std::function<void(const std::vector<std::wstring>&)> browser_forget_changed_;
  std::function<void()> browser_refresh_;
  std::mutex change_lock_;
  std::vector<std::wstring> pending_changes_;
  bool changes_overflowed_ = false;
  bool clear_on_rescan_ = false;  // an overflowed batch arrived since the last rescan
  RescanSchedule rescan_schedule_;  // when the Rescan timer fires
  uint64_t cache_clears_ = 0;     // whole-cache clears after overflowed change batches
  DirectoryWatcher watcher_;
};

}  // namespace kl
