// The GPU renderer: everything inside the canvas window is drawn here with
// Direct3D 11 (device, swap chain), Direct2D 1.1 (one device context) and
// DirectWrite (text). It also owns GpuTexture, the attachment through which
// decode workers put decoded pixels on the graphics card while they still run,
// so that the window thread only wraps a ready texture.
//
// Threads:
//  - Graphics start-up thread (GraphicsStartup, joined before the window thread
//    first touches the renderer): CreateDevice() (which makes the factory
//    too), then the milestone "device_ready". Nothing else.
//  - Text start-up thread (PendingText): makes DirectWrite objects of its own
//    and touches no renderer member; the renderer joins it at its first use
//    of text, or when it is destroyed.
//  - Decode workers and thumbnail workers: only SharedDeviceSlot::MakeTexture
//    (or MakeGpuTexture with a device reference they hold). They never touch the
//    Renderer object, its device context, swap chain or bitmaps.
//  - Window thread: every other member function, including CreateDevice() and
//    RecreateAll() after a device loss.
//
// d3d11.dll, dxgi.dll, d2d1.dll and dwrite.dll are loaded on first use
// (graphics_api_win32.cpp), so process start-up does not map them before the
// graphics thread runs.
//
// Every COM object is held by a ComPtr and released in reverse order of
// creation. Entry points return HRESULTs; nothing throws.
#pragma once

#include <windows.h>
#include <d2d1_1.h>
#include <d3d11.h>
#include <dwrite.h>
#include <dxgi1_2.h>
#include <wrl/client.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/text_format.h"
#include "decode/image.h"
#include "render/view_geometry.h"

namespace kl {

struct MetadataPanelLayout;  // render/render_layout.h
namespace detail {
struct RendererText;  // render/renderer_text_win32.h
}

// GPU texture attachment (made on decode workers) -------------------------------

// A decoded image on the graphics card: one B8G8R8A8 texture, one mip level,
// bound as a shader resource so Direct2D can draw it through its DXGI surface.
class GpuTexture final : public ImageAttachment {
 public:
  GpuTexture(Microsoft::WRL::ComPtr<ID3D11Texture2D> texture, uint32_t width, uint32_t height);
  ~GpuTexture() override;
  // width * height * 4: counted in the image cache's budget.
  uint64_t byte_size() const override;

  ID3D11Texture2D* texture() const { return texture_.Get(); }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

 private:
  Microsoft::WRL::ComPtr<ID3D11Texture2D> texture_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
};

// Creates the texture with the pixels as initial data (rows `stride` bytes
// apart). Any thread. Empty without a device or pixels, for a zero side, a
// side above the device's limit, a stride below width * 4, or when
// CreateTexture2D fails: the image then keeps its CPU pixels.
std::shared_ptr<ImageAttachment> MakeGpuTexture(ID3D11Device* device, uint32_t width, uint32_t height,
                                                uint32_t stride, const uint8_t* pixels);
// The same from a decoded image's bitmap.
std::shared_ptr<ImageAttachment> MakeGpuTexture(ID3D11Device* device, const DecodedImage& image);

// The Direct3D device shared with the workers that create textures. The mutex
// guards only the pointer: a worker takes a counted reference under it and
// calls Direct3D after unlocking, and a replaced device is released after
// unlocking, so the lock is never held across a Direct3D call.
class SharedDeviceSlot {
 public:
  // Window thread: after the swap chain exists, and after a device recreation.
  void Set(Microsoft::WRL::ComPtr<ID3D11Device> device);
  // Window thread: on device loss, before the image cache is cleared.
  void Clear();
  // Any thread: a counted reference, or null when no device is set.
  Microsoft::WRL::ComPtr<ID3D11Device> Get() const;
  // Decode workers (the scheduler's attachment hook) and thumbnail workers:
  // the texture for an image's bitmap, or empty when no device is set yet.
  std::shared_ptr<ImageAttachment> MakeTexture(const DecodedImage& image) const;

