// The GPU renderer on a real window: device (hardware and forced WARP), flip
// swap chain, textures made on another thread, and the drawn pixels read back
// from the back buffer through a staging copy — placement, orientation at draw
// time, background, status strip, text, panel, grid, resize and recreation.
//
// Needs a display (Xvfb under Wine) and both devices: the tests fail without
// them (both are made under the test run's Wine, the hardware one on lavapipe).
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/startup_clock.h"
#include "decode/image.h"
#include "render/renderer.h"
#include "tests/support/back_buffer_win32.h"

namespace kl {
namespace {

using Microsoft::WRL::ComPtr;

constexpr int kWidth = 240;
constexpr int kHeight = 160;
constexpr uint32_t kBackground = 0x336699;

// Pixels as 0xRRGGBB (alpha dropped).
struct Capture {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[size_t(y) * width + x] & 0xFFFFFF; }
};

int Channel(uint32_t rgb, int shift) { return int((rgb >> shift) & 0xFF); }

// Colours match when each channel is within `tolerance`.
::testing::AssertionResult Near(uint32_t actual, uint32_t expected, int tolerance = 3) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(Channel(actual, shift) - Channel(expected, shift)) > tolerance) {
      char text[64];
      snprintf(text, sizeof text, "0x%06X instead of 0x%06X", unsigned(actual), unsigned(expected));
      return ::testing::AssertionFailure() << text;
    }
  }
  return ::testing::AssertionSuccess();
}

uint32_t Rgb(float r, float g, float b) {
  auto c = [](float v) { return uint32_t(std::lround(v * 255)); };
  return (c(r) << 16) | (c(g) << 8) | c(b);
}

// `alpha` of `over` on top of `under`.
uint32_t Blend(uint32_t over, float alpha, uint32_t under) {
  uint32_t out = 0;
  for (int shift : {0, 8, 16}) {
    float v = Channel(over, shift) * alpha + Channel(under, shift) * (1 - alpha);
    out |= uint32_t(std::lround(v)) << shift;
  }
  return out;
}

class TestWindow {
 public:
  TestWindow(int width, int height) {
    static const ATOM atom = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = DefWindowProcW;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"Kalinor.RendererTest";
      return RegisterClassW(&wc);
    }();
    if (atom) {
      hwnd_ = CreateWindowExW(0, L"Kalinor.RendererTest", L"", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
  }
  ~TestWindow() {
    if (hwnd_) DestroyWindow(hwnd_);
  }
  HWND hwnd() const { return hwnd_; }

 private:
  HWND hwnd_ = nullptr;
};

Capture ReadBack(Renderer& renderer) {
  test::BackBufferPixels read = test::ReadBackBuffer(renderer);
  return Capture{read.width, read.height, std::move(read.pixels)};
}

// A bitmap whose pixel (x, y) has a colour of its own.
Bitmap PatternBitmap(uint32_t width, uint32_t height) {
  Bitmap bitmap;
  EXPECT_TRUE(AllocateBitmap(bitmap, width, height));
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = bitmap.Row(y) + x * 4;
      p[0] = uint8_t(40 + 70 * y);   // blue
      p[1] = uint8_t(30 + 60 * x);   // green
      p[2] = uint8_t(200 - 50 * x);  // red
      p[3] = 255;
    }
  }
  return bitmap;
}

Bitmap SolidBitmap(uint32_t width, uint32_t height, uint32_t rgb) {
  Bitmap bitmap;
  EXPECT_TRUE(AllocateBitmap(bitmap, width, height));
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = bitmap.Row(y) + x * 4;
      p[0] = uint8_t(rgb);
      p[1] = uint8_t(rgb >> 8);
      p[2] = uint8_t(rgb >> 16);
      p[3] = 255;
    }
  }
  return bitmap;
}

uint32_t PixelOf(const Bitmap& bitmap, uint32_t x, uint32_t y) {
  const uint8_t* p = bitmap.Row(y) + x * 4;
  return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

std::shared_ptr<DecodedImage> ImageOf(Bitmap bitmap) {
  auto image = std::make_shared<DecodedImage>();
  image->decoded_width = bitmap.width;
  image->decoded_height = bitmap.height;
  image->info.width = bitmap.width;
  image->info.height = bitmap.height;
  image->has_alpha = bitmap.has_alpha;
  image->bitmap = std::move(bitmap);
  return image;
}

ViewTransform Transform(uint32_t orientation, double scale, double ox, double oy) {
  ViewTransform t;
  t.orientation = orientation;
  t.bitmap_scale = scale;
  t.origin_x = ox;
  t.origin_y = oy;
  return t;
}

// Pixels in `capture` within [x0, x1) x [y0, y1) that differ from `colour` by more than 40 in a channel.
int CountDifferent(const Capture& capture, int x0, int y0, int x1, int y1, uint32_t colour) {
  int count = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (!Near(capture.At(x, y), colour, 40)) ++count;
    }
  }
  return count;
}

