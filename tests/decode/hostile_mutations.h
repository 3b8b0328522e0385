// Deterministic damage for the hostile-input test: from one valid image file
// and a seed, a fixed list of named mutations — truncations, overwritten size
// fields, byte flips and overwrites in the headers, random bytes in the middle
// and a duplicated chunk. The same file and seed always give the same bytes,
// so a failing case is reproduced from its name alone.
//
// The format knowledge here is only what it takes to find the fields worth
// damaging (image sizes, chunk and box lists); every walk is bounds-checked
// and simply finds nothing in bytes it does not understand.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "decode/byte_reader.h"
#include "decode/jpeg_segments.h"
#include "decode/status.h"

namespace kl::test {

using Bytes = std::vector<uint8_t>;

struct Mutation {
  std::string name;
  Bytes bytes;
};

// SplitMix64: tiny, and the same sequence on every compiler and library.
class SplitMix {
 public:
  explicit SplitMix(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform enough in [0, n) for test positions; 0 when n is 0.
  uint64_t Below(uint64_t n) { return n == 0 ? 0 : Next() % n; }

 private:
  uint64_t state_;
};

// FNV-1a of a text: each file gets its own stream from the common seed.
inline uint64_t HashText(const std::string& text) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (unsigned char c : text) h = (h ^ c) * 0x100000001B3ull;
  return h;
}

inline std::string Hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
  return text;
}

// A width or height field, or a length field.
struct SizeField {
  uint64_t offset = 0;
  int bytes = 0;  // 1, 2, 3 or 4
  bool big_endian = false;
  bool width = false;
};

// A byte range of the file: a chunk, segment or box with its header.
struct Range {
  uint64_t offset = 0;
  uint64_t size = 0;
  std::vector<uint64_t> ancestors;  // offsets of enclosing ISO boxes (32-bit sizes)
  SizeField length;                 // the field that states the size
};