 private:
  mutable std::mutex mutex_;
  Microsoft::WRL::ComPtr<ID3D11Device> device_;
};

// Data drawn by the renderer ----------------------------------------------------

// RGBA floats, 0..1. The background comes from [Zobrazeni] Pozadi (0xRRGGBB).
struct RendererColour {
  float r = 0, g = 0, b = 0, a = 1;
};
RendererColour ColourFromRgb(uint32_t rgb);  // 0xRRGGBB, alpha 1

// The information panel's rows (label, value); `link_row` is the index of the
// row drawn as a link (-1 for none).
struct MetadataRow {
  std::wstring label;
  std::wstring value;
};
struct MetadataRows {
  std::vector<MetadataRow> rows;
  int link_row = -1;
};

// One cell of the Browser's thumbnail grid, in canvas pixels.
struct GridCell {
  D2D1_RECT_F cell{};           // the selection/focus frame
  D2D1_RECT_F thumbnail_rect{}; // where the thumbnail (or placeholder) goes
  D2D1_RECT_F label_rect{};
  std::wstring label;
  Microsoft::WRL::ComPtr<ID2D1Bitmap1> thumbnail;  // may be null
  bool folder = false;
  bool selected = false;
  bool focused = false;
  bool drop_target = false;
  bool thumbnail_failed = false;
  bool dimmed = false;  // cut to the clipboard, not pasted yet
};

// What the Browser hands over for each redraw.
struct GridScene {
  std::vector<GridCell> cells;
  std::optional<D2D1_RECT_F> rubber_band;
  std::optional<D2D1_RECT_F> scroll_thumb;
  std::wstring empty_text;  // drawn centred like the centre message when not empty
};

// The renderer ------------------------------------------------------------------

// What the last presented frame showed: its size, which content (a number that
// changes with every Upload, SetFrame, SetMessage and ClearImage) and the
// status text. For the checks that a resize or a new listing ends in a frame
// that shows them.
struct DrawnFrame {
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t content = 0;
  std::wstring status;
  bool status_name_shortened = false;  // the line was too long: the file name lost its middle
  bool panel_drawn = false;            // the information panel was drawn
  bool panel_label_cut = false;        // one of its labels drew narrower than measured
};

struct PreparedText;  // below: DirectWrite made on a start-up thread
class PendingText;   // below: that thread, until the first use of text

class Renderer {
 public:
  Renderer();
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Device objects. ----------------------------------------------------------------
  // Graphics thread: D2D1CreateFactory (multi-threaded, no debug layer).
  HRESULT CreateFactory();
  // Graphics thread at start-up, window thread on device loss: D3D11 device
  // (hardware, WARP when that fails; feature levels 11_1..10_0, BGRA support),
  // then the factory when there is none yet, frame latency 1, Direct2D device
  // and device context in pixel units.
  HRESULT CreateDevice();
  // Tests and diagnostics: skip the hardware attempt and create WARP directly.
  void set_force_warp(bool force) { force_warp_ = force; }

  // Window thread from here on. ---------------------------------------------------
  // The canvas and its DPI (GetDpiForWindow). Needed before CreateSwapChain.
  void SetWindow(HWND canvas, uint32_t dpi);
  // Flip-model swap chain (2 buffers, FLIP_DISCARD, no Alt+Enter) and its target.
  HRESULT CreateSwapChain();
  // The back buffer as the device context's target.
  HRESULT CreateTarget();
  // Canvas WM_SIZE once a swap chain exists; a zero side becomes 1. The target
  // is dropped first: on failure there is none until RecreateAll.
  HRESULT Resize(uint32_t width, uint32_t height);
  // Tests: the next Resize drops the target and fails with `hr`, as it does
  // when the device is lost during a window resize.
  void FailNextResize(HRESULT hr) { injected_resize_failure_ = hr; }
  // Device loss: drops every device object (and the image bitmap), creates the
  // device again and, with a canvas, the swap chain. The caller republishes
  // device() in its SharedDeviceSlot and re-requests decodes: textures of the
  // old device cannot be drawn on the new one.
  HRESULT RecreateAll();
  // DXGI_ERROR_DEVICE_REMOVED, DXGI_ERROR_DEVICE_RESET, D2DERR_RECREATE_TARGET.
  static bool IsDeviceLoss(HRESULT hr);

