/*
 * Checks the Exif reader first on TIFF blocks assembled in memory, then on corpus files listed in
 * a manifest. Lists of fields are laid out as directories by BuildTiff, in either byte order, and
 * the result is read directly or wrapped in JPEG segments, WebP chunks or a container item.
 * Damaged input comes from patching or cutting such a fixture, so most offsets in the tests follow
 * from the layout BuildTiff produces. Spans point into vectors, which have to stay alive while a
 * result is inspected. No fixture is shared between tests.
 */
#include "decode/exif.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "decode/detect.h"
#include "tests/support/test_support.h"

namespace kl {
namespace {

// Byte fixtures: a TIFF structure built from logical entries -------------------

struct Field {
  // The tag is not validated and entries are written in the order given, so a fixture may hold
  // unsorted or repeated tags.
  uint16_t tag = 0;
  // TIFF type number. It decides the element width in ValueBytes and the way ElementCount counts,
  // so it has to agree with whichever of numbers or bytes is filled.
  uint16_t type = 0;
  std::vector<int64_t> numbers;  // elements (RATIONALs as numerator, denominator pairs)
  std::string bytes;             // ASCII / UNDEFINED content
  uint32_t count = 0;            // 0: from the content
};

// The terminator is part of the content and of the count: "Canon" gives 6 bytes. Empty text still
// gives one zero byte, so its entry has count 1 rather than 0.
Field Ascii(uint16_t tag, const std::string& text) { return {tag, 2, {}, text + '\0'}; }
// Adds no terminator, so the content, including embedded zero bytes, is written exactly as passed.
Field Undefined(uint16_t tag, const std::string& bytes) { return {tag, 7, {}, bytes}; }
Field Short(uint16_t tag, int64_t v) { return {tag, 3, {v}, {}}; }
Field Long(uint16_t tag, int64_t v) { return {tag, 4, {v}, {}}; }
Field Slong(uint16_t tag, int64_t v) { return {tag, 9, {v}, {}}; }
// The pairs stay flat: {4, 1000} is one element, and three coordinates take six numbers.
Field Rational(uint16_t tag, std::vector<int64_t> pairs) { return {tag, 5, std::move(pairs), {}}; }
Field Srational(uint16_t tag, std::vector<int64_t> pairs) { return {tag, 10, std::move(pairs), {}}; }

// Byte buffer that writes integers in one byte order fixed at construction. Raw bytes can be
// appended through bytes(), which is how text and already encoded values get in without being
// swapped.
class TiffWriter {
 public:
  explicit TiffWriter(bool big) : big_(big) {}
  // Appends the low size bytes of v. Put(0x0112, 2) gives 01 12 in big-endian and 12 01 in
  // little-endian order. Negative values arrive converted to uint64_t, so their low bytes are the
  // two's complement form an SLONG needs.
  void Put(uint64_t v, int size) {
    for (int i = 0; i < size; ++i) bytes_.push_back(uint8_t(v >> (8 * (big_ ? size - 1 - i : i))));
  }
  // Overwrites in place and never grows the buffer, so at + size must not exceed the current
  // length.
  void PutAt(size_t at, uint64_t v, int size) {
    for (int i = 0; i < size; ++i) bytes_[at + i] = uint8_t(v >> (8 * (big_ ? size - 1 - i : i)));
  }
  // Mutable on purpose: callers append raw bytes, or assign a finished fixture and then extend or
  // patch it.
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  bool big_;
  std::vector<uint8_t> bytes_;
};

// Encodes the value alone, in the file's byte order. BuildTiff decides from the length of the
// result whether it goes into the entry or behind the directories.
std::string ValueBytes(const Field& f, bool big) {
  TiffWriter w(big);
  // Byte content wins over numbers and does not depend on the byte order.
  if (!f.bytes.empty()) return f.bytes;
  // SHORT takes 2 bytes, everything else 4, including each half of a RATIONAL. A BYTE of 1 thus
  // becomes 01 00 00 00 in little-endian, where a reader of the first byte sees 1; in big-endian
  // that byte would be 0.
  const int size = f.type == 3 ? 2 : 4;
  for (int64_t n : f.numbers) w.Put(uint64_t(n), size);
  return std::string(w.bytes().begin(), w.bytes().end());
}

uint32_t ElementCount(const Field& f) {
  // An explicit count may disagree with the content. Zero cannot be forced this way, since it
  // means "derive it".
  if (f.count) return f.count;
  if (!f.bytes.empty()) return uint32_t(f.bytes.size());
  // Types 5 and 10 use two numbers per element, so six numbers count as 3.
  return uint32_t(f.type == 5 || f.type == 10 ? f.numbers.size() / 2 : f.numbers.size());
}

// IFD0 at 8, then the Exif IFD and the GPS IFD (pointers added when they have
// entries), then the out-of-line values.
std::vector<uint8_t> BuildTiff(bool big, std::vector<Field> ifd0, std::vector<Field> exif = {},
                               std::vector<Field> gps = {}) {
  // Entry count (2 bytes), 12 bytes per entry, next-directory offset (4 bytes). One entry takes 18
  // bytes, so a one-entry file without out-of-line values is 26 bytes long.
  auto ifd_size = [](size_t n) { return 2 + 12 * n + 4; };
  // The pointer entries have to exist before the offsets are computed, because they enlarge IFD0.
  // Their value is a placeholder until the layout is known. They come after the caller's entries,
  // Exif before GPS, and tests that patch entries by index rely on that.
  if (!exif.empty()) ifd0.push_back(Long(0x8769, 0));
  if (!gps.empty()) ifd0.push_back(Long(0x8825, 0));
  // With two caller entries and both pointers, IFD0 takes 2 + 48 + 4 = 54 bytes, so the Exif
  // directory starts at 62.
  const uint32_t exif_at = uint32_t(8 + ifd_size(ifd0.size()));
  // An absent directory takes no space, so the next part starts at the same offset.
  const uint32_t gps_at = uint32_t(exif_at + (exif.empty() ? 0 : ifd_size(exif.size())));
  uint32_t data_at = uint32_t(gps_at + (gps.empty() ? 0 : ifd_size(gps.size())));
  // The real offsets replace the placeholders. Both are 4-byte LONGs, so the sizes computed above
  // stay valid.
  for (Field& f : ifd0) {
    if (f.tag == 0x8769) f.numbers = {exif_at};
    if (f.tag == 0x8825) f.numbers = {gps_at};
  }
  TiffWriter w(big);
  // Both bytes of the mark are equal, so it reads MM or II whichever order Put uses.
  w.Put(big ? 0x4D4D : 0x4949, 2);
  w.Put(42, 2);
  w.Put(8, 4);
  std::string data;
  // This order has to match the one in which exif_at, gps_at and data_at were computed, otherwise
  // the pointers aim at the wrong directory.
  for (const auto* ifd : {&ifd0, &exif, &gps}) {
    // IFD0 is written even when it has no entries, because the header always points at it.
    if (ifd != &ifd0 && ifd->empty()) continue;
    w.Put(ifd->size(), 2);
    for (const Field& f : *ifd) {
      std::string value = ValueBytes(f, big);
      w.Put(f.tag, 2);
      w.Put(f.type, 2);
      w.Put(ElementCount(f), 4);
      // Up to 4 bytes sit in the entry itself, left-aligned and zero-padded: a big-endian SHORT 6
      // becomes 00 06 00 00. Longer values leave only their offset here.
      if (value.size() <= 4) {
        value.resize(4, '\0');
        for (char c : value) w.bytes().push_back(uint8_t(c));
      } else {
        // The offset has to be taken before the value is appended, while data.size() is still the
        // value's start.
        w.Put(data_at + data.size(), 4);
        data += value;
        // Keeps the next value on an even offset, as TIFF requires. The padding is not part of the
        // value's count.
        if (data.size() & 1) data += '\0';
      }
    }
    // Zero ends the directory chain. TiffWithThumbnail later overwrites this field in IFD0 to link
    // a second directory.
    w.Put(0, 4);
  }
  for (char c : data) w.bytes().push_back(uint8_t(c));
  return w.bytes();
}

// The span borrows the vector's memory. A temporary vector is fine inside one full expression, but
// a span kept in a variable needs a named vector behind it.
ByteSpan Span(const std::vector<uint8_t>& v) { return ByteSpan{v.data(), v.size()}; }

// Position of IFD0's entry i (IFD0 is at 8).
size_t EntryAt(size_t i) { return 10 + 12 * i; }

// Rows of a block as label -> value.
std::vector<ExifRow> RowsOf(const std::vector<uint8_t>& tiff) {
  ExifInfo info;
  ParseExif(Span(tiff), info);
  return ExifRows(info);
}

std::wstring RowValue(const std::vector<ExifRow>& rows, const std::wstring& label) {
  for (const auto& row : rows)
    if (row.first == label) return row.second;
  return L"<none>";
}

// Orientation -------------------------------------------------------------------

TEST(ExifOrientation, ValuesTypesAndByteOrders) {
  struct Case {
    Field field;
    uint32_t expected;
  };
  // Values outside 1 to 8 fall back to 1. The LONG case holds a valid 6 but is refused for its
  // type, so only a SHORT decides.
  const Case cases[] = {
      {Short(0x0112, 1), 1}, {Short(0x0112, 6), 6}, {Short(0x0112, 8), 8},
      {Short(0x0112, 0), 1}, {Short(0x0112, 9), 1}, {Long(0x0112, 6), 1},
  };
  for (bool big : {false, true}) {
    for (const Case& c : cases) {
      // Behind another entry, so that the scan has to walk.
      auto tiff = BuildTiff(big, {Short(0x0100, 640), c.field});
      EXPECT_EQ(ReadExifOrientation(Span(tiff)), c.expected) << "big " << big << " value " << c.field.numbers[0];
    }
  }
  // A directory without the tag reads as 1, the same as an invalid value.
  EXPECT_EQ(ReadExifOrientation(Span(BuildTiff(false, {Short(0x0100, 640)}))), 1u);
}

TEST(ExifOrientation, MalformedHeadersAndDirectories) {
  // Big-endian, so the multi-byte patches below are spelled most significant byte first. The file
  // is 26 bytes: header 0 to 7, count at 8, the entry at 10 to 21, next pointer at 22.
  const auto good = BuildTiff(true, {Short(0x0112, 3)});
  ASSERT_EQ(ReadExifOrientation(Span(good)), 3u);

  // Each call patches a fresh copy, so damage does not add up from one check to the next. The
  // patch must lie inside the fixture.
  auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
    auto copy = good;
    for (size_t i = 0; i < bytes.size(); ++i) copy[at + i] = bytes[i];
    return ReadExifOrientation(Span(copy));
  };
  EXPECT_EQ(patched(0, {'M', 'I'}), 1u);                       // mixed byte-order mark
  EXPECT_EQ(patched(2, {0, 43}), 1u);                          // magic other than 42
  EXPECT_EQ(patched(4, {0, 0, 0, 4}), 1u);                     // IFD0 inside the header
  EXPECT_EQ(patched(4, {0x7F, 0xFF, 0xFF, 0xFF}), 1u);         // IFD0 past the end
  // Offset 25 leaves one byte where the 2-byte count should be.
  EXPECT_EQ(patched(4, {0, 0, 0, uint8_t(good.size() - 1)}), 1u);  // count cut off
  EXPECT_EQ(patched(8, {0xFF, 0xFF}), 3u);  // huge count: the fitting entry still decides
  // Seven bytes are one short of the 8-byte header.
  EXPECT_EQ(ReadExifOrientation(ByteSpan{good.data(), 7}), 1u);
  // The entry ends at byte 22, and the span stops at 21.
  EXPECT_EQ(ReadExifOrientation(ByteSpan{good.data(), EntryAt(0) + 11}), 1u);  // entry cut off
  EXPECT_EQ(ReadExifOrientation(ByteSpan{}), 1u);
}

// A BigTIFF header and a first directory at 16 of Width (640) and then
// Orientation (SHORT, one value) in the given byte order.
std::vector<uint8_t> BigTiffWithOrientation(bool big, uint16_t type, uint16_t value) {
  std::vector<uint8_t> b;
  // Same byte order rule as TiffWriter::Put.
  auto put = [&](uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * (big ? n - 1 - i : i))));
  };
  b.push_back(big ? 'M' : 'I');
  b.push_back(big ? 'M' : 'I');
  // Magic 43, offset size 8, a zero field, then the 8-byte directory offset. The header is 16
  // bytes, which is where the directory begins.
  put(43, 2), put(8, 2), put(0, 2), put(16, 8);
  put(2, 8);
  // A BigTIFF entry is 20 bytes: tag, type, an 8-byte count and an 8-byte value slot. The 2-byte
  // value is left-aligned in the slot and padded with 6 zeros.
  put(0x0100, 2), put(3, 2), put(1, 8), put(640, 2), put(0, 6);
  // The value is written as 2 bytes whatever the type says, so passing type 4 changes only the
  // declared type.
  put(0x0112, 2), put(type, 2), put(1, 8), put(value, 2), put(0, 6);
  put(0, 8);
  return b;
}

