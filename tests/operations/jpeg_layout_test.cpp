// The segment walk of the writers, the MPF index, metadata insertion into
// encoded streams, and the file-level lossless transform with a stand-in
// codec (the real one is tested with TurboJPEG in the Windows build).
#include "operations/jpeg_layout.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "decode/exif.h"
#include "operations/exif_rewrite.h"
#include "operations/lossless_transform.h"
#include "tests/operations/tiff_builder.h"

namespace kl {
namespace {

using test::TiffBuilder;

// Feeds handmade JPEG and PNG byte sequences to the segment walk, the metadata insertion and the
// file-level transform, and compares the results byte by byte. The tests build on each other: the
// layout read by the walk supplies the positions with which later tests take the outputs apart.
// For the transform, a codec that only adds seven bytes to each image makes the expected output
// computable, while the changed sizes force offsets and lengths to be updated. Most expected sizes
// are therefore sums of the input sizes and fixed header lengths.
ByteSpan Span(const std::vector<uint8_t>& v) { return ByteSpan{v.data(), v.size()}; }
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

struct WalkCase {
  const char* name;
  std::vector<uint8_t> bytes;
  bool reaches_scan;
  // Counts the segments with a length field in front of the scan. The scan header is not among
  // them, so the plain case has 1.
  size_t segments;
};

class JpegLayoutWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(JpegLayoutWalk, ReachesTheScanOrFails) {
  JpegLayout layout;
  EXPECT_EQ(ReadJpegLayout(Span(GetParam().bytes), layout), GetParam().reaches_scan);
  // The segment count is compared only after success, so what a failed walk leaves in the layout
  // is not fixed here.
  if (GetParam().reaches_scan) {
    EXPECT_EQ(layout.segments.size(), GetParam().segments);
  }
}

// A segment's length includes its own two bytes, so 1 is impossible and would otherwise make the
// walk step backwards into the length field. In the case past the end, a length of 40 counted from
// offset 4 reaches 44 in a file of 10 bytes. Fill bytes and markers without a length are stepped
// over and add no segment.
INSTANTIATE_TEST_SUITE_P(
    Cases, JpegLayoutWalk,
    testing::Values(
        WalkCase{"Plain", {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 1, 2, 0xFF, 0xDA, 0, 2, 9, 9}, true, 1},
        WalkCase{"FillAndRestartMarkers", {0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xD0, 0xFF, 0x01, 0xFF, 0xDA, 0, 2}, true, 0},
        WalkCase{"EndBeforeScan", {0xFF, 0xD8, 0xFF, 0xD9, 0xFF, 0xDA, 0, 2}, false, 0},
        WalkCase{"StrayByte", {0xFF, 0xD8, 0x00, 0xE0, 0, 4, 1, 2, 0xFF, 0xDA}, false, 0},
        WalkCase{"LengthBelowTwo", {0xFF, 0xD8, 0xFF, 0xE0, 0, 1, 0xFF, 0xDA, 0, 2}, false, 0},
        WalkCase{"SegmentPastTheEnd", {0xFF, 0xD8, 0xFF, 0xE0, 0, 40, 1, 2, 0xFF, 0xDA}, false, 0},
        WalkCase{"NotAJpeg", {0x89, 'P', 'N', 'G', 0, 0}, false, 0}),
    [](const testing::TestParamInfo<WalkCase>& p) { return std::string(p.param.name); });

// Where the image ends: behind its EOI, found through scans and the segments
// between them; the bytes that follow belong to whatever trails the image.
struct EndCase {
  const char* name;
  std::vector<uint8_t> bytes;
  // The offset of the first byte that no longer belongs to the image, or the size of the input if
  // no end marker is found.
  uint64_t end;
};

class JpegEnd : public testing::TestWithParam<EndCase> {};

TEST_P(JpegEnd, IsBehindTheEndMarker) {
  JpegLayout layout;
  // The search for the end starts from this layout, so the walk has to succeed first.
  ASSERT_TRUE(ReadJpegLayout(Span(GetParam().bytes), layout));
  EXPECT_EQ(FindJpegEnd(Span(GetParam().bytes), layout), GetParam().end);
}

// In the first case two marker bytes, four of scan header, two of data and the end marker give 2 +
// 4 + 2 + 2 = 10. The table between scans is skipped by its length of 4, which covers the FF D9
// inside it; looking for those bytes alone would stop at 13 and not at 20.
INSTANTIATE_TEST_SUITE_P(
    Cases, JpegEnd,
    testing::Values(
        EndCase{"OneScanThenTrailer", {0xFF, 0xD8, 0xFF, 0xDA, 0, 2, 5, 6, 0xFF, 0xD9, 'm', 'p', '4'}, 10},
        // A stuffed FF 00 and a restart marker are scan data, not its end.
        EndCase{"StuffingAndRestarts", {0xFF, 0xD8, 0xFF, 0xDA, 0, 2, 0xFF, 0x00, 0xFF, 0xD3, 7, 0xFF, 0xD9, 1}, 13},
        // Progressive: a table between two scans, with the bytes FF D9 inside it.
        EndCase{"TablesBetweenScans",
                {0xFF, 0xD8, 0xFF, 0xDA, 0, 2, 1, 0xFF, 0xC4, 0, 4, 0xFF, 0xD9, 0xFF, 0xDA, 0, 2, 2, 0xFF, 0xD9, 0, 0},
                20},
        EndCase{"TruncatedScan", {0xFF, 0xD8, 0xFF, 0xDA, 0, 2, 5, 6, 7}, 9},
        EndCase{"TruncatedTable", {0xFF, 0xD8, 0xFF, 0xDA, 0, 2, 5, 0xFF, 0xC4, 0, 40, 1}, 12}),
    [](const testing::TestParamInfo<EndCase>& p) { return std::string(p.param.name); });

// Insertion into encoded streams ---------------------------------------------------------

std::vector<uint8_t> FakeStream() {
  // One segment belongs in front of the inserted metadata and one behind it, so a wrong insertion
  // point shows in the order.
  return test::SegmentFile({{0xE0, Bytes("JFIF\0\1\1")}, {0xDB, std::vector<uint8_t>(65, 1)}});
}

// A profile of 204800 bytes is more than one segment can carry. Three chunks of 65519 bytes hold
// 196557 and a fourth takes the remaining 8243.
TEST(InsertJpegMetadata, ExifThenIccChunksBehindApp0) {
  std::vector<uint8_t> stream = FakeStream();
  std::vector<uint8_t> exif(1000, 0x42), icc(200 * 1024);
  // The product alone repeats every 256 bytes; the shifted term changes that from block to block,
  // so chunks in the wrong order do not join to the same profile.
  for (size_t i = 0; i < icc.size(); ++i) icc[i] = uint8_t(i * 31 + (i >> 9));
  std::vector<uint8_t> out = InsertJpegMetadata(Span(stream), Span(exif), Span(icc));
  JpegLayout layout;
  ASSERT_TRUE(ReadJpegLayout(Span(out), layout));
  // APP0, EXIF, four profile chunks and the quantization table.
  ASSERT_EQ(layout.segments.size(), 1u + 1u + 4u + 1u);
  EXPECT_EQ(layout.segments[0].marker, 0xE0);
  EXPECT_TRUE(IsExifSegment(Span(out), layout.segments[1]));
  // The ten bytes skipped are marker, length and the six-byte EXIF prefix.
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + int64_t(layout.segments[1].offset) + 10,
                                 out.begin() + int64_t(layout.segments[1].offset + layout.segments[1].size)),
            exif);
  std::vector<uint8_t> joined;
  for (int k = 1; k <= 4; ++k) {
    // The chunks are numbered from 1 and follow two other segments, so chunk k is segment 1 + k.
    const JpegSegment& s = layout.segments[size_t(1 + k)];
    ASSERT_EQ(s.marker, 0xE2);
    // A segment's offset is that of its FF byte and its size includes the marker, so the payload
    // starts 4 further on and ends at `size - 4` from there.
    const uint8_t* p = out.data() + s.offset + 4;
    EXPECT_EQ(std::memcmp(p, "ICC_PROFILE\0", 12), 0);
    EXPECT_EQ(p[12], k);
    EXPECT_EQ(p[13], 4);
    // The length field allows 65535 including itself, which leaves 65533 bytes of payload; less
    // the 14 of the chunk header, that is 65519.
    EXPECT_LE(s.size - 4 - 14, 65519u);
    joined.insert(joined.end(), p + 14, p + (s.size - 4));
  }
  EXPECT_EQ(joined, icc);
  EXPECT_EQ(layout.segments[6].marker, 0xDB);
  // Each profile chunk costs 18 bytes: marker 2, length 2, name 12, number and count 2.
  EXPECT_EQ(out.size(), stream.size() + exif.size() + 10 + icc.size() + 4 * 18);
}

