// The own DDS reader for the uncompressed layouts the platform codec may
// refuse: each layout is a hand-made 2 x 1 file whose expected pixels are
// worked out in the comments; then the refusals (block compression, damaged
// headers, cut-off data) and the size limit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "decode/decoders.h"

namespace kl {
namespace {

using Bytes = std::vector<uint8_t>;

void PutLe(Bytes& b, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

struct PixelFormat {
  uint32_t flags = 0;
  uint32_t four_cc = 0;
  uint32_t bits = 0;
  uint32_t masks[4] = {};  // R, G, B, A
};

constexpr uint32_t kAlphaPixels = 0x1, kAlphaOnly = 0x2, kFourCc = 0x4, kPalette8 = 0x20, kRgb = 0x40,
                   kLuminance = 0x20000;

uint32_t FourCc(const char* s) { return s[0] | (s[1] << 8) | (s[2] << 16) | (uint32_t(s[3]) << 24); }

// "DDS ", the 124-byte header, a DX10 header when given, then `data`.
Bytes Dds(uint32_t width, uint32_t height, const PixelFormat& pf, const Bytes& data, int dxgi = -1) {
  Bytes b = {'D', 'D', 'S', ' '};
  PutLe(b, 124, 4);
  PutLe(b, 0x100F, 4);  // caps, height, width, pitch, pixel format
  PutLe(b, height, 4);
  PutLe(b, width, 4);
  PutLe(b, 0, 4);       // pitch: not trusted
  PutLe(b, 0, 4);       // depth
  PutLe(b, 1, 4);       // mip levels
  b.resize(b.size() + 44, 0);
  PutLe(b, 32, 4);
  PutLe(b, dxgi >= 0 ? kFourCc : pf.flags, 4);
  PutLe(b, dxgi >= 0 ? FourCc("DX10") : pf.four_cc, 4);
  PutLe(b, pf.bits, 4);
  for (uint32_t m : pf.masks) PutLe(b, m, 4);
  PutLe(b, 0x1000, 4);
  b.resize(128, 0);
  if (dxgi >= 0) {
    PutLe(b, uint32_t(dxgi), 4);
    PutLe(b, 3, 4);  // 2D texture
    PutLe(b, 0, 4);
    PutLe(b, 1, 4);  // array size
    PutLe(b, 0, 4);
  }
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

PixelFormat Masks(uint32_t flags, uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  PixelFormat pf;
  pf.flags = flags;
  pf.bits = bits;
  pf.masks[0] = r, pf.masks[1] = g, pf.masks[2] = b, pf.masks[3] = a;
  return pf;
}

PixelFormat FourCcCode(uint32_t code) {
  PixelFormat pf;
  pf.flags = kFourCc;
  pf.four_cc = code;
  return pf;
}

template <typename T>
Bytes Native(std::initializer_list<T> values) {
  Bytes out(values.size() * sizeof(T));
  size_t i = 0;
  for (T v : values) std::memcpy(out.data() + sizeof(T) * i++, &v, sizeof(T));
  return out;
}

Bytes Le16s(std::initializer_list<uint16_t> values) {
  Bytes out;
  for (uint16_t v : values) PutLe(out, v, 2);
  return out;
}

// 256 entries of R, G, B, A; entry 1 is (255, 0, 0) and entry 2 (0, 0, 255)
// at alpha 128, all others black and opaque.
Bytes PaletteAndIndices(bool with_alpha) {
  Bytes b;
  for (int i = 0; i < 256; ++i) {
    const uint8_t entry[4] = {uint8_t(i == 1 ? 255 : 0), 0, uint8_t(i == 2 ? 255 : 0),
                              uint8_t(with_alpha ? (i == 2 ? 128 : 255) : 0)};
    b.insert(b.end(), entry, entry + 4);
  }
  b.push_back(1);
  b.push_back(2);
  return b;
}

Bytes Cut(Bytes b, size_t size) {
  b.resize(size);
  return b;
}

// Pixels as 0xAARRGGBB, premultiplied.
std::vector<uint32_t> Pixels(const Bitmap& bitmap) {
  std::vector<uint32_t> out;
  for (uint32_t y = 0; y < bitmap.height; ++y)
    for (uint32_t x = 0; x < bitmap.width; ++x) {
      const uint8_t* p = bitmap.Row(y) + x * 4;
      out.push_back(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24));
    }
  return out;
}

struct LayoutCase {
  std::string name;
  Bytes file;
  std::vector<uint32_t> expected;  // two pixels
  bool alpha;
};

TEST(DdsReader, UncompressedLayouts) {
  const LayoutCase cases[] = {
      {"L8", Dds(2, 1, Masks(kLuminance, 8, 0xFF, 0, 0, 0), {0x00, 0x80}), {0xFF000000, 0xFF808080}, false},
      // A writer's 8-bit luminance mask in the top byte still means the byte.
      {"L8 with its mask in the top byte", Dds(2, 1, Masks(kLuminance, 8, 0xFF000000, 0, 0, 0), {0x40, 0xFF}),
       {0xFF404040, 0xFFFFFFFF}, false},
      // Grey 0xFF at alpha 0x80 (premultiplied 0x80), grey 0x40 opaque.
      {"A8L8", Dds(2, 1, Masks(kLuminance | kAlphaPixels, 16, 0xFF, 0, 0, 0xFF00), {0xFF, 0x80, 0x40, 0xFF}),
       {0x80808080, 0xFF404040}, true},
      {"A8", Dds(2, 1, Masks(kAlphaOnly, 8, 0, 0, 0, 0xFF), {0x00, 0xFF}), {0x00000000, 0xFF000000}, true},
      {"P8 with palette alpha", Dds(2, 1, Masks(kPalette8, 8, 0, 0, 0, 0), PaletteAndIndices(true)),
       {0xFFFF0000, 0x80000080}, true},
      // Palette entries all at 0 in the fourth byte: an opaque palette.
      {"P8, flags byte empty", Dds(2, 1, Masks(kPalette8, 24, 0, 0, 0, 0), PaletteAndIndices(false)),
       {0xFFFF0000, 0xFF0000FF}, false},
      {"R8G8B8A8 (DX10)", Dds(2, 1, {}, {10, 20, 30, 255, 200, 100, 50, 0}, 28), {0xFF0A141E, 0x00000000}, true},
      {"R8G8B8A8 sRGB (DX10)", Dds(2, 1, {}, {10, 20, 30, 255, 1, 2, 3, 255}, 29), {0xFF0A141E, 0xFF010203}, true},
      {"B8G8R8A8", Dds(2, 1, Masks(kRgb | kAlphaPixels, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000),
                       {30, 20, 10, 255, 0, 0, 255, 51}),
       {0xFF0A141E, 0x33330000}, true},
      // X8: the fourth byte is no alpha.
      {"B8G8R8X8 (DX10)", Dds(2, 1, {}, {30, 20, 10, 0, 0, 255, 0, 7}, 88), {0xFF0A141E, 0xFF00FF00}, false},
      {"R8G8B8 legacy 24-bit", Dds(2, 1, Masks(kRgb, 24, 0xFF0000, 0xFF00, 0xFF, 0), {30, 20, 10, 0, 0, 255}),
       {0xFF0A141E, 0xFFFF0000}, false},
      // 0xF800 is full red; 0x07E0 full green; 0x001F full blue; 0x8410 is
      // red 16/31, green 32/63, blue 16/31: 132, 130, 132.
      {"B5G6R5 (DX10)", Dds(2, 1, {}, Le16s({0xF800, 0x8410}), 85), {0xFFFF0000, 0xFF848284}, false},
      // Alpha bit clear: transparent; 0x83E0 is opaque full green.
      {"B5G5R5A1", Dds(2, 1, Masks(kRgb | kAlphaPixels, 16, 0x7C00, 0x03E0, 0x001F, 0x8000), Le16s({0x7C00, 0x83E0})),
       {0x00000000, 0xFF00FF00}, true},
      // Red 1023, green 0, blue 512 (→ 128), alpha 3 (→ 255); then alpha 1 (→ 85)
      // on white: premultiplied 85.
      {"R10G10B10A2 (DX10)", Dds(2, 1, {}, Native<uint32_t>({1023u | (512u << 20) | (3u << 30),
                                                              1023u | (1023u << 10) | (1023u << 20) | (1u << 30)}),
                                 24),
       {0xFFFF0080, 0x55555555}, true},
      {"R16G16B16A16 unorm (DX10)", Dds(2, 1, {}, Le16s({65535, 32768, 0, 65535, 0, 0, 0, 0}), 11),
       {0xFFFF8000, 0x00000000}, true},
      {"A16B16G16R16 (D3DFMT 36)", Dds(2, 1, FourCcCode(36), Le16s({0, 65535, 0, 65535, 0, 0, 65535, 65535})),
       {0xFF00FF00, 0xFF0000FF}, true},
      // Linear light encoded to sRGB: 0.5 → 188, 0.2159 → 128; alpha 0.5 → 128.
      {"R16G16B16A16 float (DX10)", Dds(2, 1, {}, Le16s({0x3C00, 0x3800, 0, 0x3C00, 0x3C00, 0x3C00, 0x3C00, 0x3800}), 10),
       {0xFFFFBC00, 0x80808080}, true},
      {"A16B16G16R16F (D3DFMT 113)", Dds(2, 1, FourCcCode(113), Le16s({0, 0, 0x3C00, 0x3C00, 0xBC00, 0, 0, 0x3C00})),
       {0xFF0000FF, 0xFF000000}, true},
      {"R32G32B32A32 float (DX10)",
       Dds(2, 1, {}, Native<float>({0.2159f, 0.0f, 1.0f, 1.0f, 2.0f, 2.0f, 2.0f, 1.0f}), 2),
       {0xFF8000FF, 0xFFFFFFFF}, true},
      // One float channel is grey.
      {"R32F (D3DFMT 114)", Dds(2, 1, FourCcCode(114), Native<float>({0.5f, 0.0f})), {0xFFBCBCBC, 0xFF000000}, false},
      {"R16F (DX10)", Dds(2, 1, {}, Le16s({0x3C00, 0}), 54), {0xFFFFFFFF, 0xFF000000}, false},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    ImageInfo info;
    ASSERT_EQ(ProbeDds(ByteSpan{c.file.data(), c.file.size()}, info), Status::ok);
    EXPECT_EQ(info.width, 2u);
    EXPECT_EQ(info.height, 1u);
    DecodeResult result;
    ASSERT_EQ(ReadDds(ByteSpan{c.file.data(), c.file.size()}, DecodeOptions{}, result), Status::ok);
    EXPECT_EQ(result.info.width, 2u);
    EXPECT_EQ(Pixels(result.bitmap), c.expected);
    EXPECT_EQ(result.bitmap.has_alpha, c.alpha);
  }
}

TEST(DdsReader, RefusalsAndDamage) {
  const PixelFormat bgra = Masks(kRgb | kAlphaPixels, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
  const Bytes eight(8, 0x7F);
  Bytes bad_size = Dds(2, 1, bgra, eight);
  bad_size[4] = 100;
  struct Case {
    const char* name;
    Bytes file;
    Status status;
  };
  const Case cases[] = {
      {"DXT1 stays with the codec", Dds(4, 4, FourCcCode(FourCc("DXT1")), Bytes(8, 0)), Status::unsupported},
      {"BC7 (DX10) stays with the codec", Dds(4, 4, {}, Bytes(16, 0), 98), Status::unsupported},
      {"unknown D3DFMT code", Dds(2, 1, FourCcCode(0), eight), Status::unsupported},
      {"YUV flags only", Dds(2, 1, Masks(0x200, 16, 0, 0, 0, 0), eight), Status::unsupported},
      {"12-bit masks", Dds(2, 1, Masks(kRgb, 12, 0xF00, 0xF0, 0xF, 0), eight), Status::unsupported},
      {"RGB without masks", Dds(2, 1, Masks(kRgb, 32, 0, 0, 0, 0), eight), Status::corrupt},
      {"header size not 124", bad_size, Status::corrupt},
      {"zero width", Dds(0, 1, bgra, eight), Status::corrupt},
      {"width above 2^31", Dds(0x80000000u, 1, bgra, eight), Status::corrupt},
      {"pixels cut off", Dds(2, 1, bgra, Bytes(7, 0)), Status::corrupt},
      {"palette cut off", Dds(2, 1, Masks(kPalette8, 8, 0, 0, 0, 0), Bytes(1000, 0)), Status::corrupt},
      {"DX10 header cut off", Cut(Dds(2, 1, {}, eight, 28), 130), Status::corrupt},
      {"header cut off", Cut(Dds(2, 1, bgra, eight), 100), Status::corrupt},
      // 70000 x 70000 pixels pass the bitmap limit before anything is allocated.
      {"beyond the bitmap limit", Dds(70000, 70000, FourCcCode(114), Bytes()), Status::corrupt},
  };
  for (const Case& c : cases) {
    DecodeResult result;
    EXPECT_EQ(ReadDds(ByteSpan{c.file.data(), c.file.size()}, DecodeOptions{}, result), c.status) << c.name;
    EXPECT_TRUE(result.bitmap.empty()) << c.name;
  }
}

TEST(DdsReader, SizeLimitScalesTheSurfaceDown) {
  Bytes pixels;
  for (int i = 0; i < 64 * 32; ++i) pixels.insert(pixels.end(), {0, 0, 255, 255});
  const Bytes file = Dds(64, 32, Masks(kRgb | kAlphaPixels, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), pixels);
  DecodeOptions options;
  options.max_dimension = 16;
  DecodeResult result;
  ASSERT_EQ(ReadDds(ByteSpan{file.data(), file.size()}, options, result), Status::ok);
  EXPECT_EQ(result.info.width, 64u);  // the stored size
  EXPECT_EQ(result.bitmap.width, 16u);
  EXPECT_EQ(result.bitmap.height, 8u);
  EXPECT_EQ(Pixels(result.bitmap)[0], 0xFFFF0000u);
}

}  // namespace
}  // namespace kl
