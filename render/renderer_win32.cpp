// The renderer's device objects, the swap chain, the image and the frame.
//
// Window thread, except CreateFactory/CreateDevice, which the graphics
// start-up thread runs before the window thread first uses the renderer
// (GraphicsStartup, at the end of this file). Text passes are in
// renderer_text_win32.cpp, the Browser's grid in renderer_grid_win32.cpp and
// what decode workers call in gpu_texture_win32.cpp.
#include "render/renderer.h"

#include <algorithm>
#include <utility>

#include "base/startup_clock.h"
#include "render/graphics_api_win32.h"
#include "render/plain_frame.h"
#include "render/render_layout.h"
#include "render/renderer_text_win32.h"

namespace kl {

using Microsoft::WRL::ComPtr;

namespace detail {
namespace {

// Highest first: D3D11CreateDevice takes the first level in the list that the driver supports.
constexpr D3D_FEATURE_LEVEL kFeatureLevels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0,
                                                 D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0};

// The navigation benchmark waits for the GPU; a device that never answers
// would otherwise hold the window thread forever (measured frames take < 50 ms).
constexpr ULONGLONG kGpuWaitLimitMs = 10000;

// At 96 DPI one unit of a bitmap is one of its pixels, so sizes from GetPixelSize can be used
// directly as drawing rectangles.
D2D1_BITMAP_PROPERTIES1 BitmapProperties(D2D1_ALPHA_MODE alpha, D2D1_BITMAP_OPTIONS options) {
  D2D1_BITMAP_PROPERTIES1 properties{};
  properties.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, alpha};
  properties.dpiX = 96;
  properties.dpiY = 96;
  properties.bitmapOptions = options;
  return properties;
}

// Premultiplied means the colours must already be multiplied by their alpha. Ignore makes Direct2D
// treat the fourth byte as opaque, whatever it holds.
D2D1_ALPHA_MODE AlphaModeFor(bool has_alpha) {
  return has_alpha ? D2D1_ALPHA_MODE_PREMULTIPLIED : D2D1_ALPHA_MODE_IGNORE;
}

D2D1_INTERPOLATION_MODE ToD2D(Interpolation interpolation) {
  switch (interpolation) {
    case Interpolation::nearest: return D2D1_INTERPOLATION_MODE_NEAREST_NEIGHBOR;
    case Interpolation::cubic: return D2D1_INTERPOLATION_MODE_CUBIC;
    default: return D2D1_INTERPOLATION_MODE_HIGH_QUALITY_CUBIC;
  }
}

// Direct2D computes x' = x * _11 + y * _21 + _31. With m11 = 2, m21 = 0 and dx = 10, the point x =
// 5 lands at 20. The doubles are narrowed to float only here, at the end of the calculation.
D2D1_MATRIX_3X2_F ToD2D(const Affine& a) {
  D2D1_MATRIX_3X2_F m;
  m._11 = float(a.m11);
  m._12 = float(a.m12);
  m._21 = float(a.m21);
  m._22 = float(a.m22);
  m._31 = float(a.dx);
  m._32 = float(a.dy);
  return m;
}

D2D1_MATRIX_3X2_F Identity() { return ToD2D(Affine{}); }

D2D1_RECT_F ToD2D(const RectF& r) { return D2D1_RECT_F{r.left, r.top, r.right, r.bottom}; }

// The GPU texture of an image, when it has one made on `device`. A texture
// from a device lost since cannot be drawn by this device context.
const GpuTexture* TextureOn(const DecodedImage& image, ID3D11Device* device) {
  // The cast gives null both for an image without an attachment and for an attachment of another
  // kind; Upload then turns to the pixels.
  auto* texture = dynamic_cast<const GpuTexture*>(image.attachment.get());
  if (!texture || !texture->texture()) return nullptr;
  ComPtr<ID3D11Device> owner;
  texture->texture()->GetDevice(&owner);
  return owner.Get() == device ? texture : nullptr;
}

}  // namespace
}  // namespace detail

// Takes 0xRRGGBB and ignores the top byte: 0xFF8000 gives red 1, green 128 / 255 = 0.50, blue 0.
// The alpha is 1.
RendererColour ColourFromRgb(uint32_t rgb) {
  return RendererColour{float((rgb >> 16) & 0xFF) / 255.0f, float((rgb >> 8) & 0xFF) / 255.0f,
                        float(rgb & 0xFF) / 255.0f, 1.0f};
}