TEST(ExifOrientation, BigTiffFirstDirectory) {
  for (bool big : {false, true}) {
    EXPECT_EQ(ReadExifOrientation(Span(BigTiffWithOrientation(big, 3, 6))), 6u) << "big " << big;
    EXPECT_EQ(ReadExifOrientation(Span(BigTiffWithOrientation(big, 3, 9))), 1u) << "big " << big;
    EXPECT_EQ(ReadExifOrientation(Span(BigTiffWithOrientation(big, 4, 6))), 1u) << "big " << big;  // LONG
  }
  const auto good = BigTiffWithOrientation(false, 3, 8);
  // The file is 72 bytes. Dropping the 8-byte next offset and one byte of the second entry leaves
  // 63, while that entry ends at 64.
  EXPECT_EQ(ReadExifOrientation(ByteSpan{good.data(), good.size() - 8 - 20 + 19}), 1u);  // entry cut off
  auto far = good;
  // Byte 15 is the top byte of the little-endian offset at 8 to 15. Adding a directory size to
  // such a value must not wrap round into the file.
  far[15] = 0x7F;  // directory offset near 2^63
  EXPECT_EQ(ReadExifOrientation(Span(far)), 1u);
  auto huge_count = good;
  // Byte 23 is the top byte of the 8-byte entry count at 16, so multiplying the count by 20 would
  // overflow 64 bits.
  huge_count[23] = 0xFF;  // the two entries that fit still decide
  EXPECT_EQ(ReadExifOrientation(Span(huge_count)), 8u);
}

