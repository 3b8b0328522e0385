// Small GIF files written byte by byte for the tests of the GIF frame source
// and of the animation player: a 4-colour global palette, one graphic control
// extension per frame, LZW with a 2-bit minimum code size (the test images are
// far too small to fill the 4096-entry table), an optional NETSCAPE2.0 loop.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kl::test {

// Palette of the test GIFs; index 3 doubles as the transparent index.
enum : uint8_t { kGifRed = 0, kGifGreen = 1, kGifBlue = 2, kGifClear = 3 };
inline constexpr uint8_t kGifPalette[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

struct GifFrameSpec {
  uint16_t left = 0, top = 0, width = 1, height = 1;
  uint16_t delay = 10;  // hundredths of a second
  uint8_t disposal = 0;
  bool transparent = false;      // index kGifClear is transparent
  std::vector<uint8_t> indices;  // width * height palette indices
};

inline GifFrameSpec SolidGifFrame(uint16_t left, uint16_t top, uint16_t w, uint16_t h, uint8_t index,
                                  uint8_t disposal = 0, uint16_t delay = 10) {
  GifFrameSpec f;
  f.left = left, f.top = top, f.width = w, f.height = h, f.disposal = disposal, f.delay = delay;
  f.indices.assign(size_t(w) * h, index);
  return f;
}

namespace detail {

inline void PutGif16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

inline std::vector<uint8_t> GifLzw(const std::vector<uint8_t>& indices) {
  const int clear = 4, end = 5;
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int count = 0;
  auto put = [&](uint32_t code, int bits) {
    acc |= code << count;
    for (count += bits; count >= 8; count -= 8, acc >>= 8) out.push_back(uint8_t(acc));
  };
  std::map<std::pair<int, int>, int> table;
  int next = end + 1, width = 3, prefix = -1;
  put(clear, width);
  for (uint8_t c : indices) {
    if (prefix < 0) {
      prefix = c;
    } else if (auto it = table.find({prefix, c}); it != table.end()) {
      prefix = it->second;
    } else {
      put(uint32_t(prefix), width);
      table[{prefix, c}] = next++;
      if (next > (1 << width) && width < 12) ++width;
      prefix = c;
    }
  }
  if (prefix >= 0) put(uint32_t(prefix), width);
  put(end, width);
  if (count > 0) out.push_back(uint8_t(acc));
  return out;
}

inline void PutGifFrame(std::vector<uint8_t>& out, const GifFrameSpec& f) {
  out.insert(out.end(), {0x21, 0xF9, 4, uint8_t((f.disposal << 2) | (f.transparent ? 1 : 0))});
  PutGif16(out, f.delay);
  out.insert(out.end(), {kGifClear, 0});
  out.push_back(0x2C);
  PutGif16(out, f.left);
  PutGif16(out, f.top);
  PutGif16(out, f.width);
  PutGif16(out, f.height);
  out.push_back(0);  // no local palette, not interlaced
  out.push_back(2);  // minimum code size
  std::vector<uint8_t> data = GifLzw(f.indices);
  for (size_t i = 0; i < data.size(); i += 255) {
    size_t n = std::min<size_t>(255, data.size() - i);
    out.push_back(uint8_t(n));
    out.insert(out.end(), data.begin() + i, data.begin() + i + n);
  }
  out.push_back(0);
}

}  // namespace detail

// loop: the NETSCAPE2.0 value, or no extension at all.
inline std::vector<uint8_t> MakeGif(uint16_t w, uint16_t h, const std::vector<GifFrameSpec>& frames,
                                    std::optional<uint16_t> loop = 0) {
  std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
  detail::PutGif16(out, w);
  detail::PutGif16(out, h);
  out.insert(out.end(), {0x91, 0, 0});  // global palette of 4 entries
  for (const auto& rgb : kGifPalette) out.insert(out.end(), rgb, rgb + 3);
  if (loop) {
    out.insert(out.end(), {0x21, 0xFF, 11});
    for (char c : std::string("NETSCAPE2.0")) out.push_back(uint8_t(c));
    out.insert(out.end(), {3, 1});
    detail::PutGif16(out, *loop);
    out.push_back(0);
  }
  for (const auto& f : frames) detail::PutGifFrame(out, f);
  out.push_back(0x3B);
  return out;
}

}  // namespace kl::test
