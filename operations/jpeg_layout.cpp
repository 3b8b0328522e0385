// JPEG segment layout, the MPF index and metadata insertion into freshly
// encoded JPEG and PNG streams.
#include "operations/jpeg_layout.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "decode/byte_reader.h"
#include "decode/jpeg_segments.h"
#include "operations/exif_rewrite.h"

namespace kl {
namespace detail {
namespace {

// Splits a JPEG into the segments before its scan, follows the scans to the end of the image, and
// reads or patches the index of secondary images; it also splices metadata into finished JPEG and
// PNG streams. ReadJpegLayout comes first: the end search and the MPF reader work from the layout
// it fills, and the segment tests expect entries that lie inside the same file. Nothing is kept
// between calls. Index offsets count from the TIFF header inside the MPF segment, not from the
// file start, so the reader and the rewriter both convert through the position FindMpIndex
// returns.
constexpr uint16_t kMpEntryTag = 0xB002;
constexpr uint64_t kMpEntrySize = 16;
constexpr uint64_t kMaxExifSegmentBlock = 65000;
// A full ICC chunk fills a segment exactly: 65519 profile bytes, 12 of signature with its zero, 2
// of chunk number and count and 2 of length make 65535, the most the 16-bit length field can hold.
constexpr uint64_t kIccChunkBytes = 65519;
constexpr uint64_t kMaxSegmentPayload = 65533;

// The size test comes before memcmp, so a short segment is not read past its end. The length is
// passed in because the signatures hold zero bytes, where strlen would stop early.
bool PayloadStartsWith(ByteSpan jpeg, const JpegSegment& s, const char* text, uint64_t n) {
  return s.size >= 4 + n && std::memcmp(jpeg.data + s.offset + 4, text, n) == 0;
}

void PutBe16(std::vector<uint8_t>& out, uint64_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// Where an MP index's entries are: the TIFF start (segment offset + 8), the
// byte order and the position and count of the 16-byte entries.
struct MpIndex {
  uint64_t tiff = 0;
  bool big_endian = false;
  uint64_t entries = 0;
  uint64_t count = 0;
};

// Follows the TIFF header, the first IFD and the entry tag to the 16-byte records, and checks that
// they lie inside this segment. That check lets the callers read or write the records without
// testing each one.
bool FindMpIndex(ByteSpan file, const JpegSegment& mpf, MpIndex& index) {
  index.tiff = mpf.offset + 8;
  ByteSpan tiff{file.data + index.tiff, mpf.offset + mpf.size - index.tiff};
  ByteReader head(tiff);
  if (head.Matches(0, "II")) index.big_endian = false;
  else if (head.Matches(0, "MM")) index.big_endian = true;
  else return false;
  ByteReader r(tiff, index.big_endian);
  std::optional<uint32_t> ifd = r.U32(4);
  std::optional<uint16_t> count = ifd ? r.U16(*ifd) : std::nullopt;
  if (r.U16(2) != 42 || !count) return false;
  for (uint64_t i = 0, at = uint64_t(*ifd) + 2; i < *count && r.Has(at, 12); ++i, at += 12) {
    if (r.U16(at) != kMpEntryTag) continue;
    std::optional<uint32_t> n = r.U32(at + 4), where = r.U32(at + 8);
    if (!n || !where) return false;
    // The tag's count is in bytes: 48 gives 3 entries. Below 16 there is no whole entry and the
    // index is refused.
    const uint64_t entries = *n / kMpEntrySize;
    if (entries == 0 || !r.Has(*where, entries * kMpEntrySize)) return false;
    index.entries = index.tiff + *where;
    index.count = entries;
    return true;
  }
  return false;
}

const JpegSegment* FirstMpf(ByteSpan file, const JpegLayout& layout) {
  for (const JpegSegment& s : layout.segments)
    if (IsMpfSegment(file, s)) return &s;
  return nullptr;
}

}  // namespace
}  // namespace detail

bool ReadJpegLayout(ByteSpan jpeg, JpegLayout& layout) {
  layout = JpegLayout{};
  if (jpeg.size < 4 || jpeg.data[0] != 0xFF || jpeg.data[1] != 0xD8) return false;
  JpegWalkEnd end = WalkJpegSegments(jpeg, [&](uint8_t marker, ByteSpan payload) {
    // The payload starts behind the FF, the marker byte and two length bytes, so going back 4
    // lands on the FF next to the marker; fill bytes before it belong to no segment.
    const uint64_t offset = uint64_t(payload.data - jpeg.data) - 4;
    layout.segments.push_back(JpegSegment{marker, offset, payload.size + 4});
    return false;
  });
  if (!end.start_of_scan) return false;
  layout.sos = end.offset;
  return true;
}

uint64_t FindJpegEnd(ByteSpan jpeg, const JpegLayout& layout) {
  ByteReader r(jpeg, true);
  uint64_t pos = layout.sos;
  while (r.Has(pos, 2)) {
    if (jpeg.data[pos] != 0xFF) return jpeg.size;
    const uint8_t marker = jpeg.data[pos + 1];
    if (marker == 0xD9) return pos + 2;
    if (marker == 0xFF) {
      pos += 1;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    std::optional<uint16_t> length = r.BE16(pos + 2);
    if (!length || *length < 2 || !r.Has(pos, uint64_t(*length) + 2)) return jpeg.size;
    pos += uint64_t(*length) + 2;
    if (marker != 0xDA) continue;
    // Entropy-coded data: a 0xFF in it is followed by a stuffed zero or a
    // restart marker; any other byte after 0xFF is the next marker.
    for (;; ++pos) {
      if (!r.Has(pos, 2)) return jpeg.size;
      if (jpeg.data[pos] != 0xFF) continue;
      const uint8_t next = jpeg.data[pos + 1];
      // After FF FF the loop moves one byte on and judges the second FF by what follows it. On
      // break, pos is at the FF of the next marker, which the outer loop handles, so progressive
      // files with tables between their scans are followed to the EOI.
      if (next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7)) break;
    }
  }
  return jpeg.size;
}

bool IsExifSegment(ByteSpan jpeg, const JpegSegment& s) {
  return s.marker == 0xE1 && detail::PayloadStartsWith(jpeg, s, "Exif\0\0", 6);
}

bool IsXmpSegment(ByteSpan jpeg, const JpegSegment& s) {
  return s.marker == 0xE1 && detail::PayloadStartsWith(jpeg, s, kXmpSignature, kXmpSignatureSize);
}

bool IsMpfSegment(ByteSpan jpeg, const JpegSegment& s) {
  return s.marker == 0xE2 && detail::PayloadStartsWith(jpeg, s, "MPF\0", 4);
}

Status ReadMpfSecondaries(ByteSpan jpeg, const JpegLayout& layout, std::vector<MpfImage>& images) {
  images.clear();
  const JpegSegment* mpf = detail::FirstMpf(jpeg, layout);
  detail::MpIndex index;
  if (mpf == nullptr || !detail::FindMpIndex(jpeg, *mpf, index) || index.count < 2)
    return Status::ok;
  ByteReader r(jpeg, index.big_endian);
  for (uint64_t k = 1; k < index.count; ++k) {
    const uint64_t at = index.entries + k * detail::kMpEntrySize;
    const uint32_t size = *r.U32(at + 4), offset = *r.U32(at + 8);
    // Stored offsets count from the TIFF header: with that at 178, a stored 5000 means file
    // position 5178.
    const uint64_t position = index.tiff + offset;
    if (offset == 0 || size == 0 || !RangeFits(position, size, jpeg.size)) return Status::corrupt;
    images.push_back(MpfImage{position, size});
  }
  return Status::ok;
}

// Overwrites fixed-width fields only, so the file keeps its length and the given positions stay
// right. Entries are neither added nor removed, which is why the number of images must match the
// index.
Status RewriteMpfEntries(std::vector<uint8_t>& file, uint64_t main_length,
                         const std::vector<uint64_t>& positions, const std::vector<uint64_t>& sizes) {
  ByteSpan span{file.data(), file.size()};
  JpegLayout layout;
  ReadJpegLayout(span, layout);
  const JpegSegment* mpf = detail::FirstMpf(span, layout);
  detail::MpIndex index;
  if (mpf == nullptr || !detail::FindMpIndex(span, *mpf, index)) return Status::corrupt;
  if (positions.size() != sizes.size() || index.count != positions.size() + 1) return Status::corrupt;
  auto put32 = [&](uint64_t at, uint64_t value) {
    for (int i = 0; i < 4; ++i)
      file[at + i] = uint8_t(index.big_endian ? value >> (24 - 8 * i) : value >> (8 * i));
  };
  put32(index.entries + 4, main_length);
  put32(index.entries + 8, 0);
  for (size_t k = 0; k < positions.size(); ++k) {
    const uint64_t at = index.entries + (k + 1) * detail::kMpEntrySize;
    put32(at + 4, sizes[k]);
    put32(at + 8, positions[k] - index.tiff);
  }
  return Status::ok;
}

std::vector<uint8_t> InsertJpegMetadata(ByteSpan stream, ByteSpan exif, ByteSpan icc, ByteSpan xmp, ByteSpan iptc) {
  std::vector<uint8_t> out;
  const bool with_exif = exif.size >= 1 && exif.size <= detail::kMaxExifSegmentBlock;
  // Rounds up: a 70000-byte profile takes 2 chunks, of 65519 and 4481 bytes, and an empty one
  // takes 0. The count must stay below 256 because each chunk stores its number and the total in
  // one byte each.
  const uint64_t chunks = (icc.size + detail::kIccChunkBytes - 1) / detail::kIccChunkBytes;
  const bool with_icc = icc.size > 0 && chunks < 256;
  const bool with_xmp = xmp.size > 0 && xmp.size + kXmpSignatureSize <= detail::kMaxSegmentPayload;
  const bool with_iptc = iptc.size > 0 && iptc.size <= detail::kMaxSegmentPayload;
  if (stream.size < 4 || (!with_exif && !with_icc && !with_xmp && !with_iptc))
    return std::vector<uint8_t>(stream.data, stream.data + stream.size);

  uint64_t prefix = 2;
  if (stream.data[2] == 0xFF && stream.data[3] == 0xE0 && stream.size >= 6) {
    // The APP0 length counts itself but not the SOI and the marker, hence 4 more: a stored 16 puts
    // the insertion point at 20. JFIF wants its APP0 directly behind the SOI, so the metadata goes
    // after it. A length running past the stream leaves the prefix at 2.
    const uint64_t app0 = LoadBe16(stream.data + 4) + 4;
    if (app0 <= stream.size) prefix = app0;
  }
  out.reserve(stream.size + exif.size + icc.size + 18 * chunks + xmp.size + iptc.size + 64);
  out.insert(out.end(), stream.data, stream.data + prefix);
  if (with_exif) {
    out.insert(out.end(), {0xFF, 0xE1});
    detail::PutBe16(out, exif.size + 8);
    out.insert(out.end(), {'E', 'x', 'i', 'f', 0, 0});
    out.insert(out.end(), exif.data, exif.data + exif.size);
  }
  if (with_xmp) {
    out.insert(out.end(), {0xFF, 0xE1});
    detail::PutBe16(out, xmp.size + kXmpSignatureSize + 2);
    out.insert(out.end(), kXmpSignature, kXmpSignature + kXmpSignatureSize);  // with its zero byte
    out.insert(out.end(), xmp.data, xmp.data + xmp.size);
  }
  for (uint64_t k = 1; with_icc && k <= chunks; ++k) {
    const uint64_t start = (k - 1) * detail::kIccChunkBytes;
    const uint64_t n = std::min(detail::kIccChunkBytes, icc.size - start);
    out.insert(out.end(), {0xFF, 0xE2});
    detail::PutBe16(out, n + 16);
    static constexpr char kIcc[] = "ICC_PROFILE";
    out.insert(out.end(), kIcc, kIcc + sizeof kIcc);  // with its zero byte
    out.push_back(uint8_t(k));
    out.push_back(uint8_t(chunks));
    out.insert(out.end(), icc.data + start, icc.data + start + n);
  }
  if (with_iptc) {
    out.insert(out.end(), {0xFF, 0xED});
    detail::PutBe16(out, iptc.size + 2);
    out.insert(out.end(), iptc.data, iptc.data + iptc.size);
  }
  out.insert(out.end(), stream.data + prefix, stream.data + stream.size);
  return out;
}

void AppendPngChunk(std::vector<uint8_t>& out, const char (&type)[5], ByteSpan data) {
  detail::PutBe32(out, uint32_t(data.size));
  // An index and not a pointer, because appending can move the buffer. The CRC starts at the type
  // and leaves out the length.
  const size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  if (data.size) out.insert(out.end(), data.data, data.data + data.size);
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, out.data() + type_at, uInt(out.size() - type_at));
  detail::PutBe32(out, uint32_t(crc));
}

std::vector<uint8_t> InsertPngMetadata(ByteSpan png, ByteSpan exif, ByteSpan icc, ByteSpan xmp) {
  constexpr uint64_t kHeader = 33;  // signature and IHDR
  if (png.size < kHeader) return {};
  std::vector<uint8_t> out(png.data, png.data + kHeader);
  if (icc.size > 0) {
    uLongf packed_size = compressBound(uLong(icc.size));
    std::vector<uint8_t> data = {'I', 'C', 'C', ' ', 'p', 'r', 'o', 'f', 'i', 'l', 'e', 0, 0};
    const size_t head = data.size();
    data.resize(head + packed_size);
    // packed_size goes in as the room available, compressBound's worst case, and comes out as the
    // bytes written; the resize after it cuts off the rest, so the chunk's length and CRC cover
    // real data only.
    if (compress2(data.data() + head, &packed_size, icc.data, uLong(icc.size), 9) == Z_OK) {
      data.resize(head + packed_size);
      AppendPngChunk(out, "iCCP", ByteSpan{data.data(), data.size()});
    }
  }
  if (exif.size > 0) AppendPngChunk(out, "eXIf", exif);
  if (xmp.size > 0) {
    // iTXt: keyword, 0, uncompressed (0, 0), no language, no translated keyword.
    static constexpr char kKeyword[] = "XML:com.adobe.xmp";
    std::vector<uint8_t> data(kKeyword, kKeyword + sizeof kKeyword);
    data.insert(data.end(), {0, 0, 0, 0});
    data.insert(data.end(), xmp.data, xmp.data + xmp.size);
    AppendPngChunk(out, "iTXt", ByteSpan{data.data(), data.size()});
  }
  out.insert(out.end(), png.data + kHeader, png.data + png.size);
  return out;
}

}  // namespace kl
