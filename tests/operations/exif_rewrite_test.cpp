// The rebuilt EXIF block of converted images and the edits of a lossless
// turn, read back with the program's EXIF reader (a separate walker).
#include "operations/exif_rewrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "decode/exif.h"
#include "tests/operations/tiff_builder.h"

namespace kl {
namespace {

using test::TiffBuilder;
using test::TiffField;

// Assembles small TIFF blocks in memory, passes them to the functions that rebuild or edit EXIF
// and XMP, and reads the results back at the byte, directory and parsed-field level. Blocks are
// built parent first: directories go in with zero pointers, and the real offsets are patched in
// once the children have been placed. A check then walks the output from IFD0 at offset 8 through
// its pointers, using the entry helpers below. The later tests wrap such blocks in JPEG segments
// and count which bytes differ between input and output.
ByteSpan Span(const std::vector<uint8_t>& v) { return ByteSpan{v.data(), v.size()}; }

// Keeps the order and any duplicates, so comparing the result with a list also checks the order of
// the entries and that no extra one is there.
std::vector<uint16_t> Tags(const std::vector<IfdEntry>& entries) {
  std::vector<uint16_t> tags;
  for (const IfdEntry& e : entries) tags.push_back(e.tag);
  return tags;
}

// The result points into `entries`, so that vector must outlive it and stay unchanged; passing a
// temporary would leave a dangling pointer. With duplicate tags the first one wins, and an absent
// tag gives null.
const IfdEntry* Find(const std::vector<IfdEntry>& entries, uint16_t tag) {
  for (const IfdEntry& e : entries)
    if (e.tag == tag) return &e;
  return nullptr;
}

// Reads four bytes at the entry's value position without looking at its type, so it suits LONG
// values and offsets. On a big-endian SHORT it would be wrong: the field 00 06 00 00 reads as
// 393216, not 6.
uint32_t Value32(const std::vector<uint8_t>& tiff, bool be, const IfdEntry& e) {
  const uint8_t* p = tiff.data() + e.value_position;
  return be ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
            : (p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// A SHORT occupies the first two bytes of its four-byte value field in both byte orders, so no
// shift of the position is needed for big-endian data.
uint16_t Value16(const std::vector<uint8_t>& tiff, bool be, const IfdEntry& e) {
  const uint8_t* p = tiff.data() + e.value_position;
  return be ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[0] | p[1] << 8);
}

// A camera-like block: IFD0 with kept and dropped tags, an Exif IFD with a
// maker note, pixel size and interoperability pointer, a GPS IFD and an IFD1
// thumbnail at the end.
struct CameraBlock {
  std::vector<uint8_t> bytes;
  // Counted from the TIFF header, which is byte 0 of `bytes`, as offsets inside the block are.
  uint32_t thumbnail_offset = 0;
};

// The directories are written before the offsets of their children are known, so each pointer
// starts as 0 and is patched later. With `thumbnail_last` false, eight more bytes follow the
// thumbnail, which leaves it no room to grow in place.
CameraBlock MakeCameraBlock(bool be, const std::vector<uint8_t>& thumbnail, uint16_t orientation = 6,
                            bool thumbnail_last = true) {
  TiffBuilder t(be);
  // Receives the position of IFD0's next-directory field, which has to point to IFD1 once that is
  // written.
  uint32_t ifd0_next = 0;
  // The patches below address the pointer entries by index, so adding or moving an entry here
  // means changing them too. Entry 5 has its value field at ifd0 + 2 + 60 + 8 = ifd0 + 70, entry 6
  // at ifd0 + 82.
  const uint32_t ifd0 = t.Directory(
      {
          {0x010F, 2, 6, TiffBuilder::Ascii("Canon")},
          {0x0110, 2, 13, TiffBuilder::Ascii("Canon EOS R5")},
          {0x0112, 3, 1, t.U16(orientation)},
          {0x0100, 4, 1, t.U32(4000)},  // ImageWidth: not kept
          {0x0132, 2, 20, TiffBuilder::Ascii("2024:03:05 14:07:09")},
          {0x8769, 4, 1, t.U32(0)},
          {0x8825, 4, 1, t.U32(0)},
      },
      &ifd0_next);
  t.Patch32(4, ifd0);
  // The size 4000 x 3000 differs from every size the tests ask for, so a value carried over
  // unchanged is noticed, and its unequal sides make a swap visible.
  const uint32_t exif = t.Directory({
      {0x829A, 5, 1, t.Rational(1, 250)},
      {0x927C, 7, 20, std::vector<uint8_t>(20, 0xAB)},
      {0xA002, 4, 1, t.U32(4000)},
      {0xA003, 4, 1, t.U32(3000)},
      {0xA005, 4, 1, t.U32(0)},
  });
  const uint32_t gps = t.Directory({
      {0x0001, 2, 2, TiffBuilder::Ascii("N")},
      {0x0002, 5, 3, [&] {
         // One entry with count 3 needs its degrees, minutes and seconds as a single run of 24
         // bytes, so the three eight-byte rationals are joined. 50 degrees 5 minutes is 50 + 5/60
         // = 50.08333.
         std::vector<uint8_t> v = t.Rational(50, 1), m = t.Rational(5, 1), s = t.Rational(0, 1);
         v.insert(v.end(), m.begin(), m.end());
         v.insert(v.end(), s.begin(), s.end());
         return v;
       }()},
      {0x0003, 2, 2, TiffBuilder::Ascii("E")},
      {0x0004, 5, 3, [&] {
         std::vector<uint8_t> v = t.Rational(14, 1), m = t.Rational(25, 1), s = t.Rational(0, 1);
         v.insert(v.end(), m.begin(), m.end());
         v.insert(v.end(), s.begin(), s.end());
         return v;
       }()},
  });
  // IFD0 entries 5 and 6 hold the pointers (value field at entry + 8).
  t.Patch32(ifd0 + 2 + 12 * 5 + 8, exif);
  t.Patch32(ifd0 + 2 + 12 * 6 + 8, gps);
  // The thumbnail's length is known already, but its offset is not: entry 2 holds 0 until the
  // bytes have been appended, and is then patched at ifd1 + 2 + 24 + 8 = ifd1 + 34.
  const uint32_t ifd1 = t.Directory({
      {0x0103, 3, 1, t.U16(6)},
      {0x0112, 3, 1, t.U16(orientation)},
      {0x0201, 4, 1, t.U32(0)},
      {0x0202, 4, 1, t.U32(uint32_t(thumbnail.size()))},
  });
  t.Patch32(ifd0_next, ifd1);
  CameraBlock block;
  block.thumbnail_offset = t.AppendRaw(thumbnail);
  if (!thumbnail_last) t.AppendRaw(std::vector<uint8_t>(8, 0x77));
  t.Patch32(ifd1 + 2 + 12 * 2 + 8, block.thumbnail_offset);
  // Taken after the last patch, since a copy made earlier would still have the zero thumbnail
  // offset.
  block.bytes = t.bytes();
  return block;
}

// The parameter is true for a big-endian block.
class BuildOutputExifTest : public testing::TestWithParam<bool> {};

// Builds from a block with orientation 6 and size 4000 x 3000, then checks the output twice: entry
// by entry, for what was kept or replaced, and through ParseExif, for whether the values that
// moved are still found.
TEST_P(BuildOutputExifTest, KeepsCameraDataAndStatesTheNewSize) {
  const bool be = GetParam();
  CameraBlock source = MakeCameraBlock(be, std::vector<uint8_t>(300, 0x55));
  std::vector<uint8_t> out = BuildOutputExif(Span(source.bytes), 1920, 1440);
  // Stops here if there is no complete TIFF header, because the checks below index into the
  // output.
  ASSERT_GE(out.size(), 8u);
  // The output keeps the source's byte order, so `be` also applies to every read below.
  EXPECT_EQ(out[0], be ? 'M' : 'I');

  std::vector<IfdEntry> ifd0 = ReadIfdEntries(Span(out), be, 8);
  // Six of the seven source entries remain; ImageWidth is gone. Both pointers stay because their
  // directories still have something to hold.
  EXPECT_EQ(Tags(ifd0), (std::vector<uint16_t>{0x010F, 0x0110, 0x0112, 0x0132, 0x8769, 0x8825}));
  EXPECT_EQ(Value16(out, be, *Find(ifd0, 0x0112)), 1);
  EXPECT_EQ(ReadExifOrientation(Span(out)), 1u);
  // No IFD1: the next-directory field after IFD0 is 0, so no thumbnail.
  const uint32_t next_at = 8 + 2 + 12 * uint32_t(ifd0.size());
  // The OR of the four bytes is 0 only if each of them is, so the check needs no byte order. With
  // six entries the field is at 8 + 2 + 72 = 82.
  EXPECT_EQ(out[next_at] | out[next_at + 1] | out[next_at + 2] | out[next_at + 3], 0);

  std::vector<IfdEntry> exif = ReadIfdEntries(Span(out), be, Value32(out, be, *Find(ifd0, 0x8769)));
  // The maker note and the interoperability pointer are left out, so five entries become three.
  EXPECT_EQ(Tags(exif), (std::vector<uint16_t>{0x829A, 0xA002, 0xA003}));
  EXPECT_EQ(Value32(out, be, *Find(exif, 0xA002)), 1920u);
  EXPECT_EQ(Value32(out, be, *Find(exif, 0xA003)), 1440u);

  // Strings and rationals longer than four bytes lie outside their entries, so the parser finds
  // them only if the rebuild wrote new offsets to match their new places.
  ExifInfo info;
  ASSERT_TRUE(ParseExif(Span(out), info));
  EXPECT_EQ(info.make, "Canon");
  EXPECT_EQ(info.model, "Canon EOS R5");
  EXPECT_EQ(info.date_taken, "2024:03:05 14:07:09");
  EXPECT_DOUBLE_EQ(info.exposure_time, 1.0 / 250);
  // Both coordinates must be present before they are dereferenced below.
  ASSERT_TRUE(info.latitude && info.longitude);
  EXPECT_NEAR(*info.latitude, 50.08333, 1e-4);
  EXPECT_NEAR(*info.longitude, 14.41667, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, BuildOutputExifTest, testing::Values(false, true));

// The Exif directory holds only a maker note, which is dropped. That leaves the directory empty,
// so its pointer goes too, and as ImageWidth is not kept either, nothing remains and the result is
// empty rather than a bare header.
TEST(BuildOutputExif, NothingWorthKeepingGivesNoBlock) {
  TiffBuilder t(false);
  const uint32_t ifd0 = t.Directory({{0x0100, 4, 1, t.U32(10)}, {0x8769, 4, 1, t.U32(0)}});
  t.Patch32(4, ifd0);
  const uint32_t exif = t.Directory({{0x927C, 7, 8, std::vector<uint8_t>(8, 1)}});
  t.Patch32(ifd0 + 2 + 12 + 8, exif);
  EXPECT_TRUE(BuildOutputExif(Span(t.bytes()), 10, 10).empty());

  // A little-endian header with 43 where TIFF requires 42; everything else in it is well formed,
  // so the number alone decides.
  std::vector<uint8_t> junk = {'I', 'I', 43, 0, 8, 0, 0, 0};
  EXPECT_TRUE(BuildOutputExif(Span(junk), 10, 10).empty());
  EXPECT_TRUE(BuildOutputExif(ByteSpan{}, 10, 10).empty());
}

// An entry that cannot be read is passed over by itself: the good one before the three bad ones
// still reaches the output. The 40 bytes of tag 0x0131 do not fit in a value field, so its
// 0xFFFFFF00 is taken as an offset.
TEST(BuildOutputExif, SkipsEntriesThatDoNotFit) {
  TiffBuilder t(false);
  const uint32_t ifd0 = t.Directory({
      {0x010F, 2, 6, TiffBuilder::Ascii("Nikon")},
      {0x0110, 2, 20000, t.U32(0)},  // too many elements
      {0x0131, 2, 40, t.U32(0xFFFFFF00)},  // value outside the block
      {0x013B, 99, 1, t.U32(1)},  // unknown type
  });
  t.Patch32(4, ifd0);
  std::vector<uint8_t> out = BuildOutputExif(Span(t.bytes()), 5, 5);
  EXPECT_EQ(Tags(ReadIfdEntries(Span(out), false, 8)), (std::vector<uint16_t>{0x010F}));
}

// The rebuilt block follows the Exif pointer exactly where the reader does,
// so the converted image shows the fields the source showed (fuzzing found a
// RATIONAL pointer that the reader followed and the rebuild dropped).
TEST(BuildOutputExif, FollowsTheExifPointerAsTheReaderDoes) {
  struct Case {
    const char* name;
    uint16_t type;
    // Whether the pointer is followed, expected alike of the reader on the source and of the
    // rebuild.
    bool followed;
  };
  const Case cases[] = {
      {"LONG", 4, true},      {"SHORT", 3, true},      {"SLONG", 9, true},  {"RATIONAL", 5, true},
      {"SRATIONAL", 10, true}, {"BYTE", 1, true},      {"ASCII", 2, false}, {"FLOAT", 11, false},
      {"IFD", 13, false},     {"SBYTE", 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiffBuilder t(false);
    // RATIONAL and SRATIONAL take eight bytes, more than the value field holds, so the field has
    // the offset of the number and not the number itself. The pointer is then reached in two
    // steps.
    const bool eight = c.type == 5 || c.type == 10;
    const uint32_t ifd0 = t.Directory({{0x010F, 2, 6, TiffBuilder::Ascii("Canon")},
                                       {0x8769, c.type, 1, eight ? t.Rational(0, 1) : t.U32(0)}});
    t.Patch32(4, ifd0);
    const uint32_t exif = t.Directory({{0x829A, 5, 1, t.Rational(1, 250)}});
    ASSERT_LT(exif, 256u);  // a BYTE pointer can hold it
    const uint32_t field = ifd0 + 2 + 12 + 8;  // the pointer entry's value field
    if (eight) {
      // The fraction has to be divided: with the directory at 60 it would be 180/3, and taking the
      // numerator alone would lead to 180. It is appended first because the field needs its
      // offset.
      const uint32_t rational = t.AppendRaw(t.Rational(exif * 3, 3));
      t.Patch32(field, rational);
    } else {
      t.Patch32(field, exif);  // little-endian: a SHORT or BYTE reads the low bytes
    }
    // A pointer that is not followed leaves the exposure time at 0, which makes the two outcomes
    // distinct.
    const double expected = c.followed ? 1.0 / 250 : 0;

    ExifInfo source, converted;
    // The return value is not used; whether the pointer was followed shows in the exposure time
    // alone.
    ParseExif(Span(t.bytes()), source);
    EXPECT_DOUBLE_EQ(source.exposure_time, expected);
    std::vector<uint8_t> out = BuildOutputExif(Span(t.bytes()), 64, 48);
    ParseExif(Span(out), converted);
    EXPECT_DOUBLE_EQ(converted.exposure_time, expected);
    // The make comes from IFD0, so it survives even where the Exif directory is not followed.
    EXPECT_EQ(converted.make, "Canon");
  }
}

// Rewriting for a turn -------------------------------------------------------------------

struct ThumbnailCase {
  const char* name;
  size_t turned_size;  // what the fake thumbnail transform returns (0: it fails)
  // False puts eight other bytes behind the thumbnail.
  bool thumbnail_last;
  // Passed on as the request to remove the thumbnail, even though the fake transform would
  // succeed.
  bool drop;
  bool expect_kept;
};

class RewriteExifTest : public testing::TestWithParam<ThumbnailCase> {};

// The old thumbnail is 300 bytes of 0x55 and the fake returns 0x66 bytes, so the output shows
// which of the two it holds. The cases vary the new size and the room behind the old one, which
// together decide whether the thumbnail is replaced or removed.
TEST_P(RewriteExifTest, OrientationSizeAndThumbnail) {
  const ThumbnailCase& c = GetParam();
  const std::vector<uint8_t> old_thumb(300, 0x55);
  CameraBlock source = MakeCameraBlock(false, old_thumb, 6, c.thumbnail_last);
  // Starts at 0, which is not the value passed below, so a kept thumbnail also proves that the
  // fake was called.
  uint32_t seen_f = 0;
  // Checks that it gets exactly the old thumbnail, neither short nor with bytes from around it. A
  // size of 0 gives an empty output and false, the failure case.
  ThumbnailTransform fake = [&](ByteSpan thumb, uint32_t f, std::vector<uint8_t>& out) {
    seen_f = f;
    EXPECT_EQ(std::vector<uint8_t>(thumb.data, thumb.data + thumb.size), old_thumb);
    out.assign(c.turned_size, 0x66);
    return c.turned_size != 0;
  };
  std::vector<uint8_t> out = RewriteExifForTransform(Span(source.bytes), 6, c.drop, fake);
  EXPECT_EQ(ReadExifOrientation(Span(out)), 1u);

  std::vector<IfdEntry> ifd0 = ReadIfdEntries(Span(out), false, 8);
  std::vector<IfdEntry> exif = ReadIfdEntries(Span(out), false, Value32(out, false, *Find(ifd0, 0x8769)));
  EXPECT_EQ(Value32(out, false, *Find(exif, 0xA002)), 3000u);  // swapped for a quarter turn
  EXPECT_EQ(Value32(out, false, *Find(exif, 0xA003)), 4000u);
  EXPECT_NE(Find(exif, 0x927C), nullptr);  // a turn keeps the maker note

  const uint32_t next_at = 8 + 2 + 12 * uint32_t(ifd0.size());
  // Assembled low byte first, because the block was made little-endian.
  const uint32_t ifd1 = out[next_at] | out[next_at + 1] << 8 | out[next_at + 2] << 16 | out[next_at + 3] << 24;
  std::vector<IfdEntry> ifd1_entries = ReadIfdEntries(Span(out), false, ifd1);
  // IFD1 has an orientation of its own, 6 in the source, and it must become 1 along with the one
  // in IFD0.
  EXPECT_EQ(Value16(out, false, *Find(ifd1_entries, 0x0112)), 1);
  const uint32_t offset = Value32(out, false, *Find(ifd1_entries, 0x0201));
  const uint32_t length = Value32(out, false, *Find(ifd1_entries, 0x0202));
  // A removed thumbnail keeps its IFD1 entries, but with offset and length both 0, so nothing
  // points to the old picture any more. The byte checks below need a thumbnail, hence the return.
  if (!c.expect_kept) {
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(length, 0u);
    return;
  }
  EXPECT_EQ(seen_f, 6u);
  ASSERT_EQ(length, c.turned_size);
  // The thumbnail stays at its old offset even when it grows, so nothing in front of it moves and
  // the other offsets in the block remain valid.
  EXPECT_EQ(offset, source.thumbnail_offset);
  // Added in 64 bits so that the sum cannot wrap; it has to hold before the iterators below are
  // formed.
  ASSERT_LE(uint64_t(offset) + length, out.size());
  EXPECT_TRUE(std::all_of(out.begin() + offset, out.begin() + offset + length, [](uint8_t b) { return b == 0x66; }));
  // At 200 bytes the new thumbnail leaves 100 of the old 300 over. These are zeroed and not cut
  // off, so the block keeps its size.
  if (c.turned_size < old_thumb.size()) {
    EXPECT_EQ(out.size(), source.bytes.size());
    EXPECT_TRUE(std::all_of(out.begin() + offset + length, out.begin() + offset + 300, [](uint8_t b) { return b == 0; }));
  } else {
    // At 400 bytes the block is extended by 100 and ends with the thumbnail.
    EXPECT_EQ(out.size(), offset + c.turned_size);
  }
}

// 400 bytes fit only when nothing follows the thumbnail: with eight bytes behind it, growing would
// overwrite them, so the thumbnail is removed instead.
INSTANTIATE_TEST_SUITE_P(
    Thumbnails, RewriteExifTest,
    testing::Values(ThumbnailCase{"Smaller", 200, true, false, true},
                    ThumbnailCase{"LargerAtTheEnd", 400, true, false, true},
                    ThumbnailCase{"LargerInTheMiddle", 400, false, false, false},
                    ThumbnailCase{"TransformFails", 0, true, false, false},
                    ThumbnailCase{"Dropped", 200, true, true, false}),
    [](const testing::TestParamInfo<ThumbnailCase>& p) { return std::string(p.param.name); });

// A half turn leaves width and height where they are, so 4000 must still be the width. Dropping
// the thumbnail needs no transform, which is why null can be passed.
TEST(RewriteExif, HalfTurnKeepsPixelDimensionsAndUnreadableBlocksStay) {
  CameraBlock source = MakeCameraBlock(true, std::vector<uint8_t>(50, 1));
  std::vector<uint8_t> out = RewriteExifForTransform(Span(source.bytes), 3, true, nullptr);
  std::vector<IfdEntry> ifd0 = ReadIfdEntries(Span(out), true, 8);
  std::vector<IfdEntry> exif = ReadIfdEntries(Span(out), true, Value32(out, true, *Find(ifd0, 0x8769)));
  EXPECT_EQ(Value32(out, true, *Find(exif, 0xA002)), 4000u);
  EXPECT_EQ(ReadExifOrientation(Span(out)), 1u);

  // Without a readable TIFF header the block is returned byte for byte.
  std::vector<uint8_t> junk = {'X', 'X', 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(RewriteExifForTransform(Span(junk), 6, false, nullptr), junk);
}

// An orientation entry of more than one SHORT: the turn writes 1 where the
// reader takes the orientation from, the first value. Three SHORTs keep their
// values elsewhere and the entry's field is their offset, which stays; two fit
// in the field. Only that value's low byte changes. (Left alone, the turned
// pixels kept the old orientation and showed turned twice.)
TEST(RewriteExif, OrientationOfMoreThanOneValueIsWrittenWhereItIsRead) {
  for (const uint32_t count : {2u, 3u}) {
    test::TiffBuilder t(false);
    const std::vector<uint8_t> values = count == 2 ? std::vector<uint8_t>{6, 0, 6, 0}
                                                   : std::vector<uint8_t>{6, 0, 6, 0, 6, 0};
    const uint32_t ifd0 = t.Directory({{0x0112, 3, count, values}, {0x010F, 2, 6, {'C', 'a', 'n', 'o', 'n', 0}}});
    t.Patch32(4, ifd0);
    const std::vector<uint8_t> source = t.bytes();
    // The reader has to see 6 first; otherwise finding 1 afterwards would prove nothing.
    ASSERT_EQ(ReadExifOrientation(Span(source)), 6u) << count;
    const std::vector<uint8_t> out = RewriteExifForTransform(Span(source), 6, false, nullptr);
    ASSERT_EQ(out.size(), source.size()) << count;
    EXPECT_EQ(ReadExifOrientation(Span(out)), 1u) << count;
    std::vector<size_t> changed;
    for (size_t i = 0; i < out.size(); ++i)
      if (out[i] != source[i]) changed.push_back(i);
    // A write to the entry's field in the three-value case would damage the offset. One changed
    // byte that went from 6 to 1 rules that out.
    ASSERT_EQ(changed.size(), 1u) << count;
    EXPECT_EQ(source[changed[0]], 6) << count;
    EXPECT_EQ(out[changed[0]], 1) << count;
  }
}

// XMP ------------------------------------------------------------------------------------

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
std::string Text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Orientation is covered both as an attribute and as an element. The new lengths are assigned to
// the items in order, and since they may have more or fewer digits ("0" becomes "777", "123456"
// becomes "42"), the text can change its size.
TEST(RewriteXmp, OrientationDigitsAndItemLengths) {
  const std::string xmp =
      "<x tiff:Orientation=\"6\"/><tiff:Orientation>8</tiff:Orientation>"
      "<li Item:Mime=\"image/jpeg\" Item:Length=\"0\"/><li Item:Length=\"123456\"/>";
  EXPECT_EQ(Text(RewriteXmpForTransform(Span(Bytes(xmp)), {777, 42})),
            "<x tiff:Orientation=\"1\"/><tiff:Orientation>1</tiff:Orientation>"
            "<li Item:Mime=\"image/jpeg\" Item:Length=\"777\"/><li Item:Length=\"42\"/>");
  // A different number of items leaves the lengths alone.
  EXPECT_NE(Text(RewriteXmpForTransform(Span(Bytes(xmp)), {5})).find("Item:Length=\"123456\""),
            std::string::npos);
  // Behind the secondary images a trailer (a motion photo's video) has its
  // own item, last, whose length stays.
  EXPECT_EQ(Text(RewriteXmpForTransform(Span(Bytes(xmp)), {777}, true)),
            "<x tiff:Orientation=\"1\"/><tiff:Orientation>1</tiff:Orientation>"
            "<li Item:Mime=\"image/jpeg\" Item:Length=\"777\"/><li Item:Length=\"123456\"/>");
  // With a trailer, three lengths would need four items; there are two, so none is changed.
  EXPECT_NE(Text(RewriteXmpForTransform(Span(Bytes(xmp)), {777, 42, 9}, true)).find("Item:Length=\"0\""),
            std::string::npos);
  // Values outside 1..8 are not digits of an orientation.
  EXPECT_EQ(Text(RewriteXmpForTransform(Span(Bytes("tiff:Orientation=\"9\"")), {})), "tiff:Orientation=\"9\"");
}

// Orientation only --------------------------------------------------------------------------

std::vector<uint8_t> ExifPayload(const std::vector<uint8_t>& tiff) { return test::Prefixed("Exif", 6, tiff); }

TEST(SetOrientationOnly, ChangesOnlyTheOrientationDigits) {
  TiffBuilder t(true);
  const uint32_t ifd0 = t.Directory({{0x010F, 2, 4, TiffBuilder::Ascii("Foo")}, {0x0112, 3, 1, t.U16(1)}});
  t.Patch32(4, ifd0);
  // The signature is copied by its explicit size, so a zero byte in it does not end the string
  // early.
  const std::string xmp_text = std::string(kXmpSignature, kXmpSignatureSize) + "<a tiff:Orientation=\"1\"/>";
  // The EXIF block and the XMP text both sit in 0xE1 segments and are told apart by their
  // signatures, not by the marker.
  std::vector<uint8_t> file = test::SegmentFile({{0xE0, Bytes("JFIF")}, {0xE1, ExifPayload(t.bytes())},
                                                {0xE1, Bytes(xmp_text)}});
  std::vector<uint8_t> out;
  ASSERT_EQ(SetOrientationOnly(Span(file), 6, out), Status::ok);
  ASSERT_EQ(out.size(), file.size());
  size_t changed = 0;
  // Each comparison adds 0 or 1. The sizes were asserted equal, so the index is valid in both
  // files.
  for (size_t i = 0; i < file.size(); ++i) changed += file[i] != out[i];
  EXPECT_EQ(changed, 2u);  // the low byte of the SHORT and the XMP digit
  EXPECT_EQ(ReadExifOrientation(FindExifBlock(Span(out), ImageKind::jpeg)), 6u);
  EXPECT_NE(Text(out).find("tiff:Orientation=\"6\""), std::string::npos);
}

// An orientation stored as a LONG is refused just like a missing one, and the output stays empty.
// The last file goes from its start marker straight to the end marker; having no scan, it counts
// as corrupt and not as unsupported.
TEST(SetOrientationOnly, RefusesFilesWithoutAnOrientationTag) {
  TiffBuilder t(false);
  const uint32_t ifd0 = t.Directory({{0x010F, 2, 4, TiffBuilder::Ascii("Foo")}, {0x0112, 4, 1, t.U32(1)}});
  t.Patch32(4, ifd0);
  std::vector<uint8_t> out;
  std::vector<uint8_t> long_typed = test::SegmentFile({{0xE1, ExifPayload(t.bytes())}});
  EXPECT_EQ(SetOrientationOnly(Span(long_typed), 6, out), Status::unsupported);
  EXPECT_TRUE(out.empty());
  std::vector<uint8_t> no_exif = test::SegmentFile({{0xE0, Bytes("JFIF")}});
  EXPECT_EQ(SetOrientationOnly(Span(no_exif), 6, out), Status::unsupported);
  std::vector<uint8_t> no_scan = {0xFF, 0xD8, 0xFF, 0xD9, 0, 0};
  EXPECT_EQ(SetOrientationOnly(Span(no_scan), 6, out), Status::corrupt);
}

}  // namespace
}  // namespace kl