  // Draws the frame and presents it without waiting for vertical blank.
  // S_FALSE without a target; otherwise the result of EndDraw or Present.
  HRESULT Draw();
  // The first frame of a start without Direct2D: `image`'s CPU pixels
  // composed with the background and the empty status strip on the CPU
  // (plain_frame.h), copied into the back buffer and presented. S_FALSE, with
  // nothing drawn, when Draw is needed: no target, Browser mode, a message, the
  // information panel, no CPU pixels, alpha, a turned or mirrored view, a
  // selection.
  HRESULT PresentPlainFrame(const DecodedImage& image);
  // Draw without Present: the frame stays in the back buffer (tests read it
  // back from there). S_FALSE without a target, else the result of EndDraw.
  HRESULT Render();
  // After a Draw: blocks until the GPU has finished it (an event query polled
  // with SwitchToThread in between). For the navigation benchmark.
  HRESULT WaitForGpu();

  // Image. ------------------------------------------------------------------------
  // Wraps the image's GpuTexture (no copy) or, without one, creates a bitmap
  // from its CPU pixels; E_INVALIDARG when it has neither. Clears the centre
  // message; the old bitmap is released first.
  HRESULT Upload(const DecodedImage& image);
  // An animation frame: copied into the current bitmap when that was made by
  // SetFrame with the same size, else a new bitmap. Clears the centre message.
  HRESULT SetFrame(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride, bool has_alpha);
  // Drops the image bitmap (nothing is drawn until the next Upload/SetFrame).
  void ClearImage();
  // The centre message, drawn when no image bitmap is shown; drops the bitmap.
  void SetMessage(std::wstring text);
  // Orientation code, bitmap scale, origin and selection (from view_geometry.h).
  void SetTransform(const ViewTransform& transform);

  // Text, panel, grid, colours. -----------------------------------------------------
  // The status line as one text (the Browser's), cut at the strip's end when
  // it is too long.
  void SetStatus(std::wstring text);
  // The Viewer's status line as its parts: when the whole line is too long for
  // the strip, parts are left out and the file name is shortened in its middle
  // (FitStatusLine in render_layout.h).
  void SetStatusParts(std::vector<StatusPart> parts);
  // False in fullscreen: no strip, the content takes the whole canvas.
  void SetStatusStripVisible(bool visible);
  // Rows of the information panel, or none to hide it.
  void SetMetadata(std::optional<MetadataRows> rows);
  const std::optional<MetadataRows>& metadata() const { return metadata_; }
  // The link row's value rectangle from the last Draw, for hit testing.
  std::optional<D2D1_RECT_F> metadata_link_rect() const { return link_rect_; }
  void SetBrowserMode(bool browser_mode);
  // The Browser's cells for the grid pass; ClearGrid when leaving the Browser.
  void SetGrid(GridScene scene);
  void ClearGrid();
  void SetBackground(RendererColour colour);
  // WM_DPICHANGED: the new DPI; text resources are made again at the next Draw.
  void SetDpi(uint32_t dpi);
  void ReleaseTextResources();

  // A Direct2D bitmap over a texture's DXGI surface (no copy), alpha ignored:
  // the Browser's thumbnails.
  HRESULT CreateBitmapFromTexture(const GpuTexture& texture, Microsoft::WRL::ComPtr<ID2D1Bitmap1>& out);