Renderer::Renderer() = default;

// Goes from the dependent objects to what they were made from; the Direct2D factory is released
// last.
Renderer::~Renderer() {
  ReleaseTextResources();
  dwrite_factory_.Reset();
  dashed_stroke_.Reset();
  ReleaseDeviceObjects();
  factory_.Reset();
}

// Device objects ---------------------------------------------------------------

HRESULT Renderer::CreateFactory() {
  if (factory_) return S_OK;
  D2D1_FACTORY_OPTIONS options{};
  options.debugLevel = D2D1_DEBUG_LEVEL_NONE;
  ComPtr<ID2D1Factory1> factory;
  // The multi-threaded type is what makes the ID2D1Multithread lock effective, which
  // PresentPlainFrame and WaitForGpu take around the immediate context.
  HRESULT hr = LoadedD2D1CreateFactory(D2D1_FACTORY_TYPE_MULTI_THREADED, __uuidof(ID2D1Factory1), &options,
                                       reinterpret_cast<void**>(factory.GetAddressOf()));
  if (FAILED(hr)) return hr;
  factory_ = std::move(factory);
  return S_OK;
}

HRESULT Renderer::CreateD3DDevice(D3D_DRIVER_TYPE driver) {
  ComPtr<ID3D11Device> device;
  // Direct2D can share a Direct3D device only if it was created with BGRA support.
  HRESULT hr = LoadedD3D11CreateDevice(nullptr, driver, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                       detail::kFeatureLevels, UINT(std::size(detail::kFeatureLevels)),
                                       D3D11_SDK_VERSION, &device, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  d3d_device_ = std::move(device);
  return S_OK;
}

// The Direct3D device first: under Wine its creation (about 135 ms) loads
// what d2d1.dll needs too, so the factory then takes 4-6 ms instead of the
// 15-20 ms it took in front of the device at start-up.
HRESULT Renderer::CreateDevice() {
  uses_warp_ = false;
  // Everything of the old device goes first, including the image and the grid, so both have to be
  // handed over again afterwards.
  ReleaseDeviceObjects();
  // force_warp_ acts as a failed hardware device, so the forced and the real fallback take the
  // same path to the software driver.
  HRESULT hr = force_warp_ ? E_FAIL : CreateD3DDevice(D3D_DRIVER_TYPE_HARDWARE);
  if (FAILED(hr)) {
    hr = CreateD3DDevice(D3D_DRIVER_TYPE_WARP);
    if (FAILED(hr)) return hr;
    uses_warp_ = true;
  }
  ComPtr<IDXGIDevice1> dxgi;
  ComPtr<ID2D1Device> d2d_device;
  ComPtr<ID2D1DeviceContext> context;
  hr = CreateFactory();
  if (SUCCEEDED(hr)) hr = d3d_device_.As(&dxgi);
  // Lets at most one finished frame wait in the queue, which keeps what is shown close to the
  // latest input.
  if (SUCCEEDED(hr)) hr = dxgi->SetMaximumFrameLatency(1);
  if (SUCCEEDED(hr)) hr = factory_->CreateDevice(dxgi.Get(), &d2d_device);
  if (SUCCEEDED(hr)) hr = d2d_device->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, &context);
  // The Direct3D device alone is of no use. Dropping it keeps the rule that after this call
  // d3d_device_ and context_ are either both set or both empty.
  if (FAILED(hr)) {
    d3d_device_.Reset();
    uses_warp_ = false;
    return hr;
  }
  // All drawing is in pixels from here on; code that needs DPI scaling multiplies by dpi / 96
  // itself.
  context->SetUnitMode(D2D1_UNIT_MODE_PIXELS);
  d2d_device_ = std::move(d2d_device);
  context_ = std::move(context);
  return S_OK;
}

