// ICC profiles embedded in JPEG, PNG, TIFF and WebP files, read from the
// file's bytes. Portable (zlib only); built natively for the sanitizers and
// the icc_fuzz target.
#include "decode/icc_profile.h"

#include <algorithm>
#include <cstring>

#include <zlib.h>

#include "decode/byte_reader.h"
#include "decode/exif.h"
#include "decode/jpeg_segments.h"
#include "decode/riff_chunks.h"

namespace kl {
namespace detail {
namespace {

constexpr uint16_t kTagIccProfile = 0x8773;

// First size tried for an iCCP profile; grows 4x on Z_BUF_ERROR.
constexpr uint32_t kFirstInflateBytes = 65536;

struct IccChunk {
  uint8_t sequence = 0;
  ByteSpan data;
};

// APP2 "ICC_PROFILE\0" chunks, ordered by their sequence numbers (the count
// byte is not trusted: writers disagree about it).
std::vector<uint8_t> JpegIcc(ByteSpan file) {
  std::vector<IccChunk> chunks;
  WalkJpegSegments(file, [&](uint8_t marker, ByteSpan payload) {
    ByteReader p(payload);
    if (marker == 0xE2 && payload.size > 13 && p.Matches(0, "ICC_PROFILE") && payload.data[11] == 0)
      chunks.push_back({payload.data[12], ByteSpan{payload.data + 14, payload.size - 14}});
    return false;
  });
  std::stable_sort(chunks.begin(), chunks.end(),
                   [](const IccChunk& a, const IccChunk& b) { return a.sequence < b.sequence; });
  uint64_t total = 0;
  for (const IccChunk& c : chunks) total += c.data.size;  // bounded by the file size
  std::vector<uint8_t> profile;
  profile.reserve(size_t(total));
  for (const IccChunk& c : chunks) profile.insert(profile.end(), c.data.data, c.data.data + c.data.size);
  return profile;
}

// zlib's uncompress into 64 KiB, retried with 4x the room on Z_BUF_ERROR up
// to kMaxInflatedIccBytes; anything else (damaged data, a larger profile) is nothing.
std::vector<uint8_t> Inflate(ByteSpan compressed) {
  if (compressed.size > UINT32_MAX) return {};
  std::vector<uint8_t> out;
  for (uint32_t room = kFirstInflateBytes; room <= kMaxInflatedIccBytes; room *= 4) {
    out.resize(room);
    uLongf length = room;
    const int rc = uncompress(out.data(), &length, compressed.data, uLong(compressed.size));
    if (rc == Z_OK) {
      out.resize(length);
      return out;
    }
    if (rc != Z_BUF_ERROR) break;
  }
  return {};
}

// The iCCP chunk before IDAT: a profile name of 1-79 bytes ended by a zero
// within the first 80 bytes, one compression-method byte, the zlib stream.
std::vector<uint8_t> PngIcc(ByteSpan file) {
  ByteReader r(file, true);
  uint64_t pos = 8;
  while (r.Has(pos, 8)) {
    const uint32_t length = *r.BE32(pos);
    if (!r.Has(pos, 12ull + length)) return {};
    if (r.Matches(pos + 4, "IDAT")) return {};
    if (r.Matches(pos + 4, "iCCP")) {
      const uint8_t* data = file.data + pos + 8;
      const void* zero = std::memchr(data, 0, std::min<uint32_t>(length, 80));
      if (!zero) return {};
      const uint64_t stream = uint64_t(static_cast<const uint8_t*>(zero) - data) + 2;
      if (stream > length) return {};
      return Inflate(ByteSpan{data + stream, length - stream});
    }
    pos += 12ull + length;
  }
  return {};
}

// Tag 34675 of the first directory (read by the Exif code's directory
// walker): its count of bytes at the value offset.
std::vector<uint8_t> TiffIcc(ByteSpan file) {
  if (file.size < 8 || (file.data[0] != 'I' && file.data[0] != 'M')) return {};
  ByteReader r(file, file.data[0] == 'M');
  for (const IfdEntry& e : ReadIfdEntries(file, r.big_endian(), *r.U32(4))) {
    if (e.tag != kTagIccProfile) continue;
    auto bytes = r.Sub(e.value_position, e.count);
    if (e.count < 5 || !bytes) return {};
    return std::vector<uint8_t>(bytes->data, bytes->data + bytes->size);
  }
  return {};
}

// The RIFF "ICCP" chunk.
std::vector<uint8_t> WebPIcc(ByteSpan file) {
  const ByteSpan data = FindRiffChunk(file, "ICCP");
  if (data.size == 0) return {};
  return std::vector<uint8_t>(data.data, data.data + data.size);
}

}  // namespace
}  // namespace detail

std::vector<uint8_t> ExtractIccProfile(ByteSpan file, ImageKind kind) {
  if (!file.data) return {};
  switch (kind) {
    case ImageKind::jpeg: return detail::JpegIcc(file);
    case ImageKind::png: return detail::PngIcc(file);
    case ImageKind::tiff: return detail::TiffIcc(file);
    case ImageKind::webp: return detail::WebPIcc(file);
    default: return {};
  }
}

}  // namespace kl