// A renderer with a device (hardware, or WARP when the parameter says so) and
// a swap chain on its window, or why there is none. Making a device takes about 2.5 s under Wine on
// Xvfb, so one window and renderer per driver serve all tests of this suite;
// SetUp puts every drawing state back to its default.
struct SharedRenderer {
  std::unique_ptr<TestWindow> window;
  std::unique_ptr<Renderer> renderer;
  std::string failure;  // why there is no renderer
};

SharedRenderer g_shared[2];

// Releases the shared renderers while the program still runs normally, not in
// the static destructors after main.
class ReleaseSharedRenderers : public ::testing::Environment {
 public:
  void TearDown() override {
    for (SharedRenderer& s : g_shared) {
      s.renderer.reset();
      s.window.reset();
    }
  }
};
[[maybe_unused]] ::testing::Environment* const g_release_shared =
    ::testing::AddGlobalTestEnvironment(new ReleaseSharedRenderers);

SharedRenderer& SharedFor(bool warp) {
  SharedRenderer& s = g_shared[warp ? 1 : 0];
  if (s.renderer || !s.failure.empty()) return s;
  s.window = std::make_unique<TestWindow>(kWidth, kHeight);
  if (!s.window->hwnd()) {
    s.failure = "no window can be created (no display?)";
    return s;
  }
  auto renderer = std::make_unique<Renderer>();
  renderer->set_force_warp(warp);
  HRESULT hr = renderer->CreateFactory();
  if (SUCCEEDED(hr)) hr = renderer->CreateDevice();
  renderer->SetWindow(s.window->hwnd(), 96);
  if (SUCCEEDED(hr)) hr = renderer->CreateSwapChain();
  if (FAILED(hr)) {
    char text[80];
    snprintf(text, sizeof text, "no %s renderer: 0x%08lX", warp ? "WARP" : "hardware", hr);
    s.failure = text;
    return s;
  }
  s.renderer = std::move(renderer);
  return s;
}

class RendererTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    SharedRenderer& shared = SharedFor(GetParam());
    ASSERT_TRUE(shared.renderer) << shared.failure;
    renderer_ = shared.renderer.get();
    ASSERT_TRUE(renderer_->has_target());
    ASSERT_EQ(renderer_->Resize(kWidth, kHeight), S_OK);
    renderer_->SetDpi(96);
    renderer_->SetStatusStripVisible(true);
    renderer_->SetBrowserMode(false);
    renderer_->ClearGrid();
    renderer_->SetMetadata(std::nullopt);
    renderer_->SetStatus(L"");
    renderer_->SetMessage(L"");
    renderer_->SetTransform(ViewTransform{});
    renderer_->SetBackground(ColourFromRgb(kBackground));
  }

  Capture RenderAndRead() {
    EXPECT_EQ(renderer_->Render(), S_OK);
    return ReadBack(*renderer_);
  }

  Renderer* renderer_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Drivers, RendererTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return std::string(param.param ? "Warp" : "Hardware");
                         });

TEST_P(RendererTest, DeviceKindAndReportName) {
  EXPECT_TRUE(renderer_->has_device());
  EXPECT_TRUE(renderer_->has_target());
  EXPECT_EQ(renderer_->uses_warp(), GetParam());
  EXPECT_STREQ(renderer_->renderer_name(), GetParam() ? "warp" : "hardware");
  EXPECT_EQ(renderer_->Draw(), S_OK);  // presents
  EXPECT_EQ(renderer_->WaitForGpu(), S_OK);
}

// Every EXIF orientation drawn from the stored pixels must show what
// ApplyOrientation makes of them, at the origin, with the background around.
TEST_P(RendererTest, OrientationAtDrawTime) {
  const Bitmap stored = PatternBitmap(3, 2);
  auto image = ImageOf(PatternBitmap(3, 2));
  ASSERT_EQ(renderer_->Upload(*image), S_OK);
  constexpr double kScale = 8;  // nearest neighbour: blocks of 8 x 8
  constexpr int kOx = 10, kOy = 6;
  for (uint32_t code = 1; code <= 8; ++code) {
    SCOPED_TRACE("orientation " + std::to_string(code));
    renderer_->SetTransform(Transform(code, kScale, kOx, kOy));
    const Capture shot = RenderAndRead();
    ASSERT_EQ(shot.width, uint32_t(kWidth));
    const Bitmap upright = ApplyOrientation(stored, code);
    for (uint32_t y = 0; y < upright.height; ++y) {
      for (uint32_t x = 0; x < upright.width; ++x) {
        EXPECT_TRUE(Near(shot.At(kOx + 8 * int(x) + 4, kOy + 8 * int(y) + 4), PixelOf(upright, x, y)))
            << "displayed pixel " << x << "," << y;
      }
    }
    // Just outside the displayed image on each side.
    EXPECT_TRUE(Near(shot.At(kOx - 2, kOy + 4), kBackground));
    EXPECT_TRUE(Near(shot.At(kOx + 4, kOy - 2), kBackground));
    EXPECT_TRUE(Near(shot.At(kOx + 8 * int(upright.width) + 1, kOy + 4), kBackground));
    EXPECT_TRUE(Near(shot.At(kOx + 4, kOy + 8 * int(upright.height) + 1), kBackground));
  }
}

