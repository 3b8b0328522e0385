// The EXIF block of a converted image, and the edits a lossless turn makes to
// an existing block and XMP packet. Every offset is checked through
// ByteReader before it is used; a writer touches only bytes a read proved to
// be there.
#include "operations/exif_rewrite.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "decode/byte_reader.h"
#include "decode/exif.h"
#include "operations/jpeg_layout.h"

namespace kl {
namespace detail {
namespace {

// Works on TIFF-structured metadata in two ways. For a converted image it builds a new block from
// selected entries and computes fresh offsets; for a turned image it edits a copy of the old block
// in place, so that offsets it does not know about stay valid. Only a thumbnail at the very end of
// the block may change the block's size. Orientation in XMP is patched as text, one digit for
// another. The byte order found in the header governs the numbers read and written throughout.
constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kExifPointer = 0x8769;
constexpr uint16_t kGpsPointer = 0x8825;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
constexpr uint32_t kMaxEntryCount = 16384;
constexpr uint64_t kMaxValueBytes = 16384;
constexpr uint64_t kMaxOutputBlock = 65000;

// A kept directory entry; the value bytes are raw, in the block's byte order.
struct OutEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  std::vector<uint8_t> value;
};

struct TiffHeader {
  bool big_endian = false;
  uint32_t ifd0 = 0;
};

bool ReadTiffHeader(const ByteReader& r, TiffHeader& header) {
  // The eight bytes assured here are what allows U32(4) to be dereferenced below without a check.
  if (r.size() < 8) return false;
  if (r.Matches(0, "II")) header.big_endian = false;
  else if (r.Matches(0, "MM")) header.big_endian = true;
  else return false;
  // The byte order is known only after the mark has been matched, so the remaining header fields
  // need a second reader; the order of the one passed in does not matter.
  ByteReader ordered(r.span(), header.big_endian);
  if (ordered.U16(2) != 42) return false;
  header.ifd0 = *ordered.U32(4);
  return true;
}

// The entries of the directory at `offset` that the rebuilt block can carry.
std::vector<OutEntry> ReadKeepableEntries(const ByteReader& r, uint64_t offset) {
  std::vector<OutEntry> entries;
  std::optional<uint16_t> count = r.U16(offset);
  // An offset below 8 would lie inside the TIFF header, so it cannot be a directory.
  if (offset < 8 || !count) return entries;
  // A directory cut short yields the entries that fit: with a count of 10 and bytes for 7, seven
  // are looked at. Has(at, 12) is also what makes the dereferences in the loop valid.
  for (uint64_t i = 0, at = offset + 2; i < *count && r.Has(at, 12); ++i, at += 12) {
    OutEntry e{*r.U16(at), *r.U16(at + 2), *r.U32(at + 4), {}};
    const uint32_t size = OutputTiffTypeSize(e.type);
    if (size == 0 || e.count < 1 || e.count > kMaxEntryCount) continue;
    const uint64_t length = uint64_t(e.count) * size;
    if (length > kMaxValueBytes) continue;
    uint64_t value_at = at + 8;
    // The last four bytes of an entry hold the value itself when it fits, else its offset. One
    // SHORT (2 bytes) is read in place, one RATIONAL (8 bytes) at the offset.
    if (length > 4) value_at = *r.U32(at + 8);
    std::optional<ByteSpan> value = r.Sub(value_at, length);
    if (!value) continue;
    e.value.assign(value->data, value->data + value->size);
    entries.push_back(std::move(e));
  }
  return entries;
}

// True when the Exif reader sees the entry, so that a pointer there is one
// it follows (its types; ReadKeepableEntries checked that the value fits).
bool ReaderSees(const OutEntry& e) { return TiffTypeSize(e.type) != 0; }

// A directory pointer read as the Exif reader reads it, so that the rebuilt
// block keeps the directories whose fields the information panel shows for
// the source (a pointer typed RATIONAL included); 0 when it is not a number.
uint32_t PointerValue(const OutEntry& e, bool big_endian) {
  return IfdOffsetValue(ByteSpan{e.value.data(), e.value.size()}, big_endian, IfdEntry{e.tag, e.type, e.count, 0});
}

// Appends to a growing block in the source's byte order. Kept values are copied raw, so new
// numbers must use that same order or the block would mix two.
class TiffWriter {
 public:
  explicit TiffWriter(bool big_endian) : big_endian_(big_endian) {}
  std::vector<uint8_t>& bytes() { return out_; }

