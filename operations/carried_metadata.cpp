// XMP and IPTC found in a source image and the XMP packet edited for a
// converted copy.
#include "operations/carried_metadata.h"

#include <cstring>
#include <string>
#include <string_view>

#include "decode/byte_reader.h"
#include "decode/exif.h"
#include "decode/jpeg_segments.h"
#include "decode/riff_chunks.h"
#include "operations/exif_rewrite.h"

namespace kl {
namespace detail {
namespace {

constexpr uint16_t kXmpTiffTag = 700;

ByteSpan JpegXmp(ByteSpan file) {
  ByteSpan found;
  WalkJpegSegments(file, [&](uint8_t marker, ByteSpan payload) {
    if (marker != 0xE1 || payload.size <= kXmpSignatureSize ||
        std::memcmp(payload.data, kXmpSignature, kXmpSignatureSize) != 0)
      return false;
    found = ByteSpan{payload.data + kXmpSignatureSize, payload.size - kXmpSignatureSize};
    return true;
  });
  return found;
}

// An iTXt chunk: keyword, 0, compression flag, method, language, 0,
// translated keyword, 0, text. Compressed packets are not carried.
ByteSpan PngXmp(ByteSpan file) {
  static constexpr char kKeyword[] = "XML:com.adobe.xmp";
  ByteReader r(file, true);
  for (uint64_t pos = 8; r.Has(pos, 12);) {
    const uint64_t length = *r.BE32(pos);
    if (!r.Has(pos + 8, length + 4)) return {};
    const uint8_t* data = file.data + pos + 8;
    if (r.Matches(pos + 4, "IEND")) return {};
    if (r.Matches(pos + 4, "iTXt") && length > sizeof kKeyword + 1 &&
        std::memcmp(data, kKeyword, sizeof kKeyword) == 0 && data[sizeof kKeyword] == 0) {
      const uint8_t* end = data + length;
      const uint8_t* at = data + sizeof kKeyword + 2;  // behind the flag and the method
      for (int field = 0; field < 2 && at < end; ++field) {
        at = static_cast<const uint8_t*>(std::memchr(at, 0, uint64_t(end - at)));
        if (!at) return {};
        ++at;
      }
      return at <= end ? ByteSpan{at, uint64_t(end - at)} : ByteSpan{};
    }
    pos += 12 + length;
  }
  return {};
}

ByteSpan TiffXmp(ByteSpan file) {
  const bool big_endian = file.size >= 2 && file.data[0] == 'M';
  ByteReader r(file, big_endian);
  std::optional<uint32_t> ifd0 = r.U32(4);
  if (!ifd0) return {};
  for (const IfdEntry& e : ReadIfdEntries(file, big_endian, *ifd0)) {
    if (e.tag != kXmpTiffTag || (e.type != 1 && e.type != 7) || e.count <= 4) continue;
    return ByteSpan{file.data + e.value_position, e.count};
  }
  return {};
}

// Appending piece by piece: GCC 12 warns about operator+ on these strings
// (a false -Wrestrict at -O3).
std::string Join(std::string_view a, std::string_view b, std::string_view c = {}) {
  std::string out;
  out.reserve(a.size() + b.size() + c.size());
  out.append(a).append(b).append(c);
  return out;
}

// Text edits on the packet, which is not parsed: the forms the writers of
// cameras and editors use are attributes (name="value") and simple elements.
class XmpText {
 public:
  explicit XmpText(ByteSpan xmp) : text_(reinterpret_cast<const char*>(xmp.data), xmp.size) {}

  // The value of every attribute `name` and every element <name>...</name>.
  void SetValue(std::string_view name, const std::string& value) {
    ReplaceAfter(Join(name, "=\""), '"', value);
    ReplaceAfter(Join(name, "='"), '\'', value);
    ReplaceAfter(Join("<", name, ">"), '<', value);
  }

  // Every element <name ...>...</name> (or <name .../>) with what it holds.
  void RemoveElement(std::string_view name) {
    const std::string open = Join("<", name), close = Join("</", name, ">");
    for (size_t at = FindName(open, 0); at != std::string::npos; at = FindName(open, at)) {
      const size_t head_end = text_.find('>', at);
      if (head_end == std::string::npos) return;
      size_t end = head_end + 1;
      if (text_[head_end - 1] != '/') {
        const size_t closing = text_.find(close, head_end);
        if (closing == std::string::npos) return;
        end = closing + close.size();
      }
      text_.erase(at, end - at);
    }
  }

