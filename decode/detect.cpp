// Format detection by content. Every byte is read through the bounded reader
// (decode/byte_reader.h): a test never looks past the span, and offsets taken
// from the data are 64-bit, so an offset plus a small constant cannot wrap.
#include "decode/detect.h"

#include "decode/byte_reader.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace kl {

namespace detail {
namespace {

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
bool IsRawMake(const ByteReader& r, uint64_t entry) {
  const uint32_t count = r.U32(entry + 4).value_or(0);
  if (count == 0) return false;
  const uint64_t text = count > 4 ? r.U32(entry + 8).value_or(0) : entry + 8;
  const auto name = r.Sub(text, count);
  return name && NamesRawMaker(name->data, count);
}

bool IsJpegXl(const ByteReader& r) {
  return r.Matches(0, "\xFF\x0A") || r.Matches(0, "\x00\x00\x00\x0C\x4A\x58\x4C\x20\x0D\x0A\x87\x0A");
}

// ISO base media file: AVIF when any brand says so, else HEIF when a HEIF
// brand is present, else unknown (the caller goes on with the later tests).
ImageKind IsoMediaKind(const ByteReader& r) {
  const uint32_t box_size = r.BE32(0).value_or(0);
  if (r.size() < 16 || !r.Matches(4, "ftyp") || box_size < 16) return ImageKind::unknown;
  static constexpr std::array<std::string_view, 8> kHeifBrands = {"heic", "heix", "hevc", "hevx",
                                                                  "heim", "heis", "mif1", "msf1"};
  const ByteReader box(r.Sub(0, std::min<uint64_t>(r.size(), box_size)).value_or(ByteSpan{}));
  bool heif = false;
  for (uint64_t offset = 8; box.Has(offset, 4); offset = offset == 8 ? 16 : offset + 4) {
    std::string_view brand(reinterpret_cast<const char*>(box.data() + offset), 4);
    if (brand == "avif" || brand == "avis") return ImageKind::avif;
    if (std::find(kHeifBrands.begin(), kHeifBrands.end(), brand) != kHeifBrands.end()) heif = true;
  }
  return heif ? ImageKind::heif : ImageKind::unknown;
}

// ICO and CUR: a plausible directory whose first entry points past it.
bool IsIco(const ByteReader& r) {
  if (!(r.Matches(0, "\x00\x00\x01\x00") || r.Matches(0, "\x00\x00\x02\x00")) || r.size() < 22) return false;
  const uint64_t count = r.LE16(4).value_or(0);
  const uint64_t directory_end = count * 16 + 6;
  if (count == 0 || directory_end > r.size() || r.U8(9) != 0 || r.LE32(14).value_or(0) == 0) return false;
  const uint64_t image_offset = r.LE32(18).value_or(0);
  return image_offset >= directory_end && image_offset < r.size();
}

// SVG: after an optional byte-order mark and white space the text starts with
// "<", and "<svg" lies within the first 4096 bytes.
bool IsSvg(const ByteReader& r) {
  const ByteReader head(r.Sub(0, std::min<uint64_t>(r.size(), 4096)).value_or(ByteSpan{}));
  auto blank = [](std::optional<uint8_t> c) { return c && (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r'); };
  uint64_t pos = head.Matches(0, "\xEF\xBB\xBF") ? 3 : 0;
  while (blank(head.U8(pos))) ++pos;
  if (head.U8(pos) != '<' || !head.Has(pos, 4)) return false;
  std::string_view text(reinterpret_cast<const char*>(head.data() + pos), size_t(head.size() - pos));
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
bool IsTga(const ByteReader& r) {
  if (r.size() < 18) return false;
  const uint8_t colour_map_type = r.U8(1).value_or(0);
  const uint8_t type = r.U8(2).value_or(0);
  const uint8_t depth = r.U8(16).value_or(0);
  const uint64_t width = r.LE16(12).value_or(0);
  const uint64_t height = r.LE16(14).value_or(0);
  if (colour_map_type > 1 || width == 0 || height == 0 || (r.U8(17).value_or(0) & 0xC0) != 0 ||
      !IsTgaTypeAndDepth(type, colour_map_type, depth))
    return false;
  if (r.size() >= 26 && r.Matches(r.size() - 18, "TRUEVISION-XFILE.")) return true;
  if (type >= 9) return true;  // RLE: the packed size is unknown
  const uint64_t pixel_bytes = width * height * ((depth + 7u) / 8u);  // at most 65535² × 4
  return r.size() >= 18 + pixel_bytes;
}

bool IsTiffHeader(const ByteReader& r) { return r.Matches(0, "II\x2A\x00") || r.Matches(0, "MM\x00\x2A"); }

// BigTIFF: version 43, then the offset size (always 8) and a zero word. No
// camera writes it, so it is never taken for RAW.
bool IsBigTiffHeader(const ByteReader& r) {
  return r.Matches(0, "II\x2B\x00\x08\x00\x00\x00") || r.Matches(0, "MM\x00\x2B\x00\x08\x00\x00");
}

bool IsRawSignature(const ByteReader& r) {
  return r.Matches(0, "FUJIFILMCCD-RAW") || r.Matches(0, "IIRO") || r.Matches(0, "IIRS") || r.Matches(0, "MMOR") ||
         r.Matches(0, "IIU\x00");
}

// The signatures at the start of the file, in the order that settles overlaps.
ImageKind LeadingSignatureKind(const ByteReader& r) {
  if (r.Matches(0, "\xFF\xD8\xFF")) return ImageKind::jpeg;
  if (r.Matches(0, "\x89PNG\r\n\x1A\n")) return ImageKind::png;
  if (r.Matches(0, "GIF87a") || r.Matches(0, "GIF89a")) return ImageKind::gif;
  if (r.Matches(0, "RIFF") && r.Matches(8, "WEBP")) return ImageKind::webp;
  if (IsRawSignature(r)) return ImageKind::raw;
  if (IsTiffHeader(r)) return IsRawTiff(r.span()) ? ImageKind::raw : ImageKind::tiff;
  if (IsBigTiffHeader(r)) return ImageKind::tiff;
  if (r.Matches(4, "ftypcrx ")) return ImageKind::raw;
  if (IsJpegXl(r)) return ImageKind::jpeg_xl;
  if (r.Matches(0, "8BPS")) return ImageKind::psd;
  if (r.Matches(0, "DDS ")) return ImageKind::dds;
  return ImageKind::unknown;
}

}  // namespace
}  // namespace detail

ImageKind DetectImageKind(ByteSpan data) {
  if (data.data == nullptr) data.size = 0;
  const ByteReader r(data);
  if (ImageKind kind = detail::LeadingSignatureKind(r); kind != ImageKind::unknown) return kind;
  if (ImageKind kind = detail::IsoMediaKind(r); kind != ImageKind::unknown) return kind;
  if (r.size() >= 26 && r.Matches(0, "BM")) return ImageKind::bmp;
  if (detail::IsIco(r)) return ImageKind::ico;
  if (detail::IsSvg(r)) return ImageKind::svg;
  if (detail::IsTga(r)) return ImageKind::tga;
  return ImageKind::unknown;
}

bool IsRawTiff(ByteSpan data) {
  if (data.data == nullptr) return false;
  ByteReader r(data);
  if (r.Matches(8, "CR")) return true;
  const auto order = r.U8(0);
  if (!order) return false;
  r.set_big_endian(*order != 'I');
  const uint32_t directory = r.U32(4).value_or(0);
  const auto entries = directory >= 8 ? r.U16(directory) : std::nullopt;
  if (!entries) return false;
  for (uint64_t i = 0; i < *entries; ++i) {
    const uint64_t entry = uint64_t(directory) + 2 + 12 * i;
    const auto tag = r.Has(entry, 12) ? r.U16(entry) : std::nullopt;
    if (!tag) return false;
    if (*tag == 0xC612) return true;                        // DNGVersion
    if (*tag == 0x010F) return detail::IsRawMake(r, entry);  // Make
  }
  return false;
}

}  // namespace kl