// Can be called in any state, also after a half-finished creation. The factory and the dashed
// stroke made from it do not depend on the device and stay.
void Renderer::ReleaseDeviceObjects() {
  // The context holds its own reference to the target, so resetting target_ alone would keep the
  // back buffer alive.
  if (context_) context_->SetTarget(nullptr);
  image_bitmap_.Reset();
  frame_bitmap_reusable_ = false;
  // Thumbnails are bitmaps of this device context; the Browser hands new ones.
  grid_.reset();
  target_.Reset();
  swap_chain_.Reset();
  brush_.Reset();
  context_.Reset();
  d2d_device_.Reset();
  if (d3d_device_) {
    // A flip-model swap chain is destroyed only when the immediate context has
    // let go of the back buffers; a new one for the same window fails before.
    ComPtr<ID3D11DeviceContext> immediate;
    d3d_device_->GetImmediateContext(&immediate);
    if (immediate) {
      // ClearState unbinds whatever the context still refers to, and Flush carries out the
      // destruction that Direct3D had put off.
      immediate->ClearState();
      immediate->Flush();
    }
  }
  d3d_device_.Reset();
}

// Stores the window and its DPI but creates nothing. From now on AdoptText no longer takes over
// the start-up DPI.
void Renderer::SetWindow(HWND canvas, uint32_t dpi) {
  canvas_ = canvas;
  SetDpi(dpi);
}

HRESULT Renderer::CreateSwapChain() {
  if (!canvas_ || !d3d_device_ || !context_) return E_UNEXPECTED;
  ComPtr<IDXGIDevice1> dxgi;
  ComPtr<IDXGIAdapter> adapter;
  ComPtr<IDXGIFactory2> dxgi_factory;
  HRESULT hr = d3d_device_.As(&dxgi);
  if (SUCCEEDED(hr)) hr = dxgi->GetAdapter(&adapter);
  // The swap chain has to come from the DXGI factory behind this very device, hence the way
  // through its adapter and not a newly made factory.
  if (SUCCEEDED(hr)) hr = adapter->GetParent(__uuidof(IDXGIFactory2), &dxgi_factory);
  if (FAILED(hr)) return hr;

  DXGI_SWAP_CHAIN_DESC1 desc{};
  desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;  // width and height 0: the window's
  // The flip model does not allow multisampled buffers and needs at least two of them, which fixes
  // both counts here.
  desc.SampleDesc.Count = 1;
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = 2;
  // While the window and the buffers differ in size during a resize, the old frame is shown
  // unstretched.
  desc.Scaling = DXGI_SCALING_NONE;
  desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
  desc.AlphaMode = DXGI_ALPHA_MODE_IGNORE;
  ComPtr<IDXGISwapChain1> swap_chain;
  hr = dxgi_factory->CreateSwapChainForHwnd(d3d_device_.Get(), canvas_, &desc, nullptr, nullptr, &swap_chain);
  if (FAILED(hr)) return hr;
  // The program has its own fullscreen; Alt+Enter must not switch modes.
  dxgi_factory->MakeWindowAssociation(canvas_, DXGI_MWA_NO_ALT_ENTER);
  swap_chain_ = std::move(swap_chain);
  hr = CreateTarget();
  // Without a target the chain cannot be drawn to. Dropping it lets Resize and Render see that
  // there is nothing to work with.
  if (FAILED(hr)) swap_chain_.Reset();
  return hr;
}

// Wraps the back buffer in a Direct2D bitmap and makes it the context's target. It has to be done
// anew after each ResizeBuffers, as the old wrapper was given up for it.
HRESULT Renderer::CreateTarget() {
  if (!swap_chain_ || !context_) return E_UNEXPECTED;
  ComPtr<IDXGISurface> surface;
  HRESULT hr = swap_chain_->GetBuffer(0, __uuidof(IDXGISurface), &surface);
  if (FAILED(hr)) return hr;
  D2D1_BITMAP_PROPERTIES1 properties = detail::BitmapProperties(
      D2D1_ALPHA_MODE_IGNORE, D2D1_BITMAP_OPTIONS_TARGET | D2D1_BITMAP_OPTIONS_CANNOT_DRAW);
  ComPtr<ID2D1Bitmap1> target;
  hr = context_->CreateBitmapFromDxgiSurface(surface.Get(), &properties, &target);
  if (FAILED(hr)) return hr;
  context_->SetTarget(target.Get());
  target_ = std::move(target);
  return S_OK;
}