// Nearest neighbour at 1:1 and from 4x up keeps pixel edges hard. (Which mode
// each scale gets is checked natively in render_layout_test.cpp; Wine 8's
// Direct2D samples cubic modes like nearest neighbour, so the soft edges of
// the scales between 1 and 4 cannot be seen here.)
TEST_P(RendererTest, HardPixelEdgesAtOneAndFromFourUp) {
  Bitmap pair = SolidBitmap(2, 1, 0x000000);
  std::memset(pair.Row(0) + 4, 0xFF, 4);  // black | white
  auto image = ImageOf(std::move(pair));
  ASSERT_EQ(renderer_->Upload(*image), S_OK);
  for (int scale : {1, 4, 6}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    renderer_->SetTransform(Transform(1, scale, 20, 20));
    const Capture shot = RenderAndRead();
    for (int x = 20; x < 20 + 2 * scale; ++x) {
      EXPECT_TRUE(Near(shot.At(x, 20), x < 20 + scale ? 0x000000 : 0xFFFFFF, 2)) << "x " << x;
    }
  }
}

TEST_P(RendererTest, ImageIsClippedAboveTheStatusStrip) {
  auto image = ImageOf(SolidBitmap(4, 4, 0xFF0000));
  ASSERT_EQ(renderer_->Upload(*image), S_OK);
  renderer_->SetTransform(Transform(1, 100, 0, 0));  // far larger than the canvas
  Capture shot = RenderAndRead();
  const uint32_t strip = Rgb(0.13f, 0.13f, 0.13f);
  EXPECT_TRUE(Near(shot.At(kWidth / 2, kHeight - 22 - 1), 0xFF0000));
  EXPECT_TRUE(Near(shot.At(kWidth / 2, kHeight - 22), strip));
  EXPECT_TRUE(Near(shot.At(kWidth - 1, kHeight - 1), strip));

  renderer_->SetStatusStripVisible(false);  // fullscreen: the image reaches the bottom
  shot = RenderAndRead();
  EXPECT_TRUE(Near(shot.At(kWidth / 2, kHeight - 1), 0xFF0000));
}

TEST_P(RendererTest, StripHeightFollowsDpi) {
  renderer_->SetDpi(144);
  EXPECT_EQ(renderer_->StatusStripPixels(), 33.0f);
  const Capture shot = RenderAndRead();
  EXPECT_TRUE(Near(shot.At(5, kHeight - 33), Rgb(0.13f, 0.13f, 0.13f)));
  EXPECT_TRUE(Near(shot.At(5, kHeight - 34), kBackground));
}

// The attachment hook's road: a worker makes the texture through the shared
// slot, the CPU pixels are freed, and the window thread only wraps it.
TEST_P(RendererTest, TextureMadeOnAnotherThread) {
  SharedDeviceSlot slot;
  auto image = ImageOf(SolidBitmap(16, 8, 0x20C040));
  EXPECT_EQ(slot.MakeTexture(*image), nullptr);  // no device published yet
  slot.Set(renderer_->device());
  std::shared_ptr<ImageAttachment> attachment;
  std::thread worker([&] { attachment = slot.MakeTexture(*image); });
  worker.join();
  ASSERT_NE(attachment, nullptr);
  EXPECT_EQ(attachment->byte_size(), 16u * 8u * 4u);
  image->attachment = attachment;
  image->bitmap.Reset();

  ASSERT_EQ(renderer_->Upload(*image), S_OK);
  EXPECT_TRUE(renderer_->has_image());
  renderer_->SetTransform(Transform(1, 1, 50, 40));
  const Capture shot = RenderAndRead();
  EXPECT_TRUE(Near(shot.At(50, 40), 0x20C040));
  EXPECT_TRUE(Near(shot.At(65, 47), 0x20C040));
  EXPECT_TRUE(Near(shot.At(66, 47), kBackground));
  EXPECT_TRUE(Near(shot.At(65, 48), kBackground));
  slot.Clear();
  EXPECT_EQ(slot.Get(), nullptr);
}