// Finding the block in files ------------------------------------------------------

std::vector<uint8_t> JpegWith(const std::vector<std::vector<uint8_t>>& segments) {
  // The pieces are joined unchecked between the start marker and a minimal scan, so a test can
  // also pass fill bytes, bare markers or broken segments.
  std::vector<uint8_t> out = {0xFF, 0xD8};
  for (const auto& s : segments) out.insert(out.end(), s.begin(), s.end());
  const uint8_t tail[] = {0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9};
  out.insert(out.end(), std::begin(tail), std::end(tail));
  return out;
}

// The length field counts itself but not the two marker bytes: the Exif header and a 26-byte TIFF
// give 2 + 6 + 26 = 34. The total must fit in 16 bits, since higher bits are dropped.
std::vector<uint8_t> Segment(uint8_t marker, const std::string& header, const std::vector<uint8_t>& body) {
  const size_t length = 2 + header.size() + body.size();
  // Sized at once: GCC 12 at -O3 misreads insert() after a short initializer list.
  std::vector<uint8_t> s(4 + header.size() + body.size());
  s[0] = 0xFF, s[1] = marker, s[2] = uint8_t(length >> 8), s[3] = uint8_t(length);
  std::copy(header.begin(), header.end(), s.begin() + 4);
  std::copy(body.begin(), body.end(), s.begin() + 4 + long(header.size()));
  return s;
}

// The explicit length is needed: without it the string would end at the first zero byte and hold
// just "Exif".
const std::string kExifHeader("Exif\0\0", 6);

TEST(FindExifBlock, JpegSegments) {
  const auto tiff = BuildTiff(false, {Short(0x0112, 6)});
  // XMP uses the same APP1 marker as Exif, so the marker alone cannot identify the block; the
  // header after the length decides.
  const auto xmp = Segment(0xE1, "http://ns.adobe.com/xap/1.0/", {'<', 'x', '/', '>'});
  const auto exif = Segment(0xE1, kExifHeader, tiff);
  // The lone FF FF are fill bytes, which JPEG allows before a marker. The search has to pass them,
  // then the XMP segment, to reach the Exif one.
  const auto jpeg = JpegWith({Segment(0xE0, "JFIF", {0, 1}), {0xFF, 0xFF}, xmp, exif});
  ByteSpan block = FindExifBlock(Span(jpeg), ImageKind::jpeg);
  // Equal sizes show that the block starts after the six header bytes and ends with the segment.
  ASSERT_EQ(block.size, tiff.size());
  EXPECT_EQ(ReadExifOrientation(block), 6u);

  // Standalone markers are stepped over; "Exif" without its two zero bytes is not a block.
  const auto standalone = JpegWith({{0xFF, 0xD0}, exif});
  EXPECT_EQ(FindExifBlock(Span(standalone), ImageKind::jpeg).size, tiff.size());
  const auto no_zeros = JpegWith({Segment(0xE1, "Exif!!", tiff)});
  EXPECT_EQ(FindExifBlock(Span(no_zeros), ImageKind::jpeg).size, 0u);
  // After the start of scan nothing counts; a segment running past the end stops the walk.
  const auto after_scan = JpegWith({{0xFF, 0xDA, 0x00, 0x02}, exif});
  EXPECT_EQ(FindExifBlock(Span(after_scan), ImageKind::jpeg).size, 0u);
  auto cut = JpegWith({exif});
  // The scan and end marker after the segment take 6 bytes, so removing 10 cuts 4 bytes off the
  // segment itself.
  cut.resize(cut.size() - 10);
  EXPECT_EQ(FindExifBlock(Span(cut), ImageKind::jpeg).size, 0u);
  // A length of 1 is impossible, as the field alone takes 2 bytes. The walk ends there and does
  // not resume at the valid segment behind it.
  const auto bad_length = JpegWith({{0xFF, 0xE1, 0x00, 0x01}, exif});
  EXPECT_EQ(FindExifBlock(Span(bad_length), ImageKind::jpeg).size, 0u);
}

// The size is little-endian whatever the byte order of the TIFF inside, and it leaves out the
// padding byte added after odd-sized data.
std::vector<uint8_t> RiffChunk(const char* fourcc, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> c(fourcc, fourcc + 4);
  const uint32_t n = uint32_t(data.size());
  for (int i = 0; i < 4; ++i) c.push_back(uint8_t(n >> (8 * i)));
  c.insert(c.end(), data.begin(), data.end());
  if (n & 1) c.push_back(0);
  return c;
}

// The RIFF size field stays 0, so finding a chunk must not depend on it.
std::vector<uint8_t> WebPWith(const std::vector<std::vector<uint8_t>>& chunks) {
  std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
  for (const auto& c : chunks) out.insert(out.end(), c.begin(), c.end());
  return out;
}

