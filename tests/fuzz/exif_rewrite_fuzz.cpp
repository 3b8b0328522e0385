// libFuzzer target of the EXIF rewrites as round trips: each rewrite's result
// is parsed again and must say what was written.
//  - The block of a converted image (BuildOutputExif) reads as the source
//    does for every field it keeps, with orientation 1 and the new pixel
//    size; rebuilt once more it comes back byte for byte.
//  - The block of a turned JPEG (RewriteExifForTransform) reads as the source
//    does, with orientation 1 and the pixel size swapped for a quarter turn,
//    and keeps its length unless its last part, the
//    thumbnail, grew; a dropped or failed thumbnail is gone, a turned one is
//    found in place of the old one.
//  - The orientation-only edit (SetOrientationOnly) changes no length and no
//    field but the orientation, which reads as the one written.
// A hostile block may make two structures share bytes (a value inside a
// directory, a thumbnail over a text); an edit of one then changes the other,
// and the writers' 16 KB limit per value drops what the reader would show.
// The round trips hold for blocks without either, which is every camera's.
// The last 4 bytes choose the orientation, the new size and what the
// thumbnail turn does; the bytes before them are the block, or a JPEG whose
// block is rewritten (so the corpus's TIFF, RAW and JPEG files are seeds).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "decode/byte_reader.h"
#include "decode/exif.h"
#include "operations/exif_rewrite.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool Same(const kl::ExifInfo& a, const kl::ExifInfo& b) {
  auto same_double = [](double x, double y) { return x == y || (x != x && y != y); };
  auto same_optional = [&](const std::optional<double>& x, const std::optional<double>& y) {
    return x.has_value() == y.has_value() && (!x || same_double(*x, *y));
  };
  return a.make == b.make && a.model == b.model && a.lens == b.lens && a.software == b.software &&
         a.date_taken == b.date_taken && same_double(a.exposure_time, b.exposure_time) &&
         same_double(a.f_number, b.f_number) && same_double(a.focal_length, b.focal_length) &&
         a.focal_length_35mm == b.focal_length_35mm && a.iso == b.iso &&
         same_optional(a.exposure_bias, b.exposure_bias) && a.flash == b.flash &&
         same_optional(a.latitude, b.latitude) && same_optional(a.longitude, b.longitude) &&
         same_optional(a.altitude, b.altitude);
}

kl::ExifInfo Parsed(kl::ByteSpan tiff) {
  kl::ExifInfo info;
  kl::ParseExif(tiff, info);
  return info;
}

kl::ByteSpan SpanOf(const std::vector<uint8_t>& v) { return kl::ByteSpan{v.data(), v.size()}; }

// True when the header is a TIFF header and the header, the directories (IFD0, Exif, GPS, IFD1), the values
// of their entries and the thumbnail share no byte, and no value exceeds 16 KB.
bool WellFormed(kl::ByteSpan tiff) {
  if (tiff.size < 8 || (tiff.data[0] != 'I' && tiff.data[0] != 'M') || tiff.data[0] != tiff.data[1]) return false;
  const bool big_endian = tiff.data[0] == 'M';
  const kl::ByteReader r(tiff, big_endian);
  if (r.U16(2) != 42) return false;
  std::vector<std::pair<uint64_t, uint64_t>> ranges = {{0, 8}};
  uint32_t exif = 0, gps = 0, thumb_at = 0, thumb_size = 0;
  bool ok = true;
  auto directory = [&](uint32_t at, bool ifd1) {
    const std::optional<uint16_t> n = at > 7 ? r.U16(at) : std::nullopt;
    if (!n) return;
    ranges.push_back({at, at + 2 + 12ull * *n + 4});
    for (const kl::IfdEntry& e : kl::ReadIfdEntries(tiff, big_endian, at)) {
      const uint64_t bytes = uint64_t(e.count) * kl::TiffTypeSize(e.type);
      if (bytes > 16384) ok = false;
      if (bytes >= 5) ranges.push_back({e.value_position, e.value_position + bytes});
      // The directories as the reader follows them, the thumbnail as the
      // rewrite finds it (SHORT or LONG).
      const uint32_t v = e.type == 3 ? *r.U16(e.value_position) : e.type == 4 ? *r.U32(e.value_position) : 0;
      if (!ifd1 && e.tag == 0x8769) exif = kl::IfdOffsetValue(tiff, big_endian, e);
      if (!ifd1 && e.tag == 0x8825) gps = kl::IfdOffsetValue(tiff, big_endian, e);
      if (ifd1 && e.tag == 0x0201) thumb_at = v;
      if (ifd1 && e.tag == 0x0202) thumb_size = v;
    }
  };
  const uint32_t ifd0 = *r.U32(4);
  directory(ifd0, false);
  directory(exif, false);
  directory(gps, false);
  directory(kl::NextIfdOffset(tiff, big_endian, ifd0), true);
  if (thumb_at && thumb_size) ranges.push_back({thumb_at, uint64_t(thumb_at) + thumb_size});
  std::sort(ranges.begin(), ranges.end());
  for (size_t i = 1; i < ranges.size(); ++i)
    if (ranges[i].first < ranges[i - 1].second) return false;
  return ok;
}

