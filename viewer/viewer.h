// The Viewer: the application object. It owns the one top-level window
// "Kalinor.Viewer" with its canvas child "Kalinor.Canvas" (where the renderer
// draws) and the toolbar, the settings record, the renderer, the image cache
// and the decode scheduler, and runs the start-up sequence and the message
// loop. Its parts are classes of their own that it owns and wires with
// callables (their Host records): the slideshow (slideshow_win32.h), the
// navigation benchmark (nav_benchmark_run_win32.h), the information panel
// (info_panel_win32.h), rotation saving (rotation_saving_win32.h), directory
// watching (folder_watch_win32.h), the animation control
// (animation_player.h) and the toolbar (toolbar.h). None of them sees the
// Viewer; each holds its own state.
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
//  - The directory watcher's thread (one per watched folder, inside `watch_`)
//    stores changed names under the watch's change lock, reads `post_window_`
//    through its Host and posts FolderChanged.
//  - The animation player's thread (one per played file, in `animation_`)
//    only posts AnimationFrame; replaced players are destroyed on detached
//    threads, so the window thread never waits for a decode.
//  - The metadata worker (one, in `info_`) builds rows and only posts InfoReady.
//  - The rotation job's worker (in `rotation_`) sends RotateQuestion and
//    posts RotateProgress and RotateDone.
//  - The monitor-profile thread (detached, one per request) gets the window
//    handle and a device name by value and only posts MonitorProfile.
//
// Files: viewer_win32.cpp (construction and the parts' wiring, Run, message
// loop, destruction), viewer_windows_win32.cpp (window classes, procedures,
// layout, placement, fullscreen, mode switches, shut-down),
// viewer_display_win32.cpp (decode plans, showing an image, the view,
// painting, device loss, the first frame and the startup report),
// viewer_text_win32.cpp (title, status line, transient messages),
// viewer_input_win32.cpp (the canvas's input messages: keys, mouse and
// wheel), viewer_commands_win32.cpp (actions, navigation, the slideshow's
// rules, the Rescan timer, the toolbar's states), viewer_folder_win32.cpp
// (folder listing, an emptied folder, the current file gone),
// viewer_watch_win32.cpp (what the folder watch drops, the published counts),
// viewer_animation_win32.cpp (playback on the window thread),
// viewer_writers_win32.cpp (what to rotate, resize and convert, files a job
// rewrote), viewer_context_win32.cpp (context menu, clipboard, file commands,
// drag and drop on the canvas), viewer_info_win32.cpp (what the information
// panel describes), viewer_settings_win32.cpp (the settings sheet and applying
// it), viewer_monitor_win32.cpp (the monitor colour profile),
// viewer_print_win32.cpp (printing), viewer_browser_win32.cpp (the Browser's
// creation, its hooks and its selection handed to the image jobs) and
// viewer_hooks_win32.cpp (the worker side).
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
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
#include "navigation/folder_list.h"
#include "navigation/image_cache.h"
#include "operations/convert_job_win32.h"
#include "print/print_image.h"
#include "render/renderer.h"
#include "render/view_geometry.h"
#include "settings/actions.h"
#include "settings/settings.h"
#include "viewer/animation_player.h"
#include "viewer/info_panel_win32.h"
#include "viewer/folder_watch_win32.h"
#include "viewer/input_commands.h"
#include "viewer/rotation_saving_win32.h"
#include "viewer/slideshow_win32.h"
#include "viewer/nav_benchmark_run_win32.h"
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
  RotationProgress = 5,  // a held progress line of a rotation job, one shot
};

