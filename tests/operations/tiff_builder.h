// A tiny writer of TIFF structures and JPEG segment files for the tests of
// the metadata writers: the expectations are built here by hand, never with
// the code under test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kl::test {

struct TiffField {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  std::vector<uint8_t> value;  // raw, already in the block's byte order
};

class TiffBuilder {
 public:
  explicit TiffBuilder(bool big_endian) : be_(big_endian) {
    bytes_ = be_ ? std::vector<uint8_t>{'M', 'M', 0, 42} : std::vector<uint8_t>{'I', 'I', 42, 0};
    Append32(0);  // IFD0 offset, patched by Directory
  }
  std::vector<uint8_t> U16(uint16_t v) const {
    return be_ ? std::vector<uint8_t>{uint8_t(v >> 8), uint8_t(v)} : std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)};
  }
  std::vector<uint8_t> U32(uint32_t v) const {
    std::vector<uint8_t> out(4);
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(be_ ? v >> (24 - 8 * i) : v >> (8 * i));
    return out;
  }
  std::vector<uint8_t> Rational(uint32_t n, uint32_t d) const {
    std::vector<uint8_t> out = U32(n), b = U32(d);
    out.insert(out.end(), b.begin(), b.end());
    return out;
  }
  static std::vector<uint8_t> Ascii(const std::string& s) {
    std::vector<uint8_t> out(s.begin(), s.end());
    out.push_back(0);
    return out;
  }
  // Writes a directory at the current end and returns its offset; the
  // offset of each field's long value and of the next-directory field can be
  // patched afterwards (`next_at`).
  uint32_t Directory(const std::vector<TiffField>& fields, uint32_t* next_at = nullptr) {
    const uint32_t at = uint32_t(bytes_.size());
    Append16(uint16_t(fields.size()));
    uint32_t values = at + 2 + 12 * uint32_t(fields.size()) + 4;
    std::vector<uint8_t> tail;
    for (const TiffField& f : fields) {
      Append16(f.tag);
      Append16(f.type);
      Append32(f.count);
      if (f.value.size() <= 4) {
        std::vector<uint8_t> v = f.value;
        v.resize(4, 0);
        bytes_.insert(bytes_.end(), v.begin(), v.end());
      } else {
        Append32(values + uint32_t(tail.size()));
        tail.insert(tail.end(), f.value.begin(), f.value.end());
        if (tail.size() & 1) tail.push_back(0);
      }
    }
    if (next_at) *next_at = uint32_t(bytes_.size());
    Append32(0);
    bytes_.insert(bytes_.end(), tail.begin(), tail.end());
    return at;
  }
  void Patch32(uint32_t at, uint32_t v) {
    std::vector<uint8_t> b = U32(v);
    for (int i = 0; i < 4; ++i) bytes_[at + i] = b[i];
  }
  uint32_t AppendRaw(const std::vector<uint8_t>& raw) {
    const uint32_t at = uint32_t(bytes_.size());
    bytes_.insert(bytes_.end(), raw.begin(), raw.end());
    return at;
  }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  void Append16(uint16_t v) {
    std::vector<uint8_t> b = U16(v);
    bytes_.insert(bytes_.end(), b.begin(), b.end());
  }
  void Append32(uint32_t v) {
    std::vector<uint8_t> b = U32(v);
    bytes_.insert(bytes_.end(), b.begin(), b.end());
  }
  bool be_;
  std::vector<uint8_t> bytes_;
};

// A JPEG-shaped byte file: SOI, the given segments (marker + payload), an SOS
// segment, some "entropy" bytes and EOI. No decoder can read it; the layout
// code does not need one.
inline std::vector<uint8_t> SegmentFile(const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& segments,
                                        const std::vector<uint8_t>& scan = {1, 2, 3, 4, 5}) {
  std::vector<uint8_t> out = {0xFF, 0xD8};
  for (const auto& [marker, payload] : segments) {
    const size_t length = payload.size() + 2;
    out.insert(out.end(), {0xFF, marker, uint8_t(length >> 8), uint8_t(length)});
    out.insert(out.end(), payload.begin(), payload.end());
  }
  out.insert(out.end(), {0xFF, 0xDA, 0x00, 0x02});
  out.insert(out.end(), scan.begin(), scan.end());
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

inline std::vector<uint8_t> Prefixed(const std::string& prefix, size_t prefix_size, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> out(prefix.begin(), prefix.end());
  out.resize(prefix_size, 0);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace kl::test