  void U16(uint16_t v) {
    if (big_endian_) Put({uint8_t(v >> 8), uint8_t(v)});
    else Put({uint8_t(v), uint8_t(v >> 8)});
  }
  void U32(uint32_t v) {
    if (big_endian_) Put({uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    else Put({uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
  }
  void Raw(const std::vector<uint8_t>& v) { out_.insert(out_.end(), v.begin(), v.end()); }
  // Encodes through a separate writer, so a value can be prepared for an entry without adding
  // anything to the block.
  std::vector<uint8_t> Encoded32(uint32_t v) const {
    TiffWriter w(big_endian_);
    w.U32(v);
    return w.out_;
  }
  std::vector<uint8_t> Encoded16(uint16_t v) const {
    TiffWriter w(big_endian_);
    w.U16(v);
    return w.out_;
  }

 private:
  void Put(std::initializer_list<uint8_t> b) { out_.insert(out_.end(), b); }
  bool big_endian_;
  std::vector<uint8_t> out_;
};

// Must agree byte for byte with WriteDirectory, since the directory starts are computed from it.
// Two entries with values of 4 and 11 bytes take 2 + 24 + 4 + 12 = 42: the short value sits in its
// entry, the long one is padded to an even length.
uint64_t DirectorySize(const std::vector<OutEntry>& entries) {
  uint64_t size = 2 + 12 * uint64_t(entries.size()) + 4;
  for (const OutEntry& e : entries)
    if (e.value.size() > 4) size += (e.value.size() + 1) & ~uint64_t(1);
  return size;
}

// The start is the directory's absolute offset in the block, and the long values follow right
// behind the directory. With start 8 and two entries the first long value lies at 8 + 2 + 24 + 4 =
// 38.
void WriteDirectory(TiffWriter& w, const std::vector<OutEntry>& entries, uint32_t start) {
  w.U16(uint16_t(entries.size()));
  uint32_t long_values = start + 2 + 12 * uint32_t(entries.size()) + 4;
  for (const OutEntry& e : entries) {
    w.U16(e.tag);
    w.U16(e.type);
    w.U32(e.count);
    if (e.value.size() <= 4) {
      // Short values stand at the front of the four-byte field whatever the byte order, with zeros
      // behind: a big-endian SHORT of 1 becomes 00 01 00 00.
      std::vector<uint8_t> inline_value = e.value;
      inline_value.resize(4, 0);
      w.Raw(inline_value);
    } else {
      w.U32(long_values);
      long_values += uint32_t((e.value.size() + 1) & ~size_t(1));
    }
  }
  w.U32(0);  // no next directory: no IFD1, no thumbnail
  // Goes through the entries in the same order and with the same padding as the first pass,
  // otherwise the offsets written there would point at the wrong values.
  for (const OutEntry& e : entries) {
    if (e.value.size() <= 4) continue;
    w.Raw(e.value);
    if (e.value.size() & 1) w.bytes().push_back(0);
  }
}

// The directory pointers are not in this list: BuildOutputExif reads them first and later adds its
// own, so a stale offset is not carried over.
bool KeptInIfd0(uint16_t tag) {
  static constexpr uint16_t kKept[] = {0x010E, 0x010F, 0x0110, 0x0112, 0x011A, 0x011B,
                                       0x0128, 0x0131, 0x0132, 0x013B, 0x8298};
  return std::find(std::begin(kKept), std::end(kKept), tag) != std::end(kKept);
}

// MakerNote (0x927C) and the interoperability pointer (0xA005) can hold offsets into the old
// block, which mean nothing in the rebuilt one. The pixel dimensions (0xA002, 0xA003) are left out
// because BuildOutputExif writes the new ones.
bool DroppedFromExif(uint16_t tag) {
  return tag == 0x927C || tag == 0xA002 || tag == 0xA003 || tag == 0xA005;
}

// TIFF wants the entries of a directory in ascending tag order. The stable sort leaves entries
// with equal tags in source order.
void SortByTag(std::vector<OutEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const OutEntry& a, const OutEntry& b) { return a.tag < b.tag; });
}

}  // namespace
}  // namespace detail

// A result of 0 marks a type whose entries ReadKeepableEntries leaves out.
uint32_t OutputTiffTypeSize(uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
  }
}

// Collects the kept entries of the three directories, fixes their sizes, then their offsets, and
// writes last. Empty when the header is unreadable, when nothing is kept, or when the block would
// be too large.
std::vector<uint8_t> BuildOutputExif(ByteSpan source, uint32_t width, uint32_t height) {
  using namespace detail;
  ByteReader raw(source);
  TiffHeader header;
  if (!ReadTiffHeader(raw, header)) return {};
  ByteReader r(source, header.big_endian);
  TiffWriter w(header.big_endian);

  std::vector<OutEntry> ifd0, exif, gps;
  uint32_t exif_at = 0, gps_at = 0;
  for (OutEntry& e : ReadKeepableEntries(r, header.ifd0)) {
    // The pointers are picked up before the filter below discards their entries.
    if (e.tag == kExifPointer && ReaderSees(e)) exif_at = PointerValue(e, header.big_endian);
    if (e.tag == kGpsPointer && ReaderSees(e)) gps_at = PointerValue(e, header.big_endian);
    if (!KeptInIfd0(e.tag)) continue;
    // Whatever type and count the source used, orientation becomes a single SHORT of 1, upright. A
    // source without the entry gets none.
    if (e.tag == kOrientationTag) e = OutEntry{kOrientationTag, kTypeShort, 1, w.Encoded16(1)};
    ifd0.push_back(std::move(e));
  }
  if (exif_at != 0)
    for (OutEntry& e : ReadKeepableEntries(r, exif_at))
      if (!DroppedFromExif(e.tag)) exif.push_back(std::move(e));
  // The dimensions are added only beside other Exif fields; alone they do not bring an Exif
  // directory into being.
  if (!exif.empty()) {
    exif.push_back(OutEntry{0xA002, kTypeLong, 1, w.Encoded32(width)});
    exif.push_back(OutEntry{0xA003, kTypeLong, 1, w.Encoded32(height)});
  }
  if (gps_at != 0) gps = ReadKeepableEntries(r, gps_at);
  if (ifd0.empty() && exif.empty() && gps.empty()) return {};

  SortByTag(exif);
  SortByTag(gps);
  // Placeholders: the entries must be there before the sizes are taken, while their values depend
  // on those sizes. Filling in four bytes for four later changes no size.
  if (!exif.empty()) ifd0.push_back(OutEntry{kExifPointer, kTypeLong, 1, {0, 0, 0, 0}});
  if (!gps.empty()) ifd0.push_back(OutEntry{kGpsPointer, kTypeLong, 1, {0, 0, 0, 0}});
  SortByTag(ifd0);

  const uint64_t ifd0_size = DirectorySize(ifd0);
  const uint64_t exif_size = exif.empty() ? 0 : DirectorySize(exif);
  const uint64_t gps_size = gps.empty() ? 0 : DirectorySize(gps);
  // Compared in 64 bits before the starts are narrowed to 32, so those casts cannot lose anything.
  if (8 + ifd0_size + exif_size + gps_size > kMaxOutputBlock) return {};
  // The block is the 8-byte header, IFD0, Exif, GPS. An IFD0 of three short entries takes 2 + 36 +
  // 4 = 42 bytes, so Exif starts at 50. Directory sizes are even, so each directory begins at an
  // even offset.
  const uint32_t exif_start = uint32_t(8 + ifd0_size);
  const uint32_t gps_start = uint32_t(exif_start + exif_size);
  for (OutEntry& e : ifd0) {
    if (e.tag == kExifPointer) e.value = w.Encoded32(exif_start);
    if (e.tag == kGpsPointer) e.value = w.Encoded32(gps_start);
  }

  w.bytes() = header.big_endian ? std::vector<uint8_t>{'M', 'M'} : std::vector<uint8_t>{'I', 'I'};
  w.U16(42);
  w.U32(8);
  WriteDirectory(w, ifd0, 8);
  if (!exif.empty()) WriteDirectory(w, exif, exif_start);
  if (!gps.empty()) WriteDirectory(w, gps, gps_start);
  return std::move(w.bytes());
}

// Rewriting a block for a turned image ----------------------------------------------

namespace detail {
namespace {

// Edits a copy of a TIFF payload at positions proven to lie inside it.
class TiffEditor {
 public:
  // Keeps a reference to the caller's vector, so edits appear there directly and the vector must
  // outlive the editor.
  TiffEditor(std::vector<uint8_t>& bytes, bool big_endian) : bytes_(bytes), big_endian_(big_endian) {}