TEST(FindExifBlock, WebPChunksTiffRawAndOthers) {
  const auto tiff = BuildTiff(true, {Short(0x0112, 5)});
  // A WebP EXIF chunk may hold the bare TIFF or repeat the JPEG-style header. Both forms have to
  // give the same block, with the header stripped.
  std::vector<uint8_t> prefixed(kExifHeader.begin(), kExifHeader.end());
  prefixed.insert(prefixed.end(), tiff.begin(), tiff.end());
  // An odd-sized chunk before it checks the padding.
  for (const auto& payload : {tiff, prefixed}) {
    // The 9-byte payload needs one padding byte: 12 + 8 + 9 + 1 puts the EXIF chunk at 30. A walk
    // that ignored the padding would look at 29.
    const auto webp = WebPWith({RiffChunk("VP8X", std::vector<uint8_t>(9, 0)), RiffChunk("EXIF", payload)});
    ByteSpan block = FindExifBlock(Span(webp), ImageKind::webp);
    EXPECT_EQ(block.size, tiff.size());
    EXPECT_EQ(ReadExifOrientation(block), 5u);
  }
  auto cut = WebPWith({RiffChunk("EXIF", tiff)});
  // The TIFF is 26 bytes and so unpadded; the byte removed belongs to the payload, and a truncated
  // chunk gives no block.
  cut.resize(cut.size() - 1);
  EXPECT_EQ(FindExifBlock(Span(cut), ImageKind::webp).size, 0u);

  // For TIFF and RAW the whole file is the block, so all offsets count from the first byte of the
  // file.
  EXPECT_EQ(FindExifBlock(Span(tiff), ImageKind::tiff).size, tiff.size());
  EXPECT_EQ(FindExifBlock(Span(tiff), ImageKind::raw).size, tiff.size());
  // The header has a valid byte-order mark but 0x55 where 42 belongs, so it is not treated as a
  // TIFF block.
  std::vector<uint8_t> panasonic = {'I', 'I', 'U', 0, 8, 0, 0, 0};
  EXPECT_EQ(FindExifBlock(Span(panasonic), ImageKind::raw).size, 0u);
  // The kind chooses the search, not the content: valid TIFF bytes give nothing when the kind is
  // PNG or HEIF.
  EXPECT_EQ(FindExifBlock(Span(tiff), ImageKind::png).size, 0u);
  EXPECT_EQ(FindExifBlock(Span(tiff), ImageKind::heif).size, 0u);
}

TEST(TiffInContainerExif, OffsetOrSearch) {
  const auto tiff = BuildTiff(false, {Short(0x0112, 7)});
  // Takes the prefix by value and appends the TIFF, so prefix.size() is the position where the
  // header has to be found.
  auto item = [&](std::vector<uint8_t> prefix) {
    prefix.insert(prefix.end(), tiff.begin(), tiff.end());
    return prefix;
  };
  // The 4-byte offset 6, "Exif" and two zero bytes, then the TIFF header.
  const auto with_offset = item({0, 0, 0, 6, 'E', 'x', 'i', 'f', 0, 0});
  // The offset counts from the end of its own 4-byte field, so the TIFF starts at 4 + 6 = 10.
  EXPECT_EQ(ReadExifOrientation(TiffInContainerExif(Span(with_offset))), 7u);
  EXPECT_EQ(TiffInContainerExif(Span(with_offset)).size, tiff.size());
  const auto zero_offset = item({0, 0, 0, 0});
  EXPECT_EQ(TiffInContainerExif(Span(zero_offset)).size, tiff.size());
  // A bad offset falls back to searching the first 16 bytes.
  const auto bad_offset = item({0xFF, 0xFF, 0xFF, 0xF0, 1, 2});
  EXPECT_EQ(TiffInContainerExif(Span(bad_offset)).size, tiff.size());
  // With no offset field at all, the TIFF's own first bytes read as the offset 0x49492A00, far
  // past the end, yet the header at 0 must still be found.
  EXPECT_EQ(TiffInContainerExif(Span(tiff)).size, tiff.size());
  // At 17 the header lies beyond the searched bytes. The leading 01 01 01 01 is no usable offset
  // either.
  const auto too_deep = item(std::vector<uint8_t>(17, 1));
  EXPECT_EQ(TiffInContainerExif(Span(too_deep)).size, 0u);
  EXPECT_EQ(TiffInContainerExif(ByteSpan{}).size, 0u);
}

// Parsing and the panel rows ------------------------------------------------------

// IFD0 with one entry, then IFD1 (linked from IFD0) holding the thumbnail's
// offset and length, then the thumbnail bytes.
std::vector<uint8_t> TiffWithThumbnail(bool big, const std::string& thumb, int64_t offset_shift = 0,
                                       int64_t length_shift = 0, uint16_t length_type = 4) {
  // One inline entry makes this exactly 26 bytes, with nothing after IFD0. next_field below
  // depends on that single entry. The shift parameters falsify the stored offset or length while
  // the thumbnail bytes stay where they are.
  std::vector<uint8_t> t = BuildTiff(big, {Short(0x0112, 6)});
  TiffWriter w(big);
  w.bytes() = t;
  const size_t next_field = 8 + 2 + 12;
  const uint32_t ifd1 = uint32_t(t.size());
  w.PutAt(next_field, ifd1, 4);
  // IFD1 has two entries, so it takes 30 bytes: starting at 26, the thumbnail begins at 56.
  const uint32_t data_at = ifd1 + 2 + 2 * 12 + 4;
  w.Put(2, 2);
  w.Put(0x0201, 2), w.Put(4, 2), w.Put(1, 4), w.Put(uint64_t(data_at + offset_shift), 4);
  w.Put(0x0202, 2), w.Put(length_type, 2), w.Put(1, 4);
  // A SHORT sits in the first 2 bytes of the 4-byte value field, so the padding comes after it in
  // both byte orders.
  if (length_type == 3) {
    w.Put(uint64_t(thumb.size() + length_shift), 2), w.Put(0, 2);
  } else {
    w.Put(uint64_t(thumb.size() + length_shift), 4);
  }
  w.Put(0, 4);
  for (char c : thumb) w.bytes().push_back(uint8_t(c));
  return w.bytes();
}