// Workers create textures while the window thread draws: the device is
// shared free-threaded, the device context is never touched by the workers.
TEST_P(RendererTest, WorkersMakeTexturesWhileTheWindowDraws) {
  SharedDeviceSlot slot;
  slot.Set(renderer_->device());
  constexpr int kPerWorker = 40;
  std::vector<std::shared_ptr<ImageAttachment>> made[2];
  std::thread workers[2];
  for (int w = 0; w < 2; ++w) {
    workers[w] = std::thread([&, w] {
      auto image = ImageOf(SolidBitmap(64, 32, w ? 0x0000FF : 0xFF0000));
      for (int i = 0; i < kPerWorker; ++i) made[w].push_back(slot.MakeTexture(*image));
    });
  }
  auto shown = ImageOf(SolidBitmap(8, 8, 0x808080));
  ASSERT_EQ(renderer_->Upload(*shown), S_OK);
  renderer_->SetTransform(Transform(1, 4, 10, 10));
  for (int i = 0; i < kPerWorker; ++i) EXPECT_EQ(renderer_->Draw(), S_OK);
  for (std::thread& t : workers) t.join();
  for (int w = 0; w < 2; ++w) {
    ASSERT_EQ(made[w].size(), size_t(kPerWorker));
    for (const auto& texture : made[w]) EXPECT_NE(texture, nullptr);
  }
  // The last one of each worker is drawable here.
  for (int w = 0; w < 2; ++w) {
    DecodedImage image;
    image.attachment = made[w].back();
    ASSERT_EQ(renderer_->Upload(image), S_OK);
    renderer_->SetTransform(Transform(1, 1, 0, 0));
    EXPECT_TRUE(Near(RenderAndRead().At(5, 5), w ? 0x0000FF : 0xFF0000));
  }
}

TEST_P(RendererTest, TransparentImageShowsTheBackground) {
  Bitmap bitmap = SolidBitmap(4, 4, 0);
  bitmap.has_alpha = true;
  for (uint32_t y = 0; y < 4; ++y) std::memset(bitmap.Row(y), 0, 16);  // premultiplied transparent
  auto image = ImageOf(std::move(bitmap));
  ASSERT_EQ(renderer_->Upload(*image), S_OK);
  renderer_->SetTransform(Transform(1, 8, 20, 20));
  EXPECT_TRUE(Near(RenderAndRead().At(30, 30), kBackground));
}

TEST_P(RendererTest, UploadWithoutPixelsOrTexture) {
  DecodedImage empty;
  EXPECT_EQ(renderer_->Upload(empty), E_INVALIDARG);
  EXPECT_FALSE(renderer_->has_image());
}

TEST_P(RendererTest, FramesReuseTheBitmapOfTheSameSize) {
  Bitmap red = SolidBitmap(8, 8, 0xFF0000), blue = SolidBitmap(8, 8, 0x0000FF), wide = SolidBitmap(12, 8, 0x00FF00);
  renderer_->SetTransform(Transform(1, 1, 0, 0));
  ASSERT_EQ(renderer_->SetFrame(red.pixels.get(), 8, 8, red.stride, false), S_OK);
  EXPECT_TRUE(Near(RenderAndRead().At(4, 4), 0xFF0000));
  ASSERT_EQ(renderer_->SetFrame(blue.pixels.get(), 8, 8, blue.stride, false), S_OK);
  EXPECT_TRUE(Near(RenderAndRead().At(4, 4), 0x0000FF));
  ASSERT_EQ(renderer_->SetFrame(wide.pixels.get(), 12, 8, wide.stride, false), S_OK);
  Capture shot = RenderAndRead();
  EXPECT_TRUE(Near(shot.At(11, 4), 0x00FF00));
  EXPECT_TRUE(Near(shot.At(12, 4), kBackground));
  EXPECT_EQ(renderer_->SetFrame(wide.pixels.get(), 12, 8, 40, false), E_INVALIDARG);  // stride < width * 4
  EXPECT_EQ(renderer_->SetFrame(nullptr, 12, 8, wide.stride, false), E_INVALIDARG);
}