  // State for the Viewer and the reports. ---------------------------------------------
  Microsoft::WRL::ComPtr<ID3D11Device> device() const { return d3d_device_; }
  ID2D1DeviceContext* context() const { return context_.Get(); }
  IDXGISwapChain1* swap_chain() const { return swap_chain_.Get(); }
  bool has_device() const { return d3d_device_ != nullptr; }
  bool has_target() const { return target_ != nullptr; }
  bool has_image() const { return image_bitmap_ != nullptr; }
  bool has_text() const { return text_ != nullptr; }
  // Takes DirectWrite objects made ahead; formats of another DPI than the
  // renderer's are dropped.
  void AdoptText(PreparedText prepared);
  // Takes DirectWrite still being made on a start-up thread: the first use of
  // text waits for it and adopts it; the destructor joins it.
  void AdoptText(std::unique_ptr<PendingText> pending);
  bool uses_warp() const { return uses_warp_; }
  // "warp" or "hardware", for the startup report and the benchmark file.
  const char* renderer_name() const { return uses_warp_ ? "warp" : "hardware"; }
  uint32_t dpi() const { return dpi_; }
  const std::wstring& message() const { return message_; }
  uint64_t content() const { return content_; }
  const DrawnFrame& last_drawn() const { return last_drawn_; }
  // The last status strip pass had to shorten the file name.
  bool status_name_shortened() const { return status_name_shortened_; }
  // The status strip's height at the current DPI (0 when hidden).
  float StatusStripPixels() const;

 private:
  // renderer_win32.cpp: device objects and the frame.
  HRESULT CreateD3DDevice(D3D_DRIVER_TYPE driver);
  void ReleaseDeviceObjects();
  D2D1_RECT_F ContentRect() const;
  HRESULT CreateImageBitmap(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride,
                            bool has_alpha);
  void DrawImage(const D2D1_RECT_F& content);
  void DrawSelection();
  // The one brush, recoloured before each use; null when it cannot be made.
  ID2D1SolidColorBrush* Brush(float r, float g, float b, float a);
  ID2D1StrokeStyle* DashedStroke();

  // renderer_text_win32.cpp: DirectWrite resources and the text passes.
  HRESULT EnsureTextResources();
  void DrawMessage(const std::wstring& text, const D2D1_RECT_F& content);
  void DrawStatusStrip(const D2D1_RECT_F& strip);
  // The status line for a strip `available` wide (fitted_status_), measured
  // again only when the parts, the width or the DPI change.
  void FitStatus(float available);
  // The file name shortened in its middle to at most `width`.
  std::wstring ShortenedName(const std::wstring& name, float width);
  void DrawMetadataPanel(const D2D1_RECT_F& content);
  void DrawMetadataRow(const MetadataPanelLayout& layout, size_t row);
  void MeasureMetadata();

  // renderer_grid_win32.cpp: the Browser's grid pass.
  void DrawGrid(const D2D1_RECT_F& content);
  void DrawGridCell(const GridCell& cell);
  void DrawFolderSymbol(const D2D1_RECT_F& square);

  // Window.
  HWND canvas_ = nullptr;
  uint32_t dpi_ = 96;
  bool status_strip_visible_ = true;
  bool browser_mode_ = false;
  bool force_warp_ = false;
  HRESULT injected_resize_failure_ = S_OK;

  // Device objects, in order of creation (released in reverse).
  Microsoft::WRL::ComPtr<ID2D1Factory1> factory_;
  Microsoft::WRL::ComPtr<ID3D11Device> d3d_device_;
  Microsoft::WRL::ComPtr<ID2D1Device> d2d_device_;
  Microsoft::WRL::ComPtr<ID2D1DeviceContext> context_;
  Microsoft::WRL::ComPtr<IDXGISwapChain1> swap_chain_;
  Microsoft::WRL::ComPtr<ID2D1Bitmap1> target_;
  bool uses_warp_ = false;

