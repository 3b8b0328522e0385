// Truevision TGA: colour-mapped, true-colour and grey images, raw or RLE.
// All numbers are little-endian. The TGA 2.0 footer and extension area are
// not read. Pixels are converted straight into their place in the bitmap
// (rows bottom-up unless the descriptor says top-down, mirrored when it says
// right-to-left), then the alpha is cleaned up and premultiplied in place.
#include <cstring>
#include <new>
#include <vector>

#include "decode/byte_reader.h"
#include "decode/decoders.h"

namespace kl {
namespace detail {
namespace {

constexpr uint64_t kHeaderSize = 18;

struct TgaHeader {
  uint8_t id_length = 0;
  uint8_t map_type = 0;
  uint8_t image_type = 0;
  uint16_t map_first = 0;
  uint16_t map_length = 0;
  uint8_t map_entry_bits = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t depth = 0;
  uint8_t descriptor = 0;

  uint32_t base_type() const { return image_type & 7u; }
  bool rle() const { return (image_type & 8u) != 0; }
  bool alpha_bits() const { return (descriptor & 0x0Fu) != 0; }
  bool top_down() const { return (descriptor & 0x20u) != 0; }
  bool right_to_left() const { return (descriptor & 0x10u) != 0; }
};

enum TgaBaseType : uint32_t { kMapped = 1, kTrueColour = 2, kGrey = 3 };

// How one stored pixel becomes BGRA (straight alpha).
struct PixelFormat {
  uint32_t bytes = 0;  // per pixel
  bool grey = false;
  bool take_alpha = false;
  const std::vector<uint32_t>* palette = nullptr;  // mapped images
};

Status ReadHeader(ByteSpan data, TgaHeader& h) {
  if (data.size < kHeaderSize) return Status::corrupt;
  ByteReader reader(data);
  h.id_length = reader.ReadU8();
  h.map_type = reader.ReadU8();
  h.image_type = reader.ReadU8();
  h.map_first = reader.ReadU16();
  h.map_length = reader.ReadU16();
  h.map_entry_bits = reader.ReadU8();
  reader.Skip(4);  // x and y origin
  h.width = reader.ReadU16();
  h.height = reader.ReadU16();
  h.depth = reader.ReadU8();
  h.descriptor = reader.ReadU8();
  if (h.width == 0 || h.height == 0) return Status::corrupt;
  uint32_t base = h.base_type();
  if (base < kMapped || base > kGrey || h.image_type > 15) return Status::unsupported;
  return Status::ok;
}

uint32_t Pack(uint32_t b, uint32_t g, uint32_t r, uint32_t a) { return b | (g << 8) | (r << 16) | (a << 24); }

// 5 bits widened to 8.
uint32_t Widen5(uint32_t c) { return (c * 255 + 15) / 31; }

// One stored true-colour or grey value as BGRA.
uint32_t ConvertDirect(const uint8_t* p, const PixelFormat& f) {
  if (f.grey) {
    uint32_t a = f.bytes == 2 && f.take_alpha ? p[1] : 255;
    return Pack(p[0], p[0], p[0], a);
  }
  switch (f.bytes) {
    case 2: {
      uint32_t v = LoadLe16(p);
      uint32_t a = f.take_alpha ? ((v & 0x8000u) ? 255 : 0) : 255;
      return Pack(Widen5(v & 31), Widen5((v >> 5) & 31), Widen5((v >> 10) & 31), a);
    }
    case 3: return Pack(p[0], p[1], p[2], 255);
    default: return Pack(p[0], p[1], p[2], f.take_alpha ? p[3] : 255);
  }
}

uint32_t ConvertPixel(const uint8_t* p, const PixelFormat& f) {
  if (!f.palette) return ConvertDirect(p, f);
  return p[0] < f.palette->size() ? (*f.palette)[p[0]] : Pack(0, 0, 0, 255);
}

// Reads the colour map (when map type is 1) and moves `offset` past it.
// Entries below the first index are transparent black.
Status ReadColourMap(ByteSpan data, const TgaHeader& h, uint64_t& offset, std::vector<uint32_t>& palette) {
  if (h.map_type != 1) return Status::ok;
  uint32_t entry_bytes = (h.map_entry_bits + 7u) / 8u;
  if (entry_bytes < 2 || entry_bytes > 4) return Status::corrupt;
  ByteSpan map = SubSpan(data, offset, uint64_t(entry_bytes) * h.map_length);
  if (!map.data) return Status::corrupt;
  PixelFormat entry{entry_bytes, false, entry_bytes == 4 || (entry_bytes == 2 && h.alpha_bits()), nullptr};
  palette.assign(size_t(h.map_first) + h.map_length, 0u);
  for (uint32_t i = 0; i < h.map_length; ++i)
    palette[h.map_first + i] = ConvertDirect(map.data + uint64_t(i) * entry_bytes, entry);
  offset += map.size;
  return Status::ok;
}

// The accepted combinations of image type, map and depth.
Status ChooseFormat(const TgaHeader& h, const std::vector<uint32_t>& palette, PixelFormat& f) {
  uint32_t base = h.base_type();
  bool accepted = (base == kMapped && h.map_type == 1 && h.depth == 8) ||
                  (base == kTrueColour && (h.depth == 15 || h.depth == 16 || h.depth == 24 || h.depth == 32)) ||
                  (base == kGrey && (h.depth == 8 || h.depth == 16));
  if (!accepted) return Status::unsupported;
  f.bytes = (h.depth + 7u) / 8u;
  f.grey = base == kGrey;
  f.take_alpha = h.alpha_bits() && (h.depth == 16 || h.depth == 32);
  f.palette = base == kMapped ? &palette : nullptr;
  return Status::ok;
}

// Places the stored pixels, in file order, into the bitmap: the stored first
// row is the bottom row unless the image is top-down.
class PixelPlacer {
 public:
  PixelPlacer(const TgaHeader& h, Bitmap& bitmap) : h_(h), bitmap_(bitmap) {}

