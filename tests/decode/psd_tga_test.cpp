// The own PSD/PSB and TGA readers: every corpus file of both formats, and small
// hand-built files for what the corpus lacks (each colour mode, PSB with RLE,
// 16/32-bit samples, alpha matting, RLE packets across rows, origins, colour
// maps, truncation).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "decode/decoders.h"
#include "tests/support/test_support.h"

namespace kl {
namespace {

using Bytes = std::vector<uint8_t>;

// Pixels as 0xAARRGGBB (the BGRA bytes read little-endian), top row first.
std::vector<uint32_t> Pixels(const Bitmap& bitmap) {
  std::vector<uint32_t> out;
  for (uint32_t y = 0; y < bitmap.height; ++y)
    for (uint32_t x = 0; x < bitmap.width; ++x) {
      // Row(y) is asked for each row, so the result doesn't depend on the stride or on any padding
      // between rows.
      const uint8_t* p = bitmap.Row(y) + x * 4;
      // Bytes 01 02 03 FF become 0xFF030201. The cast on alpha matters: p[3] would otherwise
      // promote to int, and a value of 128 or more shifted by 24 doesn't fit a signed int.
      out.push_back(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24));
    }
  return out;
}

// Appends the low `bytes` bytes of v, most significant first: PutBe(b, 0x0102, 2) adds 01 02.
// Higher bits are dropped without notice. v is 64 bits wide because the PSB layer length takes 8
// bytes.
void PutBe(Bytes& b, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}
// The TGA counterpart of PutBe, low byte first: PutLe(b, 0x0102, 2) adds 02 01.
void PutLe(Bytes& b, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// Passes on b's own pointer and size, so b must stay alive and keep its size while a reader works
// on the span.
ByteSpan Span(const Bytes& b) { return ByteSpan{b.data(), b.size()}; }

// PSD fixtures ----------------------------------------------------------------

// PackBits with a no-op packet (-128) first, runs of 3 or more as repeats and
// the rest as literals: every packet kind the reader must handle.
Bytes PackBits(const uint8_t* row, size_t size) {
  // 0x80 is -128 as a signed byte. Two RLE error cases overwrite this byte of the first row, so it
  // has to stay first. A full example: the row 5 5 5 7 becomes 80 FE 05 00 07.
  Bytes out{0x80};
  size_t i = 0;
  while (i < size) {
    size_t run = 1;
    while (i + run < size && run < 128 && row[i + run] == row[i]) ++run;
    // A pair of equal bytes goes into a literal, since a repeat packet would take two bytes as
    // well.
    if (run >= 3) {
      // The header of a repeat is 1 - run as a signed byte: a run of 3 gives -2 (0xFE), and the
      // longest run, 128, gives -127 (0x81). It never reaches -128, which is the no-op.
      out.push_back(uint8_t(int8_t(1 - int(run))));
      out.push_back(row[i]);
      i += run;
      continue;
    }
    // At least one byte is taken here: the break below needs three equal bytes at i, and then the
    // run above would have been 3 or more. So count - 1 can't wrap.
    size_t start = i, count = 0;
    while (i < size && count < 128) {
      // Stops the literal in front of three equal bytes, so that the outer loop codes them as a
      // repeat. The test on i + 2 comes first to keep the reads inside the row.
      if (i + 2 < size && row[i] == row[i + 1] && row[i] == row[i + 2]) break;
      ++i;
      ++count;
    }
    // The header of a literal is its length minus 1, so 1 to 128 bytes give 0 to 127.
    out.push_back(uint8_t(count - 1));
    out.insert(out.end(), row + start, row + start + count);
  }
  return out;
}

// Describes a PSD or PSB file by its fields, by default one of 2 x 1 pixels in 8-bit RGB. Build
// writes the fields as they are and checks nothing, so a test can make them contradict each other
// to get a broken file.
struct PsdFile {
  uint16_t version = 1;
  uint16_t channels = 3;
  uint32_t width = 2;
  uint32_t height = 1;
  uint16_t depth = 8;
  uint16_t mode = 3;
  Bytes colour_data;
  Bytes resources;
  Bytes layers;
  uint16_t compression = 0;
  // Samples are already in file order, so 16-bit and 32-bit ones are big-endian. For RLE each
  // plane must hold at least height * row_bytes() bytes, because Build reads that many.
  std::vector<Bytes> planes;  // stored plane bytes, one per channel

  // One-bit rows round up to whole bytes, so 10 pixels take 2. At the other depths the used cases
  // divide evenly or truncate: 2 pixels at 16 bits take 4 bytes, 3 pixels at 32 bits take 12.
  uint64_t row_bytes() const { return depth == 1 ? (width + 7) / 8 : uint64_t(width) * depth / 8; }

  // Offset of the first byte after the compression field.
  size_t image_data_offset() const {
    // Must match what Build writes: a header of 26 bytes, three sections with their length fields,
    // and 2 bytes of compression. SampleRgb(1) gives 26 + 4 + 4 + 4 + 6 + 2 = 46.
    return 26 + 4 + colour_data.size() + 4 + resources.size() + (version == 2 ? 8 : 4) + layers.size() + 2;
  }

  Bytes Build() const {
    Bytes b{'8', 'B', 'P', 'S'};
    PutBe(b, version, 2);
    // Six reserved bytes between version and channel count.
    b.insert(b.end(), 6, 0);
    PutBe(b, channels, 2);
    // Height comes before width in this header, the reverse of TGA.
    PutBe(b, height, 4);
    PutBe(b, width, 4);
    PutBe(b, depth, 2);
    PutBe(b, mode, 2);
    PutBe(b, colour_data.size(), 4);
    Append(b, colour_data);
    PutBe(b, resources.size(), 4);
    Append(b, resources);
    // The layer section is the one section whose length field grows in a PSB, from 4 bytes to 8.
    PutBe(b, layers.size(), version == 2 ? 8 : 4);
    Append(b, layers);
    PutBe(b, compression, 2);
    // Any value but 1 stores the planes raw. The zip cases (2 and 3) therefore differ from a raw
    // file in the compression field alone, which is enough to test that it is refused.
    if (compression != 1) {
      for (const Bytes& plane : planes) Append(b, plane);
      return b;
    }
    // Rows are packed before anything is written, because the table of packed sizes precedes the
    // data. The order is plane by plane, rows top to bottom within each, and table and data must
    // share it.
    std::vector<Bytes> rows;
    for (const Bytes& plane : planes)
      for (uint32_t y = 0; y < height; ++y) rows.push_back(PackBits(plane.data() + y * row_bytes(), row_bytes()));
    // One count for each row of each plane: 2 bytes wide in a PSD, 4 in a PSB. SampleRgb(1) has 3
    // x 3 counts, so its table takes 18 bytes.
    for (const Bytes& row : rows) PutBe(b, row.size(), version == 2 ? 4 : 2);
    for (const Bytes& row : rows) Append(b, row);
    return b;
  }
};

// Builds one image resource: signature, id, length-prefixed name, data size and data. The name and
// the data are each padded to an even length, so blocks can be joined with Append.
Bytes ResourceBlock(uint16_t id, const std::string& name, const Bytes& data, const char* signature = "8BIM") {
  Bytes b(signature, signature + 4);
  PutBe(b, id, 2);
  b.push_back(uint8_t(name.size()));
  b.insert(b.end(), name.begin(), name.end());
  // The length byte counts too: an empty name takes 2 bytes with its pad, "ab" takes 4, and "x"
  // takes 2 without one.
  if ((name.size() + 1) % 2) b.push_back(0);
  PutBe(b, data.size(), 4);
  Append(b, data);
  // The pad isn't part of the size field: 5 bytes of data are recorded as 5 but take 6, and a
  // reader has to step over the sixth.
  if (data.size() % 2) b.push_back(0);
  return b;
}

Bytes BeFloats(std::initializer_list<float> values) {
  Bytes b;
  for (float v : values) {
    uint32_t bits;
    // Copies the bit pattern, so PutBe can store it high byte first whatever the machine's order:
    // 0.5f becomes 3F 00 00 00. NAN and negative values pass through unchanged.
    std::memcpy(&bits, &v, 4);
    PutBe(b, bits, 4);
  }
  return b;
}

// Decodes and checks the status in one step. A failed read must leave the bitmap empty, so no
// half-decoded picture gets out. The checks are EXPECTs, so the result is returned even after a
// mismatch and the caller goes on with it.
DecodeResult DecodePsd(const Bytes& file, Status expected = Status::ok) {
  DecodeResult result;
  EXPECT_EQ(ReadPsd(Span(file), DecodeOptions{}, result), expected);
  if (expected != Status::ok) {
    EXPECT_TRUE(result.bitmap.empty());
  }
  return result;
}

// One picture of a single row, with its pixels in the form Pixels returns, colours premultiplied
// by alpha. The test sets the compression itself, so a case needs no RLE twin.
struct PsdModeCase {
  const char* name;
  PsdFile file;
  std::vector<uint32_t> expected;
  bool has_alpha;
};

PsdFile Psd(uint16_t mode, uint16_t depth, uint32_t width, std::vector<Bytes> planes) {
  PsdFile f;
  f.mode = mode;
  f.depth = depth;
  f.width = width;
  // Has to be read before planes is moved from below.
  f.channels = uint16_t(planes.size());
  f.planes = std::move(planes);
  return f;
}

// The table is stored by colour, not by entry: 256 reds, then 256 greens, then 256 blues. Index
// 200 is red 200, green 55, blue 100, which gives the 0xFFC83764 expected below.
Bytes Palette() {
  Bytes p(768);
  for (int i = 0; i < 256; ++i) {
    p[i] = uint8_t(i);              // red
    p[256 + i] = uint8_t(255 - i);  // green
    p[512 + i] = uint8_t(i / 2);    // blue
  }
  return p;
}

std::vector<PsdModeCase> PsdModeCases() {
  std::vector<PsdModeCase> cases;
  // One plane fills all three colours: 200 is 0xC8 in each. The duotone case expects the same,
  // with its plane shown as grey.
  cases.push_back({"grayscale", Psd(1, 8, 2, {{10, 200}}), {0xFF0A0A0A, 0xFFC8C8C8}, false});
  cases.push_back({"duotone", Psd(8, 8, 2, {{10, 200}}), {0xFF0A0A0A, 0xFFC8C8C8}, false});
  PsdFile indexed = Psd(2, 8, 2, {{0, 200}});
  indexed.colour_data = Palette();
  cases.push_back({"indexed", indexed, {0xFF00FF00, 0xFFC83764}, false});
  // An empty palette isn't an error: each index then shows as opaque black.
  cases.push_back({"indexed without palette", Psd(2, 8, 2, {{0, 200}}), {0xFF000000, 0xFF000000}, false});
  PsdFile indexed2 = Psd(2, 8, 2, {{0, 200}, {0, 0}});  // a second plane is never alpha here
  indexed2.colour_data = Palette();
  cases.push_back({"indexed with extra plane", indexed2, {0xFF00FF00, 0xFFC83764}, false});
  // Planes hold one colour each, so pixel 0 takes the first byte of every plane: 1, 3 and 5.
  cases.push_back({"rgb", Psd(3, 8, 2, {{1, 2}, {3, 4}, {5, 6}}), {0xFF010305, 0xFF020406}, false});
  // Inverted inks; R = C' x K' / 255 rounded down (200 x 200 / 255 = 156.9).
  cases.push_back({"cmyk", Psd(4, 8, 2, {{255, 200}, {128, 255}, {0, 255}, {255, 200}}),
                   {0xFFFF8000, 0xFF9CC8C8}, false});
  // The fifth plane is the alpha. Ink bytes of 255 mean no ink, so the first pixel is white; the
  // second has alpha 0 and comes out as all zeros.
  cases.push_back({"cmyk with alpha", Psd(4, 8, 2, {{255, 255}, {255, 255}, {255, 255}, {255, 255}, {255, 0}}),
                   {0xFFFFFFFF, 0x00000000}, true});
  // Multichannel files are read by their plane count: one plane is grey, two are red and green
  // with the first used again for blue, three are RGB, and a fourth is alpha.
  cases.push_back({"multichannel 1", Psd(7, 8, 2, {{7, 9}}), {0xFF070707, 0xFF090909}, false});
  // Pixel 0 is red 10, green 30, blue 10 again: 0x0A, 0x1E, 0x0A.
  cases.push_back({"multichannel 2", Psd(7, 8, 2, {{10, 20}, {30, 40}}), {0xFF0A1E0A, 0xFF142814}, false});
  cases.push_back({"multichannel 3", Psd(7, 8, 2, {{1, 2}, {3, 4}, {5, 6}}), {0xFF010305, 0xFF020406}, false});
  // Alpha is matted on white here as well: 255 at alpha 128 becomes 255 - (255 - 128) = 128. At
  // alpha 255 the colours stay as stored.
  cases.push_back({"multichannel 4", Psd(7, 8, 2, {{255, 1}, {255, 3}, {255, 5}, {128, 255}}),
                   {0x80808080, 0xFF010305}, true});
  // 10 pixels: bits cross a byte boundary; a set bit is black.
  cases.push_back({"bitmap", Psd(0, 1, 10, {{0xA0, 0x40}}),
                   {0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                    0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000},
                   false});
  // 16-bit: the high (first) byte of each big-endian sample.
  cases.push_back({"rgb 16", Psd(3, 16, 2, {{0x12, 0xFF, 0xAB, 0x01}, {0, 0, 0xFF, 0xFF}, {0x80, 0x7F, 0, 0}}),
                   {0xFF120080, 0xFFABFF00}, false});
  // 32-bit: linear floats, clamped and gamma-encoded with 1/2.2.
  cases.push_back({"rgb 32", Psd(3, 32, 3, {BeFloats({0.5f, 2.0f, -1.0f}), BeFloats({0.25f, 1.0f, NAN}),
                                           BeFloats({0.0f, 0.01f, 0.5f})}),
                   {0xFFBA8800, 0xFFFFFF1F, 0xFF0000BA}, false});
  // Matted on white: alpha 0 is transparent black, white at 128 is 128, a
  // darker colour at 128 clamps to 0, an opaque pixel is untouched.
  cases.push_back({"rgba matting", Psd(3, 8, 4, {{255, 255, 100, 10}, {255, 255, 200, 20}, {255, 255, 255, 30},
                                                {0, 128, 128, 255}}),
                   {0x00000000, 0x80808080, 0x80004980, 0xFF0A141E}, true});
  // An extra channel that is 0 everywhere is no transparency.
  cases.push_back({"rgba with an empty alpha plane", Psd(3, 8, 2, {{1, 2}, {3, 4}, {5, 6}, {0, 0}}),
                   {0xFF010305, 0xFF020406}, false});
  return cases;
}

TEST(PsdReader, DecodesEveryColourModeRawAndRle) {
  for (const PsdModeCase& c : PsdModeCases()) {
    // Both storage forms of the same planes must give the same pixels, so an error in one path
    // shows up against the other.
    for (uint16_t compression : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (compression ? " rle" : " raw"));
      // A copy, because the case is shared by both passes.
      PsdFile file = c.file;
      file.compression = compression;
      DecodeResult result = DecodePsd(file.Build());
      EXPECT_EQ(result.info.width, file.width);
      EXPECT_EQ(result.info.height, 1u);
      EXPECT_EQ(Pixels(result.bitmap), c.expected);
      EXPECT_EQ(result.bitmap.has_alpha, c.has_alpha);
      // Rows are packed tightly, 4 bytes a pixel with no padding.
      EXPECT_EQ(result.bitmap.stride, file.width * 4);
    }
  }
}

// A 5 x 3 RGB image with runs and noise, and a layer section to be skipped.
PsdFile SampleRgb(uint16_t version) {
  PsdFile f;
  f.version = version;
  f.width = 5;
  f.height = 3;
  // The content is meaningless; it has to be passed over by its length for the image data to be
  // found.
  f.layers = {1, 2, 3, 4, 5, 6};
  for (int c = 0; c < 3; ++c) {
    Bytes plane;
    // Samples 0 to 6 are equal within a plane and the rest differ. So row 0 is a single run of 5,
    // row 1 has a run of 2 that ends up in a literal, and row 2 is all literal. Row 0 packs to 3
    // bytes (80 FC and the value), which the RLE error cases build on.
    for (int i = 0; i < 15; ++i) plane.push_back(uint8_t(i < 7 ? 40 * c : i * 17 + c));
    f.planes.push_back(plane);
  }
  return f;
}

TEST(PsdReader, PsbUsesLongLayerLengthAndFourByteRowCounts) {
  PsdFile psd = SampleRgb(1);
  // The raw PSD is the reference; the PSB in both forms and the RLE PSD are compared with it.
  std::vector<uint32_t> expected = Pixels(DecodePsd(psd.Build()).bitmap);
  ASSERT_EQ(expected.size(), 15u);
  for (uint16_t compression : {0, 1}) {
    PsdFile psb = SampleRgb(2);
    psb.compression = compression;
    Bytes file = psb.Build();
    EXPECT_EQ(Pixels(DecodePsd(file).bitmap), expected) << "compression " << compression;
    // The 8-byte layer length is read whole: a high word makes it pass the end.
    file[26 + 4 + 4 + 3] = 1;
    // Offset 37 is the lowest byte of the length's high word, which makes the length 2^32 + 6. A
    // reader that used just the low word would still see 6 and decode the file.
    DecodePsd(file, Status::corrupt);
  }
  PsdFile psd_rle = SampleRgb(1);
  psd_rle.compression = 1;
  EXPECT_EQ(Pixels(DecodePsd(psd_rle.Build()).bitmap), expected);
}

TEST(PsdReader, CopiesTheIccProfileAndStopsAtBrokenResources) {
  PsdFile f = SampleRgb(1);
  Bytes icc{'I', 'C', 'C', 'P', 'R'};
  // A block with a padded name and odd-sized data goes first, so the ICC block is found only if
  // both pads are counted. 1039 is the resource id of the ICC profile.
  f.resources = ResourceBlock(1000, "ab", {1, 2, 3});
  Append(f.resources, ResourceBlock(1039, "", icc));
  EXPECT_EQ(DecodePsd(f.Build()).icc_profile, icc);

  // A block that is not "8BIM" ends the walk.
  f.resources = ResourceBlock(1000, "x", {1}, "MeSa");
  // The ICC block itself is intact, so an empty profile shows that the walk ended and didn't skip
  // ahead to it.
  Append(f.resources, ResourceBlock(1039, "", icc));
  EXPECT_TRUE(DecodePsd(f.Build()).icc_profile.empty());

  // A block whose data passes the section's end ends the walk; the image is fine.
  f.resources = ResourceBlock(1039, "", icc);
  f.resources[4 + 2 + 2 + 3] = 200;  // data size 5 -> 200
  // The section's own length is still right, so the image data is found even though the block
  // inside is broken.
  DecodeResult result = DecodePsd(f.Build());
  EXPECT_TRUE(result.icc_profile.empty());
  EXPECT_EQ(result.bitmap.width, 5u);
}

TEST(PsdReader, HeaderOnlyAndHeaderReader) {
  PsdFile f = SampleRgb(2);
  f.mode = 9;  // Lab: the header reader does not judge the mode
  f.channels = 4;
  Bytes file = f.Build();
  // The 26-byte header is whole, but the cut falls inside the 8-byte layer length at offsets 34 to
  // 41. Neither call below may need anything from there on.
  file.resize(40);
  PsdHeader header;
  ASSERT_EQ(ReadPsdHeader(Span(file), header), Status::ok);
  EXPECT_TRUE(header.large);
  EXPECT_EQ(header.channels, 4);
  EXPECT_EQ(header.width, 5u);
  EXPECT_EQ(header.height, 3u);
  EXPECT_EQ(header.depth, 8);
  EXPECT_EQ(header.mode, 9);
  DecodeResult result;
  // With the last argument true, ReadPsd fills in the size and stops: mode 9 and the cut file,
  // both refused in a full decode, are accepted here.
  ASSERT_EQ(ReadPsd(Span(file), {}, result, true), Status::ok);
  EXPECT_EQ(result.info.width, 5u);
  EXPECT_EQ(result.info.height, 3u);
  EXPECT_TRUE(result.bitmap.empty());
}

// A case can change the fields before Build, the built bytes after it, or both. change_bytes also
// gets the PsdFile, so it can compute offsets from it. An empty function means no change.
struct PsdErrorCase {
  const char* name;
  Status expected;
  std::function<void(PsdFile&)> change_file;
  std::function<void(const PsdFile&, Bytes&)> change_bytes;
};

std::vector<PsdErrorCase> PsdErrorCases() {
  auto file = [](auto f) { return std::function<void(PsdFile&)>(f); };
  auto bytes = [](auto f) { return std::function<void(const PsdFile&, Bytes&)>(f); };
  auto none_f = std::function<void(PsdFile&)>();
  auto none_b = std::function<void(const PsdFile&, Bytes&)>();
  // The cases start from SampleRgb(1), whose section lengths sit at offsets 26, 30 and 34. Setting
  // byte 27, 31 or 35 to 1 adds 65536 to a length in a file of 91 bytes. The RLE cases find the
  // count table at 46 and the first row 18 bytes later.
  return {
      {"shorter than the header", Status::corrupt, none_f, bytes([](const PsdFile&, Bytes& b) { b.resize(25); })},
      {"signature", Status::corrupt, none_f, bytes([](const PsdFile&, Bytes& b) { b[3] = 'X'; })},
      {"version 3", Status::unsupported, file([](PsdFile& f) { f.version = 3; }), none_b},
      {"no channels", Status::corrupt, file([](PsdFile& f) { f.channels = 0; }), none_b},
      {"zero height", Status::corrupt, file([](PsdFile& f) { f.height = 0; }), none_b},
      {"zero width", Status::corrupt, file([](PsdFile& f) { f.width = 0; }), none_b},
      {"depth 4", Status::unsupported, file([](PsdFile& f) { f.depth = 4; }), none_b},
      {"mode 5", Status::unsupported, file([](PsdFile& f) { f.mode = 5; }), none_b},
      {"mode 6", Status::unsupported, file([](PsdFile& f) { f.mode = 6; }), none_b},
      {"lab", Status::unsupported, file([](PsdFile& f) { f.mode = 9; }), none_b},
      {"grey at depth 1", Status::unsupported, file([](PsdFile& f) { f.mode = 1; f.depth = 1; }), none_b},
      {"bitmap at depth 8", Status::unsupported, file([](PsdFile& f) { f.mode = 0; }), none_b},
      {"rgb with 2 channels", Status::corrupt, file([](PsdFile& f) { f.channels = 2; f.planes.pop_back(); }), none_b},
      {"zip", Status::unsupported, file([](PsdFile& f) { f.compression = 2; }), none_b},
      {"zip with prediction", Status::unsupported, file([](PsdFile& f) { f.compression = 3; }), none_b},
      {"colour data past the end", Status::corrupt, none_f, bytes([](const PsdFile&, Bytes& b) { b[27] = 1; })},
      {"resources past the end", Status::corrupt, none_f, bytes([](const PsdFile&, Bytes& b) { b[31] = 1; })},
      {"layers past the end", Status::corrupt, none_f, bytes([](const PsdFile&, Bytes& b) { b[35] = 1; })},
      {"no compression field", Status::corrupt, none_f,
       bytes([](const PsdFile& f, Bytes& b) { b.resize(f.image_data_offset() - 1); })},
      {"raw data short", Status::corrupt, none_f, bytes([](const PsdFile&, Bytes& b) { b.pop_back(); })},
      {"rle table cut", Status::corrupt, file([](PsdFile& f) { f.compression = 1; }),
       bytes([](const PsdFile& f, Bytes& b) { b.resize(f.image_data_offset() + 3 * 3 * 2 - 1); })},
      {"rle row past the end", Status::corrupt, file([](PsdFile& f) { f.compression = 1; }),
       bytes([](const PsdFile&, Bytes& b) { b.pop_back(); })},
      {"rle row ends short", Status::corrupt, file([](PsdFile& f) { f.compression = 1; }),
       bytes([](const PsdFile& f, Bytes& b) {
         b.push_back(0);  // keeps the total inside the file
         // The low byte of the first row's count goes from 3 to 2. That leaves 80 FC, a repeat
         // header without the byte it should repeat.
         b[f.image_data_offset() + 1] -= 1;
       })},
      {"rle packet passes the row", Status::corrupt, file([](PsdFile& f) { f.compression = 1; }),
       bytes([](const PsdFile& f, Bytes& b) {
         // The first row starts with the no-op packet; make it a repeat of 128.
         size_t first_row = f.image_data_offset() + 3 * 3 * 2;
         // The row is 5 bytes wide, so a run of 128 has to be refused before it writes past the
         // row.
         b[first_row] = 0x81;
       })},
      {"rle packet passes its bytes", Status::corrupt, file([](PsdFile& f) { f.compression = 1; }),
       bytes([](const PsdFile& f, Bytes& b) {
         size_t first_row = f.image_data_offset() + 3 * 3 * 2;
         // Only 2 of the row's 3 bytes follow this header, so the literal would read on into the
         // next rows.
         b[first_row] = 0x7F;  // a literal of 128 bytes
       })},
  };
}

TEST(PsdReader, RejectsBrokenAndUnsupportedFiles) {
  for (const PsdErrorCase& c : PsdErrorCases()) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so one case's changes don't reach the next.
    PsdFile f = SampleRgb(1);
    // Calling an empty std::function throws, hence the test.
    if (c.change_file) c.change_file(f);
    Bytes b = f.Build();
    if (c.change_bytes) c.change_bytes(f, b);
    DecodePsd(b, c.expected);
  }
}