  // A view of the buffer as it is now. Writes in place show through it, but a resize makes it
  // stale, which is why RewriteThumbnail comes last in RewriteExifForTransform.
  ByteReader Reader() const { return ByteReader(ByteSpan{bytes_.data(), bytes_.size()}, big_endian_); }
  void Put16(uint64_t at, uint16_t v) {
    if (at + 2 > bytes_.size()) return;
    if (big_endian_) { bytes_[at] = uint8_t(v >> 8); bytes_[at + 1] = uint8_t(v); }
    else { bytes_[at] = uint8_t(v); bytes_[at + 1] = uint8_t(v >> 8); }
  }
  void Put32(uint64_t at, uint32_t v) {
    if (at + 4 > bytes_.size()) return;
    for (int i = 0; i < 4; ++i)
      bytes_[at + i] = uint8_t(big_endian_ ? v >> (24 - 8 * i) : v >> (8 * i));
  }
  // An entry's numeric value for SHORT or LONG, written back in its own width.
  std::optional<uint32_t> Number(uint64_t entry) const {
    ByteReader r = Reader();
    std::optional<uint16_t> type = r.U16(entry + 2);
    if (type == kTypeShort) {
      std::optional<uint16_t> v = r.U16(entry + 8);
      return v ? std::optional<uint32_t>(*v) : std::nullopt;
    }
    if (type == kTypeLong) return r.U32(entry + 8);
    return std::nullopt;
  }
  void SetNumber(uint64_t entry, uint32_t value) {
    if (Reader().U16(entry + 2) == kTypeShort) Put16(entry + 8, uint16_t(value));
    else Put32(entry + 8, value);
  }