HRESULT Renderer::Resize(uint32_t width, uint32_t height) {
  if (!swap_chain_) return S_FALSE;
  // ResizeBuffers fails while anything refers to a back buffer, so both references go first. If
  // the resize then fails, target_ stays empty and Render answers S_FALSE without drawing.
  context_->SetTarget(nullptr);
  target_.Reset();
  // The injected failure comes after the target is gone, so it leaves the same state as a real
  // one. The exchange makes it happen once.
  if (FAILED(injected_resize_failure_)) return std::exchange(injected_resize_failure_, S_OK);
  // A size of 0 would mean the window's own, so it becomes 1. The zero count and the unknown
  // format keep the ones the chain has.
  HRESULT hr = swap_chain_->ResizeBuffers(0, std::max(width, 1u), std::max(height, 1u), DXGI_FORMAT_UNKNOWN, 0);
  if (FAILED(hr)) return hr;
  return CreateTarget();
}

// Without a window it stops after the device and reports success. The contents are not restored:
// the image and the grid must be handed over again.
HRESULT Renderer::RecreateAll() {
  ReleaseDeviceObjects();
  HRESULT hr = CreateDevice();
  if (SUCCEEDED(hr) && canvas_) hr = CreateSwapChain();
  return hr;
}

bool Renderer::IsDeviceLoss(HRESULT hr) {
  return hr == HRESULT(DXGI_ERROR_DEVICE_REMOVED) || hr == HRESULT(DXGI_ERROR_DEVICE_RESET) ||
         hr == HRESULT(D2DERR_RECREATE_TARGET);
}

// The frame ------------------------------------------------------------------------

float Renderer::StatusStripPixels() const {
  // MulDiv rounds to whole pixels, so the strip's edge stays sharp: 33 at 144 DPI, and at 120 DPI
  // 27.5 becomes 28.
  return status_strip_visible_ ? float(MulDiv(22, int(dpi_), 96)) : 0.0f;
}

// Needs a target, whose pixel size it reads. The kl:: is required: inside the class the bare name
// would find this method and not the free function.
D2D1_RECT_F Renderer::ContentRect() const {
  D2D1_SIZE_U size = target_->GetPixelSize();
  return detail::ToD2D(kl::ContentRect(float(size.width), float(size.height), StatusStripPixels()));
}

// There is one brush for all passes. A returned pointer has its colour only until the next call,
// so use it before asking for another. Null means the brush could not be created; the next call
// tries again.
ID2D1SolidColorBrush* Renderer::Brush(float r, float g, float b, float a) {
  D2D1_COLOR_F colour{r, g, b, a};
  if (!brush_ && FAILED(context_->CreateSolidColorBrush(colour, &brush_))) return nullptr;
  brush_->SetColor(colour);
  return brush_.Get();
}

HRESULT Renderer::Draw() {
  HRESULT hr = Render();
  // Not FAILED: Render answers S_FALSE when there is no target, and then nothing may be presented
  // either.
  if (hr != S_OK) return hr;
  // The interval 0 presents without waiting for the vertical blank, so the window thread is not
  // held up here.
  hr = swap_chain_->Present(0, 0);
  if (FAILED(hr)) return hr;
  D2D1_SIZE_U size = target_->GetPixelSize();
  // Recorded after Present has succeeded, so last_drawn_ does not take over the values of a failed
  // frame.
  last_drawn_.width = size.width;
  last_drawn_.height = size.height;
  last_drawn_.content = content_;
  if (last_drawn_.status != fitted_status_) last_drawn_.status = fitted_status_;
  last_drawn_.status_name_shortened = status_name_shortened_;
  last_drawn_.panel_drawn = panel_drawn_;
  // Render lowers panel_drawn_ but not panel_label_cut_, which may be left from an earlier frame.
  // It therefore counts only together with the panel.
  last_drawn_.panel_label_cut = panel_drawn_ && panel_label_cut_;
  return S_OK;
}

namespace detail {
namespace {

// Adding 0.5 rounds to the nearest value: 0.13 * 255 = 33.15 becomes 33, so the strip's grey is
// 0xFF212121. Blue in the lowest byte gives the byte order B, G, R, A of the swap chain in memory.
uint32_t PackedColour(const RendererColour& c) {
  auto byte = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return 0xFF000000u | (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b);
}

}  // namespace
}  // namespace detail

