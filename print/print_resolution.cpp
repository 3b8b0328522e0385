/*
 * Finds the print resolution in an image file's own header and returns it in dots per inch, with 0
 * for an axis that has none. ReadImageDpi picks the parser by image kind, and EXIF data goes
 * through ExifResolution, which JPEG uses only when its JFIF segment gives no usable density. The
 * parsers convert their units to inches first and check the range afterwards, so the limits apply
 * to dpi and not to the stored number.
 */
#include "print/print_resolution.h"

#include <cstdint>
#include <optional>

#include "decode/byte_reader.h"
#include "decode/jpeg_segments.h"
#include "decode/exif.h"

namespace kl {
namespace detail {
namespace {

constexpr uint16_t kTagXResolution = 0x011A;
constexpr uint16_t kTagYResolution = 0x011B;
constexpr uint16_t kTagResolutionUnit = 0x0128;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeRational = 5;
// Multiplying pixels per metre by this gives dots per inch: 11811 becomes 299.9994.
constexpr double kInchesPerMetre = 0.0254;

bool InRange(double dpi) { return dpi >= kMinFileDpi && dpi <= kMaxFileDpi; }
double OrNone(double dpi) { return InRange(dpi) ? dpi : 0; }

// Reads the first fraction of the entry, numerator then denominator, so 3000000/10000 gives 300. A
// zero denominator counts as no value.
std::optional<double> Rational(const ByteReader& r, const IfdEntry& e) {
  if (e.type != kTypeRational || e.count < 1) return std::nullopt;
  std::optional<uint32_t> num = r.U32(e.value_position);
  // The position is widened to 64 bits so that adding 4 cannot wrap.
  std::optional<uint32_t> den = r.U32(uint64_t(e.value_position) + 4);
  if (!num || !den || *den == 0) return std::nullopt;
  return double(*num) / double(*den);
}

// JFIF APP0 density: units 1 = per inch, 2 = per cm; both values 1..20000 dpi.
std::optional<ImageDpi> JfifDensity(ByteSpan file) {
  std::optional<ImageDpi> found;
  WalkJpegSegments(file, [&](uint8_t marker, ByteSpan payload) {
    ByteReader p(payload, true);
    // The 12 bytes reach to the end of the second density value, which is why the reads below need
    // no check of their own.
    if (marker != 0xE0 || payload.size < 12 || !p.Matches(0, "JFIF\0")) return false;
    const uint8_t units = *p.U8(7);
    // Other units give factor 0, which fails the range check, so the caller goes on to EXIF. A
    // density of 118 per cm becomes 299.72 dpi.
    const double factor = units == 1 ? 1.0 : units == 2 ? 2.54 : 0.0;
    ImageDpi dpi{*p.BE16(8) * factor, *p.BE16(10) * factor};
    if (InRange(dpi.x) && InRange(dpi.y)) found = dpi;
    return true;  // the first JFIF segment decides
  });
  return found;
}

// PNG pHYs before IDAT, unit 1 = per metre.
ImageDpi PngPhys(ByteSpan file) {
  ByteReader r(file, true);
  uint64_t at = 8;
  // A chunk takes 12 bytes besides its data: length, type and checksum.
  while (r.Has(at, 12)) {
    uint32_t length = *r.BE32(at);
    if (r.Matches(at + 4, "IDAT") || !r.Has(at + 8, uint64_t(length) + 4)) break;
    if (r.Matches(at + 4, "pHYs") && length >= 9) {
      if (*r.U8(at + 16) != 1) break;
      // Here each axis is judged alone, so one can be kept while the other becomes 0.
      return ImageDpi{OrNone(*r.BE32(at + 8) * kInchesPerMetre), OrNone(*r.BE32(at + 12) * kInchesPerMetre)};
    }
    at += 12u + length;
  }
  return ImageDpi{};
}

// BMP: the info header's pixels per metre (header of 40 bytes or more).
ImageDpi BmpDensity(ByteSpan file) {
  ByteReader r(file);
  std::optional<uint32_t> header = r.U32(14);
  std::optional<uint32_t> x = r.U32(38);
  std::optional<uint32_t> y = r.U32(42);
  // Shorter headers have no density fields, and offsets 38 and 42 would hold other data.
  if (!header || *header < 40 || !x || !y) return ImageDpi{};
  // The fields are signed; a negative density falls out of range and becomes 0.
  return ImageDpi{OrNone(int32_t(*x) * kInchesPerMetre), OrNone(int32_t(*y) * kInchesPerMetre)};
}

}  // namespace
}  // namespace detail

ImageDpi ExifResolution(ByteSpan tiff) {
  ByteReader r(tiff);
  if (r.Matches(0, "MM")) r.set_big_endian(true);
  else if (!r.Matches(0, "II")) return ImageDpi{};
  std::optional<uint32_t> ifd0 = r.U32(4);
  if (!ifd0) return ImageDpi{};
  std::optional<double> x, y;
  uint32_t unit = 2;
  for (const IfdEntry& e : ReadIfdEntries(tiff, r.big_endian(), *ifd0)) {
    if (e.tag == detail::kTagXResolution) x = detail::Rational(r, e);
    if (e.tag == detail::kTagYResolution) y = detail::Rational(r, e);
    if (e.tag == detail::kTagResolutionUnit && e.type == detail::kTypeShort) unit = r.U16(e.value_position).value_or(0);
  }
  // The unit is applied after the loop, so it does not matter where its entry stands among the
  // others. A value of 72 with unit 3 gives 182.88 dpi.
  double factor = unit == 2 ? 1.0 : unit == 3 ? 2.54 : 0.0;
  double dx = x ? detail::OrNone(*x * factor) : 0;
  double dy = y ? detail::OrNone(*y * factor) : 0;
  // An axis that was out of range is filled from the other one too; if both are 0, both stay
  // unknown.
  if (dx == 0) dx = dy;
  if (dy == 0) dy = dx;
  return ImageDpi{dx, dy};
}

ImageDpi ReadImageDpi(ByteSpan file, ImageKind kind) {
  switch (kind) {
    case ImageKind::jpeg:
      if (std::optional<ImageDpi> jfif = detail::JfifDensity(file)) return *jfif;
      return ExifResolution(FindExifBlock(file, kind));
    case ImageKind::png: return detail::PngPhys(file);
    case ImageKind::bmp: return detail::BmpDensity(file);
    case ImageKind::tiff:
    case ImageKind::webp: return ExifResolution(FindExifBlock(file, kind));
    default: return ImageDpi{};
  }
}

}  // namespace kl
