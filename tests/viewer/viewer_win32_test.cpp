// The real Viewer, run in this process on the test's thread: start-up with a
// file, a folder or nothing; the first window's size from the header; the
// image drawn upright, centred or fitted; the centre message of a missing
// file; the status line after the first frame; the settings written or not.
//
// The canvas is a Direct3D child window; with Wine 8's OpenGL renderer its
// pixels never reach the X server (XCopyArea fails with BadDrawable), so the
// test looks where every renderer has them: a thread timer waits inside the
// Viewer's message loop until start-up is complete, draws the frame into the
// back buffer (Renderer::Render) and reads it back, then closes the window.
#include "viewer/viewer.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/path.h"
#include "browser/browser.h"
#include "render/view_geometry.h"
#include "tests/decode/still_fixtures.h"
#include "tests/support/back_buffer_win32.h"
#include "tests/support/test_support.h"

namespace kl {
namespace {

using Microsoft::WRL::ComPtr;

struct Rgb {
  int r = 0, g = 0, b = 0;
};

struct Capture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> pixels;  // BGRA as read
  Rgb At(int x, int y) const {
    if (x < 0 || y < 0 || uint32_t(x) >= width || uint32_t(y) >= height) return Rgb{-1, -1, -1};
    uint32_t p = pixels[size_t(y) * width + size_t(x)];
    return Rgb{int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
  }
};

bool Near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string Text(Rgb c) {
  char text[48];
  std::snprintf(text, sizeof(text), "(%d,%d,%d)", c.r, c.g, c.b);
  return text;
}

Capture ReadBack(Renderer& renderer) {
  test::BackBufferPixels read = test::ReadBackBuffer(renderer);
  return Capture{read.width, read.height, std::move(read.pixels)};
}

// What one run saw at the moment start-up was complete.
struct RunResult {
  int exit_code = -1;
  bool completed = false;  // start-up finished within the time limit
  std::wstring title;
  SizeI client;
  SizeI canvas;
  RECT window{};
  WindowContext context;  // of the window's monitor, for the expected sizes
  Capture frame;
};

struct ActiveRun {
  Viewer* viewer = nullptr;
  RunResult* result = nullptr;
  DWORD started = 0;
};
ActiveRun g_run;

constexpr DWORD kStartupLimitMs = 30000;

SizeI ClientOf(HWND hwnd) {
  RECT r{};
  if (hwnd) GetClientRect(hwnd, &r);
  return SizeI{r.right, r.bottom};
}

WindowContext ContextOf(HWND main) {
  WindowContext context;
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  GetMonitorInfoW(MonitorFromWindow(main, MONITOR_DEFAULTTONEAREST), &info);
  context.monitor = RectI{info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right, info.rcMonitor.bottom};
  context.work_area = RectI{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
  context.dpi = GetDpiForWindow(main);
  RECT r{0, 0, 0, 0};
  AdjustWindowRectExForDpi(&r, kMainWindowStyle, FALSE, 0, context.dpi);
  context.frame = FrameInsets{-r.left, -r.top, r.right, r.bottom};
  return context;
}

void CALLBACK Inspect(HWND, UINT, UINT_PTR id, DWORD) {
  Viewer& viewer = *g_run.viewer;
  RunResult& result = *g_run.result;
  HWND main = viewer.main_window();
  bool timed_out = GetTickCount() - g_run.started > kStartupLimitMs;
  if (!timed_out && (!main || !viewer.startup_complete())) return;
  KillTimer(nullptr, id);
  if (!main) return;
  result.completed = viewer.startup_complete();
  wchar_t title[512] = {};
  GetWindowTextW(main, title, 512);
  result.title = title;
  result.client = ClientOf(main);
  result.canvas = ClientOf(viewer.canvas());
  GetWindowRect(main, &result.window);
  result.context = ContextOf(main);
  if (viewer.renderer().Render() == S_OK) result.frame = ReadBack(viewer.renderer());
  PostMessageW(main, WM_CLOSE, 0, 0);
}

// A run driven from a thread timer inside the Viewer's message loop: each
// step is tried every 50 ms until it returns true (it may act on the Viewer
// and then return true at once); after the last one the window is closed. A
// step that never comes true within the limit ends the run: `stuck_at` names it.
using Step = std::function<bool(Viewer&)>;
struct Script {
  Viewer* viewer = nullptr;
  std::vector<Step> steps;
  size_t next = 0;
  DWORD started = 0;
  size_t stuck_at = SIZE_MAX;
};
Script g_script;

void CALLBACK Advance(HWND, UINT, UINT_PTR id, DWORD) {
  Viewer& viewer = *g_script.viewer;
  HWND main = viewer.main_window();
  bool timed_out = GetTickCount() - g_script.started > kStartupLimitMs;
  while (!timed_out && main && g_script.next < g_script.steps.size() && g_script.steps[g_script.next](viewer)) {
    ++g_script.next;
  }
  if (!timed_out && main && g_script.next < g_script.steps.size()) return;
  KillTimer(nullptr, id);
  if (g_script.next < g_script.steps.size()) g_script.stuck_at = g_script.next;
  if (main) PostMessageW(main, WM_CLOSE, 0, 0);
}

// The canvas's WM_SIZE seen from outside: after the Viewer handled it, the
// last presented frame must have the new size and show the current content.
struct ResizeWatch {
  WNDPROC original = nullptr;
  Viewer* viewer = nullptr;
  int sizes = 0;
  std::vector<std::string> stale;  // one line per WM_SIZE that left an old frame on screen
};
ResizeWatch g_resize_watch;

LRESULT CALLBACK WatchCanvas(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = CallWindowProcW(g_resize_watch.original, hwnd, message, wparam, lparam);
  Renderer& renderer = g_resize_watch.viewer->renderer();
  if (message == WM_SIZE && renderer.has_target()) {
    ++g_resize_watch.sizes;
    const DrawnFrame& drawn = renderer.last_drawn();
    uint32_t width = LOWORD(lparam), height = HIWORD(lparam);
    if (drawn.width != width || drawn.height != height || drawn.content != renderer.content()) {
      g_resize_watch.stale.push_back(std::to_string(width) + "x" + std::to_string(height) + " showed a " +
                                     std::to_string(drawn.width) + "x" + std::to_string(drawn.height) + " frame" +
                                     (drawn.content != renderer.content() ? " of older content" : ""));
    }
  }
  return result;
}

void WatchResizes(Viewer& viewer) {
  g_resize_watch = ResizeWatch{};
  g_resize_watch.viewer = &viewer;
  g_resize_watch.original = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(viewer.canvas(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WatchCanvas)));
}

void ResizeClient(Viewer& viewer, int width, int height) {
  RECT r{0, 0, width, height};
  AdjustWindowRectExForDpi(&r, kMainWindowStyle, FALSE, 0, GetDpiForWindow(viewer.main_window()));
  SetWindowPos(viewer.main_window(), nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// For failure messages: other characters become '?'.
std::string Ascii(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out.push_back(c < 128 ? char(c) : '?');
  return out;
}

std::wstring TitleOf(const Viewer& viewer) {
  wchar_t title[512] = {};
  GetWindowTextW(viewer.main_window(), title, 512);
  return title;
}

bool ImageOnScreen(Viewer& viewer) {
  return viewer.startup_complete() && viewer.renderer().has_target() && viewer.renderer().has_image() &&
         viewer.displayed_image() != nullptr;
}

// Settings come from APPDATA\Kalinor\kalinor.ini of a scratch folder, so a
// run never sees (or writes) the settings of the Wine prefix's user.
class ViewerRun : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t old[1024] = {};
    DWORD n = GetEnvironmentVariableW(L"APPDATA", old, 1024);
    old_appdata_ = n > 0 && n < 1024 ? std::optional<std::wstring>(old) : std::nullopt;
    SetEnvironmentVariableW(L"APPDATA", appdata_.path().wstring().c_str());
    ASSERT_TRUE(HaveDisplay()) << "no display: windows cannot be created";
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"APPDATA", old_appdata_ ? old_appdata_->c_str() : nullptr);
  }