  std::vector<uint8_t>& bytes_;
  bool big_endian_;
};

// Positions of the 12-byte entries of the directory at `offset` that fit.
std::vector<uint64_t> EntryPositions(const ByteReader& r, uint64_t offset, uint64_t* next_at = nullptr) {
  std::vector<uint64_t> positions;
  std::optional<uint16_t> count = r.U16(offset);
  if (offset < 8 || !count) return positions;
  uint64_t at = offset + 2;
  for (uint64_t i = 0; i < *count && r.Has(at, 12); ++i, at += 12) positions.push_back(at);
  // The link to the next directory stands right behind the last entry: at 34 for a directory at 8
  // with two entries. It is reported only when all counted entries fit, else 0. The early return
  // above does not set it, so callers must preset it.
  if (next_at) *next_at = positions.size() == *count ? at : 0;
  return positions;
}

// Where the reader (ReadIfdEntries) takes the first value of an orientation
// entry of SHORTs: in the entry when they fit in its four bytes, else at the
// offset its field holds, which a write must leave alone. None when the
// values lie outside the block (the reader skips such an entry).
std::optional<uint64_t> OrientationValueAt(const ByteReader& r, uint64_t entry) {
  if (r.U16(entry) != kOrientationTag || r.U16(entry + 2) != kTypeShort) return std::nullopt;
  const std::optional<uint32_t> count = r.U32(entry + 4);
  if (!count) return std::nullopt;
  if (*count <= 2) return entry + 8;
  const std::optional<uint32_t> offset = r.U32(entry + 8);
  if (!offset || !r.Has(*offset, uint64_t(*count) * 2)) return std::nullopt;
  return *offset;
}

// Sets every orientation entry's first value, where the reader reads it.
int SetShortOrientations(TiffEditor& ed, const std::vector<uint64_t>& entries, uint16_t value) {
  ByteReader r = ed.Reader();
  int written = 0;
  for (uint64_t at : entries) {
    if (const std::optional<uint64_t> value_at = OrientationValueAt(r, at)) {
      ed.Put16(*value_at, value);
      ++written;
    }
  }
  return written;
}

// For a quarter turn, 4000 x 3000 becomes 3000 x 4000. The four-byte value fields are exchanged
// raw, which works only when both entries have the same type; otherwise, or when one is missing,
// nothing changes.
void SwapPixelDimensions(TiffEditor& ed, uint64_t exif_ifd) {
  ByteReader r = ed.Reader();
  uint64_t x = 0, y = 0;
  for (uint64_t at : EntryPositions(r, exif_ifd)) {
    if (r.U16(at) == 0xA002) x = at;
    if (r.U16(at) == 0xA003) y = at;
  }
  if (x == 0 || y == 0 || r.U16(x + 2) != r.U16(y + 2)) return;
  for (int i = 0; i < 4; ++i) std::swap(ed.bytes_[x + 8 + i], ed.bytes_[y + 8 + i]);
}

// Tries three ways in turn: put the turned thumbnail in the old place, let it grow at the end of
// the block, or detach it. With f 1, a missing or zero field, or a range outside the block, the
// thumbnail is left as it is.
void RewriteThumbnail(TiffEditor& ed, uint64_t offset_entry, uint64_t length_entry, uint32_t f,
                      bool drop, const ThumbnailTransform& transform) {
  std::optional<uint32_t> offset = ed.Number(offset_entry), length = ed.Number(length_entry);
  if (!offset || !length || *offset == 0 || *length == 0 || f == 1) return;
  std::vector<uint8_t>& bytes = ed.bytes_;
  if (!RangeFits(*offset, *length, bytes.size())) return;
  std::vector<uint8_t> turned;
  const bool ok = !drop && transform &&
                  transform(ByteSpan{bytes.data() + *offset, *length}, f, turned) && !turned.empty();
  if (ok && turned.size() <= *length) {
    std::memcpy(bytes.data() + *offset, turned.data(), turned.size());
    // Clears what is left of the old picture: 7600 new bytes in a place of 8000 are followed by
    // 400 zeros.
    std::memset(bytes.data() + *offset + turned.size(), 0, *length - turned.size());
    ed.SetNumber(length_entry, uint32_t(turned.size()));
  } else if (ok && uint64_t(*offset) + *length == bytes.size()) {
    // The old thumbnail is the last thing in the block, so a longer one can take its place without
    // moving anything that an offset points to.
    bytes.resize(*offset);
    bytes.insert(bytes.end(), turned.begin(), turned.end());
    ed.SetNumber(length_entry, uint32_t(turned.size()));
  } else {
    // With offset and length zero the directory no longer refers to a thumbnail. The old bytes
    // stay in the block, because removing them would shift the data behind them.
    ed.SetNumber(offset_entry, 0);
    ed.SetNumber(length_entry, 0);
  }
}

}  // namespace
}  // namespace detail

// Returns an unchanged copy when the header or IFD0 cannot be read. Orientation is set to 1 in
// both IFD0 and IFD1, as the turned pixels need no further rotation.
std::vector<uint8_t> RewriteExifForTransform(ByteSpan tiff, uint32_t f, bool drop_thumbnail,
                                             const ThumbnailTransform& transform_thumbnail) {
  using namespace detail;
  std::vector<uint8_t> bytes(tiff.data, tiff.data + tiff.size);
  TiffHeader header;
  if (!ReadTiffHeader(ByteReader(tiff), header) || header.ifd0 < 8) return bytes;
  TiffEditor ed(bytes, header.big_endian);
  ByteReader r = ed.Reader();

  uint64_t ifd1_at = 0;
  std::vector<uint64_t> ifd0 = EntryPositions(r, header.ifd0, &ifd1_at);
  if (ifd0.empty()) return bytes;
  SetShortOrientations(ed, ifd0, 1);
  uint32_t exif_ifd = 0;
  for (uint64_t at : ifd0)
    if (r.U16(at) == kExifPointer) exif_ifd = ed.Number(at).value_or(0);
  // Orientations 5 to 8 are the ones that exchange width and height; 2 to 4 keep the dimensions.
  if (f >= 5 && f <= 8 && exif_ifd != 0) SwapPixelDimensions(ed, exif_ifd);

  std::optional<uint32_t> ifd1 = ifd1_at ? r.U32(ifd1_at) : std::nullopt;
  if (!ifd1 || *ifd1 == 0) return bytes;
  std::vector<uint64_t> ifd1_entries = EntryPositions(r, *ifd1);
  SetShortOrientations(ed, ifd1_entries, 1);
  // In IFD1 the tags 0x0201 and 0x0202 give the offset and the length of a JPEG thumbnail; both
  // are needed to locate it.
  uint64_t offset_entry = 0, length_entry = 0;
  for (uint64_t at : ifd1_entries) {
    if (r.U16(at) == 0x0201) offset_entry = at;
    if (r.U16(at) == 0x0202) length_entry = at;
  }
  if (offset_entry != 0 && length_entry != 0)
    RewriteThumbnail(ed, offset_entry, length_entry, f, drop_thumbnail, transform_thumbnail);
  return bytes;
}

// XMP ------------------------------------------------------------------------------------

namespace detail {
namespace {

// Offsets just behind every occurrence of `needle`.
std::vector<uint64_t> FindAllAfter(const uint8_t* data, uint64_t size, std::string_view needle) {
  std::vector<uint64_t> found;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // A needle at the very end gives an offset equal to size, so a caller must check it before
  // reading there.
  for (size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1))
    found.push_back(at + needle.size());
  return found;
}

}  // namespace
}  // namespace detail