  void Put(uint32_t bgra) {
    uint32_t row = h_.top_down() ? y_ : h_.height - 1 - y_;
    uint32_t column = h_.right_to_left() ? h_.width - 1 - x_ : x_;
    std::memcpy(bitmap_.Row(row) + uint64_t(column) * 4, &bgra, 4);
    if (++x_ == h_.width) {
      x_ = 0;
      ++y_;
    }
  }

 private:
  const TgaHeader& h_;
  Bitmap& bitmap_;
  uint32_t x_ = 0, y_ = 0;
};

Status ReadRaw(ByteSpan data, uint64_t offset, uint64_t pixels, const PixelFormat& f, PixelPlacer& out) {
  ByteSpan stored = SubSpan(data, offset, pixels * f.bytes);
  if (!stored.data) return Status::corrupt;
  for (uint64_t i = 0; i < pixels; ++i) out.Put(ConvertPixel(stored.data + i * f.bytes, f));
  return Status::ok;
}

// RLE packets may run across row ends; the last one is cut to the pixels
// still missing.
Status ReadRle(ByteSpan data, uint64_t offset, uint64_t pixels, const PixelFormat& f, PixelPlacer& out) {
  ByteReader reader(SubSpan(data, offset, data.size - offset));
  for (uint64_t done = 0; done < pixels;) {
    uint8_t header = reader.ReadU8();
    uint64_t count = std::min<uint64_t>((header & 0x7Fu) + 1u, pixels - done);
    bool repeat = header >= 0x80;
    ByteSpan values = reader.ReadBytes(repeat ? f.bytes : count * f.bytes);
    if (!reader.ok()) return Status::corrupt;
    if (repeat) {
      uint32_t bgra = ConvertPixel(values.data, f);
      for (uint64_t i = 0; i < count; ++i) out.Put(bgra);
    } else {
      for (uint64_t i = 0; i < count; ++i) out.Put(ConvertPixel(values.data + i * f.bytes, f));
    }
    done += count;
  }
  return Status::ok;
}

// Files that declare alpha bits but store none (every alpha 0) are shown
// opaque; then the colours are premultiplied.
void FinishAlpha(Bitmap& bitmap) {
  bool all_zero = true, any_transparent = false;
  for (uint32_t y = 0; y < bitmap.height && all_zero; ++y) {
    const uint8_t* px = bitmap.Row(y);
    for (uint32_t x = 0; x < bitmap.width; ++x) all_zero = all_zero && px[x * 4 + 3] == 0;
  }
  for (uint32_t y = 0; y < bitmap.height; ++y) {
    uint8_t* px = bitmap.Row(y);
    for (uint32_t x = 0; x < bitmap.width; ++x, px += 4) {
      if (all_zero) px[3] = 255;
      uint32_t a = px[3];
      if (a == 255) continue;
      any_transparent = true;
      for (int c = 0; c < 3; ++c) px[c] = uint8_t((px[c] * a + 127) / 255);
    }
  }
  bitmap.has_alpha = any_transparent;
}

Status DecodeTga(ByteSpan data, const TgaHeader& h, Bitmap& bitmap) {
  uint64_t offset = kHeaderSize + h.id_length;
  std::vector<uint32_t> palette;
  Status status = ReadColourMap(data, h, offset, palette);
  if (status != Status::ok) return status;
  PixelFormat format;
  status = ChooseFormat(h, palette, format);
  if (status != Status::ok) return status;
  uint64_t pixels = uint64_t(h.width) * h.height;
  // Checked before the allocation: a short file is corrupt, not out of memory.
  // An RLE packet gives at most 128 pixels for its header byte and one value,
  // so a few bytes that declare 16384 x 32768 pixels fail here instead of
  // after the 2 GB bitmap was allocated and cleared.
  if (offset > data.size || (!h.rle() && !RangeFits(offset, pixels * format.bytes, data.size)) ||
      (h.rle() && (pixels + 127) / 128 * (1 + format.bytes) > data.size - offset))
    return Status::corrupt;
  if (!AllocateBitmap(bitmap, h.width, h.height)) return Status::out_of_memory;
  PixelPlacer placer(h, bitmap);
  status = h.rle() ? ReadRle(data, offset, pixels, format, placer) : ReadRaw(data, offset, pixels, format, placer);
  if (status != Status::ok) return status;
  FinishAlpha(bitmap);
  return Status::ok;
}

}  // namespace
}  // namespace detail

Status ProbeTga(ByteSpan data, ImageInfo& info) {
  detail::TgaHeader h;
  Status status = detail::ReadHeader(data, h);
  if (status != Status::ok) return status;
  info.width = h.width;
  info.height = h.height;
  return Status::ok;
}

Status ReadTga(ByteSpan data, const DecodeOptions&, DecodeResult& result) {
  detail::TgaHeader h;
  Status status = detail::ReadHeader(data, h);
  if (status != Status::ok) return status;
  result.info.width = h.width;
  result.info.height = h.height;
  try {
    status = detail::DecodeTga(data, h, result.bitmap);
  } catch (const std::bad_alloc&) {
    status = Status::out_of_memory;
  }
  if (status != Status::ok) result.bitmap.Reset();
  return status;
}

}  // namespace kl