TEST(ExifThumbnail, IfdOnePointsAtTheJpeg) {
  const std::string thumb = "\xFF\xD8\xFF\xDB thumbnail \xFF\xD9";
  struct Case {
    const char* name;
    std::vector<uint8_t> tiff;
    bool found;
  };
  std::vector<uint8_t> no_ifd1 = BuildTiff(false, {Short(0x0112, 6)});
  std::vector<uint8_t> ifd1_outside = TiffWithThumbnail(false, thumb);
  TiffWriter patch(false);
  patch.bytes() = ifd1_outside;
  // Replaces only the link in IFD0. The second directory and the thumbnail are still in the file
  // but cannot be reached.
  patch.PutAt(8 + 2 + 12, 0xFFFFFFF0u, 4);
  // The length case claims 18 bytes where 17 remain, so a thumbnail that does not fit is dropped
  // rather than shortened.
  const Case cases[] = {
      {"little-endian", TiffWithThumbnail(false, thumb), true},
      {"big-endian", TiffWithThumbnail(true, thumb), true},
      {"length as SHORT", TiffWithThumbnail(false, thumb, 0, 0, 3), true},
      {"no IFD1", no_ifd1, false},
      {"IFD1 outside", patch.bytes(), false},
      {"length past the end", TiffWithThumbnail(false, thumb, 0, 1), false},
      {"offset past the end", TiffWithThumbnail(false, thumb, 1 << 20), false},
      {"not a JPEG", TiffWithThumbnail(false, thumb, 1), false},
      {"too short", TiffWithThumbnail(false, "\xFF\xD8\xFF"), false},
  };
  for (const Case& c : cases) {
    const ByteSpan found = ExifThumbnailInTiff(Span(c.tiff));
    ASSERT_EQ(found.size != 0, c.found) << c.name;
    if (!c.found) continue;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(found.data), size_t(found.size)), thumb) << c.name;
    // Linking a second directory must leave the orientation read from IFD0 unchanged.
    EXPECT_EQ(ReadExifOrientation(Span(c.tiff)), 6u) << c.name;
  }
  // Through a JPEG's APP1 segment; every cut of it stays inside its bytes.
  const std::vector<uint8_t> tiff = TiffWithThumbnail(false, thumb);
  std::vector<uint8_t> exif_body(tiff.begin(), tiff.end());
  const std::vector<uint8_t> jpeg = JpegWith({Segment(0xE1, std::string("Exif\0\0", 6), exif_body)});
  ASSERT_EQ(ExifThumbnail(Span(jpeg)).size, thumb.size());
  // Tries each length from 0 to one byte short of the full file. A cut may or may not give a
  // thumbnail; the check is that a returned span does not end beyond the copy.
  for (size_t n = 0; n < jpeg.size(); ++n) {
    std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + n);
    const ByteSpan t = ExifThumbnail(Span(cut));
    if (t.size) {
      EXPECT_LE(t.data + t.size, cut.data() + cut.size());
    }
  }
}

// For dates, text that gives no plausible date is shown as it stands, such as year 1799, month 13
// or all zeros. A valid date with a missing or unreadable time counts as midnight, and an
// oversized year is clamped to 2147483647. DateTimeOriginal takes precedence over the IFD0 date
// unless it is empty.
TEST(ExifRows, CameraExposureAndDates) {
  struct Case {
    std::vector<Field> ifd0, exif;
    std::wstring label, value;
  };
  // The make is left out when the model already starts with it, ignoring case and outer spaces:
  // "Canon   " and "CANON EOS R5" give just the model. Exposure 4/1000 is reduced to 1/250 s. The
  // 35 mm equivalent appears only when it differs from the real focal length. Bit 0 of the flash
  // value decides: 0x19 has it set, 0x10 does not; -3 has it set too, but a negative value gives
  // no row.
  const Case cases[] = {
      {{Ascii(0x010F, "Canon"), Ascii(0x0110, "Canon EOS R5")}, {}, L"Fotoaparát", L"Canon EOS R5"},
      {{Ascii(0x010F, "NIKON CORPORATION"), Ascii(0x0110, "Z 6")}, {}, L"Fotoaparát", L"NIKON CORPORATION Z 6"},
      {{Ascii(0x010F, "Canon   "), Ascii(0x0110, "CANON EOS R5")}, {}, L"Fotoaparát", L"CANON EOS R5"},
      {{Ascii(0x010F, "  Leica \t")}, {}, L"Fotoaparát", L"Leica"},
      {{Ascii(0x0110, "X100")}, {}, L"Fotoaparát", L"X100"},
      {{}, {Rational(0x829A, {4, 1000})}, L"Expozice", L"1/250 s"},
      {{}, {Rational(0x829A, {1, 2})}, L"Expozice", L"0,5 s"},
      {{}, {Rational(0x829A, {2, 1})}, L"Expozice", L"2 s"},
      {{}, {Rational(0x829D, {28, 10})}, L"Clona", L"f/2,8"},
      {{}, {Rational(0x829D, {8, 1})}, L"Clona", L"f/8"},
      {{}, {Rational(0x829D, {8, 0})}, L"Clona", L"<none>"},
      {{}, {Short(0x8827, 400)}, L"ISO", L"400"},
      {{}, {Rational(0x920A, {50, 1}), Short(0xA405, 50)}, L"Ohnisko", L"50 mm"},
      {{}, {Rational(0x920A, {43, 10}), Short(0xA405, 26)}, L"Ohnisko", L"4,3 mm (ekv. 26 mm)"},
      {{}, {Srational(0x9204, {-1, 3})}, L"Korekce", L"-0,3 EV"},
      {{}, {Srational(0x9204, {2, 3})}, L"Korekce", L"+0,7 EV"},
      {{}, {Srational(0x9204, {0, 1})}, L"Korekce", L"<none>"},
      {{}, {Short(0x9209, 0x10)}, L"Blesk", L"nepoužit"},
      {{}, {Short(0x9209, 0x19)}, L"Blesk", L"použit"},
      {{}, {Slong(0x9209, 1)}, L"Blesk", L"použit"},
      {{}, {Slong(0x9209, -3)}, L"Blesk", L"<none>"},
      {{}, {Ascii(0xA434, "RF24-105mm F4 L IS USM")}, L"Objektiv", L"RF24-105mm F4 L IS USM"},
      {{Ascii(0x0132, "2024:03:05 14:07:09")}, {}, L"Pořízeno", L"5. 3. 2024 14:07:09"},
      {{Ascii(0x0132, "0000:00:00 00:00:00")}, {}, L"Pořízeno", L"0000:00:00 00:00:00"},
      {{Ascii(0x0132, "2024:03:05")}, {}, L"Pořízeno", L"5. 3. 2024 0:00:00"},
      {{Ascii(0x0132, "2024:03:05  7:08")}, {}, L"Pořízeno", L"5. 3. 2024 7:08:00"},
      {{Ascii(0x0132, "2024:03:05T14:07:09")}, {}, L"Pořízeno", L"5. 3. 2024 0:00:00"},
      {{Ascii(0x0132, "1799:12:31 10:00:00")}, {}, L"Pořízeno", L"1799:12:31 10:00:00"},
      {{Ascii(0x0132, "2024:13:01 10:00:00")}, {}, L"Pořízeno", L"2024:13:01 10:00:00"},
      {{Ascii(0x0132, "2024 :03:05")}, {}, L"Pořízeno", L"2024 :03:05"},
      {{Ascii(0x0132, "99999999999:1:2 3:4:5")}, {}, L"Pořízeno", L"2. 1. 2147483647 3:04:05"},
      {{Ascii(0x0132, "2020:01:01 00:00:00")}, {Ascii(0x9003, "2019:12:31 23:59:58")}, L"Pořízeno",
       L"31. 12. 2019 23:59:58"},
      // An empty DateTimeOriginal leaves the IFD0 DateTime.
      {{Ascii(0x0132, "2020:01:01 00:00:00")}, {Ascii(0x9003, "")}, L"Pořízeno", L"1. 1. 2020 0:00:00"},
      // Text from UTF-8; bytes that are not UTF-8 are widened one by one.
      {{Ascii(0x010F, "\xC5\xA0koda")}, {}, L"Fotoaparát", L"\u0160koda"},
      {{Ascii(0x010F, "\xE9" "cole")}, {}, L"Fotoaparát", L"\u00E9" L"cole"},
      {{Undefined(0x010F, std::string("Sigma\0junk", 10))}, {}, L"Fotoaparát", L"Sigma"},
      {{Short(0x010F, 5)}, {}, L"Fotoaparát", L"<none>"},  // not text
  };
  // Both byte orders must give identical rows, since the order affects numbers and offsets but not
  // text.
  for (bool big : {false, true}) {
    for (const Case& c : cases) {
      auto rows = RowsOf(BuildTiff(big, c.ifd0, c.exif));
      EXPECT_EQ(RowValue(rows, c.label), c.value) << "big " << big;
    }
  }
}