TEST_P(RendererTest, SelectionIsLightenedAndOutlined) {
  auto image = ImageOf(SolidBitmap(20, 10, 0x404040));
  ASSERT_EQ(renderer_->Upload(*image), S_OK);
  ViewTransform t = Transform(1, 8, 0, 0);
  t.has_selection = true;
  t.selection_left = 16;
  t.selection_top = 16;
  t.selection_right = 80;
  t.selection_bottom = 64;
  renderer_->SetTransform(t);
  const Capture shot = RenderAndRead();
  EXPECT_TRUE(Near(shot.At(40, 40), Blend(0xFFFFFF, 0.12f, 0x404040), 4));
  EXPECT_TRUE(Near(shot.At(100, 40), 0x404040));
  // The outline lies on pixel row 16 and column 16: every pixel of it is the
  // dashed white or the solid black beneath (Wine 8's Direct2D draws dashed
  // strokes solid, so the share of each is not checked).
  int white = 0, outline = 0;
  for (int x = 17; x < 79; ++x) {
    for (uint32_t pixel : {shot.At(x, 16), shot.At(x, 63)}) {
      if (Near(pixel, 0xFFFFFF, 60)) ++white;
      if (Near(pixel, 0xFFFFFF, 60) || Near(pixel, 0x000000, 60)) ++outline;
    }
  }
  EXPECT_EQ(outline, 2 * (79 - 17));
  EXPECT_GT(white, 10);
  EXPECT_TRUE(Near(shot.At(16, 40), 0xFFFFFF, 60) || Near(shot.At(16, 40), 0x000000, 60));
  EXPECT_TRUE(Near(shot.At(15, 40), 0x404040));
  EXPECT_TRUE(Near(shot.At(40, 15), 0x404040));
}

TEST_P(RendererTest, CentreMessageReplacesTheImage) {
  auto image = ImageOf(SolidBitmap(4, 4, 0xFF0000));
  ASSERT_EQ(renderer_->Upload(*image), S_OK);
  renderer_->SetMessage(L"obrázek.jpg\n\nSoubor nebyl nalezen.");
  EXPECT_FALSE(renderer_->has_image());
  const Capture shot = RenderAndRead();
  const int content_bottom = kHeight - 22;
  const int inside = CountDifferent(shot, 16, 16, kWidth - 16, content_bottom - 16, kBackground);
  EXPECT_GT(inside, 50) << "no text drawn (is \"Segoe UI\" mapped to an installed font?)";
  // Nothing outside the inset box: the text is centred and wraps inside it.
  EXPECT_EQ(CountDifferent(shot, 0, 0, kWidth, 8, kBackground), 0);
  EXPECT_EQ(CountDifferent(shot, 0, 0, 8, content_bottom, kBackground), 0);

  ASSERT_EQ(renderer_->Upload(*image), S_OK);  // a new image clears the message
  EXPECT_TRUE(renderer_->message().empty());
}

TEST_P(RendererTest, StatusTextIsLeftAligned) {
  renderer_->SetStatus(L"a.jpg   |   40 × 30");
  const Capture shot = RenderAndRead();
  const uint32_t strip = Rgb(0.13f, 0.13f, 0.13f);
  EXPECT_GT(CountDifferent(shot, 8, kHeight - 22, kWidth / 2, kHeight, strip), 10);
  EXPECT_EQ(CountDifferent(shot, kWidth * 3 / 4, kHeight - 22, kWidth, kHeight, strip), 0);
  EXPECT_EQ(CountDifferent(shot, 0, kHeight - 22, 7, kHeight, strip), 0);  // the 8 px inset
}

// Too long for the strip: the zoom and the format give way, then the file
// name is shortened in its middle (with an ellipsis), and the frame counter
// after it is drawn whole, ending inside the strip's inset.
TEST_P(RendererTest, ALongStatusLineLeavesOutPartsThenShortensTheName) {
  using Kind = StatusPartKind;
  const std::wstring name = L"velmi_dlouhy_nazev_souboru_s_animaci_ktery_se_nevejde_do_okna.webp";
  const std::vector<StatusPart> rest{{Kind::format, L"WEBP"}, {Kind::frame, L"snímek 3/12"}, {Kind::zoom, L"100 %"}};
  auto line = [&](const std::wstring& file_name) {
    std::vector<StatusPart> parts{{Kind::file_name, file_name}};
    parts.insert(parts.end(), rest.begin(), rest.end());
    return parts;
  };
  const uint32_t strip = Rgb(0.13f, 0.13f, 0.13f);
  renderer_->SetStatusParts(line(name));
  ASSERT_EQ(renderer_->Draw(), S_OK);
  const std::wstring drawn = renderer_->last_drawn().status;
  EXPECT_TRUE(renderer_->status_name_shortened());
  EXPECT_EQ(drawn.find(L"100 %"), std::wstring::npos) << "the zoom goes first";
  EXPECT_EQ(drawn.find(L"WEBP"), std::wstring::npos);
  const size_t ellipsis = drawn.find(L'\u2026');
  ASSERT_NE(ellipsis, std::wstring::npos);
  EXPECT_EQ(drawn.substr(0, ellipsis), name.substr(0, ellipsis)) << "the start of the name";
  const size_t counter = drawn.find(L"   |   snímek 3/12");
  ASSERT_NE(counter, std::wstring::npos);
  EXPECT_EQ(counter + std::wstring(L"   |   snímek 3/12").size(), drawn.size()) << "the counter whole, at the end";
  const std::wstring tail = drawn.substr(ellipsis + 1, counter - ellipsis - 1);
  EXPECT_TRUE(name.ends_with(tail) && tail.ends_with(L".webp")) << "the end of the name with its extension";
  const Capture shot = RenderAndRead();
  EXPECT_GT(CountDifferent(shot, kWidth / 2, kHeight - 22, kWidth - 8, kHeight, strip), 5);
  EXPECT_EQ(CountDifferent(shot, kWidth - 7, kHeight - 22, kWidth, kHeight, strip), 0);

  const std::vector<StatusPart> fits{{Kind::file_name, L"a.png"}, {Kind::frame, L"snímek 3/12"}, {Kind::zoom, L"100 %"}};
  renderer_->SetStatusParts(fits);  // drawn as it is
  ASSERT_EQ(renderer_->Draw(), S_OK);
  EXPECT_FALSE(renderer_->status_name_shortened());
  EXPECT_EQ(renderer_->last_drawn().status, JoinStatusParts(fits));
  renderer_->SetStatus(name + L"   |   snímek 3/12");  // no name to shorten: cut at the right
  ASSERT_EQ(renderer_->Draw(), S_OK);
  EXPECT_FALSE(renderer_->status_name_shortened());
  EXPECT_EQ(renderer_->last_drawn().status, name + L"   |   snímek 3/12");
}

