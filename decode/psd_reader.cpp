// Photoshop documents (PSD, and PSB for large documents): the merged image
// that Photoshop stores after the layers, never the layers themselves. The
// whole file is in memory; every section length, resource block, RLE count and
// compressed row is checked against the file before it is used.
//
// Planes are decoded one row at a time into 8-bit samples and folded straight
// into the BGRA bitmap (CMYK's black plane multiplies the colours already
// there), so no plane buffer of the image's size is ever needed: the extra
// memory is two rows.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "decode/byte_reader.h"
#include "decode/decoders.h"

namespace kl {
namespace detail {
namespace {

constexpr uint64_t kHeaderSize = 26;
constexpr uint64_t kPaletteSize = 768;
constexpr uint16_t kIccResourceId = 1039;

enum PsdMode : uint16_t {
  kBitmap = 0,
  kGrayscale = 1,
  kIndexed = 2,
  kRgb = 3,
  kCmyk = 4,
  kMultichannel = 7,
  kDuotone = 8,
};

// Everything the pixel pass needs, gathered by the section walk.
struct PsdLayout {
  PsdHeader header;
  const uint8_t* palette = nullptr;  // 768 bytes, or null
  uint16_t compression = 0;
  uint64_t data_start = 0;       // first byte after the compression field
  uint32_t colour_planes = 0;    // g
  uint32_t planes = 0;           // p = min(g + 1, channels)
  bool alpha = false;            // plane g is alpha
  uint64_t row_bytes = 0;
  uint64_t plane_bytes = 0;
};

// Reads a section's length (4 bytes, or 8 in PSB for the layer section) and
// returns the span of its data; empty with data == nullptr when it does not fit.
ByteSpan ReadSection(ByteReader& reader, bool long_length) {
  uint64_t length = long_length ? reader.ReadU64() : reader.ReadU32();
  if (!reader.ok()) return ByteSpan{};
  return reader.ReadBytes(length);
}

// Copies the ICC profile (resource 1039) out of the image resources. The walk
// stops quietly at the first block that is not "8BIM" or would pass the end.
void ReadResources(ByteSpan section, std::vector<uint8_t>* icc_profile) {
  ByteReader reader(section, true);
  while (reader.remaining() >= 12 && reader.NextIs("8BIM")) {
    reader.Skip(4);
    uint16_t id = reader.ReadU16();
    uint8_t name_length = reader.ReadU8();
    reader.Skip(name_length + ((name_length + 1) & 1));  // length byte + text padded to even
    uint32_t size = reader.ReadU32();
    ByteSpan data = reader.ReadBytes(size);
    if (!reader.ok()) return;
    if (id == kIccResourceId && icc_profile) icc_profile->assign(data.data, data.data + data.size);
    if ((size & 1) && !reader.Skip(1)) return;
  }
}

// Colour planes used by a colour mode; 0 for modes that cannot be shown.
uint32_t ColourPlanes(uint16_t mode, uint16_t channels) {
  switch (mode) {
    case kBitmap:
    case kGrayscale:
    case kIndexed:
    case kDuotone: return 1;
    case kRgb: return 3;
    case kCmyk: return 4;
    case kMultichannel: return std::min<uint32_t>(channels, 3);
    default: return 0;
  }
}

// The colour-mode table: which planes are read and whether one is alpha.
Status ChoosePlanes(PsdLayout& layout) {
  const PsdHeader& h = layout.header;
  uint32_t g = ColourPlanes(h.mode, h.channels);
  if (g == 0) return Status::unsupported;
  if ((h.depth == 1) != (h.mode == kBitmap)) return Status::unsupported;
  if (h.channels < g) return Status::corrupt;
  layout.colour_planes = g;
  layout.planes = std::min<uint32_t>(g + 1, h.channels);
  layout.alpha = layout.planes > g && h.mode != kBitmap && h.mode != kIndexed;
  layout.row_bytes = h.depth == 1 ? (uint64_t(h.width) + 7) / 8 : uint64_t(h.width) * (h.depth / 8);
  if (!CheckedMul(layout.row_bytes, h.height, layout.plane_bytes)) return Status::corrupt;
  return Status::ok;
}

// The sections between the header and the image data: colour-mode data (the
// palette), image resources (the ICC profile), layers (skipped).
Status ReadSections(ByteSpan data, PsdLayout& layout, std::vector<uint8_t>* icc_profile) {
  ByteReader reader(data, true);
  reader.Seek(kHeaderSize);
  ByteSpan colour_data = ReadSection(reader, false);
  if (!reader.ok()) return Status::corrupt;
  if (colour_data.size >= kPaletteSize) layout.palette = colour_data.data;
  ByteSpan resources = ReadSection(reader, false);
  if (!reader.ok()) return Status::corrupt;
  ReadResources(resources, icc_profile);
  ReadSection(reader, layout.header.large);
  if (!reader.ok()) return Status::corrupt;
  layout.compression = reader.ReadU16();
  if (!reader.ok()) return Status::corrupt;
  if (layout.compression > 1) return Status::unsupported;
  layout.data_start = reader.offset();
  return ChoosePlanes(layout);
}

// Byte count of compressed row `index` from the count table.
uint64_t RleRowBytes(ByteSpan table, bool large, uint64_t index) {
  return large ? LoadBe32(table.data + index * 4) : LoadBe16(table.data + index * 2);
}

// Checks the RLE count table and that the compressed rows of the first
// `planes` planes lie inside the file; returns where the first row starts.
// Rows follow the table plane after plane, each starting where the previous
// one's byte count ends.
Status CheckRleRows(ByteSpan data, const PsdLayout& layout, uint64_t& first_row) {
  const PsdHeader& h = layout.header;
  uint64_t entry = h.large ? 4 : 2;
  uint64_t table_bytes = 0;
  if (!CheckedMul(uint64_t(h.channels) * h.height, entry, table_bytes)) return Status::corrupt;
  ByteSpan table = SubSpan(data, layout.data_start, table_bytes);
  if (!table.data) return Status::corrupt;
  first_row = layout.data_start + table_bytes;
  uint64_t end = first_row;
  uint64_t used_rows = uint64_t(layout.planes) * h.height;
  for (uint64_t i = 0; i < used_rows; ++i) {
    end += RleRowBytes(table, h.large, i);
    if (end > data.size) return Status::corrupt;
  }
  return Status::ok;
}

// PackBits into exactly out_size bytes; false when a packet passes the input
// or the row, or the input ends before the row is full.
bool UnpackBits(ByteSpan in, uint8_t* out, uint64_t out_size) {
  uint64_t i = 0, o = 0;
  while (o < out_size) {
    if (i >= in.size) return false;
    int n = int8_t(in.data[i++]);
    if (n >= 0) {
      uint64_t count = uint64_t(n) + 1;
      if (count > in.size - i || count > out_size - o) return false;
      std::memcpy(out + o, in.data + i, size_t(count));
      i += count;
      o += count;
    } else if (n != -128) {
      uint64_t count = uint64_t(1 - n);
      if (i >= in.size || count > out_size - o) return false;
      std::memset(out + o, in.data[i++], size_t(count));
      o += count;
    }
  }
  return true;
}

// 32-bit samples are linear light: shown gamma-encoded with 1/2.2.
uint8_t FloatSample(const uint8_t* p) {
  uint32_t bits = LoadBe32(p);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  if (!(value > 0.0f)) return 0;  // also NaN
  if (value >= 1.0f) return 255;
  return uint8_t(std::lround(std::pow(double(value), 0.45454544) * 255.0));
}

// One stored row to one 8-bit sample per pixel.
void RowToSamples(const uint8_t* row, uint32_t width, uint16_t depth, uint8_t* samples) {
  switch (depth) {
    case 1:
      for (uint32_t x = 0; x < width; ++x) samples[x] = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;
      break;
    case 8: std::memcpy(samples, row, width); break;
    case 16:
      for (uint32_t x = 0; x < width; ++x) samples[x] = row[uint64_t(x) * 2];
      break;
    default:
      for (uint32_t x = 0; x < width; ++x) samples[x] = FloatSample(row + uint64_t(x) * 4);
      break;
  }
}

// Folds plane `plane` of one row into the BGRA pixels.
void ApplyPlane(const PsdLayout& layout, uint32_t plane, const uint8_t* s, uint8_t* px) {
  uint32_t width = layout.header.width;
  uint16_t mode = layout.header.mode;
  if (plane == layout.colour_planes) {  // alpha
    for (uint32_t x = 0; x < width; ++x) px[x * 4 + 3] = s[x];
    return;
  }
  if (plane == 0 && mode == kIndexed) {
    const uint8_t* pal = layout.palette;
    for (uint32_t x = 0; x < width; ++x, px += 4) {
      px[0] = pal ? pal[512 + s[x]] : 0;
      px[1] = pal ? pal[256 + s[x]] : 0;
      px[2] = pal ? pal[s[x]] : 0;
      px[3] = 255;
    }
  } else if (plane == 0) {  // red, and grey / a lone multichannel plane everywhere
    for (uint32_t x = 0; x < width; ++x, px += 4) {
      px[0] = px[1] = px[2] = s[x];
      px[3] = 255;
    }
  } else if (plane == 1) {
    for (uint32_t x = 0; x < width; ++x) px[x * 4 + 1] = s[x];
  } else if (plane == 2) {
    for (uint32_t x = 0; x < width; ++x) px[x * 4 + 0] = s[x];
  } else {  // CMYK black; CMYK is stored inverted, 255 = no ink
    for (uint32_t x = 0; x < width; ++x, px += 4)
      for (int c = 0; c < 3; ++c) px[c] = uint8_t(px[c] * s[x] / 255);
  }
}

// An extra channel whose samples are all 0 is not the image's transparency
// (Photoshop keeps saved selections as extra channels too; psd-tools'
// 4x4_8bit_rgba.psd has one): used as alpha it would make the whole picture
// invisible, so the image is shown opaque instead, as TGA does with alpha
// bits that store nothing.
bool DropEmptyAlpha(Bitmap& bitmap) {
  for (uint32_t y = 0; y < bitmap.height; ++y) {
    const uint8_t* px = bitmap.Row(y);
    for (uint32_t x = 0; x < bitmap.width; ++x)
      if (px[x * 4 + 3] != 0) return false;
  }
  for (uint32_t y = 0; y < bitmap.height; ++y) {
    uint8_t* px = bitmap.Row(y);
    for (uint32_t x = 0; x < bitmap.width; ++x) px[x * 4 + 3] = 255;
  }
  return true;
}

// The merged image is matted on white: removing the white leaves a
// premultiplied colour.
void UnmatteWhite(Bitmap& bitmap) {
  for (uint32_t y = 0; y < bitmap.height; ++y) {
    uint8_t* px = bitmap.Row(y);
    for (uint32_t x = 0; x < bitmap.width; ++x, px += 4) {
      int a = px[3];
      if (a == 255) continue;
      for (int c = 0; c < 3; ++c) px[c] = uint8_t(std::clamp(px[c] - (255 - a), 0, a));
    }
  }
}

std::unique_ptr<uint8_t[]> AllocateRow(uint64_t size) {
  if (size > SIZE_MAX) return nullptr;
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size_t(std::max<uint64_t>(size, 1))]);
}

// Where row y of `plane` is stored: raw rows are at fixed places, RLE rows
// follow each other (`next_rle` walks along them).
ByteSpan StoredRow(ByteSpan data, const PsdLayout& layout, uint32_t plane, uint32_t y, uint64_t& next_rle) {
  if (layout.compression == 0) {
    uint64_t offset = layout.data_start + plane * layout.plane_bytes + y * layout.row_bytes;
    return ByteSpan{data.data + offset, layout.row_bytes};
  }
  ByteSpan table{data.data + layout.data_start, data.size - layout.data_start};
  uint64_t count = RleRowBytes(table, layout.header.large, uint64_t(plane) * layout.header.height + y);
  ByteSpan row{data.data + next_rle, count};
  next_rle += count;
  return row;
}

// Checks that the stored planes fit, allocates the bitmap and decodes the
// planes into it.
Status DecodePlanes(ByteSpan data, const PsdLayout& layout, Bitmap& bitmap) {
  uint64_t next_rle = 0, raw_bytes = 0;
  if (layout.compression == 1) {
    Status status = CheckRleRows(data, layout, next_rle);
    if (status != Status::ok) return status;
  } else if (!CheckedMul(layout.plane_bytes, layout.planes, raw_bytes) ||
             !RangeFits(layout.data_start, raw_bytes, data.size)) {
    return Status::corrupt;
  }
  const PsdHeader& h = layout.header;
  if (!AllocateBitmap(bitmap, h.width, h.height)) return Status::out_of_memory;
  auto unpacked = AllocateRow(layout.compression == 1 ? layout.row_bytes : 0);
  auto samples = AllocateRow(h.width);
  if (!unpacked || !samples) return Status::out_of_memory;
  for (uint32_t plane = 0; plane < layout.planes; ++plane) {
    for (uint32_t y = 0; y < h.height; ++y) {
      ByteSpan stored = StoredRow(data, layout, plane, y, next_rle);
      if (layout.compression == 1) {
        if (!UnpackBits(stored, unpacked.get(), layout.row_bytes)) return Status::corrupt;
        stored.data = unpacked.get();
      }
      RowToSamples(stored.data, h.width, h.depth, samples.get());
      if (plane < layout.colour_planes || layout.alpha) ApplyPlane(layout, plane, samples.get(), bitmap.Row(y));
    }
  }
  bitmap.has_alpha = layout.alpha && !DropEmptyAlpha(bitmap);
  if (bitmap.has_alpha) UnmatteWhite(bitmap);
  return Status::ok;
}

Status DecodePsd(ByteSpan data, PsdLayout& layout, DecodeResult& result) {
  std::vector<uint8_t> icc_profile;
  Status status = ReadSections(data, layout, &icc_profile);
  if (status != Status::ok) return status;
  status = DecodePlanes(data, layout, result.bitmap);
  if (status != Status::ok) return status;
  result.icc_profile = std::move(icc_profile);
  return Status::ok;
}

}  // namespace
}  // namespace detail