  // Every attribute whose name starts with `prefix`, with the blank before it.
  void RemoveAttributes(std::string_view prefix) {
    for (size_t at = text_.find(prefix); at != std::string::npos; at = text_.find(prefix, at)) {
      const size_t eq = text_.find_first_of("=<> \t\r\n", at);
      const bool attribute = at > 0 && IsBlank(text_[at - 1]) && eq != std::string::npos && text_[eq] == '=' &&
                             eq + 1 < text_.size() && (text_[eq + 1] == '"' || text_[eq + 1] == '\'');
      if (!attribute) {
        at += prefix.size();
        continue;
      }
      const size_t value_end = text_.find(text_[eq + 1], eq + 2);
      if (value_end == std::string::npos) return;
      size_t start = at;
      while (start > 0 && IsBlank(text_[start - 1])) --start;
      text_.erase(start, value_end + 1 - start);
      at = start;
    }
  }

  std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(text_.begin(), text_.end()); }

 private:
  static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

  // `open` as a whole element name: followed by a blank, '>' or '/'.
  size_t FindName(const std::string& open, size_t from) const {
    for (size_t at = text_.find(open, from); at != std::string::npos; at = text_.find(open, at + 1)) {
      const size_t next = at + open.size();
      if (next < text_.size() && (IsBlank(text_[next]) || text_[next] == '>' || text_[next] == '/')) return at;
    }
    return std::string::npos;
  }

  void ReplaceAfter(const std::string& head, char end, const std::string& value) {
    for (size_t at = text_.find(head); at != std::string::npos; at = text_.find(head, at)) {
      const size_t start = at + head.size();
      const size_t stop = text_.find(end, start);
      if (stop == std::string::npos) return;
      text_.replace(start, stop - start, value);
      at = start + value.size();
    }
  }

  std::string text_;
};

}  // namespace
}  // namespace detail

ByteSpan FindXmpPacket(ByteSpan file, ImageKind kind) {
  if (!file.data || file.size < 8) return {};
  switch (kind) {
    case ImageKind::jpeg: return detail::JpegXmp(file);
    case ImageKind::png: return detail::PngXmp(file);
    case ImageKind::webp: return FindRiffChunk(file, "XMP ");
    case ImageKind::tiff: return detail::TiffXmp(file);
    default: return {};
  }
}

ByteSpan FindIptcBlock(ByteSpan jpeg) {
  static constexpr char kPhotoshop[] = "Photoshop 3.0";  // with its zero byte
  ByteSpan found;
  if (jpeg.size < 4 || jpeg.data[0] != 0xFF || jpeg.data[1] != 0xD8) return found;
  WalkJpegSegments(jpeg, [&](uint8_t marker, ByteSpan payload) {
    if (marker != 0xED || payload.size <= sizeof kPhotoshop ||
        std::memcmp(payload.data, kPhotoshop, sizeof kPhotoshop) != 0)
      return false;
    found = payload;
    return true;
  });
  return found;
}

std::vector<uint8_t> RewriteXmpForConvert(ByteSpan xmp, uint32_t width, uint32_t height) {
  if (!xmp.data || xmp.size == 0) return {};
  detail::XmpText text(xmp);
  text.SetValue("tiff:Orientation", "1");
  text.SetValue("tiff:ImageWidth", std::to_string(width));
  text.SetValue("tiff:ImageLength", std::to_string(height));
  text.SetValue("exif:PixelXDimension", std::to_string(width));
  text.SetValue("exif:PixelYDimension", std::to_string(height));
  // The items of the old file behind its image are gone: the gain map, a
  // motion photo's video, and what described them.
  text.RemoveElement("Container:Directory");
  text.RemoveElement("GContainer:Directory");
  text.RemoveAttributes("hdrgm:");
  text.RemoveElement("hdrgm:GainMapMin");
  text.RemoveElement("hdrgm:GainMapMax");
  text.RemoveElement("hdrgm:Gamma");
  text.RemoveElement("hdrgm:OffsetSDR");
  text.RemoveElement("hdrgm:OffsetHDR");
  text.RemoveAttributes("GCamera:MotionPhoto");
  text.RemoveAttributes("GCamera:MicroVideo");
  return text.Bytes();
}

}  // namespace kl