  static bool HaveDisplay() {
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    if (!probe) return false;
    DestroyWindow(probe);
    return true;
  }

  std::filesystem::path SettingsFile() const { return appdata_.path() / L"Kalinor" / L"kalinor.ini"; }
  void WriteSettings(const std::string& text) {
    std::filesystem::create_directories(SettingsFile().parent_path());
    test::WriteFileBytes(SettingsFile(), std::vector<uint8_t>(text.begin(), text.end()));
  }
  std::wstring WriteImage(const std::wstring& name, const std::vector<uint8_t>& bytes) {
    test::WriteFileBytes(files_.path() / name, bytes);
    return files_.File(name);
  }

  RunResult Run(const std::wstring& file, bool exit_after_first_frame = false,
                const std::wstring& report = L"") {
    CommandLineOptions options;
    options.file = file;
    options.exit_after_first_frame = exit_after_first_frame;
    options.startup_report_path = report;
    RunResult result;
    Viewer viewer(GetModuleHandleW(nullptr), std::move(options));
    g_run = ActiveRun{&viewer, &result, GetTickCount()};
    UINT_PTR timer = exit_after_first_frame ? 0 : SetTimer(nullptr, 0, 50, &Inspect);
    result.exit_code = viewer.Run();
    if (timer) KillTimer(nullptr, timer);
    g_run = ActiveRun{};
    return result;
  }