// TGA fixtures ----------------------------------------------------------------

struct TgaFile {
  Bytes id;
  uint8_t map_type = 0;
  // 1, 2 and 3 are colour-mapped, true-colour and grey; 9, 10 and 11 are the same with RLE.
  uint8_t type = 2;
  // The index of the first stored entry; map_length counts stored entries. With map_first 2 and
  // map_length 1, index 2 is the only one the map defines.
  uint16_t map_first = 0;
  uint16_t map_length = 0;
  uint8_t map_bits = 0;
  uint16_t width = 2;
  uint16_t height = 1;
  uint8_t depth = 24;
  // 0x20 puts the first row at the top and 0x10 starts each row at the right. The low four bits
  // give the number of alpha bits, so 0x28 is top-down with 8 of them.
  uint8_t descriptor = 0x20;  // top-down
  Bytes map;
  Bytes data;

  // The header is 18 bytes, followed by the ID, the map and the pixels. Width is at offset 12 and
  // height at 14, which the probe test relies on. As with PsdFile, contradictory fields are
  // written as they are.
  Bytes Build() const {
    Bytes b{uint8_t(id.size()), map_type, type};
    PutLe(b, map_first, 2);
    PutLe(b, map_length, 2);
    b.push_back(map_bits);
    // The x and y origin fields, 2 bytes each, left at 0.
    PutLe(b, 0, 4);
    PutLe(b, width, 2);
    PutLe(b, height, 2);
    b.push_back(depth);
    b.push_back(descriptor);
    Append(b, id);
    Append(b, map);
    Append(b, data);
    return b;
  }
};