// Shows a simple frame without Direct2D drawing: it is composed in memory and copied to the back
// buffer. S_FALSE means that the frame needs more than this path can paint and nothing was
// presented. Anything Render learns to draw has to be weighed against the conditions here.
HRESULT Renderer::PresentPlainFrame(const DecodedImage& image) {
  const Bitmap& bitmap = image.bitmap;
  if (!target_ || !swap_chain_ || !d3d_device_ || browser_mode_ || !message_.empty() || metadata_) return S_FALSE;
  if (image.status != Status::ok || bitmap.empty() || bitmap.has_alpha) return S_FALSE;
  // An upright, opaque picture without a selection is what this path takes; rotation and blending
  // are left to Direct2D.
  if (transform_.orientation != 1 || transform_.has_selection) return S_FALSE;
  const D2D1_SIZE_U size = target_->GetPixelSize();
  const D2D1_RECT_F content = ContentRect();
  PlainImage plain{bitmap.pixels.get(), bitmap.width, bitmap.height, bitmap.stride, transform_.bitmap_scale,
                   transform_.origin_x, transform_.origin_y};
  PlainFrame frame;
  if (!ComposePlainFrame(size.width, size.height, detail::PackedColour(background_),
                         RectF{content.left, content.top, content.right, content.bottom},
                         detail::PackedColour(RendererColour{0.13f, 0.13f, 0.13f, 1}),  // DrawStatusStrip's
                         plain, frame)) {
    return S_FALSE;
  }
  ComPtr<ID3D11Texture2D> back;
  HRESULT hr = swap_chain_->GetBuffer(0, __uuidof(ID3D11Texture2D), &back);
  if (FAILED(hr)) return hr;
  ComPtr<ID3D11DeviceContext> immediate;
  d3d_device_->GetImmediateContext(&immediate);
  // Direct2D shares the immediate context (see WaitForGpu).
  ComPtr<ID2D1Multithread> lock;
  factory_.As(&lock);
  if (lock) lock->Enter();
  // Null stands for the whole buffer, so the frame has to be exactly as large. A row is width * 4
  // bytes with no padding: 7680 for 1920 pixels.
  immediate->UpdateSubresource(back.Get(), 0, nullptr, frame.pixels.data(), frame.width * 4, 0);
  if (lock) lock->Leave();
  hr = swap_chain_->Present(0, 0);
  if (FAILED(hr)) return hr;
  last_drawn_.width = size.width;
  last_drawn_.height = size.height;
  last_drawn_.content = content_;
  // The strip was painted as a bare bar, without its text, and the record has to say so.
  last_drawn_.status.clear();
  return S_OK;
}

// Draws into the back buffer without showing it. One main pass runs, by priority: grid, image,
// message. The information panel comes after it and lies on top, then the status strip below the
// content.
HRESULT Renderer::Render() {
  if (!target_) return S_FALSE;
  // Both are set again by the passes if they draw the link or the panel, so they must start empty
  // in each frame.
  link_rect_.reset();
  panel_drawn_ = false;
  context_->BeginDraw();
  context_->SetTransform(detail::Identity());
  context_->Clear(D2D1_COLOR_F{background_.r, background_.g, background_.b, background_.a});
  const D2D1_RECT_F content = ContentRect();
  if (browser_mode_ && grid_) {
    DrawGrid(content);
  } else if (image_bitmap_) {
    DrawImage(content);
  } else if (!message_.empty()) {
    DrawMessage(message_, content);
  }
  DrawMetadataPanel(content);
  if (status_strip_visible_) {
    D2D1_SIZE_U size = target_->GetPixelSize();
    DrawStatusStrip(D2D1_RECT_F{0, content.bottom, float(size.width), float(size.height)});
  }
  HRESULT hr = context_->EndDraw();
  // Direct2D collects the errors of the drawing calls and reports them in EndDraw, which is why
  // the passes do not check theirs. Success is reduced to exactly S_OK, the one value for which
  // Draw presents.
  return FAILED(hr) ? hr : S_OK;
}