  // Runs the Viewer on `file` through the steps; the exit code.
  int RunScript(const std::wstring& file, std::vector<Step> steps) {
    CommandLineOptions options;
    options.file = file;
    Viewer viewer(GetModuleHandleW(nullptr), std::move(options));
    g_script = Script{&viewer, std::move(steps), 0, GetTickCount(), SIZE_MAX};
    UINT_PTR timer = SetTimer(nullptr, 0, 50, &Advance);
    int exit_code = viewer.Run();
    KillTimer(nullptr, timer);
    g_script.viewer = nullptr;
    return exit_code;
  }

  test::ScratchDir appdata_;
  test::ScratchDir files_;
  std::optional<std::wstring> old_appdata_;
};

std::vector<uint8_t> SolidPng(uint32_t width, uint32_t height, Rgb c) {
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = uint8_t(c.r);
    rgb[i + 1] = uint8_t(c.g);
    rgb[i + 2] = uint8_t(c.b);
  }
  return test::EncodePng(width, height, PNG_FORMAT_RGB, rgb.data());
}

// A JPEG whose four quadrants are red, green (top) and blue, yellow (bottom),
// with an Exif APP1 naming the orientation.
std::vector<uint8_t> QuadrantJpeg(int width, int height, uint16_t orientation) {
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      bool right = x >= width / 2, bottom = y >= height / 2;
      Rgb c = !bottom ? (right ? Rgb{0, 200, 0} : Rgb{220, 0, 0}) : (right ? Rgb{230, 230, 0} : Rgb{0, 0, 220});
      uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
      p[0] = uint8_t(c.r), p[1] = uint8_t(c.g), p[2] = uint8_t(c.b);
    }
  }
  std::vector<uint8_t> jpeg = test::EncodeJpeg(rgb, width, height, test::JpegSpec{TJPF_RGB, TJSAMP_444, 95});
  // "Exif\0\0", little-endian TIFF header, one IFD entry: 0x0112 SHORT 1 = orientation.
  const uint8_t exif[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0, 8, 0, 0, 0, 1, 0,
                          0x12, 0x01, 3, 0, 1, 0, 0, 0, uint8_t(orientation), 0, 0, 0, 0, 0, 0, 0};
  jpeg.insert(jpeg.begin() + 2, std::begin(exif), std::end(exif));
  return jpeg;
}

// Pixels of the strip or the message that are drawn as text (light on dark).
int LightPixels(const Capture& frame, int x0, int y0, int x1, int y1) {
  int count = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      Rgb c = frame.At(x, y);
      count += c.r > 140 && c.g > 140 && c.b > 140;
    }
  }
  return count;
}

// The first window's client size for a displayed image of width x height in
// fit mode Zmensit, worked out here from the figures the window's monitor
// gives (not with StartupClientSize): the work area less the frame; the image
// at most 1:1 and fitted into that less the 36 px toolbar and the 22 px strip;
// never below 320 (or the toolbar's 273 px) x 240.
SizeI ExpectedClient(const RunResult& run, double width, double height) {
  const WindowContext& c = run.context;
  const int dpi = int(c.dpi);
  const int area_width = c.work_area.width() - c.frame.left - c.frame.right;
  const int area_height = c.work_area.height() - c.frame.top - c.frame.bottom;
  const int chrome = MulDiv(22, dpi, 96) + MulDiv(36, dpi, 96);
  double zoom = std::min({1.0, area_width / width, (area_height - chrome) / height});
  zoom = std::max(zoom, 0.05);
  const int min_width = std::max(320, MulDiv(273, dpi, 96));
  int client_width = std::max(min_width, std::min(area_width, int(std::ceil(width * zoom - 1e-6))));
  int client_height = std::max(240, std::min(area_height, int(std::ceil(height * zoom - 1e-6)) + chrome));
  return SizeI{client_width, client_height};
}

