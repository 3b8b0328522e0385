/*
 * Feeds hand-built byte strings and real corpus files to the image detector and compares the kind
 * it reports with the kind the bytes call for. Small helpers join, pad and patch byte vectors, and
 * format builders use them to lay out TIFF, ftyp, ICO and TGA headers field by field. The tables
 * of cases go through ExpectKinds, which calls Detect on the whole fixture and then on its
 * prefixes. The corpus test at the end calls Detect on each listed file and takes the expected
 * kind from a manifest, with a short map of exceptions consulted first.
 */
#include "decode/detect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/test_support.h"

namespace kl {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::string_view_literals;

// The length comes from the view, so a literal with embedded NULs needs the sv suffix. Without it
// the conversion from a char pointer stops at the first NUL, and "II\x2A\0" would give three bytes
// instead of four.
Bytes B(std::string_view text) { return Bytes(text.begin(), text.end()); }
Bytes Zeros(size_t n) { return Bytes(n, 0); }
// The left operand is taken by value and extended, so a shared fixture such as kDngVersion stays
// unchanged when it appears in a sum.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// The integer writers keep just the low bits that fit and drop the rest. Le32(0x00180010) gives
// the bytes 10 00 18 00, Be32(24) gives 00 00 00 18.
Bytes Le16(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
Bytes Be16(uint32_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
Bytes Be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
// Pads with zeros or cuts to exactly n bytes.
Bytes Sized(Bytes b, size_t n) {
  b.resize(n, 0);
  return b;
}
// Overwrites bytes in place and grows the vector with zeros only if the part reaches past the end.
// Bytes behind the part are kept, so a signature can be patched into the middle of a fixture
// without changing its size.
Bytes Put(Bytes b, size_t offset, const Bytes& part) {
  if (b.size() < offset + part.size()) b.resize(offset + part.size(), 0);
  std::memcpy(b.data() + offset, part.data(), part.size());
  return b;
}

// Runs the detector on a heap copy of exactly the fixture's size, so the
// sanitizers catch any read past the end.
ImageKind Detect(const Bytes& bytes) {
  // An empty fixture still gets one byte of storage, so the pointer is real while the size passed
  // is 0. The copy is skipped then, because data() of an empty vector may be null.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)]);
  if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
  return DetectImageKind({exact.get(), bytes.size()});
}

// The name is a borrowed pointer shown when a case fails, so it has to outlive the table; string
// literals do.
struct Case {
  const char* name;
  Bytes bytes;
  ImageKind expected;
};

// Kinds are compared by name so that a failure prints readable text, and the std::string on one
// side makes this a comparison of characters, not of pointers. Results for the prefixes are
// dropped, since a cut-off file may rightly be another kind: two bytes of a JPEG are unknown. The
// limit of 600 lengths bounds the work for large fixtures such as the 30018-byte TGA.
void ExpectKinds(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(ImageKindName(Detect(c.bytes)), std::string(ImageKindName(c.expected))) << c.name;
    // Every shorter prefix must be handled without reading past its end.
    for (size_t n = 0; n < c.bytes.size() && n < 600; ++n) Detect(Bytes(c.bytes.begin(), c.bytes.begin() + n));
  }
}

// Many signatures appear once complete and once a byte short, which pins the length each check
// needs: 3 bytes for JPEG, 8 for PNG, 6 for GIF, 12 for WebP, 15 for RAF and 26 for BMP. Cases
// holding two signatures pin the order of the checks, for example crx ahead of a compatible heic
// brand.
TEST(DetectImageKind, LeadingSignatures) {
  // A hex escape swallows every hex digit after it, so "\x10" and "Exif" are separate literals;
  // joined, the escape would be read as \x10E.
  ExpectKinds({
      {"empty", {}, ImageKind::unknown},
      {"jpeg, 3 bytes", B("\xFF\xD8\xFF"sv), ImageKind::jpeg},
      {"jpeg, 2 bytes", B("\xFF\xD8"sv), ImageKind::unknown},
      {"jpeg wins over a later RIFF/WEBP", B("\xFF\xD8\xFF\xE0RIFF....WEBPVP8 "sv), ImageKind::jpeg},
      {"jpeg wins over a later TIFF", B("\xFF\xD8\xFF\xE1\x00\x10" "Exif\0\0II*\0\x08\0\0\0"sv), ImageKind::jpeg},
      {"png", B("\x89PNG\r\n\x1A\n"sv), ImageKind::png},
      {"png, 7 bytes", B("\x89PNG\r\n\x1A"sv), ImageKind::unknown},
      {"png, damaged by CR", B("\x89PNG\r\r\x1A\r\0\0\0\x0DIHDR"sv), ImageKind::unknown},
      {"GIF87a", B("GIF87a"), ImageKind::gif},
      {"GIF89a", B("GIF89a"), ImageKind::gif},
      {"GIF88a", B("GIF88a"), ImageKind::unknown},
      {"GIF89, 5 bytes", B("GIF89"), ImageKind::unknown},
      {"webp", B("RIFF\x10\0\0\0WEBP"sv), ImageKind::webp},
      {"riff wave", B("RIFF\x10\0\0\0WAVE"sv), ImageKind::unknown},
      {"webp, 11 bytes", B("RIFF\x10\0\0\0WEB"sv), ImageKind::unknown},
      {"fuji raf, 15 bytes", B("FUJIFILMCCD-RAW"), ImageKind::raw},
      {"fuji raf, 14 bytes", B("FUJIFILMCCD-RA"), ImageKind::unknown},
      {"olympus IIRO", B("IIRO"), ImageKind::raw},
      {"olympus IIRS", B("IIRS"), ImageKind::raw},
      {"olympus MMOR", B("MMOR"), ImageKind::raw},
      {"panasonic IIU", B("IIU\0"sv), ImageKind::raw},
      {"IIU with a non-zero byte", B("IIU\x01"sv), ImageKind::unknown},
      {"canon cr3 crx brand", Be32(24) + B("ftypcrx \0\0\0\x01"sv), ImageKind::raw},
      {"crx brand, 11 bytes", Be32(24) + B("ftypcrx"), ImageKind::unknown},
      {"crx before the heif brands", Be32(24) + B("ftypcrx \0\0\0\0heic"sv), ImageKind::raw},
      {"jpeg xl codestream, 2 bytes", B("\xFF\x0A"sv), ImageKind::jpeg_xl},
      {"jpeg xl, 1 byte", B("\xFF"sv), ImageKind::unknown},
      {"jpeg xl container", B("\0\0\0\x0CJXL \r\n\x87\n"sv), ImageKind::jpeg_xl},
      {"jpeg xl container, 11 bytes", B("\0\0\0\x0CJXL \r\n\x87"sv), ImageKind::unknown},
      {"psd", B("8BPS"), ImageKind::psd},
      {"dds", B("DDS "), ImageKind::dds},
      {"dds, 3 bytes", B("DDS"), ImageKind::unknown},
      {"bmp, 26 bytes", Sized(B("BM"), 26), ImageKind::bmp},
      {"bmp, 25 bytes", Sized(B("BM"), 25), ImageKind::unknown},
      {"bmp, 2 bytes", B("BM"), ImageKind::unknown},
      {"plain text", B("hello, world"), ImageKind::unknown},
  });
}

// A TIFF with one directory at offset 8 holding `entries` (12 bytes each),
// followed by `tail`; `count` overrides the entry count when not negative.
Bytes Tiff(bool big_endian, const std::vector<Bytes>& entries, const Bytes& tail = {}, int count = -1) {
  // The header is 8 bytes, the entry count sits at 8, entries start at 10 and a zero
  // next-directory offset closes the directory. The tail therefore starts at 14 + 12 * entries,
  // which is 26 for a single entry; cases that point into the tail rely on that number.
  Bytes b = big_endian ? B("MM\0\x2A"sv) + Be32(8) : B("II\x2A\0"sv) + Le32(8);
  // An override changes the stored count but not the entries written. A count of 50 with one entry
  // makes the directory claim far more than the file holds.
  const uint32_t n = count >= 0 ? uint32_t(count) : uint32_t(entries.size());
  b = b + (big_endian ? Be16(n) : Le16(n));
  for (const Bytes& e : entries) b = b + e;
  return b + (big_endian ? Be32(0) : Le32(0)) + tail;
}
// One directory entry of type ASCII (2).
Bytes Entry(bool big_endian, uint32_t tag, uint32_t count, const Bytes& value_or_offset) {
  // An entry is 12 bytes: tag, type, count and a 4-byte value field. The value is copied as given,
  // so a caller storing an offset must encode it in the same byte order as the entry.
  Bytes e = big_endian ? Be16(tag) + Be16(2) + Be32(count) : Le16(tag) + Le16(2) + Le32(count);
  // A short value is padded on the right, so "HP" with count 4 is stored as HP and two NULs. A
  // value of more than 4 bytes would be cut here, which is why longer text goes behind the
  // directory.
  return e + Sized(value_or_offset, 4);
}
// A directory with a Make entry whose text (more than 4 bytes) follows the directory.
Bytes TiffWithMake(bool big_endian, std::string_view make, const std::vector<Bytes>& after = {}) {
  // Must agree with the layout Tiff writes: header, count, the Make entry plus those in `after`,
  // and the next-directory offset. With no further entries this is 26, with one it is 38. The text
  // length, including any NULs in the view, becomes the entry's count.
  const uint32_t text_offset = 8 + 2 + 12 * uint32_t(1 + after.size()) + 4;
  std::vector<Bytes> entries = {
      Entry(big_endian, 0x010F, uint32_t(make.size()), big_endian ? Be32(text_offset) : Le32(text_offset))};
  // Make stays first and the others follow, so a case can check that a foreign maker settles the
  // matter before a later DNGVersion entry is reached.
  entries.insert(entries.end(), after.begin(), after.end());
  return Tiff(big_endian, entries, B(make));
}
// Little-endian, so it fits only fixtures built with big_endian false. Its four version bytes fit
// in the value field and need no tail.
const Bytes kDngVersion = Entry(false, 0xC612, 4, {1, 4, 0, 0});

// Whichever of Make and DNGVersion comes first decides: DNGVersion ahead of a foreign Make gives
// RAW, the reverse order gives TIFF. With a valid version 42 header, a damaged directory falls
// back to TIFF and not to unknown, while a version 43 header with a wrong offset size or reserved
// word is unknown.
TEST(DetectImageKind, TiffAndRawTiff) {
  // Adding the count 0x20 to this offset gives 0x100000010, which wraps to 16 in 32 bits. That
  // lies inside the 26-byte file, so a bounds check done in 32 bits would accept the text.
  const uint32_t far = 0xFFFFFFF0u;
  // Sizes are chosen to miss by one byte. One entry ends at byte 22, so the cut-off case keeps 21;
  // the PENTAX text spans 26 to 32, so its file is cut to 31. For "made by PENTA" the count is 13
  // and the X lies just behind it, so a search that ignores the count would find the maker.
  // Big-endian entries under a little-endian header turn tag 0xC612 into 0x12C6, which does not
  // match.
  ExpectKinds({
      {"tiff header only", B("II\x2A\0"sv), ImageKind::tiff},
      {"big-endian header only", B("MM\0\x2A"sv), ImageKind::tiff},
      {"bigtiff", B("II\x2B\0\x08\0\0\0\x10\0\0\0\0\0\0\0"sv), ImageKind::tiff},
      {"bigtiff, big-endian", B("MM\0\x2B\0\x08\0\0"sv), ImageKind::tiff},
      {"bigtiff with a Canon marker is no RAW", B("II\x2B\0\x08\0\0\0CR"sv), ImageKind::tiff},
      {"version 43 with 4-byte offsets", B("II\x2B\0\x04\0\0\0"sv), ImageKind::unknown},
      {"version 43, reserved word not 0", B("II\x2B\0\x08\0\x01\0"sv), ImageKind::unknown},
      {"version 43 cut off", B("II\x2B\0\x08\0\0"sv), ImageKind::unknown},
      {"canon CR marker", B("II\x2A\0\x10\0\0\0CR"sv), ImageKind::raw},
      {"canon CR marker, big-endian", B("MM\0\x2A\0\0\0\x10" "CR"sv), ImageKind::raw},
      {"CR marker needs 10 bytes", B("II\x2A\0\x10\0\0\0C"sv), ImageKind::tiff},
      // Read from offset 4, the directory would count 4 entries and reach the
      // DNGVersion entry at offset 18.
      {"directory offset below 8", B("II\x2A\0"sv) + Le32(4) + Zeros(10) + kDngVersion, ImageKind::tiff},
      {"directory offset past the end", B("II\x2A\0\x00\x01\0\0"sv), ImageKind::tiff},
      {"directory offset near 2^32", B("II\x2A\0"sv) + Le32(0xFFFFFFFFu) + Zeros(8), ImageKind::tiff},
      {"directory count cut off", B("II\x2A\0\x08\0\0\0\x01"sv), ImageKind::tiff},
      {"no entries", Tiff(false, {}), ImageKind::tiff},
      {"dng version without make", Tiff(false, {kDngVersion}), ImageKind::raw},
      {"dng version after another tag", Tiff(false, {Entry(false, 0x0100, 1, {}), kDngVersion}), ImageKind::raw},
      {"entry cut off by the end", Sized(Tiff(false, {kDngVersion}), 8 + 2 + 11), ImageKind::tiff},
      {"count larger than the entries present", Tiff(false, {Entry(false, 0x0100, 1, {})}, {}, 50),
       ImageKind::tiff},
      {"make inline, SONY", Tiff(false, {Entry(false, 0x010F, 4, B("SONY"))}), ImageKind::raw},
      {"make inline, 3 bytes", Tiff(false, {Entry(false, 0x010F, 3, B("SIG"))}), ImageKind::tiff},
      {"make Nikon Corporation", TiffWithMake(false, "Nikon Corporation\0"sv), ImageKind::raw},
      {"make OM Digital Solutions", TiffWithMake(false, "OM Digital Solutions\0"sv), ImageKind::raw},
      {"make Leaf", TiffWithMake(false, "Leaf\0\0"sv), ImageKind::raw},
      {"make after a NUL", TiffWithMake(false, "X\0KODAK"sv), ImageKind::raw},
      {"make in mixed case at the end of the text", TiffWithMake(false, "made by sOnY"sv), ImageKind::raw},
      {"make name cut by the count", TiffWithMake(false, "made by PENTA"sv) + B("X"), ImageKind::tiff},
      {"make text of bytes that pass the prefix filter", TiffWithMake(false, std::string(300, '{')),
       ImageKind::tiff},
      {"make big-endian Canon", TiffWithMake(true, "Canon\0"sv), ImageKind::raw},
      {"make outside the list", TiffWithMake(false, "Hewlett-Packard\0"sv), ImageKind::tiff},
      {"make outside the list decides before DNGVersion", TiffWithMake(false, "Apple\0"sv, {kDngVersion}),
       ImageKind::tiff},
      {"dng version before a foreign make", Tiff(false, {kDngVersion, Entry(false, 0x010F, 4, B("HP"))}),
       ImageKind::raw},
      {"make count 0", Tiff(false, {Entry(false, 0x010F, 0, B("SONY"))}), ImageKind::tiff},
      {"make text past the end", Tiff(false, {Entry(false, 0x010F, 6, Le32(4000))}), ImageKind::tiff},
      {"make text one byte past the end", Sized(TiffWithMake(false, "PENTAX"), 8 + 2 + 12 + 4 + 5),
       ImageKind::tiff},
      {"make offset plus count wraps 2^32", Tiff(false, {Entry(false, 0x010F, 0x20, Le32(far))}), ImageKind::tiff},
      {"make count near 2^32", Tiff(false, {Entry(false, 0x010F, 0xFFFFFFFFu, Le32(26))}, B("NIKON")),
       ImageKind::tiff},
      {"little-endian header with big-endian entries", B("II\x2A\0"sv) + Le32(8) + Le16(1) + Entry(true, 0xC612, 4, {}),
       ImageKind::tiff},
  });
}

// IsRawTiff is called directly here, so it has to turn down a null span and one too short for a
// header by itself.
TEST(IsRawTiff, EmptyAndShortSpans) {
  EXPECT_FALSE(IsRawTiff({nullptr, 0}));
  const uint8_t three[] = {'I', 'I', 0x2A};
  EXPECT_FALSE(IsRawTiff({three, sizeof three}));
  // The big-endian counterpart of kDngVersion: tag and count are swapped, but the four version
  // bytes are single bytes and keep their order.
  const Bytes dng = Tiff(true, {Entry(true, 0xC612, 4, {1, 4, 0, 0})});
  EXPECT_TRUE(IsRawTiff({dng.data(), dng.size()}));
}

// An "ftyp" box of `box_size` holding major, minor and compatible brands.
Bytes Ftyp(uint32_t box_size, std::string_view brands) { return Be32(box_size) + B("ftyp") + B(brands); }

// The major brand is at offset 8, the minor version at 12 and compatible brands from 16 on. The
// search skips the minor version and ends at the box or the file, whichever is shorter: a 16-byte
// box hides an avif at offset 16, while a box size of 0xFFFFFFFF still finds one that the file
// holds in full. AVIF wins over HEIF wherever it stands in the list.
TEST(DetectImageKind, IsoMediaBrands) {
  std::vector<Case> cases = {
      {"major avif", Ftyp(16, "avif\0\0\0\0"sv), ImageKind::avif},
      {"major avis", Ftyp(16, "avis\0\0\0\0"sv), ImageKind::avif},
      {"mif1 with compatible avif", Ftyp(24, "mif1\0\0\0\0mif1avif"sv), ImageKind::avif},
      {"avif after heic", Ftyp(28, "heic\0\0\0\0mif1heicavif"sv), ImageKind::avif},
      {"mif1 and heic", Ftyp(24, "mif1\0\0\0\0mif1heic"sv), ImageKind::heif},
      {"major jpeg with compatible mif1", Ftyp(24, "jpeg\0\0\0\0mif1jpeg"sv), ImageKind::heif},
      {"minor version is not a brand", Ftyp(20, "isom" "avif" "mp41"), ImageKind::unknown},
      {"minor version heic is not a brand", Ftyp(20, "isom" "heic" "mp41"), ImageKind::unknown},
      {"no known brand", Ftyp(24, "qt  \0\0\0\0qt  isom"sv), ImageKind::unknown},
      {"box size below 16", Sized(Ftyp(12, "avif\0\0\0\0"sv), 16), ImageKind::unknown},
      {"file below 16 bytes", Ftyp(16, "avif\0\0\0"sv), ImageKind::unknown},
      {"brand past the box", Ftyp(16, "isom\0\0\0\0avif"sv), ImageKind::unknown},
      {"box larger than the file", Ftyp(0xFFFFFFFFu, "isom\0\0\0\0mp41avif"sv), ImageKind::avif},
      {"brand cut by the end of the file", Ftyp(0xFFFFFFFFu, "isom\0\0\0\0mp41avi"sv), ImageKind::unknown},
      // Fall-through: a box size whose first bytes read "BM" is a BMP when no
      // brand is known, an ISO file when one is.
      {"ftyp without brands falls through to BMP", B("BM\0\x20"sv) + Sized(B("ftypisom"), 28), ImageKind::bmp},
      {"ftyp with heic wins over BMP", B("BM\0\x20"sv) + Sized(B("ftypisom\0\0\0\0heic"sv), 28), ImageKind::heif},
  };
  // Each brand is tried alone as major brand in a 16-byte box, the smallest accepted. The four
  // NULs of the minor version are added as a counted string, since a plain literal would end at
  // the first of them.
  for (const char* brand : {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"})
    cases.push_back({brand, Ftyp(16, std::string(brand) + std::string(4, '\0')), ImageKind::heif});
  ExpectKinds(cases);
}

// An ICO (type 1) or CUR (type 2) directory with one described entry; the
// file is padded to `size` bytes.
Bytes Ico(uint32_t type, uint32_t count, uint8_t reserved, uint32_t byte_count, uint32_t image_offset, size_t size) {
  // The directory header takes 6 bytes and each entry 16, so image data can start at 22 for one
  // entry and at 54 for three. Just one entry is written whatever the count says; the others are
  // zeros from the padding, or absent if the size is too small.
  Bytes b = Le16(0) + Le16(type) + Le16(count);
  b = b + Bytes{32, 32, 0, reserved} + Le16(1) + Le16(32) + Le32(byte_count) + Le32(image_offset);
  return Sized(b, size);
}

// A TGA header (no identification field) padded to `size` bytes.
Bytes Tga(uint8_t colour_map_type, uint8_t type, uint32_t width, uint32_t height, uint8_t depth, size_t size,
          uint8_t descriptor = 0) {
  // The fields add up to 18 bytes: width is at 12, height at 14, depth at 16 and the descriptor at
  // 17. The nine zeros cover the colour-map description and the image origin. A size of 17 cuts
  // off the descriptor.
  Bytes b = {0, colour_map_type, type};
  b = b + Zeros(9) + Le16(width) + Le16(height) + Bytes{depth, descriptor};
  return Sized(b, size);
}
// The same header in a file ending with the TGA 2.0 footer.
Bytes TgaWithFooter(uint8_t type, uint32_t width, uint32_t height, uint8_t depth, size_t size, char last = '\0') {
  Bytes b = Tga(0, type, width, height, depth, size);
  // The signature has 17 characters and `last` makes 18, so the footer text ends exactly at the
  // end of the file. The size should be at least 36, or the text would overwrite the header.
  return Put(b, size - 18, B("TRUEVISION-XFILE.") + Bytes{uint8_t(last)});
}

// An entry's image offset must lie behind the whole directory and before the end of the file. With
// two entries the directory ends at 6 + 2 * 16 = 38, so offset 30 is refused; with one entry,
// offset 22 needs a file of at least 23 bytes.
TEST(DetectImageKind, IcoDirectory) {
  ExpectKinds({
      {"ico", Ico(1, 1, 0, 40, 22, 62), ImageKind::ico},
      {"cur is reported as ico", Ico(2, 1, 0, 40, 22, 62), ImageKind::ico},
      {"type 3", Ico(3, 1, 0, 40, 22, 62), ImageKind::unknown},
      {"21 bytes", Ico(1, 1, 0, 40, 21, 21), ImageKind::unknown},
      {"image offset equal to the size", Ico(1, 1, 0, 40, 22, 22), ImageKind::unknown},
      {"image offset just below the size", Ico(1, 1, 0, 40, 22, 23), ImageKind::ico},
      {"image offset near 2^32", Ico(1, 1, 0, 40, 0xFFFFFFFFu, 62), ImageKind::unknown},
      {"count 0", Ico(1, 0, 0, 40, 22, 62), ImageKind::unknown},
      {"directory larger than the file", Ico(1, 3, 0, 40, 54, 53), ImageKind::unknown},
      {"directory exactly filling the file", Ico(1, 3, 0, 40, 54, 55), ImageKind::ico},
      {"reserved byte set", Ico(1, 1, 1, 40, 22, 62), ImageKind::unknown},
      {"byte count 0", Ico(1, 1, 0, 0, 22, 62), ImageKind::unknown},
      {"entry points inside the directory", Ico(1, 2, 0, 40, 30, 100), ImageKind::unknown},
      // Fall-through: a CUR directory whose entry points into the directory
      // fails the ICO test, and its bytes then read as a valid type-2 TGA
      // header (width = bpp 32, height 16, depth 24) with enough pixel bytes.
      {"bad cur falls through to TGA", Ico(2, 1, 0, 0x00180010u, 0, 18 + 32 * 16 * 3), ImageKind::tga},
  });
}

TEST(DetectImageKind, SvgText) {
  // These 43 bytes are shorter than any offset used below, so Sized pads the prolog and never cuts
  // it.
  const Bytes prolog = B("\xEF\xBB\xBF\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"sv);
  // The gap up to the tag is filled with NULs, 157 of them for offset 200, so the search has to
  // carry on past NUL bytes.
  auto svg_at = [&](size_t offset) { return Put(Sized(prolog, offset), offset, B("<svg width=\"1\"/>")); };
  // The tag must lie wholly within the first 4096 bytes: at 4092 it ends exactly there, at 4093
  // its last letter falls outside. Before the first '<', a byte order mark, blanks, tabs and line
  // ends are allowed, but not a vertical tab or form feed, so isspace would accept too much.
  ExpectKinds({
      {"plain", B("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"), ImageKind::svg},
      {"bom, newline, xml declaration, <svg at 200", svg_at(200), ImageKind::svg},
      {"<svg at 5000", svg_at(5000), ImageKind::unknown},
      {"<svg ending at byte 4096", Put(Sized(prolog, 4092), 4092, B("<svg")), ImageKind::svg},
      {"<svg crossing byte 4096", Put(Sized(prolog, 4093), 4093, B("<svg")), ImageKind::unknown},
      {"comment before the root", B("<!-- made by hand --><svg/>"), ImageKind::svg},
      {"blanks, tabs, line ends first", B(" \t\r\n<svg/>"), ImageKind::svg},
      {"vertical tab first", B("\v<svg/>"), ImageKind::unknown},
      {"form feed first", B("\f<svg/>"), ImageKind::unknown},
      {"text beginning with a letter", B("Some <svg> text"), ImageKind::unknown},
      {"exactly <svg", B("<svg"), ImageKind::svg},
      {"blank then <svg", B(" <svg"), ImageKind::svg},
      {"<sv", B("<sv"), ImageKind::unknown},
      {"capital <SVG", B("<SVG/>"), ImageKind::unknown},
      {"other root element", B("<html><body><p>no</p></body></html>"), ImageKind::unknown},
      {"svg inside html", B("<html><body><svg/></body></html>"), ImageKind::svg},
      {"bom only", B("\xEF\xBB\xBF"sv), ImageKind::unknown},
      {"gzip-compressed", B("\x1F\x8B\x08\0\0\0\0\0"sv) + Zeros(20), ImageKind::unknown},
  });
}

// Raw types must have room for their pixels behind the 18-byte header: 100 x 100 at 24 bits needs
// 30000 bytes, and depth 15 is rounded up to 2 bytes a pixel. RLE types have no such minimum, and
// the 2.0 footer lifts it for raw ones, which is why the same 1000-byte file passes once it has
// the footer.
TEST(DetectImageKind, TgaHeader) {
  // The fields must also agree with each other: a colour-mapped type needs a colour map and depth
  // 8, grey takes 8 or 16 but not 24, and true colour does not take 8. In the descriptor 0x40 is
  // refused, while 0x28 (0x20 for the top-left origin plus 8 alpha bits) passes.
  ExpectKinds({
      {"type 2, 100x100x24 in 1000 bytes", Tga(0, 2, 100, 100, 24, 1000), ImageKind::unknown},
      {"the same with the 2.0 footer", TgaWithFooter(2, 100, 100, 24, 1000), ImageKind::tga},
      {"footer, last byte not examined", TgaWithFooter(2, 100, 100, 24, 1000, 'X'), ImageKind::tga},
      {"footer one byte late", Put(Tga(0, 2, 100, 100, 24, 1000), 1000 - 17, B("TRUEVISION-XFILE.")),
       ImageKind::unknown},
      {"type 10 (RLE) needs no size", Tga(0, 10, 100, 100, 24, 1000), ImageKind::tga},
      {"type 2, exact pixel size", Tga(0, 2, 100, 100, 24, 18 + 30000), ImageKind::tga},
      {"type 2, one byte short", Tga(0, 2, 100, 100, 24, 18 + 29999), ImageKind::unknown},
      {"depth 15 counts 2 bytes", Tga(0, 2, 10, 10, 15, 18 + 200), ImageKind::tga},
      {"depth 15, one byte short", Tga(0, 2, 10, 10, 15, 18 + 199), ImageKind::unknown},
      {"depth 32", Tga(0, 2, 2, 2, 32, 18 + 16), ImageKind::tga},
      {"depth 16", Tga(0, 2, 2, 2, 16, 18 + 8), ImageKind::tga},
      {"depth 8 true colour", Tga(0, 2, 2, 2, 8, 100), ImageKind::unknown},
      {"65535 x 65535 x 32 does not overflow", Tga(0, 2, 65535, 65535, 32, 100), ImageKind::unknown},
      {"colour-mapped type 1", Tga(1, 1, 4, 4, 8, 18 + 16), ImageKind::tga},
      {"type 1 without colour map", Tga(0, 1, 4, 4, 8, 100), ImageKind::unknown},
      {"type 1 with depth 16", Tga(1, 1, 4, 4, 16, 100), ImageKind::unknown},
      {"type 9 colour-mapped RLE", Tga(1, 9, 100, 100, 8, 40), ImageKind::tga},
      {"type 3 grey 8", Tga(0, 3, 4, 4, 8, 18 + 16), ImageKind::tga},
      {"type 3 grey 16", Tga(0, 3, 4, 4, 16, 18 + 32), ImageKind::tga},
      {"type 3 grey 24", Tga(0, 3, 4, 4, 24, 100), ImageKind::unknown},
      {"type 11 grey RLE", Tga(0, 11, 100, 100, 16, 40), ImageKind::tga},
      {"colour-map type 2", Tga(2, 2, 4, 4, 24, 100), ImageKind::unknown},
      {"true colour with a colour map", Tga(1, 2, 4, 4, 24, 100), ImageKind::tga},
      {"width 0", Tga(0, 10, 0, 4, 24, 100), ImageKind::unknown},
      {"height 0", Tga(0, 10, 4, 0, 24, 100), ImageKind::unknown},
      {"descriptor top bits", Tga(0, 10, 4, 4, 24, 100, 0x40), ImageKind::unknown},
      {"descriptor top-left origin and alpha bits", Tga(0, 10, 4, 4, 32, 100, 0x28), ImageKind::tga},
      {"type 0", Tga(0, 0, 4, 4, 24, 100), ImageKind::unknown},
      {"type 4", Tga(0, 4, 4, 4, 24, 100), ImageKind::unknown},
      {"type 12", Tga(0, 12, 4, 4, 24, 100), ImageKind::unknown},
      {"17 bytes", Tga(0, 10, 4, 4, 24, 17), ImageKind::unknown},
      // A type-2 TGA begins 00 00 02 00 like a CUR file; its count is 0, so the
      // ICO test lets it through.
      {"type 2 begins like CUR", Tga(0, 2, 2, 2, 24, 30), ImageKind::tga},
  });
}

// The manifest's kind column to the kind the detector gives.
const std::map<std::string, ImageKind>& ManifestKinds() {
  // Keys must match the manifest text exactly, since a kind without an entry stops the corpus
  // test. Several formats share one detector kind: CR2, NEF and DNG are all raw, and CUR counts as
  // ico. The map is built on the first call and shared afterwards.
  static const std::map<std::string, ImageKind> kinds = {
      {"APNG", ImageKind::png},
      {"AVIF", ImageKind::avif},
      {"AVIF sequence", ImageKind::avif},
      {"BMP", ImageKind::bmp},
      {"BigTIFF", ImageKind::tiff},
      {"CR2", ImageKind::raw},
      {"CR3", ImageKind::raw},
      {"CUR", ImageKind::ico},
      {"DDS", ImageKind::dds},
      {"DNG", ImageKind::raw},
      {"Extended WEBP", ImageKind::webp},
      {"GIF", ImageKind::gif},
      {"HEIF (major brand heic)", ImageKind::heif},
      {"HEIF (major brand heix)", ImageKind::heif},
      {"HEIF (major brand jpeg)", ImageKind::heif},
      {"HEIF (major brand mif1)", ImageKind::heif},
      {"ICO", ImageKind::ico},
      {"JPEG", ImageKind::jpeg},
      {"JPEG XL (codestream)", ImageKind::jpeg_xl},
      {"JPEG XL (container)", ImageKind::jpeg_xl},
      {"KDC", ImageKind::raw},
      {"NEF", ImageKind::raw},
      {"PNG", ImageKind::png},
      {"PSB", ImageKind::psd},
      {"PSD", ImageKind::psd},
      {"RAF", ImageKind::raw},
      {"RW2", ImageKind::raw},
      {"SVG", ImageKind::svg},
      // Compressed SVG starts with the gzip signature, which no test accepts.
      {"SVGZ (gzip-compressed SVG)", ImageKind::unknown},
      {"TGA", ImageKind::tga},
      {"TIFF", ImageKind::tiff},
      {"WEBP", ImageKind::webp},
      {"data", ImageKind::unknown},
  };
  return kinds;
}

// Files whose manifest kind (from file(1) and the format tools) differs from
// what the detection rules give, checked byte by byte.
const std::map<std::string, ImageKind>& CorpusExceptions() {
  // Keys are paths as the manifest spells them, relative to the corpus directory. An entry here
  // replaces the lookup by manifest kind; one whose path is not in the manifest has no effect.
  static const std::map<std::string, ImageKind> exceptions = {
      // Fuzzed "ftyp" box: its brand words include "mif1" (offset 20 of a
      // 32-byte box), so the rules call it HEIF.
      {"heif/invalid/libheif_crash-20ca2625096a205937b809a7841e7f019f0b2dc6.heic", ImageKind::heif},
      // A 6-byte CUR header with no entries: the ICO test needs 22 bytes and
      // a non-zero count.
      {"ico/invalid/pillow_no_cursors.cur", ImageKind::unknown},
      // An iPhone DNG: its Make entry ("Apple") comes before DNGVersion and
      // names no RAW maker, so the Make entry decides: TIFF.
      {"raw/exiv2_IMG_1361.dng", ImageKind::tiff},
      // Image type 1 (colour-mapped) with colour-map type 0, in 19 bytes.
      {"tga/invalid/image-rs_bad-color-map.tga", ImageKind::unknown},
  };
  return exceptions;
}

bool IsExpectationFile(const std::string& path) {
  auto ends_with = [&](std::string_view suffix) {
    // The size test must come first: for a path shorter than the suffix the unsigned subtraction
    // would wrap, and compare would throw for a position past the end.
    return path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  return ends_with(".ref.png") || ends_with(".test.json");
}

// Failed ASSERT checks end the whole run, because the manifest or the corpus itself is then not
// usable as a reference. A wrong kind is just recorded, so one run lists all mismatches up to such
// a stop.
TEST(DetectImageKind, WholeCorpusMatchesManifest) {
  KL_REQUIRE_CORPUS();
  std::ifstream manifest(test::CorpusDir() / "MANIFEST.tsv");
  ASSERT_TRUE(manifest.good());
  std::string line;
  std::getline(manifest, line);  // column names
  int checked = 0;
  while (std::getline(manifest, line)) {
    std::vector<std::string> fields;
    std::istringstream columns(line);
    // Empty columns between two tabs are kept as empty strings, so the later indexes stay right;
    // an empty column at the very end of the line is not added.
    for (std::string field; std::getline(columns, field, '\t');) fields.push_back(field);
    // Path, size and kind are read from columns 0, 3 and 5, so six fields are needed before any of
    // them is used.
    ASSERT_GE(fields.size(), 6u) << line;
    const std::string& path = fields[0];
    if (IsExpectationFile(path)) continue;
    ImageKind expected = ImageKind::unknown;
    if (auto e = CorpusExceptions().find(path); e != CorpusExceptions().end()) {
      expected = e->second;
    } else {
      auto k = ManifestKinds().find(fields[5]);
      // Has to stop the test here, as `k` would be the end iterator in the next line.
      ASSERT_NE(k, ManifestKinds().end()) << "manifest kind not mapped: " << fields[5] << " (" << path << ")";
      expected = k->second;
    }
    const Bytes bytes = test::ReadFileBytes(test::CorpusDir() / path);
    // Confirms that the file on disk is the one the manifest describes before its kind is judged;
    // a truncated copy would otherwise look like a detector error.
    ASSERT_EQ(bytes.size(), std::stoull(fields[3])) << path;
    EXPECT_STREQ(ImageKindName(Detect(bytes)), ImageKindName(expected)) << path << " (" << fields[5] << ")";
    ++checked;
  }
  // A manifest holding nothing but column names, or just expectation files, would otherwise pass
  // without a single detection.
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace kl