// An EXIF block of 65001 bytes would still fit the length field, but it is above the limit the
// writer keeps. The profile would need 256 chunks, and the count is a single byte. Each block is
// judged by itself, so the small EXIF goes in although the profile does not: 10 bytes plus 10 of
// header.
TEST(InsertJpegMetadata, BlocksThatCannotBePlacedAreLeftOut) {
  std::vector<uint8_t> stream = FakeStream();
  std::vector<uint8_t> huge_exif(65001, 1), huge_icc(size_t(65519) * 256, 2), small(10, 3);
  EXPECT_EQ(InsertJpegMetadata(Span(stream), Span(huge_exif), ByteSpan{}), stream);
  EXPECT_EQ(InsertJpegMetadata(Span(stream), ByteSpan{}, Span(huge_icc)), stream);
  std::vector<uint8_t> exif_only = InsertJpegMetadata(Span(stream), Span(small), Span(huge_icc));
  EXPECT_EQ(exif_only.size(), stream.size() + 10 + 10);
}

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

TEST(InsertPngMetadata, IccpAndExifChunksRightAfterTheHeader) {
  // The signature takes 8 bytes and the header chunk 25: length, type, 13 bytes of data and
  // checksum. New chunks go in at 33.
  std::vector<uint8_t> png(33, 0);
  const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  std::memcpy(png.data(), sig, 8);
  std::vector<uint8_t> rest = Bytes("IDATdataIEND");
  png.insert(png.end(), rest.begin(), rest.end());
  std::vector<uint8_t> icc(3000), exif = Bytes("MM\0*\0\0\0\x08");
  for (size_t i = 0; i < icc.size(); ++i) icc[i] = uint8_t(i % 7);
  std::vector<uint8_t> out = InsertPngMetadata(Span(png), Span(exif), Span(icc));

  size_t at = 33;
  std::vector<std::string> types;
  // A chunk has at least 12 bytes: length, type and checksum. The bound leaves out the old tail,
  // which is not made of real chunks and must not be parsed as such.
  while (at + 12 <= out.size() - rest.size()) {
    const uint32_t length = Be32(&out[at]);
    const std::string type(out.begin() + int64_t(at) + 4, out.begin() + int64_t(at) + 8);
    types.push_back(type);
    // A PNG checksum covers the type and the data but not the length, hence 4 + length bytes from
    // the type on.
    const uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), &out[at + 4], 4 + length));
    EXPECT_EQ(Be32(&out[at + 8 + length]), crc) << type;
    const uint8_t* data = &out[at + 8];
    if (type == "iCCP") {
      // Eleven letters of profile name, the zero that ends it and the compression method 0 make 13
      // bytes; the zlib stream follows.
      ASSERT_EQ(std::memcmp(data, "ICC profile\0\0", 13), 0);
      // Ten bytes of spare room let a result that is slightly too long be unpacked and fail the
      // comparison. `size` goes in as the capacity and comes back as the number of bytes written.
      std::vector<uint8_t> unpacked(icc.size() + 10);
      uLongf size = uLongf(unpacked.size());
      ASSERT_EQ(uncompress(unpacked.data(), &size, data + 13, length - 13), Z_OK);
      unpacked.resize(size);
      EXPECT_EQ(unpacked, icc);
    } else {
      EXPECT_EQ(std::vector<uint8_t>(data, data + length), exif);
    }
    at += 12 + length;
  }
  EXPECT_EQ(types, (std::vector<std::string>{"iCCP", "eXIf"}));
  EXPECT_EQ(std::vector<uint8_t>(out.end() - int64_t(rest.size()), out.end()), rest);
  // With 32 bytes the header chunk is one short of complete, so there is no place to insert at and
  // the result is empty.
  EXPECT_TRUE(InsertPngMetadata(ByteSpan{png.data(), 32}, Span(exif), Span(icc)).empty());
}