TEST_F(ViewerRun, OrientationSixJpegIsDrawnUpright) {
  std::wstring path = WriteImage(L"otočený.jpg", QuadrantJpeg(240, 120, 6));
  RunResult run = Run(path);
  ASSERT_EQ(run.exit_code, 0);
  ASSERT_TRUE(run.completed);
  EXPECT_EQ(run.client, (SizeI{320, 298}));  // 120 x 240 at 1:1, under the 36 px toolbar and over the 22 px strip
  // The folder listing after the first frame may already have added "(1/1)".
  EXPECT_TRUE(run.title == L"otočený.jpg \u2013 Kalinor 1.4.19" || run.title == L"otočený.jpg (1/1) \u2013 Kalinor 1.4.19");
  ASSERT_EQ(run.frame.width, uint32_t(run.canvas.width));
  // Displayed 120 x 240 at (100, 0) in the 320 x 240 view: turned clockwise,
  // the stored bottom-left (blue) is now top-left.
  const int x0 = (320 - 120) / 2;
  struct Probe {
    int x, y;
    Rgb colour;
  };
  const Probe probes[] = {{x0 + 30, 60, {0, 0, 220}},   {x0 + 90, 60, {220, 0, 0}},    {x0 + 30, 180, {230, 230, 0}},
                          {x0 + 90, 180, {0, 200, 0}},  {x0 - 20, 120, {0, 0, 0}},     {x0 + 140, 120, {0, 0, 0}}};
  for (const Probe& p : probes) {
    EXPECT_TRUE(Near(run.frame.At(p.x, p.y), p.colour, 40)) << p.x << "," << p.y << " " << Text(run.frame.At(p.x, p.y));
  }
}

TEST_F(ViewerRun, SmallImageIsCentredAtFullSizeAndTheStatusLineIsDrawn) {
  const Rgb colour{200, 40, 160};
  std::wstring path = WriteImage(L"malý.png", SolidPng(100, 80, colour));
  RunResult run = Run(path);
  ASSERT_EQ(run.exit_code, 0);
  ASSERT_TRUE(run.completed);
  // Never below 320 x 240; the canvas lies under the toolbar, the view over the strip.
  EXPECT_EQ(run.client, (SizeI{320, 240}));
  EXPECT_EQ(run.canvas, (SizeI{320, 204}));
  const int view_height = 204 - 22;
  const int left = (320 - 100) / 2, top = (view_height - 80 + 1) / 2;  // origin rounded half away from zero
  EXPECT_TRUE(Near(run.frame.At(left, top), colour, 0)) << Text(run.frame.At(left, top));
  EXPECT_TRUE(Near(run.frame.At(left + 99, top + 79), colour, 0));
  EXPECT_TRUE(Near(run.frame.At(left - 1, top), Rgb{0, 0, 0}, 0)) << Text(run.frame.At(left - 1, top));
  EXPECT_TRUE(Near(run.frame.At(left + 100, top + 79), Rgb{0, 0, 0}, 0));
  EXPECT_TRUE(Near(run.frame.At(left, top - 1), Rgb{0, 0, 0}, 0));
  EXPECT_TRUE(Near(run.frame.At(left, top + 80), Rgb{0, 0, 0}, 0));
  // The strip (0.13 grey) carries the status text once the first frame is out.
  EXPECT_TRUE(Near(run.frame.At(318, view_height + 11), Rgb{33, 33, 33}, 2)) << Text(run.frame.At(318, view_height + 11));
  EXPECT_GT(LightPixels(run.frame, 0, view_height, 320, 204), 40);
  EXPECT_TRUE(run.title == L"malý.png \u2013 Kalinor 1.4.19" || run.title == L"malý.png (1/1) \u2013 Kalinor 1.4.19");
}

TEST_F(ViewerRun, LargeImageIsFittedAndTheWindowFollowsTheHeader) {
  // A red frame 40 px wide around green: the whole of it must be in view.
  const uint32_t w = 2400, h = 1600;
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      bool border = x < 40 || y < 40 || x >= w - 40 || y >= h - 40;
      uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
      p[0] = border ? 230 : 0, p[1] = border ? 0 : 180, p[2] = 0;
    }
  }
  std::wstring path = WriteImage(L"velký.png", test::EncodePng(w, h, PNG_FORMAT_RGB, rgb.data()));
  RunResult run = Run(path);
  ASSERT_EQ(run.exit_code, 0);
  ASSERT_TRUE(run.completed);
  SizeI expected = ExpectedClient(run, w, h);
  EXPECT_EQ(run.client, expected);
  const int view_w = run.canvas.width, view_h = run.canvas.height - 22;
  EXPECT_TRUE(Near(run.frame.At(2, 2), Rgb{230, 0, 0}, 40)) << Text(run.frame.At(2, 2));
  EXPECT_TRUE(Near(run.frame.At(view_w - 3, view_h - 3), Rgb{230, 0, 0}, 40)) << Text(run.frame.At(view_w - 3, view_h - 3));
  EXPECT_TRUE(Near(run.frame.At(view_w / 2, view_h / 2), Rgb{0, 180, 0}, 40));
}