// Works like DecodePsd: it checks the status, requires an empty bitmap on failure, and returns the
// result either way.
DecodeResult DecodeTga(const Bytes& file, Status expected = Status::ok) {
  DecodeResult result;
  EXPECT_EQ(ReadTga(Span(file), DecodeOptions{}, result), expected);
  if (expected != Status::ok) {
    EXPECT_TRUE(result.bitmap.empty());
  }
  return result;
}

TgaFile Tga(uint8_t type, uint8_t depth, uint16_t width, uint16_t height, uint8_t descriptor, Bytes data) {
  TgaFile f;
  f.type = type;
  f.depth = depth;
  f.width = width;
  f.height = height;
  f.descriptor = descriptor;
  f.data = std::move(data);
  return f;
}

struct TgaCase {
  const char* name;
  TgaFile file;
  std::vector<uint32_t> expected;
  bool has_alpha;
};

// Builds a top-down file of one row whose pixels are 8-bit indices. `bits` is the size of a map
// entry, not of a pixel.
TgaFile Mapped(uint8_t type, uint16_t width, uint16_t first, uint16_t length, uint8_t bits, Bytes map, Bytes data) {
  TgaFile f = Tga(type, 8, width, 1, 0x20, data);
  f.map_type = 1;
  f.map_first = first;
  f.map_length = length;
  f.map_bits = bits;
  f.map = std::move(map);
  return f;
}