void Renderer::DrawImage(const D2D1_RECT_F& content) {
  const D2D1_SIZE_U size = image_bitmap_->GetPixelSize();
  const double scale = transform_.bitmap_scale;
  const Affine affine = OrientationAffine(transform_.orientation, scale, transform_.origin_x,
                                          transform_.origin_y, size.width, size.height);
  // Pushed while the transform is still the identity, because the clip is given in pixels of the
  // canvas and a rotation must not turn it.
  context_->PushAxisAlignedClip(content, D2D1_ANTIALIAS_MODE_ALIASED);
  context_->SetTransform(detail::ToD2D(affine));
  // The bitmap is drawn at its own size; scale, orientation and position come from the transform
  // alone.
  const D2D1_RECT_F whole{0, 0, float(size.width), float(size.height)};
  context_->DrawBitmap(image_bitmap_.Get(), &whole, 1.0f, detail::ToD2D(InterpolationFor(scale)), nullptr,
                       nullptr);
  // The selection and later passes use canvas pixels, so the image's transform must not stay set.
  context_->SetTransform(detail::Identity());
  if (transform_.has_selection) DrawSelection();
  context_->PopAxisAlignedClip();
}

// White dashes over a solid black line keep the frame visible on light and dark pictures alike. If
// the dashed style cannot be made, the black line remains.
void Renderer::DrawSelection() {
  const D2D1_RECT_F r = detail::ToD2D(SnapSelection(transform_.selection_left, transform_.selection_top,
                                                      transform_.selection_right, transform_.selection_bottom));
  if (ID2D1SolidColorBrush* brush = Brush(1, 1, 1, 0.12f)) context_->FillRectangle(r, brush);
  if (ID2D1SolidColorBrush* brush = Brush(0, 0, 0, 1)) context_->DrawRectangle(r, brush, 1.0f);
  ID2D1StrokeStyle* dashed = DashedStroke();
  if (ID2D1SolidColorBrush* brush = Brush(1, 1, 1, 1); brush && dashed) {
    context_->DrawRectangle(r, brush, 1.0f, dashed);
  }
}

// Made at the first selection and kept. It belongs to the factory and not to the device, so it
// survives a device loss.
ID2D1StrokeStyle* Renderer::DashedStroke() {
  if (!dashed_stroke_ && factory_) {
    D2D1_STROKE_STYLE_PROPERTIES properties{D2D1_CAP_STYLE_FLAT, D2D1_CAP_STYLE_FLAT, D2D1_CAP_STYLE_FLAT,
                                            D2D1_LINE_JOIN_MITER, 10.0f, D2D1_DASH_STYLE_DASH, 0.0f};
    factory_->CreateStrokeStyle(properties, nullptr, 0, &dashed_stroke_);
  }
  return dashed_stroke_.Get();
}

// Blocks until the GPU has finished the work given to it so far, by placing an event query behind
// that work and polling it.
HRESULT Renderer::WaitForGpu() {
  if (!d3d_device_) return E_UNEXPECTED;
  ComPtr<ID3D11DeviceContext> immediate;
  d3d_device_->GetImmediateContext(&immediate);
  D3D11_QUERY_DESC desc{D3D11_QUERY_EVENT, 0};
  ComPtr<ID3D11Query> query;
  HRESULT hr = d3d_device_->CreateQuery(&desc, &query);
  if (FAILED(hr)) return hr;
  // Direct2D shares the immediate context; its multi-threaded factory lock
  // keeps the two from using it at the same time.
  ComPtr<ID2D1Multithread> lock;
  factory_.As(&lock);
  if (lock) lock->Enter();
  immediate->End(query.Get());
  const ULONGLONG start = GetTickCount64();
  // S_FALSE means not reached yet. With flags of 0 GetData also sends waiting commands to the GPU;
  // otherwise the query might stay in the buffer and the loop would run to its limit.
  while ((hr = immediate->GetData(query.Get(), nullptr, 0, 0)) == S_FALSE) {
    if (GetTickCount64() - start > detail::kGpuWaitLimitMs) {
      hr = HRESULT_FROM_WIN32(ERROR_TIMEOUT);
      // Leaves the loop and not the method, since the Direct2D lock has to be released after a
      // timeout too.
      break;
    }
    SwitchToThread();
  }
  if (lock) lock->Leave();
  return FAILED(hr) ? hr : S_OK;
}

// Image ------------------------------------------------------------------------------