// The lossless transform with a stand-in codec ---------------------------------------------

// Turns nothing; marks its output by adding a comment segment behind SOI, so
// sizes change the way real transforms change them.
class MarkingCodec final : public JpegCodec {
 public:
  // `info` is written only if the walk reaches the scan; the comma expression then yields ok.
  Status BlockInfo(ByteSpan jpeg, uint32_t, JpegBlockInfo& info) const override {
    JpegLayout layout;
    return ReadJpegLayout(jpeg, layout) ? (info = JpegBlockInfo{16, 16}, Status::ok) : Status::corrupt;
  }
  // Adds seven bytes between the start marker and the rest; the length 5 stands for its own two
  // bytes and the three letters. `out` is overwritten before `jpeg` has been read to its end, so
  // the two must not share memory.
  Status Transform(ByteSpan jpeg, uint32_t f, std::vector<uint8_t>& out) const override {
    calls.push_back(f);
    out.assign(jpeg.data, jpeg.data + 2);
    out.insert(out.end(), {0xFF, 0xFE, 0x00, 0x05, 'T', 'R', 'N'});
    out.insert(out.end(), jpeg.data + 2, jpeg.data + jpeg.size);
    return Status::ok;
  }
  // The turn of each call, in order. It is mutable because Transform is const. Calls that a test
  // makes itself are recorded too, so the list has to be checked before them.
  mutable std::vector<uint32_t> calls;
};