TEST_F(ViewerRun, MissingFileShowsItsNameAndStatusAndReportsIt) {
  std::wstring path = files_.File(L"nic.jpg");
  RunResult run = Run(path);
  ASSERT_EQ(run.exit_code, 0);
  ASSERT_TRUE(run.completed);  // the first-frame step runs for an error too
  EXPECT_EQ(run.client, (SizeI{800, 600}));
  // Once the listing finds the folder without images the title is the bare one.
  EXPECT_TRUE(run.title == L"nic.jpg \u2013 Kalinor 1.4.19" || run.title == L"Kalinor 1.4.19");
  const int view_h = run.canvas.height - 22;
  EXPECT_GT(LightPixels(run.frame, 0, view_h / 2 - 60, run.canvas.width, view_h / 2 + 60), 100);

  std::wstring report = files_.File(L"zpráva.txt");
  RunResult measured = Run(path, true, report);
  EXPECT_EQ(measured.exit_code, 0);
  std::vector<uint8_t> bytes = test::ReadFileBytes(report);
  std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("\nstatus=file_not_found\nformat=?\nimage_size=0x0\ndecoded_size=0x0\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("first_frame="), std::string::npos);
}

TEST_F(ViewerRun, AReportThatCannotBeWrittenEndsTheRunWithANonZeroCode) {
  std::wstring path = WriteImage(L"r.png", SolidPng(40, 30, Rgb{1, 2, 3}));
  RunResult run = Run(path, true, files_.File(L"chybi\\zprava.txt"));  // the folder does not exist
  EXPECT_EQ(run.exit_code, kReportNotWrittenExitCode);
}

// A close that comes before any frame was presented still leaves a report
// (without an image in it, and in a process of its own without "first_frame"). The file is a PNG followed by zeros up to 2 GiB,
// sparse on disk: its header is only known after the whole read (seconds under
// Wine), so the window opens at 800 x 600 and is closed while it still waits.
TEST_F(ViewerRun, ACloseBeforeTheFirstFrameStillWritesTheReport) {
  std::wstring path = WriteImage(L"pomaly.png", SolidPng(64, 48, Rgb{9, 9, 9}));
  std::filesystem::resize_file(path, uint64_t(2) << 30);
  std::wstring report = files_.File(L"zprava.txt");
  CommandLineOptions options;
  options.file = path;
  options.startup_report_path = report;
  options.exit_after_first_frame = true;
  Viewer viewer(GetModuleHandleW(nullptr), std::move(options));
  bool closed_early = false;
  g_script = Script{&viewer,
                    {[&](Viewer& v) {
                      closed_early = v.displayed_image() == nullptr;
                      PostMessageW(v.main_window(), WM_CLOSE, 0, 0);
                      return true;
                    }},
                    0, GetTickCount(), SIZE_MAX};
  UINT_PTR timer = SetTimer(nullptr, 0, 50, &Advance);
  int exit_code = viewer.Run();
  KillTimer(nullptr, timer);
  g_script.viewer = nullptr;
  ASSERT_TRUE(closed_early) << "the 2 GiB read ended before the window was closed: nothing was tested";
  EXPECT_EQ(exit_code, 0);
  std::vector<uint8_t> bytes = test::ReadFileBytes(report);
  std::string text(bytes.begin(), bytes.end());
  // (The startup clock is the process's: earlier runs of this test program
  // marked "first_frame" already, so its absence cannot be checked here.)
  EXPECT_NE(text.find("window_shown="), std::string::npos) << text;
  EXPECT_NE(text.find("\nstatus=ok\nformat=?\nimage_size=0x0\ndecoded_size=0x0\n"), std::string::npos) << text;
}

TEST_F(ViewerRun, AMissingFileIsNamedWhenAnotherOfItsFolderTakesItsPlace) {
  std::wstring present = WriteImage(L"b.png", SolidPng(120, 90, Rgb{10, 120, 10}));
  std::wstring status;
  int exit_code = RunScript(files_.File(L"a_chybi.png"), {
      [&](Viewer& v) {
        if (!v.displayed_image() || v.displayed_image()->path != present) return false;
        status = v.renderer().last_drawn().status;
        return true;
      },
  });
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(g_script.stuck_at, SIZE_MAX);
  EXPECT_NE(status.find(L"Soubor \u201Ea_chybi.png\u201C nebyl nalezen."), std::wstring::npos) << Ascii(status);
}

TEST_F(ViewerRun, AFolderThatDoesNotExistIsNotRememberedAsTheLastFolder) {
  std::wstring missing = files_.File(L"neni_slozka\\obrazek.jpg");
  // The listing of the folder that is not there empties the window (no current file).
  EXPECT_EQ(RunScript(missing, {[](Viewer& v) { return v.startup_complete() && v.current_path().empty(); }}), 0);
  EXPECT_EQ(g_script.stuck_at, SIZE_MAX);
  ASSERT_TRUE(std::filesystem::exists(SettingsFile()));
  std::vector<uint8_t> bytes = test::ReadFileBytes(SettingsFile());
  std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.find("PosledniSlozka"), std::string::npos) << text;
}