TEST_P(RendererTest, InformationPanelWithLink) {
  MetadataRows rows;
  rows.rows = {{L"Soubor", L"a.jpg"}, {L"Rozměry", L"4000 × 3000 (12,0 Mpx)"}, {L"GPS", L"50,08 N, 14,42 E"}};
  rows.link_row = 2;
  renderer_->SetMetadata(rows);
  const Capture shot = RenderAndRead();
  // The panel's top-right corner, inside the padding: black at 0.68.
  const int right = kWidth - 12, top = 12;
  EXPECT_TRUE(Near(shot.At(right - 4, top + 4), Blend(0, 0.68f, kBackground), 4));
  EXPECT_TRUE(Near(shot.At(right + 2, top + 4), kBackground));
  ASSERT_TRUE(renderer_->metadata_link_rect());
  const D2D1_RECT_F link = *renderer_->metadata_link_rect();
  EXPECT_GT(link.right, link.left);
  EXPECT_LE(link.right, float(right - 10));
  EXPECT_NEAR(link.top, top + 10 + 2 * 19, 0.01);
  EXPECT_GT(CountDifferent(shot, int(link.left), int(link.top), int(link.right), int(link.bottom),
                           Blend(0, 0.68f, kBackground)), 10);
  renderer_->SetMetadata(std::nullopt);
  EXPECT_EQ(CountDifferent(RenderAndRead(), 0, 0, kWidth, kHeight - 22, kBackground), 0);
  EXPECT_FALSE(renderer_->metadata_link_rect());
}

// For failure messages: other characters become '?'.
std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out.push_back(c < 128 ? char(c) : '?');
  return out;
}

// Every label of the panel is drawn as wide as it was measured, at 96 and
// 144 DPI, wherever the values put the label column (its left edge moves by
// fractions of a pixel with the widest value).
TEST_P(RendererTest, InformationPanelLabelsAreDrawnWhole) {
  const std::vector<std::wstring> labels{L"Soubor", L"Rozměry", L"Formát", L"Velikost", L"Změněno", L"Pořízeno",
                                         L"Fotoaparát", L"Expozice", L"Clona", L"ISO", L"Ohnisko", L"Blesk"};
  for (uint32_t dpi : {96u, 144u}) {
    renderer_->SetDpi(dpi);
    for (const std::wstring& label : labels) {
      for (const wchar_t* value : {L"1", L"f/5,9", L"1/75 s", L"64 kB", L"4. 1. 2027"}) {
        MetadataRows rows;
        rows.rows = {{label, value}, {L"ISO", L"64"}};
        renderer_->SetMetadata(rows);
        ASSERT_EQ(renderer_->Draw(), S_OK);
        EXPECT_FALSE(renderer_->last_drawn().panel_label_cut) << Narrow(label) << " beside " << Narrow(value)
                                                              << " at " << dpi << " DPI";
      }
    }
  }
  renderer_->SetDpi(96);
  renderer_->SetMetadata(std::nullopt);
}