// A main image with an MPF index of three entries followed by two secondary
// images and two bytes of a trailer.
struct MultiPicture {
  std::vector<uint8_t> file;
  // The images as they were before the turn, from which the expected outputs are made.
  std::vector<std::vector<uint8_t>> secondaries;
};

// The index needs sizes and positions that are known only once the file is put together, so it
// goes in as zeros and is filled in afterwards. That works because the 48 bytes for its three
// entries are reserved from the start.
MultiPicture MakeMultiPicture(bool big_endian) {
  MultiPicture mp;
  // The two images differ in length, so swapped sizes or offsets do not go unnoticed.
  mp.secondaries = {test::SegmentFile({{0xE0, Bytes("JFIF")}}, {7, 7, 7}),
                    test::SegmentFile({{0xE0, Bytes("JFIF")}}, {8, 8, 8, 8, 8, 8})};
  TiffBuilder t(big_endian);
  uint32_t dummy = 0;
  const uint32_t ifd = t.Directory({{0xB000, 7, 4, Bytes("0100")}, {0xB001, 4, 1, t.U32(3)},
                                    {0xB002, 7, 48, std::vector<uint8_t>(48, 0)}}, &dummy);
  t.Patch32(4, ifd);
  const uint32_t entries = ifd + 2 + 12 * 3 + 4;  // the first long value
  std::vector<uint8_t> mpf = test::Prefixed("MPF", 4, t.bytes());
  // The XMP segment precedes the index, so longer item lengths in it also move the TIFF start that
  // the index offsets are counted from.
  const std::string xmp = std::string(kXmpSignature, kXmpSignatureSize) +
                          "<x tiff:Orientation=\"6\"/><li Item:Length=\"1\"/><li Item:Length=\"2\"/>";
  mp.file = test::SegmentFile({{0xE1, Bytes(xmp)}, {0xE2, mpf}});
  JpegLayout layout;
  EXPECT_TRUE(ReadJpegLayout(Span(mp.file), layout));
  // The index is the second segment, and its TIFF header lies behind marker, length and the four
  // bytes of the MPF prefix.
  const uint64_t tiff_at = layout.segments[1].offset + 8;
  std::vector<uint64_t> positions, sizes;
  for (const auto& image : mp.secondaries) {
    // The file's size before an image is appended is that image's position.
    positions.push_back(mp.file.size());
    sizes.push_back(image.size());
    mp.file.insert(mp.file.end(), image.begin(), image.end());
  }
  // Fill the entries by hand: sizes and offsets relative to the TIFF start.
  TiffBuilder w(big_endian);
  // `at` counts from the TIFF start and overwrites four bytes in place, so the file keeps its size
  // and the positions taken above stay true.
  auto put = [&](uint64_t at, uint32_t v) {
    std::vector<uint8_t> b = w.U32(v);
    std::copy(b.begin(), b.end(), mp.file.begin() + int64_t(tiff_at + at));
  };
  // An entry has its size at 4 and its offset at 8. The main image ends where the first secondary
  // begins, so that position is its size, and its offset stays 0.
  put(entries + 4, uint32_t(positions[0]));
  for (size_t k = 0; k < 2; ++k) {
    put(entries + 16 * (k + 1) + 4, uint32_t(sizes[k]));
    put(entries + 16 * (k + 1) + 8, uint32_t(positions[k] - tiff_at));
  }
  mp.file.insert(mp.file.end(), {0xDE, 0xAD});
  return mp;
}