// The value of the one entry with `tag` in a directory when it is a single
// LONG; 0 when there is none, several, or another kind.
uint32_t OnlyLong(const kl::ByteReader& r, uint32_t directory, uint16_t tag) {
  const std::optional<uint16_t> n = directory > 7 ? r.U16(directory) : std::nullopt;
  uint32_t value = 0, found = 0;
  for (uint64_t i = 0, at = uint64_t(directory) + 2; n && i < *n && r.Has(at, 12); ++i, at += 12) {
    if (r.U16(at) != tag) continue;
    ++found;
    if (r.U16(at + 2) == 4 && r.U32(at + 4) == 1) value = *r.U32(at + 8);
  }
  return found == 1 ? value : 0;
}

// A pixel dimension in the Exif IFD (0xA002 width, 0xA003 height), as OnlyLong.
uint32_t ExifLong(kl::ByteSpan tiff, uint16_t tag) {
  const kl::ByteReader r(tiff, tiff.data[0] == 'M');
  return OnlyLong(r, OnlyLong(r, *r.U32(4), 0x8769), tag);
}

void CheckConverted(kl::ByteSpan source, uint32_t width, uint32_t height) {
  const std::vector<uint8_t> out = kl::BuildOutputExif(source, width, height);
  if (out.empty()) return;
  Check(out.size() <= 65000);
  const kl::ByteSpan written = SpanOf(out);
  Check(kl::ReadExifOrientation(written) == 1);
  if (WellFormed(source)) Check(Same(Parsed(written), Parsed(source)));
  if (ExifLong(written, 0xA002) != 0 || ExifLong(written, 0xA003) != 0)
    Check(ExifLong(written, 0xA002) == width && ExifLong(written, 0xA003) == height);
  Check(kl::BuildOutputExif(written, width, height) == out);
}

// What the thumbnail turn does, chosen by the input.
enum class Turn : uint8_t { same, fail, shorter, longer };

void CheckTurned(kl::ByteSpan source, uint32_t f, bool drop, Turn turn) {
  std::vector<uint8_t> turned;
  const kl::ThumbnailTransform transform = [&](kl::ByteSpan thumb, uint32_t, std::vector<uint8_t>& result) {
    if (turn == Turn::fail) return false;
    result.assign(thumb.data, thumb.data + thumb.size);
    if (turn == Turn::shorter) result.resize(result.size() / 2 + 4);
    if (turn == Turn::longer) result.insert(result.end(), 16, 0x5A);
    turned = result;
    return true;
  };
  const std::vector<uint8_t> out = kl::RewriteExifForTransform(source, f, drop, transform);
  const kl::ByteSpan written = SpanOf(out);
  const kl::ByteSpan old_thumb = kl::ExifThumbnailInTiff(source);
  const kl::ByteSpan new_thumb = kl::ExifThumbnailInTiff(written);
  if (out.size() != source.size) Check(out.size() > source.size && turn == Turn::longer && !drop);
  if (!WellFormed(source)) return;
  Check(Same(Parsed(written), Parsed(source)));
  const uint32_t width = ExifLong(source, 0xA002), height = ExifLong(source, 0xA003);
  if (width != 0 && height != 0) {
    const bool swapped = f >= 5 && f <= 8;
    Check(ExifLong(written, 0xA002) == (swapped ? height : width));
    Check(ExifLong(written, 0xA003) == (swapped ? width : height));
  }
  if (f == 1) return;
  Check(kl::ReadExifOrientation(written) == 1);
  if (old_thumb.size == 0) return;
  if (drop || turn == Turn::fail) Check(new_thumb.size == 0);
  if (!drop && turn != Turn::fail && new_thumb.size != 0)
    Check(new_thumb.size == turned.size() && std::memcmp(new_thumb.data, turned.data(), turned.size()) == 0);
}

void CheckOrientationOnly(kl::ByteSpan jpeg, uint32_t f) {
  std::vector<uint8_t> out;
  if (kl::SetOrientationOnly(jpeg, f, out) != kl::Status::ok) return;
  Check(out.size() == jpeg.size);
  const kl::ByteSpan before = kl::FindExifBlock(jpeg, kl::ImageKind::jpeg);
  const kl::ByteSpan after = kl::FindExifBlock(SpanOf(out), kl::ImageKind::jpeg);
  Check(before.size == after.size);
  if (!WellFormed(before)) return;
  Check(Same(Parsed(after), Parsed(before)));
  if (before.size && kl::ReadExifOrientation(before) != 1) Check(kl::ReadExifOrientation(after) == f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t* p = data + size - 4;
  const uint32_t f = 1 + p[0] % 8;
  const bool drop = p[0] & 0x80;
  const Turn turn = Turn((p[0] >> 3) & 3);
  const uint32_t width = p[1] | p[2] << 8, height = uint32_t(p[3]) << 4;
  const kl::ByteSpan file{data, size - 4};
  const bool jpeg = file.size >= 2 && file.data[0] == 0xFF && file.data[1] == 0xD8;
  const kl::ByteSpan block = jpeg ? kl::FindExifBlock(file, kl::ImageKind::jpeg) : file;
  CheckConverted(block, width, height);
  CheckTurned(block, f, drop, turn);
  if (jpeg) CheckOrientationOnly(file, f);
  return 0;
}