TEST_F(ViewerRun, SettingsAreSavedOnCloseButNotInMeasurementRuns) {
  std::wstring path = WriteImage(L"a.png", SolidPng(50, 50, Rgb{10, 20, 30}));
  RunResult measured = Run(path, true);
  EXPECT_EQ(measured.exit_code, 0);
  EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
  RunResult normal = Run(path);
  EXPECT_EQ(normal.exit_code, 0);
  ASSERT_TRUE(std::filesystem::exists(SettingsFile()));
  std::vector<uint8_t> bytes = test::ReadFileBytes(SettingsFile());
  std::string text(bytes.begin(), bytes.end());
  // The window's corner is remembered.
  char left[32], top[32];
  std::snprintf(left, sizeof(left), "Vlevo = %ld\r\n", normal.window.left);
  std::snprintf(top, sizeof(top), "Nahore = %ld\r\n", normal.window.top);
  EXPECT_NE(text.find(left), std::string::npos) << text;
  EXPECT_NE(text.find(top), std::string::npos) << text;
}

TEST_F(ViewerRun, FolderOpensBrowserModeOnThreeQuartersOfTheWorkArea) {
  RunResult run = Run(files_.path().wstring());
  ASSERT_EQ(run.exit_code, 0);
  ASSERT_TRUE(run.completed);
  // The Browser names its folder in the title.
  EXPECT_EQ(run.title, files_.path().filename().wstring() + L" \u2013 Kalinor 1.4.19");
  const RectI& work = run.context.work_area;
  int width = work.width() * 3 / 4, height = work.height() * 3 / 4;
  EXPECT_EQ(run.window.left, work.left + (work.width() - width) / 2);
  EXPECT_EQ(run.window.top, work.top + (work.height() - height) / 2);
  EXPECT_EQ(run.window.right - run.window.left, width);
  EXPECT_EQ(run.window.bottom - run.window.top, height);
}

TEST_F(ViewerRun, RememberedCornerIsKeptInsideTheWorkArea) {
  WriteSettings("[Zobrazeni]\r\nUmisteniOkna = Zapamatovat\r\n[Okno]\r\nVlevo = 5000\r\nNahore = -300\r\n");
  std::wstring path = WriteImage(L"b.png", SolidPng(400, 300, Rgb{0, 90, 200}));
  RunResult run = Run(path);
  ASSERT_TRUE(run.completed);
  const RectI& work = run.context.work_area;
  EXPECT_EQ(run.window.right, work.right);  // moved left just enough
  EXPECT_EQ(run.window.top, work.top);      // never above the work area
}

TEST_F(ViewerRun, AResizeThatLosesTheDeviceRecoversTheImage) {
  std::wstring path = WriteImage(L"obnova.png", SolidPng(400, 300, Rgb{30, 160, 90}));
  uint64_t content_before = 0;
  int exit_code = RunScript(path, {
      ImageOnScreen,
      [&](Viewer& v) {
        content_before = v.renderer().content();
        v.renderer().FailNextResize(HRESULT(DXGI_ERROR_DEVICE_REMOVED));
        ResizeClient(v, 600, 500);
        return true;
      },
      // A new device, a new decode and the image drawn again at the new size.
      [&](Viewer& v) {
        return ImageOnScreen(v) && v.renderer().content() != content_before &&
               v.renderer().last_drawn().content == v.renderer().content();
      },
  });
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(g_script.stuck_at, SIZE_MAX) << "the canvas stayed without a target after the failed resize";
}