TEST_P(RendererTest, GridCells) {
  auto texture = MakeGpuTexture(renderer_->device().Get(), *ImageOf(SolidBitmap(8, 8, 0xE00000)));
  ASSERT_NE(texture, nullptr);
  ComPtr<ID2D1Bitmap1> thumbnail;
  ASSERT_EQ(renderer_->CreateBitmapFromTexture(static_cast<const GpuTexture&>(*texture), thumbnail), S_OK);

  GridScene scene;
  GridCell folder;
  folder.cell = {4, 4, 76, 96};
  folder.thumbnail_rect = {8, 8, 72, 72};
  folder.folder = folder.selected = folder.focused = true;
  GridCell failed = folder;
  failed.cell = {80, 4, 152, 96};
  failed.thumbnail_rect = {84, 8, 148, 72};
  failed.folder = failed.selected = failed.focused = false;
  failed.thumbnail_failed = true;
  GridCell picture = failed;
  picture.cell = {156, 4, 228, 96};
  picture.thumbnail_rect = {160, 8, 224, 72};
  picture.thumbnail_failed = false;
  picture.thumbnail = thumbnail;
  scene.cells = {folder, failed, picture};
  scene.scroll_thumb = D2D1_RECT_F{232, 100, 238, 130};
  renderer_->SetBrowserMode(true);
  renderer_->SetGrid(scene);
  const Capture shot = RenderAndRead();

  const uint32_t grid = Rgb(0.118f, 0.118f, 0.118f);
  EXPECT_TRUE(Near(shot.At(100, 120), grid));
  EXPECT_TRUE(Near(shot.At(40, 46), Rgb(0.93f, 0.75f, 0.33f)));  // the folder's body
  EXPECT_TRUE(Near(shot.At(6, 80), Blend(Rgb(0.2f, 0.4f, 0.62f), 0.55f, grid), 4));  // selected fill
  EXPECT_TRUE(Near(shot.At(86, 10), Rgb(0.17f, 0.17f, 0.17f)));  // placeholder
  EXPECT_TRUE(Near(shot.At(116, 40), Rgb(0.45f, 0.45f, 0.45f), 30));  // the cross's centre
  EXPECT_TRUE(Near(shot.At(192, 40), 0xE00000));
  EXPECT_TRUE(Near(shot.At(235, 115), Blend(0xFFFFFF, 0.28f, grid), 4));

  renderer_->ClearGrid();  // Browser mode without a grid draws nothing but the background
  EXPECT_TRUE(Near(RenderAndRead().At(40, 46), kBackground));
}

TEST_P(RendererTest, ResizeToZeroHeightKeepsOnePixel) {
  ASSERT_EQ(renderer_->Resize(kWidth, 0), S_OK);
  DXGI_SWAP_CHAIN_DESC1 desc{};
  renderer_->swap_chain()->GetDesc1(&desc);
  EXPECT_EQ(desc.Width, uint32_t(kWidth));
  EXPECT_EQ(desc.Height, 1u);
  EXPECT_EQ(renderer_->Draw(), S_OK);
  ASSERT_EQ(renderer_->Resize(100, 70), S_OK);
  const Capture shot = RenderAndRead();
  EXPECT_EQ(shot.width, 100u);
  EXPECT_EQ(shot.height, 70u);
  EXPECT_TRUE(Near(shot.At(99, 70 - 23), kBackground));
}

// Device loss: everything is made again on the same window; an image whose
// only copy is a texture of the lost device cannot be shown and is reported,
// so the Viewer decodes it again.
TEST_P(RendererTest, RecreateAllAfterDeviceLoss) {
  auto image = ImageOf(SolidBitmap(8, 8, 0x00FF00));
  image->attachment = MakeGpuTexture(renderer_->device().Get(), *image);
  ASSERT_NE(image->attachment, nullptr);
  image->bitmap.Reset();
  ASSERT_EQ(renderer_->Upload(*image), S_OK);
  const ComPtr<ID3D11Device> old_device = renderer_->device();

  ASSERT_EQ(renderer_->RecreateAll(), S_OK);
  EXPECT_NE(renderer_->device().Get(), old_device.Get());
  EXPECT_EQ(renderer_->uses_warp(), GetParam());
  EXPECT_TRUE(renderer_->has_target());
  EXPECT_FALSE(renderer_->has_image());
  EXPECT_EQ(renderer_->Upload(*image), HRESULT(D2DERR_WRONG_RESOURCE_DOMAIN));

  auto again = ImageOf(SolidBitmap(8, 8, 0x00FF00));
  again->attachment = MakeGpuTexture(renderer_->device().Get(), *again);
  again->bitmap.Reset();
  ASSERT_EQ(renderer_->Upload(*again), S_OK);
  renderer_->SetTransform(Transform(1, 1, 30, 30));
  EXPECT_TRUE(Near(RenderAndRead().At(33, 33), 0x00FF00));
  EXPECT_EQ(renderer_->Draw(), S_OK);
}

