// XMP and IPTC found in the formats a convert reads, the packet edited for
// the converted copy, and both placed into JPEG and PNG output.
#include "operations/carried_metadata.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "operations/exif_rewrite.h"
#include "operations/jpeg_layout.h"
#include "tests/operations/tiff_builder.h"

namespace kl {
namespace {

// The span only borrows the vector, so the vector must outlive it. Passing a temporary, as in
// Span(Bytes(kPacket)), works because the temporary lives until the end of the full expression;
// such a span must not be kept in a variable.
ByteSpan Span(const std::vector<uint8_t>& v) { return ByteSpan{v.data(), v.size()}; }
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
// A span without data becomes an empty string, so "nothing found" can be compared with "" like any
// other result. The size is passed on explicitly because blocks may contain zero bytes.
std::string Text(ByteSpan b) { return b.data ? std::string(reinterpret_cast<const char*>(b.data), b.size) : ""; }
std::string Text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

const std::string kPacket = "<x:xmpmeta><rdf:Description dc:creator=\"Jana\"/></x:xmpmeta>";

std::vector<uint8_t> PngChunk(const char* type, const std::vector<uint8_t>& data) {
  // The length is big-endian and counts the data alone, not the type or the CRC: 13 bytes of IHDR
  // data give 0, 0, 0, 13.
  std::vector<uint8_t> out = {uint8_t(data.size() >> 24), uint8_t(data.size() >> 16), uint8_t(data.size() >> 8),
                              uint8_t(data.size())};
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), {0, 0, 0, 0});  // the CRC is not checked by the reader
  return out;
}

std::vector<uint8_t> Png(const std::vector<std::vector<uint8_t>>& chunks) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  for (const auto& c : chunks) out.insert(out.end(), c.begin(), c.end());
  return out;
}

std::vector<uint8_t> Itxt(uint8_t compressed, const std::string& language, const std::string& text) {
  // The language and the translated keyword each end in a zero byte, and a reader has to skip both
  // to reach the text. With "cs" the text starts 27 bytes into the data: 17 for the keyword, 1 for
  // its zero, 2 flag bytes, 3 for the language and 4 for "XMP".
  std::vector<uint8_t> data = Bytes(std::string("XML:com.adobe.xmp") + '\0');
  data.insert(data.end(), {compressed, 0});
  for (const std::string& s : {language, std::string("XMP")}) {
    data.insert(data.end(), s.begin(), s.end());
    data.push_back(0);
  }
  data.insert(data.end(), text.begin(), text.end());
  return PngChunk("iTXt", data);
}

std::vector<uint8_t> Riff(const std::vector<uint8_t>& chunk_data) {
  std::vector<uint8_t> out = Bytes("RIFF");
  // The overall RIFF size stays zero, so the WebP case expects the packet to be found from the
  // chunks' own lengths. Those are little-endian, unlike the ones in PNG.
  out.insert(out.end(), {0, 0, 0, 0});
  out.insert(out.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 2, 0, 0, 0, 0, 0, 'X', 'M', 'P', ' '});
  const uint32_t n = uint32_t(chunk_data.size());
  out.insert(out.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)});
  out.insert(out.end(), chunk_data.begin(), chunk_data.end());
  return out;
}

std::vector<uint8_t> TiffWithXmp(const std::string& packet) {
  test::TiffBuilder t(false);
  const uint32_t ifd = t.Directory({{700, 7, uint32_t(packet.size()), Bytes(packet)}});
  // Bytes 4 to 7 of a TIFF header hold the position of the first directory, which is known only
  // once that directory has been written.
  t.Patch32(4, ifd);
  return t.bytes();
}

struct SourceCase {
  const char* name;
  ImageKind kind;
  std::vector<uint8_t> file;
  std::string packet;  // expected; empty for none
};

class XmpSource : public testing::TestWithParam<SourceCase> {};

TEST_P(XmpSource, PacketIsFound) {
  // Absence is an empty span, which Text turns into "", so one comparison serves the cases with a
  // packet and those without.
  EXPECT_EQ(Text(FindXmpPacket(Span(GetParam().file), GetParam().kind)), GetParam().packet);
}