std::vector<TgaCase> TgaCases() {
  const Bytes a{1, 2, 3}, b{4, 5, 6}, c{7, 8, 9}, d{10, 11, 12};
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) Append(out, p);
    return out;
  };
  // Pixels are stored blue, green, red: the bytes 1, 2, 3 of a read as 0xFF030201. A to D are the
  // decoded forms of a to d.
  const uint32_t A = 0xFF030201, B = 0xFF060504, C = 0xFF090807, D = 0xFF0C0B0A;
  std::vector<TgaCase> cases;
  // The first stored row is the bottom one, so c and d come out on top.
  cases.push_back({"bottom-up", Tga(2, 24, 2, 2, 0x00, cat({a, b, c, d})), {C, D, A, B}, false});
  cases.push_back({"top-down", Tga(2, 24, 2, 2, 0x20, cat({a, b, c, d})), {A, B, C, D}, false});
  cases.push_back({"right-to-left", Tga(2, 24, 2, 2, 0x30, cat({a, b, c, d})), {B, A, D, C}, false});
  cases.push_back({"bottom-up right-to-left", Tga(2, 24, 2, 2, 0x10, cat({a, b, c, d})), {D, C, B, A}, false});
  // A repeat of 4 runs across the row end, then a literal of 2.
  cases.push_back({"rle across rows", Tga(10, 24, 3, 2, 0x20, cat({{0x83}, a, {0x01}, b, c})),
                   {A, A, A, A, B, C}, false});
  cases.push_back({"rle across rows bottom-up", Tga(10, 24, 3, 2, 0x00, cat({{0x83}, a, {0x01}, b, c})),
                   {A, B, C, A, A, A}, false});
  // The last packet is cut to the pixels still missing.
  cases.push_back({"rle last packet cut", Tga(10, 24, 2, 1, 0x20, cat({{0x84}, a})), {A, A}, false});
  // A header of 0x80 or more repeats one pixel (header & 0x7F) + 1 times: 0xFF is 128 and 0x80 is
  // 1, so 128 + 128 + 1 = 257.
  cases.push_back({"rle 128-pixel runs", Tga(10, 24, 257, 1, 0x20, cat({{0xFF}, a, {0xFF}, a, {0x80}, b})),
                   [&] {
                     std::vector<uint32_t> row(257, A);
                     row[256] = B;
                     return row;
                   }(),
                   false});
  // The header promises 6 pixels and 2 are stored. Those 2 complete the image, so the file still
  // decodes.
  cases.push_back({"rle literal cut", Tga(10, 24, 2, 1, 0x20, cat({{0x05}, a, b})), {A, B}, false});
  // The words are 0xFC00, 0x001F and 0x8010. The top bit is alpha, with 5 bits each for red, green
  // and blue below it. The second has alpha 0 and becomes all zeros; in the third, blue 16 of 31
  // widens to 132 (0x84).
  cases.push_back({"16-bit alpha bit", Tga(2, 16, 3, 1, 0x21, {0x00, 0xFC, 0x1F, 0x00, 0x10, 0x80}),
                   {0xFFFF0000, 0x00000000, 0xFF000084}, true});
  // The top bit is clear in both words, yet they are opaque, because the descriptor declares no
  // alpha bits.
  cases.push_back({"16-bit without alpha bits", Tga(2, 16, 2, 1, 0x20, {0x1F, 0x00, 0x00, 0x7C}),
                   {0xFF0000FF, 0xFFFF0000}, false});
  cases.push_back({"15-bit ignores alpha bits", Tga(2, 15, 1, 1, 0x21, {0x1F, 0x00}), {0xFF0000FF}, false});
  // Alpha that is clear in every pixel counts as no alpha, or the whole image would vanish. In the
  // first 16-bit case a clear bit does mean transparent, as other pixels have it set.
  cases.push_back({"16-bit alpha bits all clear", Tga(2, 16, 1, 1, 0x21, {0x1F, 0x00}), {0xFF0000FF}, false});
  // Colours are multiplied by alpha: 200 x 128 / 255 is 100 (0x64), 100 gives 50 (0x32) and 50
  // gives 25 (0x19).
  cases.push_back({"32-bit premultiplied", Tga(2, 32, 2, 1, 0x28, {50, 100, 200, 128, 1, 2, 3, 255}),
                   {0x80643219, 0xFF030201}, true});
  // The 32-bit form of the same rule: with alpha 0 in every pixel, the colours are kept and shown
  // opaque.
  cases.push_back({"32-bit alpha all zero", Tga(2, 32, 2, 1, 0x28, {50, 100, 200, 0, 1, 2, 3, 0}),
                   {0xFFC86432, 0xFF030201}, false});
  cases.push_back({"32-bit without alpha bits", Tga(2, 32, 1, 1, 0x20, {50, 100, 200, 7}), {0xFFC86432}, false});
  cases.push_back({"grey 8", Tga(3, 8, 2, 1, 0x20, {9, 250}), {0xFF090909, 0xFFFAFAFA}, false});
  // Each pixel is a grey byte and then an alpha byte, so 200 at alpha 128 becomes 100 (0x64).
  cases.push_back({"grey 16 with alpha", Tga(3, 16, 2, 1, 0x28, {200, 128, 9, 255}), {0x80646464, 0xFF090909}, true});
  cases.push_back({"grey 16 without alpha", Tga(3, 16, 1, 1, 0x20, {200, 128}), {0xFFC8C8C8}, false});
  cases.push_back({"grey rle", Tga(11, 8, 3, 1, 0x20, {0x81, 5, 0x00, 6}), {0xFF050505, 0xFF050505, 0xFF060606},
                   false});
  // A 24-bit map; an index beyond it is opaque black.
  cases.push_back({"mapped 24-bit", Mapped(1, 3, 0, 2, 24, cat({a, b}), {1, 0, 5}), {B, A, 0xFF000000}, false});
  // Packets carry indices here, not colours: 0x81 repeats index 1 twice, and 0x00 is a literal of
  // one index.
  cases.push_back({"mapped rle", Mapped(9, 3, 0, 2, 24, cat({a, b}), {0x81, 1, 0x00, 0}), {B, B, A}, false});
  // Entries below the first index are transparent black.
  cases.push_back({"mapped first index", Mapped(1, 2, 2, 1, 24, a, {2, 0}), {A, 0x00000000}, true});
  // The fourth byte of a 32-bit entry counts as alpha although the descriptor declares no alpha
  // bits. For 16-bit entries the descriptor decides, as the next two cases show.
  cases.push_back({"mapped 32-bit entries", Mapped(1, 1, 0, 1, 32, {50, 100, 200, 128}, {0}), {0x80643219}, true});
  cases.push_back({"mapped 16-bit entries", Mapped(1, 2, 0, 2, 16, {0x00, 0xFC, 0x1F, 0x00}, {0, 1}),
                   {0xFFFF0000, 0xFF0000FF}, false});
  TgaFile mapped16_alpha = Mapped(1, 2, 0, 2, 16, {0x00, 0xFC, 0x1F, 0x00}, {0, 1});
  // Same map as above, now with one alpha bit declared: entry 1 (0x001F) has its top bit clear and
  // turns transparent.
  mapped16_alpha.descriptor = 0x21;
  cases.push_back({"mapped 16-bit entries with alpha bits", mapped16_alpha, {0xFFFF0000, 0x00000000}, true});
  // A map in a true-colour file is skipped; so is the ID field.
  TgaFile skipped = Tga(2, 24, 1, 1, 0x20, a);
  skipped.id = {'h', 'e', 'l', 'l', 'o'};
  skipped.map_type = 1;
  skipped.map_length = 2;
  skipped.map_bits = 24;
  skipped.map = cat({b, c});
  cases.push_back({"map and id skipped", skipped, {A}, false});
  return cases;
}