// Covers both the attribute and the element form. One digit replaces another, so the length stays
// the same and the packet can be patched inside a JPEG segment. Values other than 1 to 8 are left
// alone.
int SetXmpOrientationDigits(uint8_t* xmp, uint64_t size, char digit) {
  int replaced = 0;
  for (std::string_view form : {std::string_view("tiff:Orientation=\""), std::string_view("<tiff:Orientation>")})
    for (uint64_t at : detail::FindAllAfter(xmp, size, form))
      if (at < size && xmp[at] >= '1' && xmp[at] <= '8') {
        xmp[at] = uint8_t(digit);
        ++replaced;
      }
  return replaced;
}

std::vector<uint8_t> RewriteXmpForTransform(ByteSpan xmp, const std::vector<uint64_t>& item_lengths,
                                            bool has_trailer) {
  std::vector<uint8_t> out(xmp.data, xmp.data + xmp.size);
  SetXmpOrientationDigits(out.data(), out.size(), '1');
  // Taken after the digits were set, which moves nothing, so these positions hold for the loop
  // below.
  std::vector<uint64_t> values = detail::FindAllAfter(out.data(), out.size(), "Item:Length=\"");
  // The container lists its items in file order: the secondary images, then
  // what trails them (a motion photo's video), whose length does not change.
  const bool matches =
      values.size() == item_lengths.size() || (has_trailer && values.size() > item_lengths.size());
  // The counts must fit, or lengths could land on the wrong items. Two lengths against three
  // values are accepted only with a trailer, and then the third value stays as it was.
  if (item_lengths.empty() || !matches) return out;
  // Runs from the last value to the first, because a number of another width moves everything
  // behind it. Writing 1024 for 99 shifts the rest by two, but the starts still to be used lie in
  // front.
  for (size_t i = item_lengths.size(); i-- > 0;) {
    const uint64_t start = values[i];
    auto close = std::find(out.begin() + int64_t(start), out.end(), uint8_t('"'));
    if (close == out.end()) continue;
    const std::string number = std::to_string(item_lengths[i]);
    out.erase(out.begin() + int64_t(start), close);
    out.insert(out.begin() + int64_t(start), number.begin(), number.end());
  }
  return out;
}

