// Fixtures of the decoder tests that need no codec library, so the native
// build's tests use them too: decode options, pixel checks, byte writers and
// BMP and DDS files written byte by byte.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "decode/image.h"

namespace kl::test {

inline DecodeOptions Options(double scale = 1.0, uint32_t max_dimension = 0) {
  DecodeOptions o;
  o.scale = scale;
  o.max_dimension = max_dimension;
  return o;
}

// The BGRA bytes of pixel (x, y).
inline const uint8_t* Pixel(const Bitmap& b, uint32_t x, uint32_t y) { return b.Row(y) + size_t(x) * 4; }

// Premultiplied alpha: no colour byte above its alpha.
inline bool IsPremultiplied(const Bitmap& b) {
  for (uint32_t y = 0; y < b.height; ++y)
    for (uint32_t x = 0; x < b.width; ++x) {
      const uint8_t* p = Pixel(b, x, y);
      if (p[0] > p[3] || p[1] > p[3] || p[2] > p[3]) return false;
    }
  return true;
}

// `bytes` bytes of v at b[at], least significant first.
inline void PutLe(std::vector<uint8_t>& b, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
// `bytes` bytes of v at b[at], most significant first.
inline void PutBe(std::vector<uint8_t>& b, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = uint8_t(v >> (8 * (bytes - 1 - i)));
}

inline constexpr size_t kBmpHeaders = 54;  // file header + BITMAPINFOHEADER

// "BM" and a BITMAPINFOHEADER (or the 12-byte OS/2 core header with 16-bit
// sides) of 8 (palette) or 24 bits, with `size` bytes in all; everything after
// the headers is zero.
inline std::vector<uint8_t> BmpHeader(uint32_t width, uint32_t height, bool core = false, int depth = 8,
                                      size_t size = 64) {
  std::vector<uint8_t> b(size, 0);
  b[0] = 'B';
  b[1] = 'M';
  PutLe(b, 2, size, 4);
  PutLe(b, 10, kBmpHeaders, 4);
  PutLe(b, 14, core ? 12 : 40, 4);
  if (core) {
    PutLe(b, 18, width, 2);
    PutLe(b, 20, height, 2);
  } else {
    PutLe(b, 18, width, 4);
    PutLe(b, 22, height, 4);
    PutLe(b, 26, 1 | (depth << 16), 4);  // planes, bits per pixel
  }
  return b;
}

// An 8-bit grey-palette BMP of `width` x `height` with 16 bytes of pixels
// (a whole 4 x 4 image; a header claiming more for larger sides).
inline std::vector<uint8_t> PaletteBmp(uint32_t width, uint32_t height) {
  std::vector<uint8_t> b = BmpHeader(width, height, false, 8, kBmpHeaders + 1024 + 16);
  PutLe(b, 10, kBmpHeaders + 1024, 4);
  PutLe(b, 46, 256, 4);  // palette entries
  for (uint32_t i = 0; i < 256; ++i) PutLe(b, kBmpHeaders + 4 * i, i * 0x010101u, 4);
  return b;
}

// A 24-bit BMP of mid-grey pixels, rows bottom-up.
inline std::vector<uint8_t> Bmp24(uint32_t width, uint32_t height) {
  const uint32_t row = (width * 3 + 3) & ~3u;
  std::vector<uint8_t> b = BmpHeader(width, height, false, 24, kBmpHeaders + size_t(row) * height);
  std::memset(b.data() + kBmpHeaders, 0x80, b.size() - kBmpHeaders);
  PutLe(b, 34, uint64_t(row) * height, 4);
  return b;
}

// A DDS header (DXT1) and 64 bytes of blocks.
inline std::vector<uint8_t> DdsHeader(uint32_t width, uint32_t height) {
  std::vector<uint8_t> b(128 + 64, 0);
  std::memcpy(b.data(), "DDS ", 4);
  PutLe(b, 4, 124, 4);
  PutLe(b, 8, 0x1007, 4);  // caps, height, width, pixel format
  PutLe(b, 12, height, 4);
  PutLe(b, 16, width, 4);
  PutLe(b, 76, 32, 4);
  PutLe(b, 80, 0x4, 4);  // four-character code
  std::memcpy(&b[84], "DXT1", 4);
  PutLe(b, 108, 0x1000, 4);
  return b;
}

}  // namespace kl::test