TEST(TgaReader, DecodesEveryLayout) {
  for (const TgaCase& c : TgaCases()) {
    SCOPED_TRACE(c.name);
    DecodeResult result = DecodeTga(c.file.Build());
    EXPECT_EQ(result.info.width, c.file.width);
    EXPECT_EQ(result.info.height, c.file.height);
    EXPECT_EQ(Pixels(result.bitmap), c.expected);
    EXPECT_EQ(result.bitmap.has_alpha, c.has_alpha);
  }
}

// `change` edits the fields before Build; a null one leaves the default file. `cut` then shortens
// the built bytes, for files that end before what their header declares.
struct TgaErrorCase {
  const char* name;
  Status expected;
  std::function<void(TgaFile&)> change;
  size_t cut = 0;  // bytes removed from the end
};

TEST(TgaReader, RejectsBrokenAndUnsupportedFiles) {
  // The inner lambda holds its own copy of type, as it outlives this call.
  auto set_type = [](uint8_t type) { return [type](TgaFile& f) { f.type = type; }; };
  // Sizes behind the less plain cases: clearing the data and cutting 1 byte leaves 17 of the 18
  // header bytes. 16384 x 32767 pixels need at least 4194176 packets of 4 bytes, and the file has
  // 8 bytes. A run of 257 pixels needs 3 packets, 12 bytes, and 11 are left.
  std::vector<TgaErrorCase> cases = {
      {"17 bytes", Status::corrupt, [](TgaFile& f) { f.data.clear(); }, 1},
      {"zero width", Status::corrupt, [](TgaFile& f) { f.width = 0; }},
      {"zero height", Status::corrupt, [](TgaFile& f) { f.height = 0; }},
      {"type 0", Status::unsupported, set_type(0)},
      {"type 4", Status::unsupported, set_type(4)},
      {"type 8", Status::unsupported, set_type(8)},
      {"type 12", Status::unsupported, set_type(12)},
      {"type 17", Status::unsupported, set_type(17)},
      {"type 32", Status::unsupported, set_type(32)},
      {"mapped without map", Status::unsupported, [](TgaFile& f) { f.type = 1; f.depth = 8; }},
      {"mapped at 16 bits", Status::unsupported,
       [](TgaFile& f) { f.type = 1; f.map_type = 1; f.map_length = 1; f.map_bits = 24; f.map = {1, 2, 3}; f.depth = 16; }},
      {"true colour at 8 bits", Status::unsupported, [](TgaFile& f) { f.depth = 8; }},
      {"grey at 24 bits", Status::unsupported, set_type(3)},
      {"map entries of 8 bits", Status::corrupt,
       [](TgaFile& f) { f.map_type = 1; f.map_length = 1; f.map_bits = 8; f.map = {1}; }},
      {"map entries of 40 bits", Status::corrupt,
       [](TgaFile& f) { f.map_type = 1; f.map_length = 1; f.map_bits = 40; f.map = {1, 2, 3, 4, 5}; }},
      {"map past the end", Status::corrupt,
       [](TgaFile& f) { f.map_type = 1; f.map_length = 100; f.map_bits = 24; }},
      {"id past the end", Status::corrupt, [](TgaFile& f) { f.id.assign(10, 0); f.data.clear(); }, 10},
      {"raw data short", Status::corrupt, nullptr, 1},
      {"rle last packet cut", Status::corrupt, [](TgaFile& f) { f.type = 10; f.data = {0x01, 1, 2, 3, 4, 5}; }},
      {"rle header missing", Status::corrupt, [](TgaFile& f) { f.type = 10; f.width = 3; f.data = {0x81, 1, 2, 3}; }},
      {"rle no data", Status::corrupt, [](TgaFile& f) { f.type = 10; f.data.clear(); }},
      // Fewer bytes than 128-pixel run packets need for the declared size
      // (found by fuzzing: it allocated the bitmap first).
      {"rle too short for its size", Status::corrupt,
       [](TgaFile& f) { f.type = 10; f.width = 16384; f.height = 32767; f.data = {0xFF, 1, 2, 3, 0xFF, 1, 2, 3}; }},
      {"rle one byte short of 128-pixel runs", Status::corrupt,
       [](TgaFile& f) { f.type = 10; f.width = 257; f.data = {0xFF, 1, 2, 3, 0xFF, 1, 2, 3, 0x80, 1, 2, 3}; }, 1},
  };
  for (const TgaErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A valid file of two pixels, so each case fails for the one thing it changes.
    TgaFile f = Tga(2, 24, 2, 1, 0x20, {1, 2, 3, 4, 5, 6});
    if (c.change) c.change(f);
    Bytes b = f.Build();
    // No case may cut more than the file holds, or the unsigned size would wrap; the largest cut
    // is 10, from a file of 28 bytes.
    b.resize(b.size() - c.cut);
    DecodeTga(b, c.expected);
  }
}