// Orientation only -------------------------------------------------------------------------

Status SetOrientationOnly(ByteSpan jpeg, uint32_t f, std::vector<uint8_t>& out) {
  out.clear();
  JpegLayout layout;
  if (jpeg.size <= 5 || !ReadJpegLayout(jpeg, layout)) return Status::corrupt;
  std::vector<uint8_t> bytes(jpeg.data, jpeg.data + jpeg.size);
  int written = 0;
  for (const JpegSegment& s : layout.segments) {
    if (IsExifSegment(jpeg, s)) {
      // The TIFF data begins after the marker (2 bytes), the segment length (2) and the Exif
      // identifier with its two zero bytes (6).
      const uint64_t tiff_at = s.offset + 10;
      // Cut out as a vector of its own, because offsets in the block count from the TIFF header.
      // Its size does not change, so it is copied back over the same bytes.
      std::vector<uint8_t> tiff(bytes.begin() + int64_t(tiff_at), bytes.begin() + int64_t(s.offset + s.size));
      detail::TiffHeader header;
      if (!detail::ReadTiffHeader(ByteReader(ByteSpan{tiff.data(), tiff.size()}), header)) continue;
      detail::TiffEditor ed(tiff, header.big_endian);
      written += detail::SetShortOrientations(ed, detail::EntryPositions(ed.Reader(), header.ifd0), uint16_t(f));
      std::copy(tiff.begin(), tiff.end(), bytes.begin() + int64_t(tiff_at));
    } else if (IsXmpSegment(jpeg, s)) {
      // Skips marker and length to search the payload only. The value f has to be 1 to 8 here to
      // give a valid orientation digit.
      SetXmpOrientationDigits(bytes.data() + s.offset + 4, s.size - 4, char('0' + f));
    }
  }
  // Counts EXIF entries only: a file whose orientation stands in XMP alone is reported as
  // unsupported, and out stays empty.
  if (written == 0) return Status::unsupported;
  out = std::move(bytes);
  return Status::ok;
}

}  // namespace kl