namespace mutations_detail {

inline ByteSpan SpanOf(const Bytes& b) { return ByteSpan{b.data(), b.size()}; }

inline uint64_t ReadField(const Bytes& b, const SizeField& f) {
  uint64_t v = 0;
  for (int i = 0; i < f.bytes; ++i) {
    const int shift = 8 * (f.big_endian ? f.bytes - 1 - i : i);
    v |= uint64_t(b[f.offset + i]) << shift;
  }
  return v;
}

inline void WriteField(Bytes& b, const SizeField& f, uint64_t v) {
  for (int i = 0; i < f.bytes; ++i) {
    const int shift = 8 * (f.big_endian ? f.bytes - 1 - i : i);
    b[f.offset + i] = uint8_t(v >> shift);
  }
}

inline void AddField(const Bytes& b, std::vector<SizeField>& out, uint64_t offset, int bytes, bool big,
                     bool width) {
  if (RangeFits(offset, uint64_t(bytes), b.size())) out.push_back(SizeField{offset, bytes, big, width});
}

// JPEG: the segments before the first scan, and the sizes in every SOF.
inline std::vector<Range> JpegSegments(const Bytes& b) {
  std::vector<Range> out;
  WalkJpegSegments(SpanOf(b), [&](uint8_t, ByteSpan payload) {
    const uint64_t start = uint64_t(payload.data - b.data()) - 4;
    out.push_back(Range{start, payload.size + 4, {}, SizeField{start + 2, 2, true, false}});
    return false;
  });
  return out;
}

inline bool IsSofMarker(uint8_t m) {
  return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

inline void JpegFields(const Bytes& b, std::vector<SizeField>& out) {
  for (const Range& r : JpegSegments(b)) {
    if (!IsSofMarker(b[r.offset + 1])) continue;
    AddField(b, out, r.offset + 5, 2, true, false);
    AddField(b, out, r.offset + 7, 2, true, true);
  }
}

// PNG: chunks after the signature, up to and without IEND.
inline std::vector<Range> PngChunks(const Bytes& b) {
  std::vector<Range> out;
  ByteReader r(SpanOf(b), true);
  uint64_t pos = 8;
  while (r.Has(pos, 12)) {
    const uint64_t length = *r.BE32(pos);
    if (!r.Has(pos, length + 12)) break;
    if (r.Matches(pos + 4, "IEND")) break;
    out.push_back(Range{pos, length + 12, {}, SizeField{pos, 4, true, false}});
    pos += length + 12;
  }
  return out;
}

// RIFF (WebP): the chunks after the 12-byte file header; sizes are padded to even.
inline std::vector<Range> RiffChunks(const Bytes& b) {
  std::vector<Range> out;
  ByteReader r(SpanOf(b));
  uint64_t pos = 12;
  while (r.Has(pos, 8)) {
    const uint64_t size = (uint64_t(*r.LE32(pos + 4)) + 1) & ~uint64_t(1);
    if (!r.Has(pos, size + 8)) break;
    out.push_back(Range{pos, size + 8, {}, SizeField{pos + 4, 4, false, false}});
    pos += size + 8;
  }
  return out;
}

inline void WebPFields(const Bytes& b, std::vector<SizeField>& out) {
  ByteReader r(SpanOf(b));
  for (const Range& c : RiffChunks(b)) {
    const uint64_t p = c.offset + 8;
    if (r.Matches(c.offset, "VP8X")) {
      AddField(b, out, p + 4, 3, false, true);
      AddField(b, out, p + 7, 3, false, false);
    } else if (r.Matches(c.offset, "VP8 ")) {
      AddField(b, out, p + 6, 2, false, true);
      AddField(b, out, p + 8, 2, false, false);
    } else if (r.Matches(c.offset, "VP8L")) {
      AddField(b, out, p + 1, 4, false, true);  // 14 + 14 bits, packed
    }
  }
}

// ISO base media boxes: top level, and inside the containers a still or a
// sequence keeps its structure in. `ancestors` lets a copy grow its parents.
inline void IsoBoxesIn(const Bytes& b, uint64_t begin, uint64_t end, std::vector<uint64_t>& path,
                       std::vector<Range>& out, int depth) {
  ByteReader r(SpanOf(b), true);
  uint64_t pos = begin;
  while (pos + 8 <= end && r.Has(pos, 8)) {
    const uint64_t size = *r.BE32(pos);
    if (size < 8 || size > end - pos) break;
    out.push_back(Range{pos, size, path, SizeField{pos, 4, true, false}});
    const bool full_box = r.Matches(pos + 4, "meta");
    const bool container = full_box || r.Matches(pos + 4, "iprp") || r.Matches(pos + 4, "ipco") ||
                           r.Matches(pos + 4, "moov") || r.Matches(pos + 4, "trak") ||
                           r.Matches(pos + 4, "mdia") || r.Matches(pos + 4, "minf") ||
                           r.Matches(pos + 4, "stbl");
    if (container && depth < 6) {
      path.push_back(pos);
      IsoBoxesIn(b, pos + (full_box ? 12 : 8), pos + size, path, out, depth + 1);
      path.pop_back();
    }
    pos += size;
  }
}

inline std::vector<Range> IsoBoxes(const Bytes& b) {
  std::vector<Range> out;
  std::vector<uint64_t> path;
  IsoBoxesIn(b, 0, b.size(), path, out, 0);
  return out;
}

inline void IsoFields(const Bytes& b, std::vector<SizeField>& out) {
  ByteReader r(SpanOf(b), true);
  for (const Range& box : IsoBoxes(b)) {
    if (!r.Matches(box.offset + 4, "ispe")) continue;
    AddField(b, out, box.offset + 12, 4, true, true);
    AddField(b, out, box.offset + 16, 4, true, false);
  }
}

// TIFF: ImageWidth and ImageLength of the first directory (SHORT or LONG).
inline void TiffFields(const Bytes& b, std::vector<SizeField>& out) {
  if (b.size() < 8) return;
  const bool big = b[0] == 'M';
  ByteReader r(SpanOf(b), big);
  const uint64_t ifd = r.U32(4).value_or(0);
  const uint32_t count = r.U16(ifd).value_or(0);
  for (uint32_t i = 0; i < count && i < 512; ++i) {
    const uint64_t entry = ifd + 2 + 12ull * i;
    const auto tag = r.U16(entry);
    const auto type = r.U16(entry + 2);
    if (!tag || !type || (*tag != 256 && *tag != 257)) continue;
    AddField(b, out, entry + 8, *type == 3 ? 2 : 4, big, *tag == 256);
  }
}

// GIF: the logical screen and the first image descriptor.
inline void GifFields(const Bytes& b, std::vector<SizeField>& out) {
  AddField(b, out, 6, 2, false, true);
  AddField(b, out, 8, 2, false, false);
  if (b.size() < 13) return;
  uint64_t pos = 13 + ((b[10] & 0x80) ? 3ull << ((b[10] & 7) + 1) : 0);
  while (pos < b.size() && b[pos] == 0x21) {  // extensions: label, then sub-blocks
    pos += 2;
    while (pos < b.size() && b[pos] != 0) pos += uint64_t(b[pos]) + 1;
    ++pos;
  }
  if (pos < b.size() && b[pos] == 0x2C) {
    AddField(b, out, pos + 5, 2, false, true);
    AddField(b, out, pos + 7, 2, false, false);
  }
}

// ICO: the first directory entry and the header of the image it points to.
inline void IcoFields(const Bytes& b, std::vector<SizeField>& out) {
  AddField(b, out, 6, 1, false, true);
  AddField(b, out, 7, 1, false, false);
  ByteReader r(SpanOf(b));
  const uint64_t image = r.LE32(18).value_or(0);
  if (r.Matches(image, "\x89PNG")) {
    AddField(b, out, image + 16, 4, true, true);
    AddField(b, out, image + 20, 4, true, false);
  } else if (image != 0) {
    AddField(b, out, image + 4, 4, false, true);
    AddField(b, out, image + 8, 4, false, false);
  }
}

inline void BmpFields(const Bytes& b, std::vector<SizeField>& out) {
  ByteReader r(SpanOf(b));
  const bool os2 = r.LE32(14).value_or(0) == 12;
  AddField(b, out, 18, os2 ? 2 : 4, false, true);
  AddField(b, out, os2 ? 20 : 22, os2 ? 2 : 4, false, false);
}

}  // namespace mutations_detail

// The width and height fields of a file of the given kind (none for kinds
// whose sizes are bit-packed, such as JPEG XL).
inline std::vector<SizeField> FindSizeFields(const Bytes& b, ImageKind kind) {
  namespace d = mutations_detail;
  std::vector<SizeField> out;
  switch (kind) {
    case ImageKind::jpeg: d::JpegFields(b, out); break;
    case ImageKind::png:
      d::AddField(b, out, 16, 4, true, true);
      d::AddField(b, out, 20, 4, true, false);
      break;
    case ImageKind::gif: d::GifFields(b, out); break;
    case ImageKind::bmp: d::BmpFields(b, out); break;
    case ImageKind::tiff:
    case ImageKind::raw: d::TiffFields(b, out); break;
    case ImageKind::webp: d::WebPFields(b, out); break;
    case ImageKind::heif:
    case ImageKind::avif: d::IsoFields(b, out); break;
    case ImageKind::ico: d::IcoFields(b, out); break;
    case ImageKind::dds:
      d::AddField(b, out, 12, 4, false, false);
      d::AddField(b, out, 16, 4, false, true);
      break;
    case ImageKind::psd:
      d::AddField(b, out, 14, 4, true, false);
      d::AddField(b, out, 18, 4, true, true);
      break;
    case ImageKind::tga:
      d::AddField(b, out, 12, 2, false, true);
      d::AddField(b, out, 14, 2, false, false);
      break;
    default: break;
  }
  return out;
}

// The chunks a copy of which is a "duplicated chunk" for this kind; empty for
// formats without a chunk list (a block of bytes is duplicated instead).
inline std::vector<Range> FindChunks(const Bytes& b, ImageKind kind) {
  namespace d = mutations_detail;
  switch (kind) {
    case ImageKind::jpeg: return d::JpegSegments(b);
    case ImageKind::png: return d::PngChunks(b);
    case ImageKind::webp: return d::RiffChunks(b);
    case ImageKind::heif:
    case ImageKind::avif:
    case ImageKind::jpeg_xl:
    case ImageKind::raw: return d::IsoBoxes(b);
    default: return {};
  }
}

// The size mutations: every width and height field set to one rule.
inline void AddSizeMutations(const Bytes& original, ImageKind kind, std::vector<Mutation>& out) {
  namespace d = mutations_detail;
  const std::vector<SizeField> fields = FindSizeFields(original, kind);
  if (fields.empty()) return;
  struct Rule {
    const char* name;
    std::function<uint64_t(const SizeField&, uint64_t)> value;
  };
  auto all_ones = [](const SizeField& f) { return (uint64_t(1) << (8 * f.bytes)) - 1; };
  const Rule rules[] = {
      {"size-zero", [](const SizeField&, uint64_t) { return uint64_t(0); }},
      {"size-max", [&](const SizeField& f, uint64_t) { return all_ones(f); }},
      {"size-plus-one", [&](const SizeField& f, uint64_t v) { return std::min(v + 1, all_ones(f)); }},
      // Both sides just past the 2 GiB bitmap limit where the field allows it.
      {"size-huge", [&](const SizeField& f, uint64_t) { return std::min<uint64_t>(46400, all_ones(f)); }},
      // Wide and flat: width at its largest, height 1 (row-size arithmetic).
      {"size-wide", [&](const SizeField& f, uint64_t) { return f.width ? all_ones(f) : uint64_t(1); }},
  };
  for (const Rule& rule : rules) {
    Bytes bytes = original;
    for (const SizeField& f : fields) d::WriteField(bytes, f, rule.value(f, d::ReadField(original, f)));
    if (bytes != original) out.push_back(Mutation{rule.name, std::move(bytes)});
  }
}

// An SVG's root width and height attributes given hostile values.
inline void AddSvgSizeMutations(const Bytes& original, std::vector<Mutation>& out) {
  const std::string text(original.begin(), original.end());
  const size_t root = text.find("<svg");
  if (root == std::string::npos) return;
  const char* values[] = {"0", "1e38", "-7", "99999999", "nan"};
  const char* names[] = {"svg-size-zero", "svg-size-1e38", "svg-size-negative", "svg-size-huge", "svg-size-nan"};
  for (size_t i = 0; i < 5; ++i) {
    std::string changed = text;
    bool any = false;
    for (const char* attribute : {" width=\"", " height=\""}) {
      const size_t at = changed.find(attribute, root);
      const size_t close = changed.find('>', root);
      if (at == std::string::npos || at > close) continue;
      const size_t start = at + std::strlen(attribute);
      const size_t end = changed.find('"', start);
      if (end == std::string::npos) continue;
      changed.replace(start, end - start, values[i]);
      any = true;
    }
    if (any) out.push_back(Mutation{names[i], Bytes(changed.begin(), changed.end())});
  }
  // Painting attributes on the root, inherited by every shape: a tiny dash
  // pattern (a dash per hundredth of a unit) and a stroke wider than the
  // picture.
  const std::pair<const char*, const char*> paints[] = {
      {"svg-tiny-dashes", " stroke=\"black\" stroke-dasharray=\"0.01\""},
      {"svg-huge-stroke", " stroke=\"black\" stroke-width=\"1e9\""},
  };
  for (const auto& [name, attributes] : paints) {
    std::string changed = text;
    changed.insert(root + 4, attributes);
    out.push_back(Mutation{name, Bytes(changed.begin(), changed.end())});
  }
}

// Overwrites and flips at random places of the first 512 bytes, where the
// headers, sizes and offsets are.
inline void AddHeaderMutations(const Bytes& original, SplitMix& rng, std::vector<Mutation>& out) {
  const uint64_t window = std::min<uint64_t>(512, original.size());
  if (window < 8) return;
  for (int i = 0; i < 3; ++i) {
    Bytes bytes = original;
    const uint64_t at = rng.Below(window);
    const uint8_t mask = uint8_t(1 + rng.Below(255));
    bytes[at] ^= mask;
    out.push_back(Mutation{"flip@" + Hex(at) + "^" + Hex(mask), std::move(bytes)});
  }
  {
    Bytes bytes = original;
    const uint64_t seed_at = rng.Next();
    for (int k = 0; k < 8; ++k) bytes[rng.Below(window)] ^= uint8_t(1 + rng.Below(255));
    out.push_back(Mutation{"flip8#" + Hex(seed_at & 0xFFFF), std::move(bytes)});
  }
  struct Fill {
    const char* name;
    uint8_t bytes[4];
  };
  static const Fill fills[] = {
      {"zero4", {0, 0, 0, 0}}, {"ff4", {0xFF, 0xFF, 0xFF, 0xFF}}, {"big4", {0x7F, 0xFF, 0xFF, 0xF0}}};
  for (const Fill& fill : fills) {
    Bytes bytes = original;
    const uint64_t at = rng.Below(window - 3);
    std::memcpy(bytes.data() + at, fill.bytes, 4);
    if (bytes != original) out.push_back(Mutation{std::string(fill.name) + "@" + Hex(at), std::move(bytes)});
  }
}

// 64 random bytes in the middle of the file (the entropy-coded data, mostly).
inline void AddMiddleMutation(const Bytes& original, SplitMix& rng, std::vector<Mutation>& out) {
  if (original.size() < 256) return;
  Bytes bytes = original;
  const uint64_t at = original.size() / 2 - 32;
  for (uint64_t i = 0; i < 64; ++i) bytes[at + i] = uint8_t(rng.Next());
  out.push_back(Mutation{"random64@" + Hex(at), std::move(bytes)});
}

// A chunk of the file's chunk list inserted a second time right after
// itself; enclosing ISO boxes and the RIFF header grow with it. Formats
// without chunks get a block of bytes duplicated instead.
inline void AddDuplicateMutation(const Bytes& original, ImageKind kind, SplitMix& rng, std::vector<Mutation>& out) {
  const std::vector<Range> chunks = FindChunks(original, kind);
  Range pick;
  std::string name;
  if (!chunks.empty()) {
    pick = chunks[rng.Below(chunks.size())];
    name = "dup-chunk@" + Hex(pick.offset);
  } else {
    pick.offset = original.size() / 4;
    pick.size = std::max<uint64_t>(1, std::min<uint64_t>(256, original.size() / 8));
    name = "dup-block@" + Hex(pick.offset);
  }
  if (!RangeFits(pick.offset, pick.size, original.size())) return;
  Bytes bytes = original;
  const auto first = original.begin() + ptrdiff_t(pick.offset);
  bytes.insert(bytes.begin() + ptrdiff_t(pick.offset + pick.size), first, first + ptrdiff_t(pick.size));
  for (uint64_t parent : pick.ancestors) {
    SizeField f{parent, 4, true, false};
    mutations_detail::WriteField(bytes, f, mutations_detail::ReadField(bytes, f) + pick.size);
  }
  if (kind == ImageKind::webp && bytes.size() >= 8) {
    SizeField riff{4, 4, false, false};
    mutations_detail::WriteField(bytes, riff, mutations_detail::ReadField(bytes, riff) + pick.size);
  }
  out.push_back(Mutation{name, std::move(bytes)});
}

// A chunk's length field claiming everything, and claiming (next to)
// nothing: 2 for a JPEG segment (its length counts itself), 0 elsewhere.
inline void AddLengthMutations(const Bytes& original, ImageKind kind, SplitMix& rng, std::vector<Mutation>& out) {
  namespace d = mutations_detail;
  const std::vector<Range> chunks = FindChunks(original, kind);
  if (chunks.empty()) return;
  const Range& pick = chunks[rng.Below(chunks.size())];
  const SizeField& f = pick.length;
  if (f.bytes == 0 || !RangeFits(f.offset, uint64_t(f.bytes), original.size())) return;
  const uint64_t all_ones = (uint64_t(1) << (8 * f.bytes)) - 1;
  const std::pair<const char*, uint64_t> values[] = {{"length-max@", all_ones},
                                                     {"length-min@", kind == ImageKind::jpeg ? 2u : 0u}};
  for (const auto& [name, value] : values) {
    Bytes bytes = original;
    d::WriteField(bytes, f, value);
    if (bytes != original) out.push_back(Mutation{name + Hex(pick.offset), std::move(bytes)});
  }
}

// TIFF directories (often at the end, past the header window): the entry
// count, and one entry's value count and value offset, set absurdly.
inline void AddTiffMutations(const Bytes& original, SplitMix& rng, std::vector<Mutation>& out) {
  namespace d = mutations_detail;
  if (original.size() < 8 || (original[0] != 'I' && original[0] != 'M')) return;
  const bool big = original[0] == 'M';
  ByteReader r(d::SpanOf(original), big);
  const uint64_t ifd = r.U32(4).value_or(0);
  const auto count = r.U16(ifd);
  if (!count || *count == 0) return;
  const uint64_t entry = ifd + 2 + 12ull * rng.Below(*count);
  const std::pair<const char*, SizeField> fields[] = {
      {"ifd-count@", SizeField{ifd, 2, big, false}},
      {"entry-count@", SizeField{entry + 4, 4, big, false}},
      {"entry-offset@", SizeField{entry + 8, 4, big, false}},
  };
  const uint64_t values[] = {0xFFFF, 0x7FFFFFFF, 0xFFFFFFF0};
  for (size_t i = 0; i < 3; ++i) {
    const SizeField& f = fields[i].second;
    if (!RangeFits(f.offset, uint64_t(f.bytes), original.size())) continue;
    Bytes bytes = original;
    d::WriteField(bytes, f, values[i]);
    if (bytes != original) out.push_back(Mutation{fields[i].first + Hex(f.offset), std::move(bytes)});
  }
}

inline Bytes Prefix(const Bytes& b, uint64_t n) {
  return Bytes(b.begin(), b.begin() + ptrdiff_t(std::min<uint64_t>(n, b.size())));
}

// Truncations: inside and just after the header (`header_end`, the shortest
// prefix that still probes), halfway, and without the last byte.
inline void AddTruncations(const Bytes& original, uint64_t header_end, std::vector<Mutation>& out) {
  const uint64_t n = original.size();
  const std::pair<const char*, uint64_t> cuts[] = {
      {"cut-in-header", header_end > 1 ? header_end - 1 : 0},
      {"cut-after-header", header_end},
      {"cut-half", n / 2},
      {"cut-last-byte", n > 0 ? n - 1 : 0},
  };
  uint64_t previous = UINT64_MAX;
  for (const auto& [name, at] : cuts) {
    if (at == 0 || at >= n || at == previous) continue;
    previous = at;
    out.push_back(Mutation{std::string(name) + "@" + Hex(at), Prefix(original, at)});
  }
}

// Further damage anywhere in the file, for exploring with more cases than
// the fixed list: a flipped byte, a 4-byte overwrite, a removed or a
// repeated stretch.
inline void AddRandomMutations(const Bytes& original, SplitMix& rng, int count, std::vector<Mutation>& out) {
  const uint64_t n = original.size();
  if (n < 16) return;
  for (int i = 0; i < count; ++i) {
    Bytes bytes = original;
    const uint64_t at = rng.Below(n - 4);
    const uint64_t length = 1 + rng.Below(std::min<uint64_t>(64, n - at));
    std::string name;
    switch (rng.Below(4)) {
      case 0:
        bytes[at] ^= uint8_t(1 + rng.Below(255));
        name = "any-flip@";
        break;
      case 1: {
        const uint32_t values[] = {0, 0xFFFFFFFF, 0x7FFFFFFF, 0x00010000};
        const uint32_t v = values[rng.Below(4)];
        std::memcpy(bytes.data() + at, &v, 4);
        name = "any-set4@";
        break;
      }
      case 2:
        bytes.erase(bytes.begin() + ptrdiff_t(at), bytes.begin() + ptrdiff_t(at + length));
        name = "any-cut" + std::to_string(length) + "@";
        break;
      default:
        bytes.insert(bytes.begin() + ptrdiff_t(at), original.begin() + ptrdiff_t(at),
                     original.begin() + ptrdiff_t(at + length));
        name = "any-repeat" + std::to_string(length) + "@";
        break;
    }
    if (bytes != original) out.push_back(Mutation{name + Hex(at), std::move(bytes)});
  }
}

// The whole fixed list for one file. `header_end` comes from the caller (it
// needs the program's probe); `seed` is mixed with the file's name.
inline std::vector<Mutation> MakeMutations(const Bytes& original, ImageKind kind, uint64_t header_end,
                                           const std::string& name, uint64_t seed, int extra = 0) {
  SplitMix rng(seed ^ HashText(name));
  std::vector<Mutation> out;
  AddTruncations(original, header_end, out);
  if (kind == ImageKind::svg) {
    AddSvgSizeMutations(original, out);
  } else {
    AddSizeMutations(original, kind, out);
  }
  AddHeaderMutations(original, rng, out);
  AddMiddleMutation(original, rng, out);
  AddDuplicateMutation(original, kind, rng, out);
  AddLengthMutations(original, kind, rng, out);
  if (kind == ImageKind::tiff || kind == ImageKind::raw) AddTiffMutations(original, rng, out);
  AddRandomMutations(original, rng, extra, out);
  return out;
}

}  // namespace kl::test