// The size limit is the dispatcher's (the TGA row of the size-limit table).
TEST(TgaReader, Probe) {
  Bytes file = Tga(2, 24, 3, 1, 0x20, {1, 2, 3, 4, 5, 6, 7, 8, 9}).Build();
  // Shows that the file is good, so the failures below come from the single byte or length each
  // one changes.
  DecodeTga(file, Status::ok);

  ImageInfo info;
  ASSERT_EQ(ProbeTga(Span(file), info), Status::ok);
  EXPECT_EQ(info.width, 3u);
  EXPECT_EQ(info.height, 1u);
  Bytes header_only(file.begin(), file.begin() + 18);  // the probe reads no pixels
  EXPECT_EQ(ProbeTga(Span(header_only), info), Status::ok);
  Bytes short_file(file.begin(), file.begin() + 17);
  EXPECT_EQ(ProbeTga(Span(short_file), info), Status::corrupt);
  Bytes bad_type = file;
  // Offset 2 holds the image type.
  bad_type[2] = 4;
  EXPECT_EQ(ProbeTga(Span(bad_type), info), Status::unsupported);
  Bytes zero_side = file;
  // The low byte of the height. The height is 1, so clearing this byte makes it 0.
  zero_side[14] = 0;
  EXPECT_EQ(ProbeTga(Span(zero_side), info), Status::corrupt);
}