// The Jpeg case puts an Exif segment with the same 0xE1 marker first, so the finder has to go by
// the signature and not by the marker. The last argument turns each case's name into the test's
// suffix, which GoogleTest requires to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Formats, XmpSource,
    testing::Values(
        SourceCase{"Jpeg", ImageKind::jpeg,
                   test::SegmentFile({{0xE1, test::Prefixed("Exif", 6, {1, 2})},
                                      {0xE1, test::Prefixed(kXmpSignature, kXmpSignatureSize, Bytes(kPacket))}}),
                   kPacket},
        SourceCase{"JpegWithout", ImageKind::jpeg, test::SegmentFile({{0xE1, test::Prefixed("Exif", 6, {1, 2})}}), ""},
        SourceCase{"Png", ImageKind::png, Png({PngChunk("IHDR", std::vector<uint8_t>(13)), Itxt(0, "cs", kPacket)}),
                   kPacket},
        // A packet compressed with zlib is not carried; nor anything after IEND.
        SourceCase{"PngCompressed", ImageKind::png, Png({Itxt(1, "", "x\x9c")}), ""},
        SourceCase{"PngAfterEnd", ImageKind::png, Png({PngChunk("IEND", {}), Itxt(0, "", kPacket)}), ""},
        SourceCase{"PngCutShort", ImageKind::png,
                   [] {
                     // The file is 104 bytes long and is cut to 52. The chunk still declares 84
                     // data bytes while only 36 follow its header, 11 of them from the packet;
                     // that fragment must not be returned.
                     const std::vector<uint8_t> png = Png({Itxt(0, "", kPacket)});
                     return std::vector<uint8_t>(png.begin(), png.begin() + int64_t(png.size() / 2));
                   }(),
                   ""},
        SourceCase{"WebP", ImageKind::webp, Riff(Bytes(kPacket)), kPacket},
        SourceCase{"Tiff", ImageKind::tiff, TiffWithXmp(kPacket), kPacket}),
    [](const testing::TestParamInfo<SourceCase>& p) { return std::string(p.param.name); });

TEST(Iptc, FirstPhotoshopSegmentOfAJpeg) {
  const std::vector<uint8_t> block = Bytes(std::string("Photoshop 3.0") + '\0' + "8BIM\x04\x04");
  const std::vector<uint8_t> jpeg =
      test::SegmentFile({{0xED, Bytes("Adobe_CM")}, {0xED, block}, {0xED, Bytes(std::string("Photoshop 3.0") + '\0' + "2")}});
  // The first 0xED segment has another signature and is passed over, the second wins and the third
  // is ignored. The returned block includes the "Photoshop 3.0" signature.
  EXPECT_EQ(Text(FindIptcBlock(Span(jpeg))), Text(block));
  EXPECT_EQ(FindIptcBlock(Span(test::SegmentFile({{0xE0, Bytes("JFIF")}}))).size, 0u);
}

// The XMP of a phone's HDR motion photo: a gain map and a video behind the
// image, listed in the container, with orientation 6 and the old size.
TEST(RewriteXmpForConvert, UprightResizedAndWithoutTheItemsBehindTheImage) {
  const std::string xmp =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description rdf:about=\"\"\n"
      "    xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\" hdrgm:Version=\"1.0\"\n"
      "    GCamera:MotionPhoto=\"1\" GCamera:MotionPhotoVersion=\"1\" GCamera:MicroVideoOffset=\"3000\"\n"
      "    tiff:Orientation=\"6\" tiff:ImageWidth=\"4000\" tiff:ImageLength=\"3000\" dc:format=\"image/jpeg\">\n"
      "  <exif:PixelXDimension>4000</exif:PixelXDimension><exif:PixelYDimension>3000</exif:PixelYDimension>\n"
      "  <Container:Directory><rdf:Seq><rdf:li><Container:Item Item:Semantic=\"GainMap\" Item:Length=\"900\"/>"
      "</rdf:li></rdf:Seq></Container:Directory>\n"
      "  <GContainer:Directory rdf:parseType=\"Resource\"/>\n"
      "  <dc:creator>Jana</dc:creator>\n"
      "</rdf:Description></rdf:RDF></x:xmpmeta>";
  // An attribute goes together with the white space before it, while the line break and indent
  // around a removed element stay, which leaves the two blank-looking lines. Both the element with
  // content and the self-closing one are removed. The xmlns:hdrgm declaration survives although
  // hdrgm:Version does not. The new size has to reach the tiff attributes as well as the exif
  // elements.
  EXPECT_EQ(Text(RewriteXmpForConvert(Span(Bytes(xmp)), 240, 320)),
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description rdf:about=\"\"\n"
            "    xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\"\n"
            "    tiff:Orientation=\"1\" tiff:ImageWidth=\"240\" tiff:ImageLength=\"320\" dc:format=\"image/jpeg\">\n"
            "  <exif:PixelXDimension>240</exif:PixelXDimension><exif:PixelYDimension>320</exif:PixelYDimension>\n"
            "  \n"
            "  \n"
            "  <dc:creator>Jana</dc:creator>\n"
            "</rdf:Description></rdf:RDF></x:xmpmeta>");
  EXPECT_TRUE(RewriteXmpForConvert(ByteSpan{}, 1, 1).empty());
}