  // Image.
  Microsoft::WRL::ComPtr<ID2D1Bitmap1> image_bitmap_;
  bool frame_bitmap_reusable_ = false;
  ViewTransform transform_;
  uint64_t content_ = 0;  // changes with every new image, frame or message
  DrawnFrame last_drawn_;

  // Text and overlays.
  std::wstring message_;
  std::vector<StatusPart> status_;
  std::wstring fitted_status_;          // the line as drawn for fitted_width_
  float fitted_width_ = -1;             // negative: fit again at the next pass
  bool status_name_shortened_ = false;  // set by the last fitting
  std::optional<MetadataRows> metadata_;
  std::vector<float> label_widths_;  // measured once per SetMetadata
  std::vector<float> value_widths_;
  bool metadata_measured_ = false;
  bool panel_drawn_ = false;      // set by the last panel pass
  bool panel_label_cut_ = false;
  std::optional<D2D1_RECT_F> link_rect_;
  std::optional<GridScene> grid_;

  // Made on first use (or taken from pending_text_ then).
  std::unique_ptr<PendingText> pending_text_;
  Microsoft::WRL::ComPtr<IDWriteFactory> dwrite_factory_;
  std::unique_ptr<detail::RendererText> text_;
  bool text_failed_ = false;  // formats could not be made at this DPI: text is left out
  Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> brush_;
  Microsoft::WRL::ComPtr<ID2D1StrokeStyle> dashed_stroke_;

  RendererColour background_{0, 0, 0, 1};
};

// Graphics start-up thread ------------------------------------------------------

// DirectWrite made ahead of the first draw: the shared factory and the text
// formats at one DPI. Built by PrepareRendererText on a start-up thread and
// handed to the renderer on the window thread (Renderer::AdoptText).
struct PreparedText {
  Microsoft::WRL::ComPtr<IDWriteFactory> factory;
  std::unique_ptr<detail::RendererText> text;
  uint32_t dpi = 96;
};

// Runs on a start-up thread; touches nothing but its result.
PreparedText PrepareRendererText(uint32_t dpi) noexcept;

// DirectWrite being made on a start-up thread of its own (PrepareRendererText).
// Threads: the start-up thread writes only `result_`; the window thread
// constructs, calls Take (which joins first) and destroys (which joins).
class PendingText {
 public:
  // Starts the thread; when none can be had, Take gives nothing and the
  // renderer makes its text on first use itself.
  explicit PendingText(uint32_t dpi);
  ~PendingText();
  PendingText(const PendingText&) = delete;
  PendingText& operator=(const PendingText&) = delete;

  // Waits for the thread; its result, once.
  PreparedText Take();

 private:
  std::thread thread_;
  PreparedText result_;
};

// Runs CreateDevice() (factory included) on its own thread while the window is
// being made, then marks "device_ready" on the startup clock. Beside it a
// second thread makes the DirectWrite factory and the text formats for the
// start-up DPI: under Wine the factory alone takes 100-330 ms (it enumerates
// every font). Join() joins the device thread, hands the text thread to the
// renderer, which waits for it at its first use of text (a first frame of an
// image draws none: the status strip stays empty until it is out), and
// returns the device thread's first failing HRESULT (E_FAIL when the thread
// could not run) or S_OK; the destructor joins as well.
class GraphicsStartup {
 public:
  GraphicsStartup(Renderer& renderer, uint32_t dpi);
  ~GraphicsStartup();
  GraphicsStartup(const GraphicsStartup&) = delete;
  GraphicsStartup& operator=(const GraphicsStartup&) = delete;

  HRESULT Join();

 private:
  Renderer& renderer_;
  std::thread thread_;
  HRESULT result_ = E_FAIL;  // written by the thread, read after the join
  std::unique_ptr<PendingText> text_;  // handed to the renderer by Join
};

}  // namespace kl