// Corpus ------------------------------------------------------------------------

struct ManifestEntry {
  std::string path;
  std::string kind;
  uint32_t width = 0;
  uint32_t height = 0;
  std::string notes;
};

std::vector<ManifestEntry> ManifestEntries(const std::string& folder) {
  std::vector<ManifestEntry> entries;
  for (const test::ManifestRow& row : test::CorpusManifest()) {
    // rfind with position 0 is a starts-with test. The slash keeps a folder whose name merely
    // begins the same from matching.
    if (row.path.rfind(folder + "/", 0) != 0) continue;
    // Negative sizes become 0 before the conversion; -1 would otherwise turn into 4294967295.
    entries.push_back({row.path, row.kind, uint32_t(std::max(row.width, 0)), uint32_t(std::max(row.height, 0)),
                       row.notes});
  }
  return entries;
}

bool Invalid(const ManifestEntry& e) { return e.path.find("/invalid/") != std::string::npos; }

DecodeResult DecodeCorpusFile(const std::string& path, Status& status) {
  Bytes bytes = test::ReadFileBytes(test::CorpusDir() / path);
  DecodeResult result;
  // The folder picks the reader, not the file's extension or content: a path outside tga/ goes to
  // ReadPsd. The file's bytes are freed on return, so the result must not point into them.
  status = path.rfind("tga/", 0) == 0 ? ReadTga(Span(bytes), {}, result) : ReadPsd(Span(bytes), {}, result);
  return result;
}

