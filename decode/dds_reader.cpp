// DirectDraw Surface files with uncompressed pixels: the reader used when the
// platform codec refuses a DDS. Legacy headers described by bit masks
// (luminance, alpha, RGB, with or without alpha), 8-bit palettes, the D3DFMT
// codes of 16-bit and float layouts, and DX10 headers with the DXGI formats
// below. Block-compressed layouts (DXT, BC1-BC7) are not read here.
//
// Only the first surface is shown: mip level 0 of the first face or array
// slice (the first slice of a volume). Float layouts are linear light, as
// Direct3D treats them, and are encoded to sRGB; 8-bit layouts are taken as
// they are. All numbers are little-endian.
#include <algorithm>
#include <cmath>

#include "decode/byte_reader.h"
#include "decode/decoders.h"

namespace kl {
namespace detail {
namespace {

constexpr uint64_t kHeaderEnd = 128;     // "DDS " and the 124-byte header
constexpr uint64_t kDx10HeaderSize = 20;
constexpr uint32_t kAlphaPixels = 0x1, kAlphaOnly = 0x2, kFourCc = 0x4, kPalette8 = 0x20, kRgb = 0x40,
                   kLuminance = 0x20000;

// How one stored pixel becomes straight-alpha RGBA.
enum class Encoding : uint8_t {
  masks,    // up to 32 bits, channels cut out by masks (legacy headers)
  palette,  // one index byte into 256 RGBA entries
  unorm16,  // four 16-bit channels R, G, B, A
  half,     // 1, 2 or 4 half floats (R, RG, RGBA)
  single,   // 1, 2, 3 or 4 floats
  rgb10a2,  // R10 G10 B10 A2 in one 32-bit word
};

struct DdsLayout {
  uint32_t width = 0, height = 0;
  Encoding encoding = Encoding::masks;
  uint32_t bytes = 0;  // per pixel
  uint32_t channels = 4;
  uint32_t masks[4] = {};  // R, G, B, A
  bool luminance = false;  // the red mask is grey
  bool has_alpha = false;
  uint64_t data = kHeaderEnd;  // offset of the first surface (after any palette)
};

DdsLayout Masked(uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  DdsLayout l;
  l.bytes = bits / 8;
  l.masks[0] = r, l.masks[1] = g, l.masks[2] = b, l.masks[3] = a;
  l.has_alpha = a != 0;
  return l;
}

DdsLayout Float(Encoding e, uint32_t channels) {
  DdsLayout l;
  l.encoding = e;
  l.channels = channels;
  l.bytes = channels * (e == Encoding::half ? 2 : 4);
  l.has_alpha = channels == 4;
  return l;
}

DdsLayout Fixed(Encoding e, uint32_t bytes, bool alpha) {
  DdsLayout l;
  l.encoding = e;
  l.bytes = bytes;
  l.has_alpha = alpha;
  return l;
}

// The DXGI formats read here; false for the others (block-compressed ones among them).
bool DxgiLayout(uint32_t format, DdsLayout& l) {
  switch (format) {
    case 2: l = Float(Encoding::single, 4); return true;   // R32G32B32A32_FLOAT
    case 6: l = Float(Encoding::single, 3); return true;   // R32G32B32_FLOAT
    case 16: l = Float(Encoding::single, 2); return true;  // R32G32_FLOAT
    case 41: l = Float(Encoding::single, 1); return true;  // R32_FLOAT
    case 10: l = Float(Encoding::half, 4); return true;    // R16G16B16A16_FLOAT
    case 34: l = Float(Encoding::half, 2); return true;    // R16G16_FLOAT
    case 54: l = Float(Encoding::half, 1); return true;    // R16_FLOAT
    case 11: l = Fixed(Encoding::unorm16, 8, true); return true;      // R16G16B16A16_UNORM
    case 24: l = Fixed(Encoding::rgb10a2, 4, true); return true;      // R10G10B10A2_UNORM
    case 28: case 29: l = Masked(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000); return true;  // R8G8B8A8
    case 87: case 91: l = Masked(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000); return true;  // B8G8R8A8
    case 88: case 93: l = Masked(32, 0xFF0000, 0xFF00, 0xFF, 0); return true;           // B8G8R8X8
    case 85: l = Masked(16, 0xF800, 0x07E0, 0x001F, 0); return true;                     // B5G6R5
    case 86: l = Masked(16, 0x7C00, 0x03E0, 0x001F, 0x8000); return true;                // B5G5R5A1
    case 115: l = Masked(16, 0x0F00, 0x00F0, 0x000F, 0xF000); return true;               // B4G4R4A4
    case 49: l = Masked(16, 0xFF, 0xFF00, 0, 0); return true;                            // R8G8
    case 56: l = Masked(16, 0xFFFF, 0, 0, 0), l.luminance = true; return true;          // R16 as grey
    case 61: l = Masked(8, 0xFF, 0, 0, 0), l.luminance = true; return true;             // R8 as grey
    case 65: l = Masked(8, 0, 0, 0, 0xFF); return true;                                  // A8
    default: return false;
  }
}

// The D3DFMT codes that legacy headers give as a FourCC number.
bool D3dFormatLayout(uint32_t code, DdsLayout& l) {
  switch (code) {
    case 36: l = Fixed(Encoding::unorm16, 8, true); return true;  // A16B16G16R16
    case 111: l = Float(Encoding::half, 1); return true;          // R16F
    case 112: l = Float(Encoding::half, 2); return true;          // G16R16F
    case 113: l = Float(Encoding::half, 4); return true;          // A16B16G16R16F
    case 114: l = Float(Encoding::single, 1); return true;        // R32F
    case 115: l = Float(Encoding::single, 2); return true;        // G32R32F
    case 116: l = Float(Encoding::single, 4); return true;        // A32B32G32R32F
    default: return false;
  }
}

Status LegacyMaskLayout(const ByteReader& r, uint32_t flags, DdsLayout& l) {
  // An 8-bit palette is one index byte a pixel whatever the bit count says
  // (writers put the palette entries' depth there).
  if (flags & kPalette8) {
    l = Fixed(Encoding::palette, 1, true);
    l.data = kHeaderEnd + 1024;
    return Status::ok;
  }
  const uint32_t bits = r.LE32(88).value_or(0);
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return Status::unsupported;
  const uint32_t valid = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  uint32_t m[4];
  for (int i = 0; i < 4; ++i) m[i] = r.LE32(92 + 4 * i).value_or(0) & valid;
  const uint32_t alpha = (flags & (kAlphaPixels | kAlphaOnly)) ? m[3] : 0;
  if (flags & kLuminance) {
    // Some writers put an 8-bit luminance mask in the top byte; such a mask
    // means the whole pixel.
    l = Masked(bits, m[0] ? m[0] : valid & ~alpha, 0, 0, alpha);
    l.luminance = true;
  } else if (flags & kRgb) {
    l = Masked(bits, m[0], m[1], m[2], alpha);
  } else if (flags & kAlphaOnly) {
    l = Masked(bits, 0, 0, 0, m[3]);
  } else {
    return Status::unsupported;
  }
  if (!l.luminance && (l.masks[0] | l.masks[1] | l.masks[2] | l.masks[3]) == 0) return Status::corrupt;
  return Status::ok;
}

Status ReadLayout(ByteSpan data, DdsLayout& l) {
  ByteReader r(data);
  if (!r.Matches(0, "DDS ") || !r.Has(0, kHeaderEnd) || r.LE32(4).value_or(0) != 124) return Status::corrupt;
  const uint32_t height = r.LE32(12).value_or(0), width = r.LE32(16).value_or(0);
  const uint32_t flags = r.LE32(80).value_or(0);
  Status status = Status::ok;
  if (flags & kFourCc) {
    if (r.Matches(84, "DX10")) {
      const auto format = r.LE32(kHeaderEnd);
      if (!format) return Status::corrupt;
      if (!DxgiLayout(*format, l)) return Status::unsupported;
      l.data = kHeaderEnd + kDx10HeaderSize;
    } else if (!D3dFormatLayout(r.LE32(84).value_or(0), l)) {
      return Status::unsupported;
    }
  } else {
    status = LegacyMaskLayout(r, flags, l);
  }
  if (status != Status::ok) return status;
  if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return Status::corrupt;
  l.width = width;
  l.height = height;
  return Status::ok;
}

// A channel cut out by its mask, widened to 8 bits.
uint8_t MaskedChannel(uint32_t value, uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = __builtin_ctz(mask);
  const uint32_t max = mask >> shift;
  return uint8_t((uint64_t((value & mask) >> shift) * 255 + max / 2) / max);
}

uint8_t LinearToSrgbByte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  const float s = v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
  return uint8_t(s * 255.0f + 0.5f);
}
uint8_t UnitByte(float v) { return v > 0.0f ? uint8_t(std::min(v, 1.0f) * 255.0f + 0.5f) : 0; }  // NaN is 0

float FloatAt(const DdsLayout& l, const uint8_t* p, uint32_t channel) {
  if (l.encoding == Encoding::half) return HalfToFloat(LoadLe16(p + 2 * channel));
  const uint32_t bits = LoadLe32(p + 4 * channel);
  float f;
  static_assert(sizeof f == sizeof bits);
  __builtin_memcpy(&f, &bits, 4);
  return f;
}

// One pixel as straight-alpha R, G, B, A.
void PixelRgba(const DdsLayout& l, const uint8_t* p, const uint8_t* palette, uint8_t* rgba) {
  switch (l.encoding) {
    case Encoding::masks: {
      uint32_t v = 0;
      for (uint32_t i = 0; i < l.bytes; ++i) v |= uint32_t(p[i]) << (8 * i);
      rgba[0] = MaskedChannel(v, l.masks[0]);
      rgba[1] = l.luminance ? rgba[0] : MaskedChannel(v, l.masks[1]);
      rgba[2] = l.luminance ? rgba[0] : MaskedChannel(v, l.masks[2]);
      rgba[3] = l.masks[3] ? MaskedChannel(v, l.masks[3]) : 255;
      return;
    }
    case Encoding::palette: std::copy(palette + 4 * p[0], palette + 4 * p[0] + 4, rgba); return;
    case Encoding::unorm16:
      for (int c = 0; c < 4; ++c) rgba[c] = uint8_t((uint32_t(LoadLe16(p + 2 * c)) * 255 + 32767) / 65535);
      return;
    case Encoding::rgb10a2: {
      const uint32_t v = LoadLe32(p);
      for (int c = 0; c < 3; ++c) rgba[c] = uint8_t((((v >> (10 * c)) & 0x3FF) * 255 + 511) / 1023);
      rgba[3] = uint8_t((v >> 30) * 85);
      return;
    }
    case Encoding::half:
    case Encoding::single:
      // One channel is grey, as the platform codec shows R16F and R32F.
      for (uint32_t c = 0; c < 3; ++c)
        rgba[c] = c < l.channels ? LinearToSrgbByte(FloatAt(l, p, c)) : l.channels == 1 ? rgba[0] : 0;
      rgba[3] = l.channels == 4 ? UnitByte(FloatAt(l, p, 3)) : 255;
      return;
  }
}

// The palette's fourth byte is its alpha, unless every entry has 0 there
// (writers that leave the flags byte empty mean an opaque palette). True
// when some entry is transparent.
bool ReadPalette(ByteSpan data, uint8_t* palette) {
  bool any_alpha = false, transparent = false;
  for (int i = 0; i < 256; ++i) any_alpha |= data.data[kHeaderEnd + 4 * i + 3] != 0;
  for (int i = 0; i < 1024; ++i) {
    palette[i] = (i % 4 == 3 && !any_alpha) ? 255 : data.data[kHeaderEnd + i];
    transparent |= i % 4 == 3 && palette[i] != 255;
  }
  return transparent;
}

}  // namespace
}  // namespace detail