TEST(RendererDeviceLoss, CodesThatNeedRecreation) {
  EXPECT_TRUE(Renderer::IsDeviceLoss(HRESULT(0x887A0005)));
  EXPECT_TRUE(Renderer::IsDeviceLoss(HRESULT(0x887A0007)));
  EXPECT_TRUE(Renderer::IsDeviceLoss(HRESULT(0x8899000C)));
  EXPECT_FALSE(Renderer::IsDeviceLoss(E_OUTOFMEMORY));
  EXPECT_FALSE(Renderer::IsDeviceLoss(S_OK));
}

TEST(RendererWithoutWindow, DrawNeedsATarget) {
  Renderer renderer;
  EXPECT_EQ(renderer.Draw(), S_FALSE);
  EXPECT_EQ(renderer.CreateSwapChain(), E_UNEXPECTED);
  EXPECT_EQ(renderer.Resize(10, 10), S_FALSE);
  DecodedImage image;
  EXPECT_EQ(renderer.Upload(image), E_UNEXPECTED);
}

TEST(GpuTexture, RefusesWhatItCannotUpload) {
  TestWindow window(8, 8);
  ASSERT_TRUE(window.hwnd()) << "no display";
  Renderer renderer;
  ASSERT_EQ(renderer.CreateDevice(), S_OK);
  ID3D11Device* device = renderer.device().Get();
  Bitmap bitmap = SolidBitmap(4, 4, 0x123456);
  const uint8_t* pixels = bitmap.pixels.get();
  EXPECT_EQ(MakeGpuTexture(nullptr, 4, 4, 16, pixels), nullptr);
  EXPECT_EQ(MakeGpuTexture(device, 4, 4, 16, nullptr), nullptr);
  EXPECT_EQ(MakeGpuTexture(device, 0, 4, 16, pixels), nullptr);
  EXPECT_EQ(MakeGpuTexture(device, 4, 4, 12, pixels), nullptr);  // stride below width * 4
  EXPECT_EQ(MakeGpuTexture(device, 20000, 1, 80000, pixels), nullptr);  // beyond the texture limit
  auto texture = MakeGpuTexture(device, 4, 4, bitmap.stride, pixels);
  ASSERT_NE(texture, nullptr);
  auto* gpu = dynamic_cast<GpuTexture*>(texture.get());
  ASSERT_NE(gpu, nullptr);
  EXPECT_EQ(gpu->width(), 4u);
  EXPECT_EQ(gpu->height(), 4u);
  EXPECT_EQ(gpu->byte_size(), 64u);
}

TEST(GraphicsStartup, MakesTheDeviceOnItsThreadAndMarks) {
  TestWindow window(8, 8);
  ASSERT_TRUE(window.hwnd()) << "no display";
  Renderer renderer;
  {
    GraphicsStartup startup(renderer, 144);
    EXPECT_EQ(startup.Join(), S_OK);
    EXPECT_EQ(startup.Join(), S_OK);  // a second join only answers again
  }
  EXPECT_TRUE(renderer.has_device());
  // The text formats are made ahead for the start-up DPI on a thread of their
  // own, and taken at the first use of text, not at the join (a first frame
  // without text does not wait for them); a canvas of that DPI keeps them,
  // one of another DPI needs its own.
  EXPECT_FALSE(renderer.has_text());
  renderer.SetWindow(window.hwnd(), 144);
  ASSERT_EQ(renderer.CreateSwapChain(), S_OK);
  renderer.SetStatus(L"Kalinor");
  EXPECT_EQ(renderer.Render(), S_OK);
  EXPECT_TRUE(renderer.has_text());
  renderer.SetWindow(window.hwnd(), 96);
  EXPECT_FALSE(renderer.has_text());
  bool marked = false;
  for (const StartupMark& mark : StartupClock::Instance().Marks()) {
    marked = marked || std::strcmp(mark.name, "device_ready") == 0;
  }
  EXPECT_TRUE(marked);
}

// The graphics DLLs, comctl32 (which must come in its version 6, through
// the activation context) and winspool.drv (delay-imported) are loaded when
// first used: the program must not import them.
TEST(GraphicsLibraries, NotImportedByTheProgram) {
  auto* base = reinterpret_cast<const uint8_t*>(GetModuleHandleW(nullptr));
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  ASSERT_NE(dir.VirtualAddress, 0u);
  std::vector<std::string> imported;
  for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
    std::string name = reinterpret_cast<const char*>(base + d->Name);
    for (char& c : name) c = char(tolower(static_cast<unsigned char>(c)));
    imported.push_back(name);
  }
  EXPECT_FALSE(imported.empty());
  for (const char* lazy : {"d3d11.dll", "d2d1.dll", "dwrite.dll", "dxgi.dll", "comctl32.dll", "winspool.drv"}) {
    for (const std::string& name : imported) EXPECT_NE(name, lazy);
  }
}

}  // namespace
}  // namespace kl
