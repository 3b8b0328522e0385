// Format detection by content. Each test below looks only at bytes that lie
// inside the span: every offset taken from the data is bounded first.
#include "decode/detect.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace kl {

namespace detail {
namespace {

// Bounded reads of untrusted bytes. Offsets are 64-bit so that an offset read
// from the file plus a small constant can never wrap.
class BoundedBytes {
 public:
  explicit BoundedBytes(ByteSpan span) : span_(span) {}

  uint64_t size() const { return span_.size; }
  bool Has(uint64_t offset, uint64_t length) const {
    return offset <= span_.size && length <= span_.size - offset;
  }
  // True when the bytes at offset equal text (all of them must be inside).
  bool Matches(uint64_t offset, std::string_view text) const {
    return Has(offset, text.size()) && std::memcmp(span_.data + offset, text.data(), text.size()) == 0;
  }
  uint8_t At(uint64_t offset) const { return span_.data[offset]; }  // caller checked Has
  bool U16(uint64_t offset, bool big_endian, uint32_t& value) const {
    if (!Has(offset, 2)) return false;
    const uint8_t* p = span_.data + offset;
    value = big_endian ? (uint32_t(p[0]) << 8) | p[1] : (uint32_t(p[1]) << 8) | p[0];
    return true;
  }
  bool U32(uint64_t offset, bool big_endian, uint32_t& value) const {
    if (!Has(offset, 4)) return false;
    const uint8_t* p = span_.data + offset;
    value = big_endian ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
                       : (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    return true;
  }
  uint32_t U16Le(uint64_t offset) const {  // caller checked Has(offset, 2)
    uint32_t v = 0;
    U16(offset, false, v);
    return v;
  }
  uint32_t U32Le(uint64_t offset) const {  // caller checked Has(offset, 4)
    uint32_t v = 0;
    U32(offset, false, v);
    return v;
  }
  const uint8_t* Data(uint64_t offset) const { return span_.data + offset; }

 private:
  ByteSpan span_;
};

using namespace std::string_view_literals;

constexpr std::array<std::string_view, 18> kRawMakers = {
    "NIKON", "SONY",  "PENTAX",   "OLYMPUS", "OM DIGITAL", "PANASONIC", "LEICA",   "HASSELBLAD", "PHASE ONE",
    "CANON", "FUJIFILM", "SAMSUNG", "RICOH", "KODAK",      "MAMIYA",    "MINOLTA", "SIGMA",      "LEAF",
};

// The program never calls setlocale, so the C library's toupper is the ASCII
// one; doing it here keeps the result independent of the locale.
uint8_t AsciiUpper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c; }

bool EqualsUpper(const uint8_t* text, std::string_view name) {
  for (size_t i = 0; i < name.size(); ++i)
    if (AsciiUpper(text[i]) != uint8_t(name[i])) return false;
  return true;
}

// Every maker name has at least 4 letters, and their first 4 all differ.
constexpr uint32_t Word(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return (uint32_t(a) << 24) | (uint32_t(b) << 16) | (uint32_t(c) << 8) | d;
}
constexpr std::array<uint32_t, kRawMakers.size()> MakerPrefixes() {
  std::array<uint32_t, kRawMakers.size()> words{};
  for (size_t i = 0; i < kRawMakers.size(); ++i) {
    const std::string_view n = kRawMakers[i];
    words[i] = Word(uint8_t(n[0]), uint8_t(n[1]), uint8_t(n[2]), uint8_t(n[3]));
  }
  return words;
}
constexpr std::array<uint32_t, kRawMakers.size()> kMakerPrefixes = MakerPrefixes();
constexpr bool PrefixesAreDistinct() {
  for (size_t i = 0; i < kRawMakers.size(); ++i) {
    if (kRawMakers[i].size() < 4) return false;
    for (size_t j = 0; j < i; ++j)
      if (kMakerPrefixes[i] == kMakerPrefixes[j]) return false;
  }
  return true;
}
static_assert(PrefixesAreDistinct());

// A 4096-bit filter of the prefixes, so that nearly every position of a long
// text is rejected by one lookup; a hit is confirmed against the names.
constexpr uint32_t FilterBit(uint32_t word) { return (word * 0x9E3779B1u) >> 20; }
constexpr std::array<uint64_t, 64> PrefixFilter() {
  std::array<uint64_t, 64> bits{};
  for (uint32_t word : kMakerPrefixes) bits[FilterBit(word) >> 6] |= uint64_t(1) << (FilterBit(word) & 63);
  return bits;
}
constexpr std::array<uint64_t, 64> kPrefixFilter = PrefixFilter();

// Whether the upper-cased text contains one of the maker names. The text is
// searched in place in one pass instead of being copied: a Make count may
// claim the whole file, and 18 separate searches took 6 s on a 256 MB text.
bool NamesRawMaker(const uint8_t* text, uint64_t length) {
  uint32_t window = 0;  // the last 4 upper-cased bytes
  for (uint64_t end = 0; end < length; ++end) {
    window = (window << 8) | AsciiUpper(text[end]);
    const uint32_t bit = FilterBit(window);
    if (end < 3 || ((kPrefixFilter[bit >> 6] >> (bit & 63)) & 1) == 0) continue;
    const auto prefix = std::find(kMakerPrefixes.begin(), kMakerPrefixes.end(), window);
    if (prefix == kMakerPrefixes.end()) continue;
    const std::string_view rest = kRawMakers[size_t(prefix - kMakerPrefixes.begin())].substr(4);
    if (rest.size() <= length - end - 1 && EqualsUpper(text + end + 1, rest)) return true;
  }
  return false;
}

// The Make entry decides: its text names one of the RAW makers or not.
bool IsRawMake(const BoundedBytes& bytes, uint64_t entry, bool big_endian) {
  uint32_t count = 0;
  bytes.U32(entry + 4, big_endian, count);
  if (count == 0) return false;
  uint64_t text = entry + 8;
  if (count > 4) {
    uint32_t offset = 0;
    bytes.U32(entry + 8, big_endian, offset);
    text = offset;
  }
  return bytes.Has(text, count) && NamesRawMaker(bytes.Data(text), count);
}

bool IsJpegXl(const BoundedBytes& bytes) {
  return bytes.Matches(0, "\xFF\x0A"sv) || bytes.Matches(0, "\x00\x00\x00\x0C\x4A\x58\x4C\x20\x0D\x0A\x87\x0A"sv);
}

// ISO base media file: AVIF when any brand says so, else HEIF when a HEIF
// brand is present, else unknown (the caller goes on with the later tests).
ImageKind IsoMediaKind(const BoundedBytes& bytes) {
  uint32_t box_size = 0;
  if (bytes.size() < 16 || !bytes.Matches(4, "ftyp") || !bytes.U32(0, true, box_size) || box_size < 16)
    return ImageKind::unknown;
  static constexpr std::array<std::string_view, 8> kHeifBrands = {"heic", "heix", "hevc", "hevx",
                                                                  "heim", "heis", "mif1", "msf1"};
  const uint64_t limit = std::min<uint64_t>(bytes.size(), box_size);
  bool heif = false;
  for (uint64_t offset = 8; offset + 4 <= limit; offset = offset == 8 ? 16 : offset + 4) {
    std::string_view brand(reinterpret_cast<const char*>(bytes.Data(offset)), 4);
    if (brand == "avif" || brand == "avis") return ImageKind::avif;
    if (std::find(kHeifBrands.begin(), kHeifBrands.end(), brand) != kHeifBrands.end()) heif = true;
  }
  return heif ? ImageKind::heif : ImageKind::unknown;
}

// ICO and CUR: a plausible directory whose first entry points past it.
bool IsIco(const BoundedBytes& bytes) {
  if (!(bytes.Matches(0, "\x00\x00\x01\x00"sv) || bytes.Matches(0, "\x00\x00\x02\x00"sv)) || bytes.size() < 22)
    return false;
  const uint64_t count = bytes.U16Le(4);
  const uint64_t directory_end = count * 16 + 6;
  if (count == 0 || directory_end > bytes.size() || bytes.At(9) != 0 || bytes.U32Le(14) == 0) return false;
  const uint64_t image_offset = bytes.U32Le(18);
  return image_offset >= directory_end && image_offset < bytes.size();
}

// SVG: after an optional byte-order mark and white space the text starts with
// "<", and "<svg" lies within the first 4096 bytes.
bool IsSvg(const BoundedBytes& bytes) {
  const uint64_t window = std::min<uint64_t>(bytes.size(), 4096);
  uint64_t pos = bytes.Matches(0, "\xEF\xBB\xBF"sv) ? 3 : 0;
  while (pos < window) {
    uint8_t c = bytes.At(pos);
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++pos;
  }
  if (pos >= window || bytes.At(pos) != '<' || window - pos < 4) return false;
  std::string_view text(reinterpret_cast<const char*>(bytes.Data(pos)), size_t(window - pos));
  return text.find("<svg") != std::string_view::npos;
}

// Whether the TGA header's image type and pixel depth fit together.
bool IsTgaTypeAndDepth(uint8_t type, uint8_t colour_map_type, uint8_t depth) {
  switch (type) {
    case 1:
    case 9:
      return colour_map_type == 1 && depth == 8;
    case 2:
    case 10:
      return depth == 15 || depth == 16 || depth == 24 || depth == 32;
    case 3:
    case 11:
      return depth == 8 || depth == 16;
    default:
      return false;
  }
}

// TGA has no signature: a plausible header plus either the 2.0 footer or, for
// uncompressed images, enough bytes for the pixels it declares.
bool IsTga(const BoundedBytes& bytes) {
  if (bytes.size() < 18) return false;
  const uint8_t colour_map_type = bytes.At(1);
  const uint8_t type = bytes.At(2);
  const uint8_t depth = bytes.At(16);
  const uint64_t width = bytes.U16Le(12);
  const uint64_t height = bytes.U16Le(14);
  if (colour_map_type > 1 || width == 0 || height == 0 || (bytes.At(17) & 0xC0) != 0 ||
      !IsTgaTypeAndDepth(type, colour_map_type, depth))
    return false;
  if (bytes.size() >= 26 && bytes.Matches(bytes.size() - 18, "TRUEVISION-XFILE."sv)) return true;
  if (type >= 9) return true;  // RLE: the packed size is unknown
  const uint64_t pixel_bytes = width * height * ((depth + 7u) / 8u);  // at most 65535² × 4
  return bytes.size() >= 18 + pixel_bytes;
}

bool IsTiffHeader(const BoundedBytes& bytes) {
  return bytes.Matches(0, "II\x2A\x00"sv) || bytes.Matches(0, "MM\x00\x2A"sv);
}

bool IsRawSignature(const BoundedBytes& bytes) {
  return bytes.Matches(0, "FUJIFILMCCD-RAW") || bytes.Matches(0, "IIRO") || bytes.Matches(0, "IIRS") ||
         bytes.Matches(0, "MMOR") || bytes.Matches(0, "IIU\x00"sv);
}

// The signatures at the start of the file, in the order that settles overlaps.
ImageKind LeadingSignatureKind(const BoundedBytes& bytes, ByteSpan data) {
  if (bytes.Matches(0, "\xFF\xD8\xFF"sv)) return ImageKind::jpeg;
  if (bytes.Matches(0, "\x89PNG\r\n\x1A\n"sv)) return ImageKind::png;
  if (bytes.Matches(0, "GIF87a") || bytes.Matches(0, "GIF89a")) return ImageKind::gif;
  if (bytes.Matches(0, "RIFF") && bytes.Matches(8, "WEBP")) return ImageKind::webp;
  if (IsRawSignature(bytes)) return ImageKind::raw;
  if (IsTiffHeader(bytes)) return IsRawTiff(data) ? ImageKind::raw : ImageKind::tiff;
  if (bytes.Matches(4, "ftypcrx ")) return ImageKind::raw;
  if (IsJpegXl(bytes)) return ImageKind::jpeg_xl;
  if (bytes.Matches(0, "8BPS")) return ImageKind::psd;
  if (bytes.Matches(0, "DDS ")) return ImageKind::dds;
  return ImageKind::unknown;
}

}  // namespace
}  // namespace detail