// Whole degrees, minutes and seconds over 1: three elements, 24 bytes, stored out of line.
Field GpsTriple(uint16_t tag, int64_t deg, int64_t min, int64_t sec) {
  return Rational(tag, {deg, 1, min, 1, sec, 1});
}

TEST(ExifRows, GpsPositionAndAltitude) {
  const Field kAsciiN = Ascii(1, "N"), kAsciiE = Ascii(3, "E");
  // The GPS directory needs no Exif directory beside it. The fixtures are little-endian, which the
  // BYTE altitude reference below relies on.
  auto gps_rows = [](std::vector<Field> gps) {
    return RowsOf(BuildTiff(false, {Ascii(0x010F, "X")}, {}, std::move(gps)));
  };
  // 50 + 5/60 = 50.08333 and 14 + 25/60 = 14.41667, rounded to five decimals.
  auto rows = gps_rows({kAsciiN, GpsTriple(2, 50, 5, 0), kAsciiE, GpsTriple(4, 14, 25, 0)});
  EXPECT_EQ(RowValue(rows, L"GPS"), L"50,08333° s. š., 14,41667° v. d.");
  EXPECT_EQ(RowValue(rows, L"Nadm. výška"), L"<none>");

  rows = gps_rows({Ascii(1, " s"), GpsTriple(2, 33, 52, 4), Ascii(3, "W"), GpsTriple(4, 151, 12, 36),
                   {5, 1, {1}, {}}, Rational(6, {1235, 10})});
  // The reference " s" is accepted despite the space and lower case. 33 + 52/60 + 4/3600 =
  // 33.86778, and 151 + 12/60 + 36/3600 = 151.21 with its trailing zeros dropped.
  EXPECT_EQ(RowValue(rows, L"GPS"), L"33,86778° j. š., 151,21° z. d.");
  // An altitude reference of 1 means below sea level: 1235/10 = 123.5, negated and rounded away
  // from zero.
  EXPECT_EQ(RowValue(rows, L"Nadm. výška"), L"-124 m");

  // Both zero, out of range, too few values, a zero denominator: no position, no altitude.
  EXPECT_EQ(RowValue(gps_rows({GpsTriple(2, 0, 0, 0), GpsTriple(4, 0, 0, 0), Rational(6, {5, 1})}), L"GPS"), L"<none>");
  EXPECT_EQ(RowValue(gps_rows({GpsTriple(2, 91, 0, 0), GpsTriple(4, 1, 0, 0)}), L"GPS"), L"<none>");
  EXPECT_EQ(RowValue(gps_rows({Rational(2, {50, 1, 5, 1}), GpsTriple(4, 1, 0, 0)}), L"GPS"), L"<none>");
  EXPECT_EQ(RowValue(gps_rows({Rational(2, {50, 0, 5, 1, 0, 1}), GpsTriple(4, 1, 0, 0)}), L"GPS"), L"<none>");
  // The numbers are valid, but the signed type is refused for a coordinate.
  EXPECT_EQ(RowValue(gps_rows({Srational(2, {50, 1, 5, 1, 0, 1}), GpsTriple(4, 1, 0, 0)}), L"GPS"), L"<none>");
  // Defaults N and E; longitude 0 alone is a position.
  rows = gps_rows({GpsTriple(2, 10, 30, 0), GpsTriple(4, 0, 0, 0), Rational(6, {200, 1})});
  EXPECT_EQ(RowValue(rows, L"GPS"), L"10,5° s. š., 0° v. d.");
  EXPECT_EQ(RowValue(rows, L"Nadm. výška"), L"200 m");

  ExifInfo info;
  // The parsed values carry the sign: 1 + 30/60 with S is -1.5. Longitude has no reference and
  // stays positive: 2 + 36/3600 = 2.01.
  ParseExif(Span(BuildTiff(true, {}, {}, {Ascii(1, "S"), GpsTriple(2, 1, 30, 0), GpsTriple(4, 2, 0, 36)})), info);
  ASSERT_TRUE(info.latitude && info.longitude);
  EXPECT_DOUBLE_EQ(*info.latitude, -1.5);
  EXPECT_DOUBLE_EQ(*info.longitude, 2.01);
}

TEST(ParseExif, RowOrderAndAbsentFields) {
  auto tiff = BuildTiff(false, {Ascii(0x010F, "Canon"), Ascii(0x0110, "EOS"), Ascii(0x0131, "fw 1.0"),
                                Ascii(0x0132, "2024:03:05 14:07:09")},
                        {Rational(0x829A, {1, 60}), Rational(0x829D, {4, 1}), Short(0x8827, 100),
                         Rational(0x920A, {35, 1}), Srational(0x9204, {1, 1}), Short(0x9209, 1),
                         Ascii(0xA434, "L")},
                        {GpsTriple(2, 1, 0, 0), GpsTriple(4, 1, 0, 0), Rational(6, {7, 2})});
  std::vector<std::wstring> labels;
  for (const auto& row : RowsOf(tiff)) labels.push_back(row.first);
  // The order is the panel's, not the file's: the lens comes third here although it is the last
  // Exif entry in the fixture. Software is parsed but has no row.
  const std::vector<std::wstring> expected = {L"Pořízeno", L"Fotoaparát", L"Objektiv", L"Expozice",
                                              L"Clona",    L"ISO",        L"Ohnisko",  L"Korekce",
                                              L"Blesk",    L"GPS",        L"Nadm. výška"};
  EXPECT_EQ(labels, expected);
  EXPECT_EQ(RowValue(RowsOf(tiff), L"Nadm. výška"), L"4 m");  // 3.5 rounds away from zero

  ExifInfo info;
  EXPECT_TRUE(ParseExif(Span(tiff), info));
  EXPECT_EQ(info.software, "fw 1.0");
  ExifInfo empty;
  // A readable directory is not enough for success; none of its entries is a field that ParseExif
  // keeps.
  EXPECT_FALSE(ParseExif(Span(BuildTiff(false, {Short(0x0100, 5)})), empty));
  EXPECT_TRUE(ExifRows(empty).empty());
  EXPECT_FALSE(ParseExif(ByteSpan{}, empty));
}

