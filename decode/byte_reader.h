// A small bounded reader for untrusted bytes (file headers, Exif directories,
// ICC chunks, PSD and TGA data), with checked offsets and checked arithmetic.
//
// Two ways to read, both checked against the end of the span:
//  - at an offset: U8/U16/U32/U64(at), BE16/BE32/LE16/LE32(at), Sub(at, n)
//    return std::nullopt when the bytes are not there (directories, chunks);
//  - from a cursor: ReadU8/ReadU16/ReadU32/ReadU64/ReadBytes advance it; a
//    read that does not fit returns zero and leaves the reader failed
//    (sticky), so a parser reads a whole record and tests ok() once instead of
//    pairing each read with a size check that could be forgotten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "decode/status.h"

namespace kl {

// a * b, false on 64-bit overflow.
inline bool CheckedMul(uint64_t a, uint64_t b, uint64_t& out) {
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return false;
  out = a * b;
  return true;
}

// a + b, false on 64-bit overflow.
inline bool CheckedAdd(uint64_t a, uint64_t b, uint64_t& out) {
  if (b > std::numeric_limits<uint64_t>::max() - a) return false;
  out = a + b;
  return true;
}

// True when [offset, offset + count) lies inside a buffer of `size` bytes.
inline bool RangeFits(uint64_t offset, uint64_t count, uint64_t size) {
  return offset <= size && count <= size - offset;
}

// Loads from memory the caller has already checked.
inline uint16_t LoadBe16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t LoadBe32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline uint64_t LoadBe64(const uint8_t* p) { return (uint64_t(LoadBe32(p)) << 32) | LoadBe32(p + 4); }
inline uint16_t LoadLe16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t LoadLe32(const uint8_t* p) {
  return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t LoadLe64(const uint8_t* p) { return LoadLe32(p) | (uint64_t(LoadLe32(p + 4)) << 32); }

// The sub-span [offset, offset + count) of `data`, or an empty span with
// data == nullptr when it does not fit.
inline ByteSpan SubSpan(ByteSpan data, uint64_t offset, uint64_t count) {
  if (!RangeFits(offset, count, data.size)) return ByteSpan{};
  return ByteSpan{data.data + offset, count};
}

// A view of a span with a byte order (little-endian unless told otherwise)
// and a cursor. Cheap to copy; a copy is an independent reader.
class ByteReader {
 public:
  explicit ByteReader(ByteSpan data, bool big_endian = false) : data_(data), big_endian_(big_endian) {}

  const uint8_t* data() const { return data_.data; }
  uint64_t size() const { return data_.size; }
  ByteSpan span() const { return data_; }
  bool big_endian() const { return big_endian_; }
  void set_big_endian(bool big_endian) { big_endian_ = big_endian; }

  // Reads at an offset ---------------------------------------------------------

  bool Has(uint64_t at, uint64_t count) const { return RangeFits(at, count, data_.size); }
  // True when the bytes at `at` equal the literal (without its final zero;
  // "Exif\0" compares five bytes).
  template <size_t N>
  bool Matches(uint64_t at, const char (&text)[N]) const {
    if (!Has(at, N - 1)) return false;
    for (size_t i = 0; i + 1 < N; ++i)
      if (data_.data[at + i] != uint8_t(text[i])) return false;
    return true;
  }
  std::optional<uint8_t> U8(uint64_t at) const {
    if (!Has(at, 1)) return std::nullopt;
    return data_.data[at];
  }
  // In the reader's byte order.
  std::optional<uint16_t> U16(uint64_t at) const { return big_endian_ ? BE16(at) : LE16(at); }
  std::optional<uint32_t> U32(uint64_t at) const { return big_endian_ ? BE32(at) : LE32(at); }
  std::optional<uint64_t> U64(uint64_t at) const {
    if (!Has(at, 8)) return std::nullopt;
    return big_endian_ ? LoadBe64(data_.data + at) : LoadLe64(data_.data + at);
  }
  // In a fixed byte order.
  std::optional<uint16_t> BE16(uint64_t at) const {
    if (!Has(at, 2)) return std::nullopt;
    return LoadBe16(data_.data + at);
  }
  std::optional<uint32_t> BE32(uint64_t at) const {
    if (!Has(at, 4)) return std::nullopt;
    return LoadBe32(data_.data + at);
  }
  std::optional<uint16_t> LE16(uint64_t at) const {
    if (!Has(at, 2)) return std::nullopt;
    return LoadLe16(data_.data + at);
  }
  std::optional<uint32_t> LE32(uint64_t at) const {
    if (!Has(at, 4)) return std::nullopt;
    return LoadLe32(data_.data + at);
  }
  std::optional<ByteSpan> Sub(uint64_t at, uint64_t count) const {
    if (!Has(at, count)) return std::nullopt;
    return ByteSpan{data_.data + at, count};
  }

  // Reads from the cursor ----------------------------------------------------

  uint64_t offset() const { return offset_; }
  uint64_t remaining() const { return data_.size - offset_; }
  // False once any read, skip or seek went past the end.
  bool ok() const { return ok_; }

  // Moves to an absolute offset (<= size); false and failed otherwise.
  bool Seek(uint64_t offset) {
    if (offset > data_.size) return Fail();
    offset_ = offset;
    return true;
  }
  bool Skip(uint64_t count) {
    if (count > remaining()) return Fail();
    offset_ += count;
    return true;
  }
  // True when the next bytes equal the literal (no advance, never fails the reader).
  template <size_t N>
  bool NextIs(const char (&text)[N]) const {
    return ok_ && Matches(offset_, text);
  }
  uint8_t ReadU8() {
    const uint8_t* p = Take(1);
    return p ? p[0] : 0;
  }
  uint16_t ReadU16() {
    const uint8_t* p = Take(2);
    return !p ? 0 : big_endian_ ? LoadBe16(p) : LoadLe16(p);
  }
  uint32_t ReadU32() {
    const uint8_t* p = Take(4);
    return !p ? 0 : big_endian_ ? LoadBe32(p) : LoadLe32(p);
  }
  uint64_t ReadU64() {
    const uint8_t* p = Take(8);
    return !p ? 0 : big_endian_ ? LoadBe64(p) : LoadLe64(p);
  }
  // The next `count` bytes as a view; empty (and failed) when they do not fit.
  ByteSpan ReadBytes(uint64_t count) {
    const uint8_t* p = Take(count);
    return p ? ByteSpan{p, count} : ByteSpan{};
  }

 private:
  const uint8_t* Take(uint64_t count) {
    if (!ok_ || count > remaining()) {
      Fail();
      return nullptr;
    }
    const uint8_t* p = data_.data + offset_;
    offset_ += count;
    return p;
  }
  bool Fail() {
    ok_ = false;
    return false;
  }

  ByteSpan data_;
  bool big_endian_ = false;
  uint64_t offset_ = 0;
  bool ok_ = true;
};

}  // namespace kl