ImageKind DetectImageKind(ByteSpan data) {
  if (data.data == nullptr) data.size = 0;
  const detail::BoundedBytes bytes(data);
  if (ImageKind kind = detail::LeadingSignatureKind(bytes, data); kind != ImageKind::unknown) return kind;
  if (ImageKind kind = detail::IsoMediaKind(bytes); kind != ImageKind::unknown) return kind;
  if (bytes.size() >= 26 && bytes.Matches(0, "BM")) return ImageKind::bmp;
  if (detail::IsIco(bytes)) return ImageKind::ico;
  if (detail::IsSvg(bytes)) return ImageKind::svg;
  if (detail::IsTga(bytes)) return ImageKind::tga;
  return ImageKind::unknown;
}

bool IsRawTiff(ByteSpan data) {
  if (data.data == nullptr) return false;
  const detail::BoundedBytes bytes(data);
  if (bytes.Matches(8, "CR")) return true;
  if (bytes.size() < 1) return false;
  const bool big_endian = bytes.At(0) != 'I';
  uint32_t directory = 0;
  if (!bytes.U32(4, big_endian, directory) || directory < 8 || !bytes.Has(directory, 2)) return false;
  uint32_t entries = 0;
  bytes.U16(directory, big_endian, entries);
  for (uint64_t i = 0; i < entries; ++i) {
    const uint64_t entry = uint64_t(directory) + 2 + 12 * i;
    uint32_t tag = 0;
    if (!bytes.Has(entry, 12) || !bytes.U16(entry, big_endian, tag)) return false;
    if (tag == 0xC612) return true;                                    // DNGVersion
    if (tag == 0x010F) return detail::IsRawMake(bytes, entry, big_endian);  // Make
  }
  return false;
}

}  // namespace kl