HRESULT Renderer::CreateImageBitmap(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride,
                                    bool has_alpha) {
  // Compared in 64 bits, because a width of 0x40000000 times 4 would wrap to 0 in 32 bits and let
  // any stride pass. A row of 100 pixels needs at least 400 bytes.
  if (!pixels || width == 0 || height == 0 || uint64_t(stride) < uint64_t(width) * 4) return E_INVALIDARG;
  D2D1_BITMAP_PROPERTIES1 properties =
      detail::BitmapProperties(detail::AlphaModeFor(has_alpha), D2D1_BITMAP_OPTIONS_NONE);
  return context_->CreateBitmap(D2D1_SIZE_U{width, height}, pixels, stride, &properties, &image_bitmap_);
}

// Prefers a texture of the current device, which is wrapped without copying its pixels, and
// otherwise copies the bitmap from memory. The old image and message are gone even if this fails.
HRESULT Renderer::Upload(const DecodedImage& image) {
  // Counts every change of the contents. Draw copies the number to last_drawn_.content, which
  // tells which contents the shown frame had.
  ++content_;
  image_bitmap_.Reset();
  frame_bitmap_reusable_ = false;
  message_.clear();
  if (!context_) return E_UNEXPECTED;
  if (const GpuTexture* texture = detail::TextureOn(image, d3d_device_.Get())) {
    ComPtr<IDXGISurface> surface;
    HRESULT hr = texture->texture()->QueryInterface(__uuidof(IDXGISurface), &surface);
    if (FAILED(hr)) return hr;
    D2D1_BITMAP_PROPERTIES1 properties =
        detail::BitmapProperties(detail::AlphaModeFor(image.has_alpha), D2D1_BITMAP_OPTIONS_NONE);
    return context_->CreateBitmapFromDxgiSurface(surface.Get(), &properties, &image_bitmap_);
  }
  const Bitmap& bitmap = image.bitmap;
  if (bitmap.empty()) {
    // A texture of a lost device and no pixels left: the Viewer decodes again.
    return image.attachment ? D2DERR_WRONG_RESOURCE_DOMAIN : E_INVALIDARG;
  }
  return CreateImageBitmap(bitmap.pixels.get(), bitmap.width, bitmap.height, bitmap.stride, bitmap.has_alpha);
}

// For pictures that follow one another at the same size: the pixels are copied into the existing
// bitmap, which saves creating one per frame.
HRESULT Renderer::SetFrame(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride,
                           bool has_alpha) {
  ++content_;
  message_.clear();
  if (!context_) return E_UNEXPECTED;
  if (!pixels || width == 0 || height == 0 || uint64_t(stride) < uint64_t(width) * 4) return E_INVALIDARG;
  // The flag is set only for bitmaps made by this method. One from Upload may be a view of the
  // image's own texture, and copying into it would overwrite that image.
  if (frame_bitmap_reusable_ && image_bitmap_) {
    D2D1_SIZE_U size = image_bitmap_->GetPixelSize();
    bool same_alpha = (image_bitmap_->GetPixelFormat().alphaMode == detail::AlphaModeFor(has_alpha));
    if (size.width == width && size.height == height && same_alpha) {
      HRESULT hr = image_bitmap_->CopyFromMemory(nullptr, pixels, stride);
      if (SUCCEEDED(hr)) return hr;
    }
  }
  // Reached when the size or the alpha mode differs, when there is nothing to reuse, or when the
  // copy failed.
  image_bitmap_.Reset();
  HRESULT hr = CreateImageBitmap(pixels, width, height, stride, has_alpha);
  frame_bitmap_reusable_ = SUCCEEDED(hr);
  return hr;
}

void Renderer::ClearImage() {
  ++content_;
  image_bitmap_.Reset();
  frame_bitmap_reusable_ = false;
}

void Renderer::SetMessage(std::wstring text) {
  // Render prefers the image to the message, so a remaining image would hide the text. Upload and
  // SetFrame clear the message in turn.
  ClearImage();
  message_ = std::move(text);
}

void Renderer::SetTransform(const ViewTransform& transform) { transform_ = transform; }

// The plain text becomes a single part of the kind message, so it goes through the same fitting as
// a composed status. An empty text gives an empty list.
void Renderer::SetStatus(std::wstring text) {
  std::vector<StatusPart> parts;
  if (!text.empty()) parts.push_back(StatusPart{StatusPartKind::message, std::move(text)});
  SetStatusParts(std::move(parts));
}