Status ProbeDds(ByteSpan data, ImageInfo& info) {
  detail::DdsLayout layout;
  if (Status s = detail::ReadLayout(data, layout); s != Status::ok) return s;
  info.width = layout.width;
  info.height = layout.height;
  info.frame_count = 1;
  return Status::ok;
}

Status ReadDds(ByteSpan data, const DecodeOptions& options, DecodeResult& result) {
  detail::DdsLayout l;
  if (Status s = detail::ReadLayout(data, l); s != Status::ok) return s;
  result.info.width = l.width;
  result.info.height = l.height;
  uint64_t row = 0, surface = 0;
  if (!CheckedMul(l.width, l.bytes, row) || !CheckedMul(row, l.height, surface) ||
      !RangeFits(l.data, surface, data.size))
    return Status::corrupt;
  if (Status s = CheckFullSizeFits(l.width, l.height); s != Status::ok) return s;
  uint8_t palette[1024] = {};
  if (l.encoding == detail::Encoding::palette) l.has_alpha = detail::ReadPalette(data, palette);
  Bitmap full;
  if (!AllocateBitmap(full, l.width, l.height)) return Status::out_of_memory;
  for (uint32_t y = 0; y < l.height; ++y) {
    const uint8_t* in = data.data + l.data + y * row;
    uint8_t* out = full.Row(y);
    for (uint32_t x = 0; x < l.width; ++x, in += l.bytes, out += 4) {
      uint8_t rgba[4] = {};
      detail::PixelRgba(l, in, palette, rgba);
      out[0] = rgba[2], out[1] = rgba[1], out[2] = rgba[0], out[3] = rgba[3];
    }
  }
  full.has_alpha = l.has_alpha;
  if (full.has_alpha) PremultiplyBgra(full);
  const PixelSize fitted = FitWithin(l.width, l.height, options.max_dimension);
  if (fitted.width == l.width && fitted.height == l.height) {
    result.bitmap = std::move(full);
  } else {
    result.bitmap = ShrinkBitmap(full, fitted.width, fitted.height);
    if (result.bitmap.empty()) return Status::out_of_memory;
  }
  return Status::ok;
}

}  // namespace kl