TEST_F(ViewerRun, EveryResizeEndsInAFrameOfTheNewSizeWithTheCurrentImage) {
  // Two images of different sizes: paging between them resizes the window.
  WriteImage(L"a_velky.png", SolidPng(700, 500, Rgb{200, 40, 40}));
  std::wstring first = files_.File(L"a_velky.png");
  WriteImage(L"b_maly.png", SolidPng(360, 260, Rgb{40, 40, 200}));
  std::vector<Step> steps = {
      [](Viewer& v) { return ImageOnScreen(v) && v.files().size() == 2; },
      [](Viewer& v) { return WatchResizes(v), true; },
      [](Viewer& v) { return ResizeClient(v, 500, 400), true; },  // smaller
      [](Viewer& v) { return ResizeClient(v, 900, 700), true; },  // larger
      [](Viewer& v) { return v.RunAction(Action::DalsiObrazek), true; },
      [](Viewer& v) { return v.current_index() == 1 && v.displayed_image() && v.displayed_image()->path == v.current_path(); },
      [](Viewer& v) { return v.RunAction(Action::PredchoziObrazek), true; },
      [](Viewer& v) { return v.current_index() == 0 && v.displayed_image() && v.displayed_image()->path == v.current_path(); },
  };
  EXPECT_EQ(RunScript(first, std::move(steps)), 0);
  EXPECT_EQ(g_script.stuck_at, SIZE_MAX);
  EXPECT_GE(g_resize_watch.sizes, 4);
  for (const std::string& line : g_resize_watch.stale) ADD_FAILURE() << line;
}

// Another DPI leaves less room (a larger frame, status strip and toolbar): the
// plan is made again for the new decode target.
TEST_F(ViewerRun, ADpiChangeRebuildsThePlanForTheNewTarget) {
  std::wstring path = WriteImage(L"dpi.png", SolidPng(300, 200, Rgb{60, 60, 160}));
  DecodeTarget before, after;
  int exit_code = RunScript(path, {
      ImageOnScreen,
      [&](Viewer& v) {
        before = v.decode_target();
        RECT r{};
        GetWindowRect(v.main_window(), &r);
        SendMessageW(v.main_window(), WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&r));
        after = v.decode_target();
        return true;
      },
  });
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(g_script.stuck_at, SIZE_MAX);
  ASSERT_FALSE(before.full_size()) << "fit mode Zmensit limits decodes to the available area";
  EXPECT_LT(after.height(), before.height());
}

TEST_F(ViewerRun, TheListingBringsThePositionToTitleAndStatusLineTogether) {
  std::wstring first = WriteImage(L"a.png", SolidPng(300, 200, Rgb{90, 90, 20}));
  WriteImage(L"b.png", SolidPng(300, 200, Rgb{20, 90, 90}));
  std::wstring drawn_status;
  int exit_code = RunScript(first, {
      // Timers come after paints: by now every repaint asked for has been drawn.
      [&](Viewer& v) {
        if (TitleOf(v).find(L"(1/2)") == std::wstring::npos) return false;
        drawn_status = v.renderer().last_drawn().status;
        return true;
      },
  });
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(g_script.stuck_at, SIZE_MAX);
  EXPECT_NE(drawn_status.find(L"1/2"), std::wstring::npos) << "drawn status line: " << Ascii(drawn_status);
}

// The information panel's "Rozměry" value; empty while it shows no rows.
std::wstring PanelDimensions(Viewer& viewer) {
  const std::optional<MetadataRows>& rows = viewer.renderer().metadata();
  if (!rows) return L"";
  for (const MetadataRow& row : rows->rows) {
    if (row.label == L"Rozměry") return row.value;
  }
  return L"";
}