class MultiPictureTransform : public testing::TestWithParam<bool> {};

TEST_P(MultiPictureTransform, SecondariesAreTurnedAndIndexed) {
  MultiPicture mp = MakeMultiPicture(GetParam());
  MarkingCodec codec;
  std::vector<uint8_t> out;
  ASSERT_EQ(TransformJpegLossless(Span(mp.file), 6, true, true, out, codec), Status::ok);
  // One call for each of the three images. Checked before the test calls the codec itself, which
  // would add to the list.
  EXPECT_EQ(codec.calls, (std::vector<uint32_t>{6, 6, 6}));

  JpegLayout layout;
  ASSERT_TRUE(ReadJpegLayout(Span(out), layout));
  std::vector<MpfImage> images;
  ASSERT_EQ(ReadMpfSecondaries(Span(out), layout, images), Status::ok);
  ASSERT_EQ(images.size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    // The secondaries carry neither EXIF nor XMP, so nothing but the codec changes them and its
    // direct output is what the file must contain.
    std::vector<uint8_t> expected;
    ASSERT_EQ(codec.Transform(Span(mp.secondaries[k]), 6, expected), Status::ok);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + int64_t(images[k].offset),
                                   out.begin() + int64_t(images[k].offset + images[k].size)),
              expected);
  }
  // The trailer follows the last image unchanged.
  EXPECT_EQ(images.back().offset + images.back().size, out.size() - 2);
  EXPECT_EQ(std::vector<uint8_t>(out.end() - 2, out.end()), (std::vector<uint8_t>{0xDE, 0xAD}));
  const std::string text(out.begin(), out.end());
  EXPECT_NE(text.find("tiff:Orientation=\"1\""), std::string::npos);
  // The XMP item must name the size of the turned image, not that of the source.
  EXPECT_NE(text.find("Item:Length=\"" + std::to_string(images[0].size) + "\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, MultiPictureTransform, testing::Values(false, true));

TEST(MultiPictureTransformErrors, EntryOutsideTheFileIsCorrupt) {
  MultiPicture mp = MakeMultiPicture(false);
  // The index still lists both images, so its last entry now reaches past the end of the file.
  mp.file.resize(mp.file.size() - mp.secondaries[1].size() - 2);  // the last image is cut off
  MarkingCodec codec;
  std::vector<uint8_t> out;
  EXPECT_EQ(TransformJpegLossless(Span(mp.file), 6, true, true, out, codec), Status::corrupt);
  // A failure leaves no partial file in the output.
  EXPECT_TRUE(out.empty());
  // Without multi-picture handling the main image goes alone (with what follows).
  EXPECT_EQ(TransformJpegLossless(Span(mp.file), 6, true, false, out, codec), Status::ok);
}

// A motion photo: the video follows the image's end marker, and the XMP
// container lists it with its length. The codec gets the image alone; the
// video comes out unchanged behind the turned image, its length unchanged.
TEST(TransformJpegLossless, TrailerBehindTheImageIsKept) {
  const std::string xmp = std::string(kXmpSignature, kXmpSignatureSize) +
                          "<li Item:Semantic=\"Primary\"/><li Item:Semantic=\"MotionPhoto\" Item:Length=\"6\"/>";
  // The XMP has no orientation and its only length belongs to the video, so it comes through
  // unchanged and the codec's output for the image alone can serve as the expected result.
  const std::vector<uint8_t> image = test::SegmentFile({{0xE1, Bytes(xmp)}});
  const std::vector<uint8_t> video = {0, 0, 0, 6, 'f', 't'};
  std::vector<uint8_t> file = image;
  file.insert(file.end(), video.begin(), video.end());

  MarkingCodec codec;
  std::vector<uint8_t> out;
  ASSERT_EQ(TransformJpegLossless(Span(file), 6, true, true, out, codec), Status::ok);
  std::vector<uint8_t> expected;
  ASSERT_EQ(codec.Transform(Span(image), 6, expected), Status::ok);
  ASSERT_EQ(out.size(), expected.size() + video.size());
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + int64_t(expected.size())), expected);
  EXPECT_EQ(std::vector<uint8_t>(out.end() - int64_t(video.size()), out.end()), video);
  EXPECT_NE(std::string(out.begin(), out.end()).find("Item:Length=\"6\""), std::string::npos);
  // A secondary image's own transform (multi-picture handling off) ends at its end marker.
  ASSERT_EQ(TransformJpegLossless(Span(file), 6, true, false, out, codec), Status::ok);
  // `out` still held the longer file from the first call; now it has the image only, without the
  // six bytes of video.
  EXPECT_EQ(out, expected);
}