void Renderer::SetStatusParts(std::vector<StatusPart> parts) {
  // Equal parts keep the fitted line, so setting the same status again costs no measuring.
  if (parts == status_) return;
  status_ = std::move(parts);
  // The unshortened line stands in until the strip is drawn; FitStatus then replaces it if it is
  // too wide.
  fitted_status_ = JoinStatusParts(status_);
  fitted_width_ = -1;
  status_name_shortened_ = false;
}

void Renderer::SetStatusStripVisible(bool visible) { status_strip_visible_ = visible; }

void Renderer::SetBrowserMode(bool browser_mode) { browser_mode_ = browser_mode; }

void Renderer::SetBackground(RendererColour colour) { background_ = colour; }

void Renderer::SetDpi(uint32_t dpi) {
  if (dpi == 0) dpi = 96;
  // The formats and measured widths are in pixels of the old DPI. The next use of text makes them
  // again at the new one.
  if (dpi != dpi_) ReleaseTextResources();
  dpi_ = dpi;
}

// The bitmap is a view of the texture, without a copy, and is opaque whatever the texture's alpha.
// `out` changes only on success.
HRESULT Renderer::CreateBitmapFromTexture(const GpuTexture& texture, ComPtr<ID2D1Bitmap1>& out) {
  if (!context_ || !texture.texture()) return E_UNEXPECTED;
  ComPtr<IDXGISurface> surface;
  HRESULT hr = texture.texture()->QueryInterface(__uuidof(IDXGISurface), &surface);
  if (FAILED(hr)) return hr;
  D2D1_BITMAP_PROPERTIES1 properties = detail::BitmapProperties(D2D1_ALPHA_MODE_IGNORE, D2D1_BITMAP_OPTIONS_NONE);
  ComPtr<ID2D1Bitmap1> bitmap;
  hr = context_->CreateBitmapFromDxgiSurface(surface.Get(), &properties, &bitmap);
  if (SUCCEEDED(hr)) out = std::move(bitmap);
  return hr;
}

// Graphics start-up thread ----------------------------------------------------------

namespace detail {
namespace {

HRESULT StartGraphics(Renderer& renderer) {
  HRESULT hr = renderer.CreateDevice();  // the factory too
  // Marked after a failure too, so the mark tells that the attempt is over, not that there is a
  // device.
  StartupClock::Instance().Mark("device_ready");
  return hr;
}

}  // namespace
}  // namespace detail

// Starts two pieces of work side by side, the device and the text formats. The renderer must
// outlive this object and must not be used by the window thread before Join.
GraphicsStartup::GraphicsStartup(Renderer& renderer, uint32_t dpi) : renderer_(renderer) {
  try {
    // If the thread cannot be started, the constructor throws before anything has run, so the work
    // in the handler is not done twice.
    thread_ = std::thread([this, &renderer] { result_ = detail::StartGraphics(renderer); });
  } catch (...) {
    // No thread to be had: do the work here; start-up is only slower.
    result_ = detail::StartGraphics(renderer);
  }
  try {
    text_ = std::make_unique<PendingText>(dpi);
  } catch (...) {
    // The first use of text makes the text resources itself.
  }
}

// A std::thread destroyed while still joinable ends the program, so the wait happens even if
// nobody called Join.
GraphicsStartup::~GraphicsStartup() { Join(); }

// Waits for the device, but not for the text: that is passed on as it is, perhaps unfinished. A
// second call finds no thread and no text and returns the same result.
HRESULT GraphicsStartup::Join() {
  if (thread_.joinable()) thread_.join();
  if (text_) renderer_.AdoptText(std::move(text_));
  return result_;
}

PendingText::PendingText(uint32_t dpi) {
  try {
    // The thread writes to this object, so it must not move; GraphicsStartup and the renderer pass
    // it on by unique_ptr. result_ must not be read before the join.
    thread_ = std::thread([this, dpi] { result_ = PrepareRendererText(dpi); });
  } catch (...) {
    // Take then gives nothing.
  }
}

PendingText::~PendingText() {
  if (thread_.joinable()) thread_.join();
}

// Joining first makes the thread's writes visible here. The result is moved out, so it can be
// taken once. If no thread was started it has no factory, and AdoptText ignores it.
PreparedText PendingText::Take() {
  if (thread_.joinable()) thread_.join();
  return std::move(result_);
}

}  // namespace kl