// A file rewritten while the panel describes it is read again: after a saved
// rotation, and after another writer (a convert over the shown file, a
// rotation from the Browser) replaced it the way the safe write does.
TEST_F(ViewerRun, TheInformationPanelReadsARewrittenFileAgain) {
  std::wstring path = WriteImage(L"panel.jpg", QuadrantJpeg(64, 32, 1));
  std::wstring replacement = files_.File(L"nahrada.tmp");
  test::WriteFileBytes(replacement, SolidPng(48, 16, Rgb{10, 20, 30}));
  std::wstring seen;  // the panel's size row at the last look
  auto size_is = [&seen](Viewer& v, const std::wstring& size) {
    seen = PanelDimensions(v);
    return seen.starts_with(size);
  };
  int exit_code = RunScript(path, {
      [](Viewer& v) { return ImageOnScreen(v) && (v.RunAction(Action::Informace), true); },
      [&](Viewer& v) { return size_is(v, L"64 \u00D7 32"); },
      [](Viewer& v) {
        v.RunAction(Action::OtocitVpravo);
        v.RunAction(Action::UlozitOtoceni);
        return true;
      },
      [&](Viewer& v) { return size_is(v, L"32 \u00D7 64"); },
      [&](Viewer&) { return MoveFileExW(replacement.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE; },
      [&](Viewer& v) { return size_is(v, L"48 \u00D7 16"); },
  });
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(g_script.stuck_at, SIZE_MAX) << "the panel still says " << Ascii(seen);
}

// In the Browser the panel describes the focused file; turning it there
// rewrites the file, and the panel reads it again.
TEST_F(ViewerRun, TheInformationPanelReadsAFileTurnedInTheBrowserAgain) {
  std::wstring path = WriteImage(L"panel.jpg", QuadrantJpeg(64, 32, 1));
  std::wstring seen;
  auto size_is = [&seen](Viewer& v, const std::wstring& size) {
    seen = PanelDimensions(v);
    return seen.starts_with(size);
  };
  auto focused_and_selected = [&path](Viewer& v) {
    if (v.mode() != ViewerMode::browser || !v.browser() || !v.browser()->active()) return false;
    const BrowserSelection selection = v.browser()->Selection();
    return PathsEqual(selection.focus_path, path) && selection.image_paths.size() == 1;
  };
  int exit_code = RunScript(path, {
      [](Viewer& v) { return ImageOnScreen(v) && (v.RunAction(Action::ProchazeniSlozky), true); },
      [&](Viewer& v) { return focused_and_selected(v) && (v.RunAction(Action::Informace), true); },
      [&](Viewer& v) { return size_is(v, L"64 \u00D7 32"); },
      [](Viewer& v) { return v.RunAction(Action::OtocitVpravo), true; },
      [&](Viewer& v) { return size_is(v, L"32 \u00D7 64"); },
  });
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(g_script.stuck_at, SIZE_MAX) << "the panel still says " << Ascii(seen);
}

TEST(ViewerConstruction, MakesTheBenchmarkRecordOnce) {
  CommandLineOptions options;
  options.nav_benchmark_path = L"C:\\bench.txt";
  options.nav_interval_ms = 250;
  Viewer measuring(GetModuleHandleW(nullptr), std::move(options));
  ASSERT_NE(measuring.nav_benchmark(), nullptr) << "made by the constructor, not by a listing";
  EXPECT_EQ(measuring.nav_benchmark()->interval_ms(), 250u);
  EXPECT_FALSE(measuring.nav_benchmark()->started());
  Viewer plain(GetModuleHandleW(nullptr), CommandLineOptions{});
  EXPECT_EQ(plain.nav_benchmark(), nullptr);
}

// A record posted to a window that cannot take it is freed by PostRecord.
struct CountedRecord {
  static inline int alive = 0;
  CountedRecord() { ++alive; }
  ~CountedRecord() { --alive; }
};

TEST(PostRecord, FreesTheRecordWhenPostingFails) {
  EXPECT_FALSE(PostRecord(nullptr, AppMessage::MonitorProfile, std::make_unique<CountedRecord>()));
  HWND gone = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  if (gone) {
    DestroyWindow(gone);
    EXPECT_FALSE(PostRecord(gone, AppMessage::FolderListed, std::make_unique<CountedRecord>()));
  }
  EXPECT_EQ(CountedRecord::alive, 0);
  EXPECT_EQ(MessageId(AppMessage::Decoded), UINT(WM_APP + 1));
  EXPECT_EQ(MessageId(AppMessage::MonitorProfile), UINT(WM_APP + 13));
}

TEST(DpiAwareness, TheProcessEndsUpPerMonitorAware) {
  EXPECT_GE(EnablePerMonitorDpiAwareness(), 0);
  EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()), DPI_AWARENESS_PER_MONITOR_AWARE);
  EXPECT_EQ(EnablePerMonitorDpiAwareness(), 0);  // nothing left to do
}

}  // namespace
}  // namespace kl
