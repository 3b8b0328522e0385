// The Exif reader: a bounds-checked walker over the TIFF structure inside an
// Exif block, and the texts the information panel makes of it. Portable (no
// Windows header, no decoding library), built natively for the sanitizers and
// the exif_fuzz target.
#include "decode/exif.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <limits>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "base/utf8.h"
#include "decode/byte_reader.h"
#include "decode/jpeg_segments.h"
#include "decode/riff_chunks.h"

namespace kl {
namespace detail {
namespace {

// Turns the TIFF structure of an Exif block into an ExifInfo and then into the panel's label and
// value texts. A caller first gets a span from FindExifBlock or TiffInContainerExif, and ParseExif
// reads the directories in it. Directory reads for the classic layout go through ReadIfdEntries,
// which drops any entry whose value does not fit, so the Entry helpers work on ranges already
// checked. Unreadable numbers travel as NaN and unreadable texts as empty strings, and the
// directory readers turn these into the "absent" values of ExifInfo. ExifRows and the Format
// functions come last and need only the filled ExifInfo, no file bytes.
constexpr uint16_t kTagOrientation = 0x0112;
constexpr uint16_t kTagThumbnailOffset = 0x0201;  // JPEGInterchangeFormat, in IFD1
constexpr uint16_t kTagThumbnailLength = 0x0202;
constexpr uint16_t kTagMake = 0x010F;
constexpr uint16_t kTagModel = 0x0110;
constexpr uint16_t kTagSoftware = 0x0131;
constexpr uint16_t kTagDateTime = 0x0132;
constexpr uint16_t kTagExifIfd = 0x8769;
constexpr uint16_t kTagGpsIfd = 0x8825;
constexpr uint16_t kTagExposureTime = 0x829A;
constexpr uint16_t kTagFNumber = 0x829D;
constexpr uint16_t kTagIso = 0x8827;
constexpr uint16_t kTagDateTimeOriginal = 0x9003;
constexpr uint16_t kTagExposureBias = 0x9204;
constexpr uint16_t kTagFlash = 0x9209;
constexpr uint16_t kTagFocalLength = 0x920A;
constexpr uint16_t kTagFocalLength35 = 0xA405;
constexpr uint16_t kTagLensModel = 0xA434;

// A type not listed here has size 0 in TiffTypeSize, so ReadIfdEntries drops its entries before
// any Entry helper sees them. A new type needs a size there and a case in EntryNumber.
constexpr uint16_t kTypeByte = 1, kTypeAscii = 2, kTypeShort = 3, kTypeLong = 4, kTypeRational = 5,
                   kTypeUndefined = 7, kTypeSlong = 9, kTypeSrational = 10;

// Marks an unreadable number. It survives the arithmetic in GpsCoordinate, so one bad part spoils
// the whole sum and a single isfinite test at the end is enough.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A TIFF header: byte order from "II"/"MM" and the magic 42.
std::optional<ByteReader> OpenTiff(ByteSpan tiff) {
  ByteReader reader(tiff);
  // The 8 bytes are the whole classic header. Callers rely on this check when they dereference
  // U32(4), the offset of IFD0, without a test.
  if (tiff.size < 8) return std::nullopt;
  const uint8_t b0 = tiff.data[0], b1 = tiff.data[1];
  if (b0 != b1 || (b0 != 'I' && b0 != 'M')) return std::nullopt;
  // The order must be set before the magic is read: "MM\0*" read as little-endian would give
  // 0x2A00 instead of 42. A BigTIFF holds 43 here and is turned away, which sends
  // ReadExifOrientation to BigTiffOrientation.
  reader.set_big_endian(b0 == 'M');
  if (reader.U16(2) != 42) return std::nullopt;
  return reader;
}

// Element 0 of an entry as a number; NaN when unreadable.
double EntryNumber(const ByteReader& r, const IfdEntry& e) {
  // The position is read with the width of the type, which also suits short values stored in the
  // entry itself: a big-endian SHORT 6 lies there as 00 06 00 00, and reading all four bytes as
  // one number would give 393216.
  const uint64_t at = e.value_position;
  switch (e.type) {
    case kTypeByte:
    case kTypeUndefined: {
      auto v = r.U8(at);
      return v ? double(*v) : kNaN;
    }
    case kTypeShort: {
      auto v = r.U16(at);
      return v ? double(*v) : kNaN;
    }
    case kTypeLong: {
      auto v = r.U32(at);
      return v ? double(*v) : kNaN;
    }
    case kTypeSlong: {
      auto v = r.U32(at);
      // The bits are read unsigned and reinterpreted, so FF FF FF FF becomes -1.
      return v ? double(int32_t(*v)) : kNaN;
    }
    case kTypeRational:
    case kTypeSrational: {
      auto num = r.U32(at), den = r.U32(at + 4);
      // A zero denominator counts as "no value", so neither infinity nor 0/0 reaches the callers.
      // 1/200 gives 0.005; as SRATIONAL, FF FF FF FF over 3 gives -0.333.
      if (!num || !den || *den == 0) return kNaN;
      if (e.type == kTypeRational) return double(*num) / double(*den);
      return double(int32_t(*num)) / double(int32_t(*den));
    }
    default:
      return kNaN;
  }
}

// The text rule: ASCII or UNDEFINED bytes, cut at the first zero, trailing
// blanks and tabs and then leading blanks removed.
std::string EntryText(const ByteReader& r, const IfdEntry& e) {
  if (e.type != kTypeAscii && e.type != kTypeUndefined) return {};
  auto bytes = r.Sub(e.value_position, e.count);
  if (!bytes) return {};
  std::string text(reinterpret_cast<const char*>(bytes->data), size_t(bytes->size));
  if (size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  // For a text without any non-blank, find_first_not_of returns npos; the min turns that into the
  // text's length, so erase simply empties it.
  text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
  return text;
}

// A directory offset stored as a number; 0 (no directory) when it is not one.
uint32_t EntryOffset(const ByteReader& r, const IfdEntry& e) {
  const double v = EntryNumber(r, e);
  // The range is tested before the cast because converting a NaN or an out-of-range double to
  // uint32_t is undefined. A fraction inside the range is cut: 7/2 gives 3.
  if (!std::isfinite(v) || v < 0 || v > double(UINT32_MAX)) return 0;
  return uint32_t(v);
}

// A double to int for counts shown as integers (ISO, flash, 35 mm focal length).
int ClampToInt(double v) {
  // A LONG of 4294967295 becomes 2147483647. NaN passes both comparisons and would reach the
  // undefined cast, so callers filter it first with PositiveOrZero or isfinite.
  if (v >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (v <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return int(v);
}

// Maps NaN and negative numbers to 0, which ExifInfo uses for "absent" in its plain numeric
// fields.
double PositiveOrZero(double v) { return std::isfinite(v) && v > 0 ? v : 0; }

// Degrees + minutes / 60 + seconds / 3600 from three RATIONALs.
double GpsCoordinate(const ByteReader& r, const IfdEntry& e) {
  // Three RATIONALs take 24 bytes. The count test makes sure that ReadIfdEntries has checked all
  // of them, not just the first.
  if (e.type != kTypeRational || e.count < 3) return kNaN;
  double parts[3];
  for (int i = 0; i < 3; ++i) {
    // EntryNumber reads only element 0, so a copy of the entry is moved on by 8 bytes for each
    // part. The parts 50, 5 and 0 give 50 + 5/60 + 0 = 50.08333.
    IfdEntry element = e;
    element.value_position = uint32_t(e.value_position + 8u * i);  // inside the checked value
    parts[i] = EntryNumber(r, element);
  }
  return parts[0] + parts[1] / 60 + parts[2] / 3600;
}

// What IFD0 yields that is not final yet: the two directory offsets, with 0 for none, and the date
// that serves when the Exif directory has no better one.
struct ExifDirectories {
  uint32_t exif_ifd = 0;
  uint32_t gps_ifd = 0;
  std::string date_time;
};

// Only notes the offsets of the other directories; ParseExif follows them after this loop, so the
// order of tags in IFD0 does not matter. When a tag occurs twice, the later entry wins.
void ReadIfd0(const ByteReader& r, ExifInfo& info, ExifDirectories& dirs) {
  for (const IfdEntry& e : ReadIfdEntries(ByteSpan{r.data(), r.size()}, r.big_endian(), *r.U32(4))) {
    switch (e.tag) {
      case kTagMake: info.make = EntryText(r, e); break;
      case kTagModel: info.model = EntryText(r, e); break;
      case kTagSoftware: info.software = EntryText(r, e); break;
      case kTagDateTime: dirs.date_time = EntryText(r, e); break;
      case kTagExifIfd: dirs.exif_ifd = EntryOffset(r, e); break;
      case kTagGpsIfd: dirs.gps_ifd = EntryOffset(r, e); break;
      default: break;
    }
  }
}

void ReadExifIfd(const ByteReader& r, uint32_t offset, ExifInfo& info) {
  for (const IfdEntry& e : ReadIfdEntries(ByteSpan{r.data(), r.size()}, r.big_endian(), offset)) {
    switch (e.tag) {
      case kTagExposureTime: info.exposure_time = PositiveOrZero(EntryNumber(r, e)); break;
      case kTagFNumber: info.f_number = PositiveOrZero(EntryNumber(r, e)); break;
      case kTagFocalLength: info.focal_length = PositiveOrZero(EntryNumber(r, e)); break;
      case kTagFocalLength35: info.focal_length_35mm = ClampToInt(PositiveOrZero(EntryNumber(r, e))); break;
      case kTagIso: info.iso = ClampToInt(PositiveOrZero(EntryNumber(r, e))); break;
      case kTagLensModel: info.lens = EntryText(r, e); break;
      case kTagDateTimeOriginal: {
        std::string original = EntryText(r, e);
        // An empty original date must not erase the IFD0 date that ParseExif put there beforehand.
        if (!original.empty()) info.date_taken = std::move(original);
        break;
      }
      case kTagExposureBias: {
        const double bias = EntryNumber(r, e);
        // Zero and negative corrections are real values, so PositiveOrZero would be wrong here;
        // only an unreadable one leaves the optional empty.
        if (std::isfinite(bias)) info.exposure_bias = bias;
        break;
      }
      case kTagFlash: {
        const double flash = EntryNumber(r, e);
        if (std::isfinite(flash)) info.flash = ClampToInt(flash);
        break;
      }
      default: break;
    }
  }
}

// The values and their reference letters are separate entries, so everything is gathered first and
// the signs are applied after the loop. Missing letters mean north and east.
void ReadGpsIfd(const ByteReader& r, uint32_t offset, ExifInfo& info) {
  char lat_ref = 'N', lon_ref = 'E';
  double lat = kNaN, lon = kNaN, altitude = kNaN;
  bool below_sea = false;
  for (const IfdEntry& e : ReadIfdEntries(ByteSpan{r.data(), r.size()}, r.big_endian(), offset)) {
    switch (e.tag) {
      case 1: if (auto t = EntryText(r, e); !t.empty()) lat_ref = t[0]; break;
      case 2: lat = GpsCoordinate(r, e); break;
      case 3: if (auto t = EntryText(r, e); !t.empty()) lon_ref = t[0]; break;
      case 4: lon = GpsCoordinate(r, e); break;
      // Comparing NaN with 1 is false, so an unreadable reference leaves the altitude above sea
      // level.
      case 5: below_sea = EntryNumber(r, e) == 1; break;
      case 6: altitude = EntryNumber(r, e); break;
      default: break;
    }
  }
  // GpsCoordinate accepts unsigned RATIONALs only, so its result is never negative and the upper
  // bounds suffice. Returning here drops the altitude too: it is kept only with an accepted
  // position.
  if (!std::isfinite(lat) || !std::isfinite(lon) || lat > 90 || lon > 180) return;
  // A position of exactly 0, 0 is treated as no position at all.
  if (lat == 0 && lon == 0) return;
  info.latitude = (lat_ref == 'S' || lat_ref == 's') ? -lat : lat;
  info.longitude = (lon_ref == 'W' || lon_ref == 'w') ? -lon : lon;
  if (std::isfinite(altitude)) info.altitude = below_sea ? -altitude : altitude;
}

// Longitude and altitude need no test, since ReadGpsIfd sets them only together with latitude.
// True does not promise a panel row: the software text and a zero exposure bias count here, but
// ExifRows shows neither.
bool AnythingSet(const ExifInfo& i) {
  return !i.make.empty() || !i.model.empty() || !i.lens.empty() || !i.software.empty() ||
         !i.date_taken.empty() || i.exposure_time > 0 || i.f_number > 0 || i.focal_length > 0 ||
         i.focal_length_35mm > 0 || i.iso > 0 || i.exposure_bias || i.flash != -1 || i.latitude;
}

ByteSpan JpegExif(ByteSpan file) {
  ByteSpan found;
  WalkJpegSegments(file, [&](uint8_t marker, ByteSpan payload) {
    ByteReader p(payload);
    // XMP packets also use APP1 (0xE1), so the marker alone is not enough. The size test keeps
    // data[5] and the subtraction below in range.
    if (marker != 0xE1 || payload.size < 6 || !p.Matches(0, "Exif\0")) return false;
    if (payload.data[5] != 0) return false;
    // Offsets in the block count from the TIFF header, so the six bytes before it must be cut off.
    // The span points into the file's bytes, which have to outlive it.
    found = ByteSpan{payload.data + 6, payload.size - 6};
    return true;
  });
  return found;
}

// The "EXIF" chunk, without the "Exif\0\0" some writers put before the TIFF header.
ByteSpan WebPExif(ByteSpan file) {
  const ByteSpan data = FindRiffChunk(file, "EXIF");
  const ByteReader d(data);
  // With the prefix left in place OpenTiff would meet "Ex" instead of "II" or "MM" and reject the
  // block.
  if (d.Matches(0, "Exif\0\0")) return ByteSpan{data.data + 6, data.size - 6};
  return data;
}

bool IsTiffHeader(const ByteReader& r, uint64_t at) {
  return r.Matches(at, "II*\0") || r.Matches(at, "MM\0*");
}

// UTF-8 to wide text (UTF-16 on Windows); text that is not valid UTF-8 is
// widened byte by byte instead.
std::wstring WidenUtf8(const std::string& s) {
  std::wstring out;
  for (size_t i = 0; i < s.size();) {
    // The loop has no step of its own: DecodeUtf8Sequence moves i past the sequence it read.
    std::optional<char32_t> cp = DecodeUtf8Sequence(s, i);
    if (!cp) {
      // The part already decoded is thrown away, so the result never mixes both readings. The
      // uint8_t cast stops a negative char from being sign-extended: byte E9 becomes U+00E9.
      out.clear();
      for (char c : s) out += wchar_t(uint8_t(c));
      return out;
    }
    AppendWide(out, *cp);
  }
  return out;
}

// For ASCII only, such as the number texts of FormatTrimmed; each char is converted on its own, so
// text from a file goes through WidenUtf8.
std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

// Avoids naming the maker twice: "Acme" with model "ACME X1" gives "ACME X1", while "Acme" with
// "X1" gives "Acme X1".
std::string CameraText(const ExifInfo& info) {
  if (info.model.empty()) return info.make;
  if (info.make.empty() || StartsWithIgnoringCase(info.model, info.make)) return info.model;
  return info.make + " " + info.model;
}

// What sscanf(text, "%d:%d:%d %d:%d:%d") reads: up to six numbers, each after
// optional white space and a sign, separated by ':' (a blank between the third
// and the fourth); the count read. Written out because sscanf's %d is
// undefined for numbers out of int's range, which a file may hold: here they
// saturate instead.
int ScanDateNumbers(const std::string& text, int (&out)[6]) {
  size_t i = 0;
  auto space = [&] {
    while (i < text.size() && std::isspace(uint8_t(text[i]))) ++i;
  };
  for (int n = 0; n < 6; ++n) {
    if (n == 3) space();  // the blank of the format matches any white space
    if (n > 0 && n != 3) {
      if (i >= text.size() || text[i] != ':') return n;
      ++i;
    }
    space();
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    if (i >= text.size() || !std::isdigit(uint8_t(text[i]))) return n;
    int64_t value = 0;
    // Stopping at 2^31 keeps value * 10 far inside int64_t however many digits follow. That limit
    // is one above int's maximum, so the clamp below yields the maximum for a positive number and
    // exactly the minimum for a negative one.
    for (; i < text.size() && std::isdigit(uint8_t(text[i])); ++i)
      value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t(1) << 31);
    value = negative ? -value : value;
    out[n] = int(std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
  }
  return 6;
}

// "5. 3. 2024 14:07:09" from "2024:03:05 14:07:09"; an implausible date is shown as stored.
std::wstring DateText(const std::string& stored) {
  int v[6] = {0, 0, 0, 0, 0, 0};
  const int n = ScanDateNumbers(stored, v);
  const int year = v[0], month = v[1], day = v[2], hour = v[3], minute = v[4], second = v[5];
  // Three numbers are enough, so a date without a time is shown with 0:00:00, the initial values
  // of v. A text such as "0000:00:00 00:00:00" fails the year test and is shown unchanged.
  if (n < 3 || year < 1800 || month < 1 || month > 12 || day < 1 || day > 31) return WidenUtf8(stored);
  return fmt::format(L"{}. {}. {} {}:{:02}:{:02}", day, month, year, hour, minute, second);
}

// round() half away from zero, formatted without a fraction; safe for any magnitude.
std::wstring Rounded(double v) { return fmt::format(L"{:.0f}", std::round(v)); }

// Short times read as fractions: 0.004 gives "1/250 s". From half a second up they are decimals:
// 0.5 gives "0,5 s". The time must be above 0, which ExifRows checks.
std::wstring ExposureText(double t) {
  if (t < 0.5) return L"1/" + Rounded(1 / t) + L" s";
  return FormatTrimmed(t, 1) + L" s";
}

std::wstring FocalText(const ExifInfo& info) {
  std::wstring text = FormatTrimmed(info.focal_length, 1) + L" mm";
  // The equivalent is left out when it would repeat the rounded focal length: 50 with 50 gives "50
  // mm", 4.3 with 26 gives "4,3 mm (ekv. 26 mm)".
  if (info.focal_length_35mm > 0 && double(info.focal_length_35mm) != std::round(info.focal_length))
    text += fmt::format(L" (ekv. {} mm)", info.focal_length_35mm);
  return text;
}

}  // namespace
}  // namespace detail

uint32_t TiffTypeSize(uint16_t type) {
  using namespace detail;
  switch (type) {
    case kTypeByte:
    case kTypeAscii:
    case kTypeUndefined: return 1;
    case kTypeShort: return 2;
    case kTypeLong:
    case kTypeSlong: return 4;
    case kTypeRational:
    case kTypeSrational: return 8;
    default: return 0;
  }
}

// Callers may dereference reads inside a returned entry's value without a test, as
// ReadExifOrientation does. Keep the checks below in step with that.
std::vector<IfdEntry> ReadIfdEntries(ByteSpan tiff, bool big_endian, uint32_t offset) {
  std::vector<IfdEntry> entries;
  ByteReader r(tiff, big_endian);
  // Bytes 0 to 7 are the header, so no directory can start there; this also covers offset 0, the
  // mark for "no directory".
  if (offset <= 7 || !r.Has(offset, 2)) return entries;
  const uint16_t count = *r.U16(offset);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t at = offset + 2 + 12ull * i;
    // Entries lie one after another, so once one runs past the end the rest do too. An entry that
    // is merely bad is skipped instead, and the ones after it are still read.
    if (!r.Has(at, 12)) break;
    IfdEntry e{*r.U16(at), *r.U16(at + 2), *r.U32(at + 4), 0};
    const uint64_t bytes = uint64_t(e.count) * TiffTypeSize(e.type);  // < 2^35, no overflow
    // The product is 0 for an unknown type or an empty value. Every known element takes at least
    // one byte, so a count above the structure's size cannot fit.
    if (bytes == 0 || e.count > tiff.size) continue;
    // Two SHORTs make 4 bytes and sit in the entry at at + 8; one RATIONAL makes 8, so those four
    // bytes hold its offset instead.
    e.value_position = bytes >= 5 ? *r.U32(at + 8) : uint32_t(at + 8);
    if (!r.Has(e.value_position, bytes)) continue;
    entries.push_back(e);
  }
  return entries;
}

namespace detail {
namespace {

// The Orientation entry of a BigTIFF's first directory: 8-byte offsets and
// counts, 20-byte entries, values of up to 8 bytes inside the entry.
uint32_t BigTiffOrientation(ByteSpan tiff) {
  ByteReader r(tiff, tiff.size > 0 && tiff.data[0] == 'M');
  if (!r.Matches(0, "II\x2B\x00\x08\x00\x00\x00") && !r.Matches(0, "MM\x00\x2B\x00\x08\x00\x00")) return 1;
  const uint64_t directory = r.U64(8).value_or(0);
  // The BigTIFF header is 16 bytes long, so a smaller offset would point into it.
  const auto count = directory >= 16 ? r.U64(directory) : std::nullopt;
  if (!count) return 1;
  for (uint64_t i = 0; i < *count; ++i) {
    const uint64_t at = directory + 8 + 20 * i;  // directory < size, i < count <= size / 20
    // The count comes from the file and may be huge; this check ends the loop at the end of the
    // data. It also covers every dereference below: tag at 0, type at 2, count at 4, value at 12.
    if (!r.Has(at, 20)) return 1;
    if (*r.U16(at) != kTagOrientation) continue;
    if (*r.U16(at + 2) != kTypeShort || *r.U64(at + 4) != 1) return 1;
    const uint16_t value = *r.U16(at + 12);
    return value >= 1 && value <= 8 ? value : 1;
  }
  return 1;
}

}  // namespace
}  // namespace detail

uint32_t IfdOffsetValue(ByteSpan tiff, bool big_endian, const IfdEntry& entry) {
  return detail::EntryOffset(ByteReader(tiff, big_endian), entry);
}

uint32_t ReadExifOrientation(ByteSpan tiff) {
  auto r = detail::OpenTiff(tiff);
  if (!r) return detail::BigTiffOrientation(tiff);
  for (const IfdEntry& e : ReadIfdEntries(tiff, r->big_endian(), *r->U32(4))) {
    // The first Orientation entry decides; if its type or value is invalid the result is 1, and no
    // later duplicate is tried.
    if (e.tag != detail::kTagOrientation) continue;
    if (e.type != detail::kTypeShort) return 1;
    const uint16_t value = *r->U16(e.value_position);
    return value >= 1 && value <= 8 ? value : 1;
  }
  return 1;
}

uint32_t NextIfdOffset(ByteSpan tiff, bool big_endian, uint32_t offset) {
  ByteReader r(tiff, big_endian);
  const auto count = offset > 7 ? r.U16(offset) : std::nullopt;
  if (!count) return 0;
  // The field follows the last entry: a directory at 8 with 10 entries has it at 8 + 2 + 120 =
  // 130. The stored count is used, including entries that ReadIfdEntries would skip.
  return r.U32(offset + 2 + 12ull * *count).value_or(0);
}

ByteSpan ExifThumbnailInTiff(ByteSpan tiff) {
  auto r = detail::OpenTiff(tiff);
  if (!r) return {};
  // Without a second directory this is 0, ReadIfdEntries returns nothing, and the zero offset
  // below gives the empty result.
  const uint32_t ifd1 = NextIfdOffset(tiff, r->big_endian(), *r->U32(4));
  uint32_t offset = 0, length = 0;
  for (const IfdEntry& e : ReadIfdEntries(tiff, r->big_endian(), ifd1)) {
    if (e.tag == detail::kTagThumbnailOffset) offset = detail::EntryOffset(*r, e);
    if (e.tag == detail::kTagThumbnailLength) length = detail::EntryOffset(*r, e);
  }
  if (offset == 0 || length <= 3 || !r->Matches(offset, "\xFF\xD8") || !r->Has(offset, length)) return {};
  return ByteSpan{tiff.data + offset, length};
}

ByteSpan ExifThumbnail(ByteSpan jpeg) { return ExifThumbnailInTiff(detail::JpegExif(jpeg)); }

ByteSpan FindExifBlock(ByteSpan file, ImageKind kind) {
  switch (kind) {
    case ImageKind::jpeg: return detail::JpegExif(file);
    // The whole file is the structure here, since the offsets in a TIFF count from the start of
    // the file.
    case ImageKind::tiff: return file;
    case ImageKind::webp: return detail::WebPExif(file);
    case ImageKind::raw:
      if (file.size >= 4 && (file.data[0] == 'I' || file.data[0] == 'M') && file.data[2] != 'U') return file;
      return {};
    default: return {};
  }
}

ByteSpan TiffInContainerExif(ByteSpan item) {
  ByteReader r(item, true);
  if (auto a = r.BE32(0)) {
    // The offset counts from the end of its own 4-byte field: an item with offset 6 and "Exif\0\0"
    // has its header at 10. The 64-bit sum cannot wrap, and the size test leaves room for the four
    // header bytes.
    const uint64_t start = uint64_t(*a) + 4;
    if (*a < item.size && item.size >= uint64_t(*a) + 8 && detail::IsTiffHeader(r, start))
      return ByteSpan{item.data + start, item.size - start};
  }
  for (uint64_t at = 0; at < 16 && r.Has(at, 4); ++at) {
    if (detail::IsTiffHeader(r, at)) return ByteSpan{item.data + at, item.size - at};
  }
  return {};
}

bool ParseExif(ByteSpan tiff, ExifInfo& info) {
  auto r = detail::OpenTiff(tiff);
  if (!r) return false;
  detail::ExifDirectories dirs;
  detail::ReadIfd0(*r, info, dirs);
  // This must come before ReadExifIfd, which replaces the date when it finds the original one.
  // Other fields missing from the block keep what the caller passed in, so the result describes
  // this block only if info starts out fresh.
  info.date_taken = dirs.date_time;
  if (dirs.exif_ifd) detail::ReadExifIfd(*r, dirs.exif_ifd, info);
  if (dirs.gps_ifd) detail::ReadGpsIfd(*r, dirs.gps_ifd, info);
  return detail::AnythingSet(info);
}

std::vector<ExifRow> ExifRows(const ExifInfo& info) {
  using namespace detail;
  std::vector<ExifRow> rows;
  if (!info.date_taken.empty()) rows.emplace_back(L"Pořízeno", DateText(info.date_taken));
  if (std::string camera = CameraText(info); !camera.empty()) rows.emplace_back(L"Fotoaparát", WidenUtf8(camera));
  if (!info.lens.empty()) rows.emplace_back(L"Objektiv", WidenUtf8(info.lens));
  if (info.exposure_time > 0) rows.emplace_back(L"Expozice", ExposureText(info.exposure_time));
  if (info.f_number > 0) rows.emplace_back(L"Clona", L"f/" + FormatTrimmed(info.f_number, 1));
  if (info.iso > 0) rows.emplace_back(L"ISO", fmt::format(L"{}", info.iso));
  if (info.focal_length > 0) rows.emplace_back(L"Ohnisko", FocalText(info));
  // A smaller correction would round to "0" or "-0" at one decimal, so it gets no row.
  if (info.exposure_bias && std::fabs(*info.exposure_bias) >= 0.05) {
    const double bias = *info.exposure_bias;
    rows.emplace_back(L"Korekce", (bias > 0 ? L"+" : L"") + FormatTrimmed(bias, 1) + L" EV");
  }
  // Bit 0 of the Exif flash value says whether it fired; the higher bits hold mode details. So 25
  // gives "použit" and 16 gives "nepoužit".
  if (info.flash >= 0) rows.emplace_back(L"Blesk", (info.flash & 1) ? L"použit" : L"nepoužit");
  if (info.latitude && info.longitude) rows.emplace_back(L"GPS", FormatGps(*info.latitude, *info.longitude));
  if (info.altitude) rows.emplace_back(L"Nadm. výška", Rounded(*info.altitude) + L" m");
  return rows;
}

std::wstring FormatTrimmed(double value, int decimals) {
  std::string text = fmt::format("{:.{}f}", value, std::clamp(decimals, 0, 17));
  // Zeros are cut only after a decimal point; otherwise 100 with no decimals would shrink to "1".
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  std::replace(text.begin(), text.end(), '.', ',');
  return detail::Widen(text);
}

// The sign is carried by the direction words, so the numbers are printed without it; zero counts
// as north and east.
std::wstring FormatGps(double latitude, double longitude) {
  return fmt::format(L"{}° {}, {}° {}", FormatTrimmed(std::fabs(latitude), 5),
                     latitude >= 0 ? L"s. š." : L"j. š.", FormatTrimmed(std::fabs(longitude), 5),
                     longitude >= 0 ? L"v. d." : L"z. d.");
}

// Unlike the panel texts, the link needs a decimal point and signed degrees, so it does not use
// FormatTrimmed. Longitude goes first, and %2C is the encoded comma between the two.
std::wstring MapLink(double latitude, double longitude) {
  return fmt::format(L"https://mapy.cz/zakladni?source=coor&id={:.6f}%2C{:.6f}&x={:.6f}&y={:.6f}&z=17",
                     longitude, latitude, longitude, latitude);
}

}  // namespace kl