// Malformed directories only make fields absent, and never loop.
TEST(ParseExif, MalformedDirectories) {
  const std::vector<Field> ifd0 = {Ascii(0x010F, "Maker"), Ascii(0x0110, "Model 1")};
  auto base = BuildTiff(false, ifd0, {Short(0x8827, 200)}, {GpsTriple(2, 1, 0, 0), GpsTriple(4, 1, 0, 0)});
  // Ignores the return value, because these tests look at which fields survive the damage.
  auto parse = [](const std::vector<uint8_t>& tiff) {
    ExifInfo info;
    ParseExif(Span(tiff), info);
    return info;
  };
  using Patch = std::tuple<size_t, uint64_t, int>;  // position, little-endian value, size
  // Applies several patches to one copy, which the loop case needs: all three pointers have to be
  // wrong at once.
  auto with = [&](std::initializer_list<Patch> patches) {
    auto copy = base;
    for (auto [at, value, size] : patches)
      for (int i = 0; i < size; ++i) copy[at + i] = uint8_t(value >> (8 * i));
    return copy;
  };
  auto patched = [&](size_t at, uint64_t value, int size) { return with({Patch{at, value, size}}); };
  // Makes sure the undamaged base parses, so that an absent field below can be put down to the
  // patch.
  ASSERT_EQ(parse(base).iso, 200);
  // Entries: 0 Make, 1 Model, 2 Exif pointer, 3 GPS pointer, then the next-IFD pointer.
  // The Exif and GPS pointers aim at IFD0 itself, and so does IFD0's next pointer.
  const auto loops = with({Patch{EntryAt(2) + 8, 8, 4}, Patch{EntryAt(3) + 8, 8, 4}, Patch{EntryAt(4), 8, 4}});
  ExifInfo info = parse(loops);
  EXPECT_EQ(info.make, "Maker");
  // IFD0 read as the Exif directory has no ISO entry, so the field keeps its default of 0.
  EXPECT_EQ(info.iso, 0);
  EXPECT_FALSE(info.latitude);
  // A huge count (count x size overflows 32 bits) and a count past the end are skipped.
  EXPECT_EQ(parse(patched(EntryAt(1) + 4, 0xFFFFFFFF, 4)).model, "");
  // Only the Model entry is damaged; Make must survive, so a bad entry is skipped without giving
  // up the directory.
  EXPECT_EQ(parse(patched(EntryAt(1) + 4, 0x40000000, 4)).make, "Maker");
  EXPECT_EQ(parse(patched(EntryAt(1) + 4, base.size() + 1, 4)).model, "");
  // A value offset past the end, or one whose value would end past it.
  EXPECT_EQ(parse(patched(EntryAt(1) + 8, 0xFFFFFFF0, 4)).model, "");
  // "Model 1" with its terminator needs 8 bytes, and only 3 are left at this offset.
  EXPECT_EQ(parse(patched(EntryAt(1) + 8, base.size() - 3, 4)).model, "");
  // An unknown type counts as size 0 and is skipped.
  EXPECT_EQ(parse(patched(EntryAt(1) + 2, 13, 2)).model, "");
  // Sub-directory offsets inside the header or past the end give nothing.
  EXPECT_EQ(parse(patched(EntryAt(2) + 8, 4, 4)).iso, 0);
  EXPECT_EQ(parse(patched(EntryAt(2) + 8, 0xFFFFFFFF, 4)).iso, 0);
  // A huge entry count reads only the entries that fit.
  EXPECT_EQ(parse(patched(8, 0xFFFF, 2)).make, "Maker");
  // An ASCII value without terminator is taken as it is.
  auto unterminated = BuildTiff(false, {{0x010F, 2, {}, "ABCDEFGH"}});
  EXPECT_EQ(parse(unterminated).make, "ABCDEFGH");
}

TEST(ReadIfdEntries, ValuePositions) {
  auto tiff = BuildTiff(false, {Short(0x0100, 7), Ascii(0x010F, "Long text"), Ascii(0x0110, "abc")});
  // The flag is the byte order, false for little-endian as in the fixture, and 8 is the position
  // of IFD0.
  auto entries = ReadIfdEntries(Span(tiff), false, 8);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].value_position, EntryAt(0) + 8);  // inline
  EXPECT_EQ(entries[2].value_position, EntryAt(2) + 8);  // 4 bytes fit inline
  // Three entries end at 46 and the next pointer at 50, so the long text lies at 50, past the
  // whole directory.
  EXPECT_GT(entries[1].value_position, EntryAt(2) + 12);  // out of line
  EXPECT_EQ(entries[1].count, 10u);
  // Offset 7 lies inside the 8-byte header.
  EXPECT_TRUE(ReadIfdEntries(Span(tiff), false, 7).empty());
  // One byte is left at this offset, too few for the 2-byte entry count.
  EXPECT_TRUE(ReadIfdEntries(Span(tiff), false, uint32_t(tiff.size() - 1)).empty());
}

TEST(ExifFormatting, TrimmedGpsAndMapLink) {
  struct Case {
    double value;
    int decimals;
    const wchar_t* text;
  };
  // The value is rounded first, then zeros after the decimal comma are dropped, and the comma too
  // if nothing follows. Zeros before it stay, so 80 and 100 keep theirs, and 0.004 at one decimal
  // becomes "0" rather than "0,0".
  const Case cases[] = {{2.80, 1, L"2,8"},       {8.0, 1, L"8"},          {-0.33, 1, L"-0,3"},
                        {80, 0, L"80"},          {100.0, 1, L"100"},      {0.5, 1, L"0,5"},
                        {14.416666, 5, L"14,41667"}, {1234.5678, 2, L"1234,57"}, {0.004, 1, L"0"}};
  for (const Case& c : cases) EXPECT_EQ(FormatTrimmed(c.value, c.decimals), c.text) << c.value;
  // The sign turns into the hemisphere letters, so the numbers themselves are printed without a
  // minus.
  EXPECT_EQ(FormatGps(-12.5, -0.25), L"12,5° j. š., 0,25° z. d.");
  // The link puts longitude before latitude, the reverse of the arguments, and keeps six decimals
  // with a point, unlike the panel text with its comma.
  EXPECT_EQ(MapLink(50.0833333, 14.4166667),
            L"https://mapy.cz/zakladni?source=coor&id=14.416667%2C50.083333&x=14.416667&y=50.083333&z=17");
  EXPECT_EQ(MapLink(-33.8677778, -151.21),
            L"https://mapy.cz/zakladni?source=coor&id=-151.210000%2C-33.867778&x=-151.210000&y=-33.867778&z=17");
}