// The thumbnail is a complete small JPEG, so the codec can process it and make it seven bytes
// longer. It is appended last in the EXIF block, which gives it the room to grow.
TEST(TransformJpegLossless, ExifThumbnailGoesThroughTheCodec) {
  const std::vector<uint8_t> thumbnail = test::SegmentFile({}, {4, 4, 4});
  TiffBuilder t(false);
  uint32_t next = 0;
  const uint32_t ifd0 = t.Directory({{0x0112, 3, 1, t.U16(8)}}, &next);
  t.Patch32(4, ifd0);
  const uint32_t ifd1 = t.Directory({{0x0201, 4, 1, t.U32(0)}, {0x0202, 4, 1, t.U32(uint32_t(thumbnail.size()))}});
  t.Patch32(next, ifd1);
  const uint32_t thumb_at = t.AppendRaw(thumbnail);
  // The thumbnail offset is the first entry of IFD1, so its value field is at ifd1 + 2 + 8.
  t.Patch32(ifd1 + 2 + 8, thumb_at);
  std::vector<uint8_t> file = test::SegmentFile({{0xE1, test::Prefixed("Exif", 6, t.bytes())}});

  MarkingCodec codec;
  std::vector<uint8_t> out;
  ASSERT_EQ(TransformJpegLossless(Span(file), 3, true, true, out, codec), Status::ok);
  EXPECT_EQ(codec.calls, (std::vector<uint32_t>{3, 3}));  // the thumbnail, then the image
  // The source said 8 and the turn was 3, yet the result is 1: the tag is set to upright and not
  // combined with the turn.
  EXPECT_EQ(ReadExifOrientation(FindExifBlock(Span(out), ImageKind::jpeg)), 1u);
  ByteSpan block = FindExifBlock(Span(out), ImageKind::jpeg);
  std::vector<uint8_t> tiff(block.data, block.data + block.size);
  // IFD0 has one entry, so its next-directory field is at 8 + 2 + 12 = 22. The block is
  // little-endian and far below 64 KB, so the two low bytes are enough.
  const uint32_t ifd1_at = tiff[8 + 2 + 12] | tiff[8 + 2 + 12 + 1] << 8;
  std::vector<IfdEntry> entries = ReadIfdEntries(block, false, ifd1_at);
  ASSERT_EQ(entries.size(), 2u);
  const uint32_t length = tiff[entries[1].value_position] | tiff[entries[1].value_position + 1] << 8;
  EXPECT_EQ(length, thumbnail.size() + 7);  // grown at the end of the block: appended
  EXPECT_EQ(block.size, thumb_at + thumbnail.size() + 7);
}

}  // namespace
}  // namespace kl
