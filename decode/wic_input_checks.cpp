// Header checks made before bytes reach the Windows Imaging Component. Wine's
// codecs compute row and image sizes in 32 bits and hold the whole frame at
// full size before a scaler or converter sees it: in the hostile-input test a
// BMP or DDS header with sides of 0xFFFFFFFF, and a CMYK JPEG claiming
// 46400 x 46400 pixels, overflowed those sizes and crashed the process inside
// windowscodecs. The header check refuses sides that are zero or negative
// (probe and decode); before the pixels are copied, the dispatcher also
// refuses frames whose full-size pixels pass the 2 GiB bitmap limit
// (CheckFullSizeFits), which those decoders would hold whole. Portable, so
// the native build tests them.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "decode/byte_reader.h"
#include "decode/decoders.h"

namespace kl {

namespace {

constexpr uint64_t kBmpFileHeader = 14;
constexpr uint64_t kBmpCoreHeader = 12;  // OS/2 1.x: 16-bit unsigned sides
constexpr uint64_t kDdsHeader = 128;     // magic + DDS_HEADER
constexpr uint64_t kIconEntry = 16;      // ICONDIRENTRY

Status CheckBmp(ByteSpan data, PixelSize& size) {
  ByteReader r(data);
  const auto header_size = r.LE32(kBmpFileHeader);
  if (!header_size) return Status::corrupt;
  int64_t width = 0, height = 0;
  if (*header_size == kBmpCoreHeader) {
    const auto w = r.LE16(18), h = r.LE16(20);
    if (!w || !h) return Status::corrupt;
    width = *w;
    height = *h;
  } else {
    const auto w = r.LE32(18), h = r.LE32(22);
    if (!w || !h) return Status::corrupt;
    width = int32_t(*w);
    height = int32_t(*h);  // negative: rows stored top-down
  }
  if (width <= 0 || height == 0 || height == INT32_MIN) return Status::corrupt;
  size = PixelSize{uint32_t(width), uint32_t(height < 0 ? -height : height)};
  return Status::ok;
}

Status CheckDds(ByteSpan data, PixelSize& size) {
  ByteReader r(data);
  const auto height = r.LE32(12), width = r.LE32(16);
  if (!r.Has(0, kDdsHeader) || !height || !width || *height == 0 || *width == 0) return Status::corrupt;
  size = PixelSize{*width, *height};
  return Status::ok;
}

}  // namespace

Status CheckFullSizeFits(uint64_t width, uint64_t height) {
  uint64_t pixels = 0, bytes = 0;
  if (!CheckedMul(width, height, pixels) || !CheckedMul(pixels, 4, bytes) || bytes > kMaxBitmapBytes)
    return Status::out_of_memory;
  return Status::ok;
}

// The bit depth an icon directory entry would give for the image at `offset`:
// a bitmap header's own count, 32 for an embedded PNG, 0 (let the codec read
// it) otherwise.
uint16_t IconImageDepth(const ByteReader& r, uint64_t offset) {
  if (r.Matches(offset, "\x89PNG")) return 32;
  const auto header = r.LE32(offset);
  const auto depth = r.LE16(offset + 14);
  return header && *header >= 40 && depth ? *depth : 0;
}

bool CursorAsIcon(ByteSpan data, std::vector<uint8_t>& icon) {
  ByteReader r(data);
  const auto reserved = r.LE16(0), type = r.LE16(2), count = r.LE16(4);
  if (!reserved || !type || !count || *reserved != 0 || *type != 2) return false;
  if (!r.Has(6, uint64_t(*count) * kIconEntry)) return false;
  icon.assign(data.data, data.data + data.size);
  icon[2] = 1;
  for (uint64_t i = 0; i < *count; ++i) {
    const uint64_t entry = 6 + i * kIconEntry;
    const uint16_t depth = IconImageDepth(r, *r.LE32(entry + 12));
    // The hotspot's x and y sit where an icon keeps planes and bit count.
    icon[entry + 4] = 1;
    icon[entry + 5] = 0;
    icon[entry + 6] = uint8_t(depth);
    icon[entry + 7] = uint8_t(depth >> 8);
  }
  return true;
}

namespace {

// A PNG image's signature and IHDR chunk.
constexpr uint64_t kPngHeader = 8 + 25;

// The byte count an entry hands the codec, which refuses an entry whose count
// runs past the end of the file or is too small for its image: cut to the end
// of the file when it runs past it; when it cannot hold even the image's
// header (a bitmap's own header size, a PNG's signature and IHDR), the bytes
// up to the next image or the end of the file; else as it is. 0 for an offset
// past the end.
uint32_t EntryBytesForCodec(const ByteReader& r, uint64_t count, uint64_t entry, uint64_t file_size) {
  const uint32_t bytes = *r.LE32(entry + 8), offset = *r.LE32(entry + 12);
  if (offset >= file_size) return 0;
  if (bytes > file_size - offset) return uint32_t(file_size - offset);
  const uint64_t header = r.Matches(offset, "\x89PNG") ? kPngHeader : r.LE32(offset).value_or(0);
  if (bytes >= header) return bytes;
  uint64_t next = file_size;
  for (uint64_t i = 0; i < count; ++i) {
    const uint32_t other = *r.LE32(6 + i * kIconEntry + 12);
    if (other > offset && other < next) next = other;
  }
  return uint32_t(next - offset);
}

void PutLe32(std::vector<uint8_t>& b, uint64_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

}  // namespace

bool IconForCodec(ByteSpan data, std::vector<uint8_t>& icon) {
  ByteReader r(data);
  const auto reserved = r.LE16(0), type = r.LE16(2), count = r.LE16(4);
  if (!reserved || !type || !count || *reserved != 0 || (*type != 1 && *type != 2)) return false;
  if (!r.Has(6, uint64_t(*count) * kIconEntry)) return false;
  bool cut = false;
  for (uint64_t i = 0; i < *count; ++i) {
    const uint64_t entry = 6 + i * kIconEntry;
    cut = cut || EntryBytesForCodec(r, *count, entry, data.size) != *r.LE32(entry + 8);
  }
  if (*type == 1 && !cut) return false;
  if (*type == 2) CursorAsIcon(data, icon);
  else icon.assign(data.data, data.data + data.size);
  for (uint64_t i = 0; i < *count; ++i) {
    const uint64_t entry = 6 + i * kIconEntry;
    PutLe32(icon, entry + 8, EntryBytesForCodec(r, *count, entry, data.size));
  }
  return true;
}

Status CheckWicHeader(ByteSpan data, ImageKind kind, PixelSize& size) {
  size = PixelSize{};
  switch (kind) {
    case ImageKind::bmp: return CheckBmp(data, size);
    case ImageKind::dds: return CheckDds(data, size);
    default: return Status::ok;
  }
}

}  // namespace kl
