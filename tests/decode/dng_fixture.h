// A minimal DNG written in-process for the RAW decoder tests: an 8-bit
// uncompressed Bayer image (RGGB) in a sub-IFD and any number of JPEG
// previews, laid out the way cameras and converters do (IFD0 is the first
// preview; further previews and the raw image are sub-IFDs of it).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kl::test {
namespace {

class TiffWriter {
 public:
  enum Type : uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kSRational = 10 };

  struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    std::vector<uint8_t> value;  // count * size of type bytes
  };

  TiffWriter() : out_{'I', 'I', 42, 0, 0, 0, 0, 0} {}

  // Appends raw bytes (word-aligned); returns their offset.
  uint32_t Blob(const std::vector<uint8_t>& bytes) {
    if (out_.size() % 2) out_.push_back(0);
    const uint32_t at = uint32_t(out_.size());
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return at;
  }

  // Writes a directory (entries sorted by tag by the caller); returns its offset.
  uint32_t Directory(const std::vector<Entry>& entries) {
    std::vector<uint32_t> value_offsets;
    for (const Entry& e : entries)
      value_offsets.push_back(e.value.size() > 4 ? Blob(e.value) : 0);
    if (out_.size() % 2) out_.push_back(0);
    const uint32_t at = uint32_t(out_.size());
    Put16(uint16_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      Put16(e.tag);
      Put16(e.type);
      Put32(e.count);
      if (e.value.size() > 4) {
        Put32(value_offsets[i]);
      } else {
        uint8_t inline_value[4] = {};
        std::memcpy(inline_value, e.value.data(), e.value.size());
        out_.insert(out_.end(), inline_value, inline_value + 4);
      }
    }
    Put32(0);  // no next directory
    return at;
  }

  std::vector<uint8_t> Finish(uint32_t first_directory) {
    std::memcpy(&out_[4], &first_directory, 4);
    return out_;
  }

  static Entry Short(uint16_t tag, std::vector<uint16_t> values) {
    Entry e{tag, kShort, uint32_t(values.size()), {}};
    for (uint16_t v : values) e.value.insert(e.value.end(), {uint8_t(v), uint8_t(v >> 8)});
    return e;
  }
  static Entry Long(uint16_t tag, std::vector<uint32_t> values) {
    Entry e{tag, kLong, uint32_t(values.size()), {}};
    for (uint32_t v : values)
      e.value.insert(e.value.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    return e;
  }
  static Entry Bytes(uint16_t tag, std::vector<uint8_t> values) {
    return Entry{tag, kByte, uint32_t(values.size()), values};
  }
  static Entry Ascii(uint16_t tag, const std::string& text) {
    Entry e{tag, kAscii, uint32_t(text.size() + 1), {text.begin(), text.end()}};
    e.value.push_back(0);
    return e;
  }
  static Entry SRationals(uint16_t tag, std::vector<int32_t> pairs) {
    Entry e{tag, kSRational, uint32_t(pairs.size() / 2), {}};
    for (int32_t v : pairs) {
      const uint32_t u = uint32_t(v);
      e.value.insert(e.value.end(), {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)});
    }
    return e;
  }

 private:
  void Put16(uint16_t v) { out_.insert(out_.end(), {uint8_t(v), uint8_t(v >> 8)}); }
  void Put32(uint32_t v) {
    out_.insert(out_.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
  }
  std::vector<uint8_t> out_;
};

struct DngPreview {
  std::vector<uint8_t> jpeg;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Raw image of raw_width x raw_height (>= 22 each: smaller ones LibRaw does not
// take for raw data), EXIF orientation `orientation`, previews in the order
// given (the first in IFD0).
inline std::vector<uint8_t> MakeDng(uint32_t raw_width, uint32_t raw_height, uint16_t orientation,
                                    const std::vector<DngPreview>& previews) {
  TiffWriter w;
  std::vector<uint8_t> bayer(size_t(raw_width) * raw_height);
  for (uint32_t y = 0; y < raw_height; ++y)
    for (uint32_t x = 0; x < raw_width; ++x)
      bayer[size_t(y) * raw_width + x] = uint8_t(40 + (x * 150) / raw_width + ((x + y) & 1) * 30);
  const uint32_t raw_data = w.Blob(bayer);
  using T = TiffWriter;
  std::vector<uint32_t> sub_ifds;
  sub_ifds.push_back(w.Directory({
      T::Long(254, {0}), T::Long(256, {raw_width}), T::Long(257, {raw_height}),
      T::Short(258, {8}), T::Short(259, {1}), T::Short(262, {32803}), T::Long(273, {raw_data}),
      T::Short(277, {1}), T::Long(278, {raw_height}), T::Long(279, {uint32_t(bayer.size())}),
      T::Short(33421, {2, 2}), T::Bytes(33422, {0, 1, 1, 2}), T::Long(50717, {255}),
  }));
  auto preview_entries = [&](const DngPreview& p, uint32_t data) {
    return std::vector<T::Entry>{
        T::Long(254, {1}), T::Long(256, {p.width}), T::Long(257, {p.height}),
        T::Short(258, {8, 8, 8}), T::Short(259, {7}), T::Short(262, {6}), T::Long(273, {data}),
        T::Short(277, {3}), T::Long(278, {p.height}), T::Long(279, {uint32_t(p.jpeg.size())}),
    };
  };
  for (size_t i = 1; i < previews.size(); ++i)
    sub_ifds.push_back(w.Directory(preview_entries(previews[i], w.Blob(previews[i].jpeg))));

  std::vector<T::Entry> ifd0;
  if (!previews.empty()) {
    ifd0 = preview_entries(previews[0], w.Blob(previews[0].jpeg));
  } else {
    ifd0 = {T::Long(254, {1})};
  }
  // Tags above 0x112 come after the preview's own (all below 0x118).
  std::vector<T::Entry> tail = {
      T::Ascii(271, "Kalinor"), T::Ascii(272, "Test"), T::Short(274, {orientation}),
  };
  for (const T::Entry& e : tail) {
    auto at = ifd0.begin();
    while (at != ifd0.end() && at->tag < e.tag) ++at;
    ifd0.insert(at, e);
  }
  ifd0.push_back(T::Long(330, sub_ifds));
  ifd0.push_back(T::Bytes(50706, {1, 4, 0, 0}));
  ifd0.push_back(T::Ascii(50708, "Kalinor Test"));
  ifd0.push_back(T::SRationals(50721, {10000, 10000, 0, 10000, 0, 10000,  0, 10000, 10000, 10000,
                                       0, 10000,  0, 10000, 0, 10000, 10000, 10000}));
  return w.Finish(w.Directory(ifd0));
}

}  // namespace
}  // namespace kl::test