TEST(InsertJpegMetadata, XmpAfterExifAndIptcAfterTheProfile) {
  const std::vector<uint8_t> stream = test::SegmentFile({{0xE0, Bytes("JFIF")}});
  // The Exif and profile bytes are mere filler, so this test is about placement and not about
  // their content.
  const std::vector<uint8_t> exif(10, 1), icc(300, 2), xmp = Bytes(kPacket), iptc = Bytes("Photoshop 3.0");
  const std::vector<uint8_t> out = InsertJpegMetadata(Span(stream), Span(exif), Span(icc), Span(xmp), Span(iptc));
  JpegLayout layout;
  ASSERT_TRUE(ReadJpegLayout(Span(out), layout));
  std::vector<uint8_t> markers;
  for (const JpegSegment& s : layout.segments) markers.push_back(s.marker);
  // Positions 2 and 4 in this order are what the checks below use for the XMP and IPTC segments.
  EXPECT_EQ(markers, (std::vector<uint8_t>{0xE0, 0xE1, 0xE1, 0xE2, 0xED}));
  EXPECT_TRUE(IsXmpSegment(Span(out), layout.segments[2]));
  EXPECT_EQ(Text(FindXmpPacket(Span(out), ImageKind::jpeg)), kPacket);
  EXPECT_EQ(Text(FindIptcBlock(Span(out))), "");  // "Photoshop 3.0" alone carries no block
  EXPECT_EQ(Text(SegmentPayload(Span(out), layout.segments[4])), "Photoshop 3.0");
  // A packet that does not fit one segment is left out.
  const std::vector<uint8_t> huge(65505, 'x');
  // A segment's two-byte length counts itself, which leaves 65533 bytes. The 29-byte XMP signature
  // brings that down to 65504, so 65505 is the smallest packet that does not fit. With nothing
  // else to insert, the stream must come back unchanged.
  const std::vector<uint8_t> without = InsertJpegMetadata(Span(stream), ByteSpan{}, ByteSpan{}, Span(huge));
  EXPECT_EQ(without, stream);
}

TEST(InsertPngMetadata, XmpAsAnUncompressedTextChunk) {
  std::vector<uint8_t> png = Png({PngChunk("IHDR", std::vector<uint8_t>(13)), PngChunk("IEND", {})});
  const std::vector<uint8_t> out = InsertPngMetadata(Span(png), ByteSpan{}, ByteSpan{}, Span(Bytes(kPacket)));
  EXPECT_EQ(Text(FindXmpPacket(Span(out), ImageKind::png)), kPacket);
  // The chunk's CRC covers its type and data.
  const uint64_t at = 33, length = uint64_t(out[at]) << 24 | out[at + 1] << 16 | out[at + 2] << 8 | out[at + 3];
  // The new chunk starts at 33, after the 8-byte signature and the 25-byte IHDR chunk. Skipping
  // its length field gives at + 4, and the 4 type bytes are added to the data length. Finding the
  // packet above proves nothing about the CRC, since the reader does not check it.
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), out.data() + at + 4, uInt(4 + length));
  const uint8_t* stored = out.data() + at + 8 + length;
  // The stored CRC is big-endian. zlib's uLong can be wider than 32 bits, hence the cast before
  // comparing.
  EXPECT_EQ(uint32_t(stored[0]) << 24 | stored[1] << 16 | stored[2] << 8 | stored[3], uint32_t(crc));
}

}  // namespace
}  // namespace kl