// The corpus ---------------------------------------------------------------------

struct CorpusFile {
  // Relative to the corpus directory. Its first folder names the format, which the tests use to
  // choose files.
  std::string path;
  std::string orientation;  // "-" or the number
  std::string notes;
};

// Reads tab-separated rows and keeps columns 0, 8 and 10. A manifest that cannot be opened gives
// an empty list, which is why the tests also require a minimum number of checked files.
std::vector<CorpusFile> ReadManifest() {
  std::vector<CorpusFile> files;
  std::ifstream in(test::CorpusDir() / "MANIFEST.tsv");
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    for (std::string col; std::getline(ss, col, '\t');) cols.push_back(col);
    // Shorter rows are skipped. An empty last column yields no element, so a row needs some text
    // in its notes to be kept.
    if (cols.size() >= 11) files.push_back({cols[0], cols[8], cols[10]});
  }
  return files;
}

// Starting rfind at 0 allows a match at the beginning only.
bool HasPrefix(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

TEST(ExifCorpus, OrientationOfJpegTiffAndWebP) {
  KL_REQUIRE_CORPUS();
  int checked = 0;
  for (const CorpusFile& f : ReadManifest()) {
    if (!HasPrefix(f.path, "jpeg/") && !HasPrefix(f.path, "tiff/") && !HasPrefix(f.path, "webp/")) continue;
    const auto bytes = test::ReadFileBytes(test::CorpusDir() / f.path);
    const ByteSpan span = Span(bytes);
    // The kind comes from the content, not from the folder, so a wrong detection shows up here as
    // a wrong orientation.
    const uint32_t got = ReadExifOrientation(FindExifBlock(span, DetectImageKind(span)));
    // The manifest's "0" is an invalid value, read as 1; BigTIFF has no classic IFD.
    uint32_t expected = f.orientation == "-" ? 1u : uint32_t(std::stoul(f.orientation));
    if (expected == 0 || f.notes.find("BigTIFF") != std::string::npos) expected = 1;
    EXPECT_EQ(got, expected) << f.path;
    ++checked;
  }
  // Without a lower bound, an empty manifest or a filter that matches nothing would pass.
  EXPECT_GT(checked, 100);
}

// "GPS 43.4674N 11.8851E" in the notes, as signed degrees.
bool NotedGps(const std::string& notes, double& lat, double& lon) {
  const size_t at = notes.find("GPS ");
  if (at == std::string::npos) return false;
  char ns = 0, ew = 0;
  // Needs all four conversions. On failure lat and lon may already have been changed, so callers
  // have to test the result before using them.
  if (std::sscanf(notes.c_str() + at, "GPS %lf%c %lf%c", &lat, &ns, &lon, &ew) != 4) return false;
  if (ns == 'S') lat = -lat;
  if (ew == 'W') lon = -lon;
  return true;
}

TEST(ExifCorpus, GpsAndCameraOfJpegTiffWebP) {
  KL_REQUIRE_CORPUS();
  int with_gps = 0;
  for (const CorpusFile& f : ReadManifest()) {
    if (!HasPrefix(f.path, "jpeg/") && !HasPrefix(f.path, "tiff/") && !HasPrefix(f.path, "webp/") &&
        !HasPrefix(f.path, "raw/"))
      continue;
    const auto bytes = test::ReadFileBytes(test::CorpusDir() / f.path);
    const ByteSpan span = Span(bytes);
    ExifInfo info;
    ParseExif(FindExifBlock(span, DetectImageKind(span)), info);
    double lat = 0, lon = 0;
    // Without a noted position, or with 0, 0 noted, the parser has to report none, matching the
    // rule for zero coordinates in the GPS row test.
    if (!NotedGps(f.notes, lat, lon) || (lat == 0 && lon == 0)) {
      EXPECT_FALSE(info.latitude) << f.path;
      continue;
    }
    if (HasPrefix(f.path, "raw/") && !info.latitude) continue;  // RAW makers may keep GPS elsewhere
    ASSERT_TRUE(info.latitude && info.longitude) << f.path;
    // The notes give four decimals, so rounding alone can account for 0.00005; the tolerance is
    // just above that.
    EXPECT_NEAR(*info.latitude, lat, 0.00006) << f.path;
    EXPECT_NEAR(*info.longitude, lon, 0.00006) << f.path;
    ++with_gps;
  }
  EXPECT_GE(with_gps, 8);

  // Runs the whole path from file to panel text, with the kind again detected from the content.
  auto camera = [](const char* path) {
    ExifInfo info;
    const auto bytes = test::ReadFileBytes(test::CorpusDir() / path);
    ParseExif(FindExifBlock(Span(bytes), DetectImageKind(Span(bytes))), info);
    return RowValue(ExifRows(info), L"Fotoaparát");
  };
  EXPECT_EQ(camera("jpeg/exif-samples_Canon_40D.jpg"), L"Canon EOS 40D");
  EXPECT_EQ(camera("jpeg/exif-samples_Nikon_D70.jpg"), L"NIKON CORPORATION NIKON D70");
  EXPECT_EQ(camera("webp/exiv2_exiv2-bug1199.webp"), L"NIKON CORPORATION NIKON D5300");
  EXPECT_EQ(camera("png/exiv2_ReaganSmallPng.png"), L"<none>");  // PNG eXIf is not read
}

// Every corpus file, whatever its kind, parses without fault (checked by the
// sanitizers of the native build).
TEST(ExifCorpus, EveryFileIsSafe) {
  KL_REQUIRE_CORPUS();
  for (const CorpusFile& f : ReadManifest()) {
    const auto bytes = test::ReadFileBytes(test::CorpusDir() / f.path);
    const ByteSpan span = Span(bytes);
    // Each file is read as all four kinds whatever it really is, so the searches also meet bytes
    // of foreign formats.
    for (ImageKind kind : {ImageKind::jpeg, ImageKind::tiff, ImageKind::webp, ImageKind::raw}) {
      const ByteSpan block = FindExifBlock(span, kind);
      ExifInfo info;
      ParseExif(block, info);
      // The rows are discarded; the call is here so that formatting also runs on whatever odd
      // values were parsed.
      ExifRows(info);
      const uint32_t orientation = ReadExifOrientation(block);
      // Holds for an empty block too, which reads as 1.
      EXPECT_TRUE(orientation >= 1 && orientation <= 8) << f.path;
    }
  }
}

}  // namespace
}  // namespace kl