TEST(PsdReader, CorpusFilesDecodeToTheirSize) {
  KL_REQUIRE_CORPUS();
  std::vector<ManifestEntry> entries = ManifestEntries("psd");
  // A minimum count, so that an empty or wrongly filtered manifest fails and doesn't pass with
  // nothing checked.
  ASSERT_GE(entries.size(), 20u);
  for (const ManifestEntry& e : entries) {
    SCOPED_TRACE(e.path);
    // Lab cannot be shown; the two malformed Pillow files only break the
    // layer records, which are never read, so their merged image decodes.
    Status expected = e.notes.find("; Lab;") != std::string::npos ? Status::unsupported : Status::ok;
    Status status;
    DecodeResult result = DecodeCorpusFile(e.path, status);
    EXPECT_EQ(status, expected);
    // Checked before the status is looked at: the size must be filled in for Lab files too, though
    // they are refused.
    EXPECT_EQ(result.info.width, e.width);
    EXPECT_EQ(result.info.height, e.height);
    if (status != Status::ok) continue;
    EXPECT_EQ(result.bitmap.width, e.width);
    EXPECT_EQ(result.bitmap.height, e.height);
    bool has_icc = e.notes.find("ICC \"") != std::string::npos;
    // Works both ways: a profile must appear when the notes mention one, and must not when they
    // don't.
    EXPECT_EQ(!result.icc_profile.empty(), has_icc);
    if (has_icc) {
      // An ICC profile starts with a header of 128 bytes, so anything shorter was cut.
      EXPECT_GE(result.icc_profile.size(), 128u);
    }
  }
}

// Returns the largest difference in any one channel, alpha included: 0xFF102030 against 0xFF102533
// gives 5.
uint32_t MaxChannelDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  uint32_t worst = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    for (int shift = 0; shift < 32; shift += 8)
      worst = std::max<uint32_t>(worst, uint32_t(std::abs(int((a[i] >> shift) & 255) - int((b[i] >> shift) & 255))));
  // Lists of different length give 256, more than two bytes can ever differ, so no tolerance below
  // that lets them pass.
  return a.size() == b.size() ? worst : 256;
}

// Files of one picture stored in different ways must decode alike.
void ExpectSamePicture(const std::string& a, const std::string& b, uint32_t tolerance) {
  SCOPED_TRACE(a + " vs " + b);
  Status sa, sb;
  DecodeResult ra = DecodeCorpusFile(a, sa), rb = DecodeCorpusFile(b, sb);
  // A failed ASSERT leaves this helper but not the calling test, which goes on to its next pair.
  ASSERT_EQ(sa, Status::ok);
  ASSERT_EQ(sb, Status::ok);
  EXPECT_LE(MaxChannelDifference(Pixels(ra.bitmap), Pixels(rb.bitmap)), tolerance);
  EXPECT_EQ(ra.bitmap.has_alpha, rb.bitmap.has_alpha);
}

TEST(PsdReader, CorpusColourModesAgree) {
  KL_REQUIRE_CORPUS();
  // The reader keeps the high byte of a 16-bit sample, which can be one off from a value rounded
  // to 8 bits, hence the tolerance of 1.
  ExpectSamePicture("psd/psd-tools_4x4_8bit_rgb.psd", "psd/psd-tools_4x4_16bit_rgb.psd", 1);
  ExpectSamePicture("psd/psd-tools_4x4_8bit_grayscale.psd", "psd/psd-tools_4x4_8bit_duotone.psd", 1);
  Status status;
  DecodeResult bitmap = DecodeCorpusFile("psd/psd-tools_4x4_1bit_bitmap.psd", status);
  ASSERT_EQ(status, Status::ok);
  std::vector<uint32_t> px = Pixels(bitmap.bitmap);
  EXPECT_EQ(px[0], 0xFF000000u);
  EXPECT_EQ(px[3], 0xFFFFFFFFu);
  // Its fourth channel is all 0 (not transparency): shown like the RGB file.
  ExpectSamePicture("psd/psd-tools_4x4_8bit_rgb.psd", "psd/psd-tools_4x4_8bit_rgba.psd", 1);
  DecodeResult transparent = DecodeCorpusFile("psd/psd-tools_transparentbg-gimp.psd", status);
  ASSERT_EQ(status, Status::ok);
  EXPECT_TRUE(transparent.bitmap.has_alpha);
}

TEST(TgaReader, CorpusFilesDecodeToTheirSize) {
  KL_REQUIRE_CORPUS();
  std::vector<ManifestEntry> entries = ManifestEntries("tga");
  ASSERT_GE(entries.size(), 18u);
  for (const ManifestEntry& e : entries) {
    SCOPED_TRACE(e.path);
    Status status;
    DecodeResult result = DecodeCorpusFile(e.path, status);
    // Files in an invalid folder must fail as corrupt, not as unsupported; the others must decode.
    EXPECT_EQ(status, Invalid(e) ? Status::corrupt : Status::ok);
    if (status != Status::ok) continue;
    EXPECT_EQ(result.bitmap.width, e.width);
    EXPECT_EQ(result.bitmap.height, e.height);
  }
}

TEST(TgaReader, CorpusStorageVariantsAgree) {
  KL_REQUIRE_CORPUS();
  // Tolerance 0, since RLE loses nothing.
  ExpectSamePicture("tga/image-rs_ctc24.tga", "tga/image-rs_utc24.tga", 0);  // RLE = raw
  ExpectSamePicture("tga/image-rs_cbw8.tga", "tga/image-rs_ubw8.tga", 0);
  ExpectSamePicture("tga/image-rs_ccm8.tga", "tga/image-rs_ucm8.tga", 0);
  ExpectSamePicture("tga/image-rs_ucm8.tga", "tga/image-rs_utc16.tga", 0);  // 16-bit map = 16-bit pixels
  // Alpha bytes that are all 0 mean no alpha.
  ExpectSamePicture("tga/image-rs_utc32.tga", "tga/image-rs_utc24.tga", 0);
}

// These two files store the same bytes and differ only in the descriptor:
// origin bottom-left against top-right, so one shows the other turned 180°.
TEST(TgaReader, CorpusOriginsFlipTheStoredRows) {
  KL_REQUIRE_CORPUS();
  Status sa, sb;
  DecodeResult bottom_left = DecodeCorpusFile("tga/image-rs_bottom_left.tga", sa);
  DecodeResult top_right = DecodeCorpusFile("tga/image-rs_top_right.tga", sb);
  ASSERT_EQ(sa, Status::ok);
  ASSERT_EQ(sb, Status::ok);
  std::vector<uint32_t> a = Pixels(bottom_left.bitmap), b = Pixels(top_right.bitmap);
  ASSERT_EQ(a.size(), b.size());
  // Reversing the whole list turns the rows over and mirrors each of them, which is a half turn: A
  // B / C D becomes D C / B A.
  std::reverse(b.begin(), b.end());
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(bottom_left.bitmap.has_alpha);
}

}  // namespace
}  // namespace kl