Status ReadPsdHeader(ByteSpan data, PsdHeader& header) {
  header = PsdHeader{};
  ByteReader reader(data, true);
  if (data.size < detail::kHeaderSize || !reader.NextIs("8BPS")) return Status::corrupt;
  reader.Skip(4);
  uint16_t version = reader.ReadU16();
  if (version != 1 && version != 2) return Status::unsupported;
  reader.Skip(6);
  header.large = version == 2;
  header.channels = reader.ReadU16();
  header.height = reader.ReadU32();
  header.width = reader.ReadU32();
  header.depth = reader.ReadU16();
  header.mode = reader.ReadU16();
  if (header.channels == 0 || header.height == 0 || header.width == 0) return Status::corrupt;
  if (header.depth != 1 && header.depth != 8 && header.depth != 16 && header.depth != 32)
    return Status::unsupported;
  return Status::ok;
}

Status ReadPsd(ByteSpan data, const DecodeOptions&, DecodeResult& result, bool header_only) {
  detail::PsdLayout layout;
  Status status = ReadPsdHeader(data, layout.header);
  if (status != Status::ok) return status;
  result.info.width = layout.header.width;
  result.info.height = layout.header.height;
  if (header_only) return Status::ok;
  try {
    status = detail::DecodePsd(data, layout, result);
  } catch (const std::bad_alloc&) {
    status = Status::out_of_memory;
  }
  if (status != Status::ok) result.bitmap.Reset();
  return status;
}

}  // namespace kl