inline constexpr wchar_t kViewerClassName[] = L"Kalinor.Viewer";
inline constexpr wchar_t kCanvasClassName[] = L"Kalinor.Canvas";
inline constexpr wchar_t kMessageCaption[] = L"Kalinor";
inline constexpr DWORD kHeaderWaitMs = 2000;
// The longest a page turn holds the preloads back when its frame never comes
// (a turn's frame took up to 620 ms on a machine with twice as many busy
// threads as cores).
inline constexpr std::chrono::milliseconds kTurnHoldLimit{1000};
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
  // After a drawn frame: the status line as drawn becomes the canvas's window
  // text (screen readers, tools that read the window from outside), and
  // whether the information panel was drawn with whole labels the window
  // property "Kalinor.Panel" (0 none, 1 whole, 2 a label cut; for the tests).
  void PublishDrawnFrame();
  void ShowMessage(std::wstring text);

  // Commands and navigation (viewer_commands_win32.cpp). -------------------------
  // The one dispatcher of user commands in Viewer mode (keys, toolbar, menus).
  void RunAction(Action action);
  // The single way to change the current file; ignores an index outside the list.
  void GoToIndex(int64_t index, int direction);
  void StopSlideshow();
  // viewer_animation_win32.cpp.
  void StopAnimation();

  // The folder (viewer_folder_win32.cpp). -------------------------------------------
  void StartFolderListing();
  void OnFolderListed(std::unique_ptr<FolderListing> listing);
  // After the current file was deleted or moved away: the next one (or the
  // empty-folder message) takes its place.
  void AfterCurrentRemoved();

  // Settings (viewer_settings_win32.cpp). ----------------------------------------------
  // The settings sheet on a page (0, or 3 for the keys); confirmed values are
  // saved and applied at once. The Browser's Nastaveni comes here too.
  void OpenSettings(int start_page);
  // Reacts to what differs from `old` (the settings before the sheet).
  void ApplySettings(const Settings& old);
  // The print dialog and job for these files; afterwards the settings are
  // saved and the summary shown (viewer_print_win32.cpp).
  void PrintFiles(const std::vector<PrintItem>& items);

  // Image writers (viewer_writers_win32.cpp; the Browser's RotateFiles and
  // ResizeFiles below end there too). --------------------------------------------
  void ConvertFiles(std::vector<ConvertItem> items);
  // After a job rewrote files: cached decodes and thumbnails dropped, a
  // shown file reloaded.
  void FilesChanged(const std::vector<std::wstring>& paths);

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
  bool info_panel_open() const { return info_.open(); }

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
  const NavBenchmark* nav_benchmark() const { return benchmark_.record(); }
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
  void ConnectRotationSaving();
  void SaveRotation();
  void ResizeCurrent();
  void InvalidateStoredThumbnails(const std::vector<std::wstring>& paths);

  // viewer_settings_win32.cpp.
  void ApplySettingsToBrowser(const Settings& old);
  void ApplySettingsToView(const Settings& old, bool colour_changed);

  // viewer_monitor_win32.cpp.
  void CheckMonitorProfile();
  void OnMonitorProfile(std::unique_ptr<MonitorProfileRecord> record);

  // viewer_input_win32.cpp: the canvas's input messages; false when not handled.
  bool HandleCanvasInput(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result);
  bool SetCanvasCursor(LPARAM lparam, LRESULT& result);
  bool HandleBrowserCanvasInput(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result);

  // viewer_commands_win32.cpp.
  void OnSlideshowTimer();
  void OnRescanTimer();
  Toolbar::ButtonState ToolbarState(Action action) const;
  Toolbar::ButtonState BrowserToolbarState(Action action) const;
  void OnToolbarAction(Action action);
  void RunViewerAction(Action action);
  void RunWindowAndFileAction(Action action);
  void ApplyZoom(double zoom, PointD around);
  void RotateView(int quarter_turns);
  void CycleFitMode();
  void ToggleToolbar();
  void ClearSelection();
  void OpenWith();
  void PrintCurrent();
  void ToggleSlideshow();

  // viewer_context_win32.cpp.
  void OnContextMenuMessage(LPARAM lparam);
  void OnClipboardReady(WPARAM size, LPARAM memory);
  void ShowCurrentInExplorer();
  void RegisterCanvasDropTarget();
  DWORD CanvasDropEffect(DWORD allowed, const std::vector<std::wstring>& paths) const;
  void OnCanvasDrop(std::vector<std::wstring> paths);

  // viewer_info_win32.cpp.
  void ConnectInfoPanel();
  std::wstring InfoPanelPath() const;

  // viewer_input_win32.cpp: keys, mouse and wheel on the canvas.
  bool OnKeyDown(WPARAM virtual_key);
  bool ImageReady() const;  // an image without error is shown and uploaded
  // The image on screen (or its error) is the current file's: false after a
  // page turn until the new file's decode is shown.
  bool ShownImageIsCurrent() const;
  void OnLeftButtonDown(WPARAM keys, PointD point);
  void OnMouseMove(PointD point);
  void EndDrag();
  void OnMouseWheel(int delta, WORD keys, POINT screen_point);
  void RefreshCursor();

  // viewer_browser_win32.cpp: the Browser's creation and its hooks.
  void EnsureBrowser();
  BrowserHooks MakeBrowserHooks();
  bool OnBrowserFrameMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result);

  // viewer_folder_win32.cpp: an emptied folder.
  void ShowEmptyFolder();

  // viewer_animation_win32.cpp: playback on the window thread.
  void StartPlayer(const DecodedImage& image);
  void OnAnimationFrame(uint64_t generation);
  void AdoptFrameSize(const Bitmap& frame);
  void ToggleAnimationPause();
  void StepAnimation(int delta);

  // viewer_watch_win32.cpp: what the folder watch drops, and the counts.
  FolderWatch::Host MakeFolderWatchHost();
  // Window properties for the end-to-end tests and benchmarks (see the .cpp).
  void PublishCounts();
  void RemoveCounts();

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
  uintptr_t published_panel_ = 0;  // the value of "Kalinor.Panel"

  // Activities (animation and slideshow plug in here).
  Slideshow slideshow_{TimerValue(TimerId::Slideshow)};
  bool animation_frame_shown_ = false;  // an animation frame, not the decode, is on screen
  uint32_t shown_frame_ = 0;
  bool animation_paused_ = false;
  AnimationControl animation_{&OpenAnimationFile};  // the player, its generation, the frame on screen
  NavBenchmarkRun benchmark_;                       // idle without --nav-benchmark
  std::unique_ptr<Browser> browser_;                // made on the first switch to Browser mode

  // Writers: at most one rotation job at a time.
  RotationSaving rotation_;

  // File operations and the information panel.
  DropTargetRegistration canvas_drop_;            // registered after the first frame
  InfoPanel info_;

  // Input.
  bool key_handled_ = false;
  WheelAccumulator wheel_;
  DragState drag_;

  // Directory watching: the last member, so that its thread is joined before
  // anything its callback touches goes away.
  FolderWatch watch_{MakeFolderWatchHost(), TimerValue(TimerId::Rescan)};
};

}  // namespace kl
