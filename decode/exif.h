// Camera metadata from Exif blocks: the EXIF orientation, the rows of the
// information panel and the map link of the GPS position.
//
// The reader is a bounds-checked walker over the TIFF structure inside an
// Exif block (decode/exif.cpp, portable). It reads three fixed directories
// (IFD0, the Exif IFD and the GPS IFD) and never follows next-directory
// chains, so a block whose offsets point back at themselves costs one pass.
// A damaged block only makes fields absent; nothing here fails a decode.
// HEIF and AVIF blocks come out of their containers through libheif and
// libavif (decode/exif_container.cpp). Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "decode/status.h"

namespace kl {

// One 12-byte directory entry. value_position is the 32-bit offset when the
// value takes 5 bytes or more, else the position of the value field itself.
struct IfdEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  uint32_t value_position = 0;
};

// Bytes per element of a TIFF field type; 0 for types the reader skips.
uint32_t TiffTypeSize(uint16_t type);

// The entries of the directory at `offset` inside a TIFF structure, keeping
// only those whose whole value lies inside it. Empty for offset <= 7 or no
// room for the count.
std::vector<IfdEntry> ReadIfdEntries(ByteSpan tiff, bool big_endian, uint32_t offset);

// What the information panel shows. Numbers that were absent or invalid stay
// at 0 (flash at -1, the optionals empty).
struct ExifInfo {
  std::string make;
  std::string model;
  std::string lens;
  std::string software;
  std::string date_taken;
  double exposure_time = 0;  // seconds
  double f_number = 0;
  double focal_length = 0;   // mm
  int focal_length_35mm = 0;
  int iso = 0;
  std::optional<double> exposure_bias;  // EV, 0 and negative included
  int flash = -1;
  std::optional<double> latitude;   // degrees, south negative
  std::optional<double> longitude;  // degrees, west negative
  std::optional<double> altitude;   // metres, below sea level negative
};

// An entry's element 0 as a directory offset, the way ParseExif follows the
// Exif and GPS pointers: by the number rule (any numeric type, a rational
// divided out), 0 when it is not a number in 0..2^32 - 1.
uint32_t IfdOffsetValue(ByteSpan tiff, bool big_endian, const IfdEntry& entry);

// The EXIF orientation 1..8 of a TIFF structure (classic or BigTIFF); 1 when
// absent or invalid (a type other than SHORT, a value outside 1..8).
uint32_t ReadExifOrientation(ByteSpan tiff);

// The offset of the directory after the one at `offset` (its next-directory
// field); 0 when there is none or it lies outside the structure.
uint32_t NextIfdOffset(ByteSpan tiff, bool big_endian, uint32_t offset);

// The JPEG thumbnail that IFD1 of a TIFF structure points at (its offset and
// length entries), when it lies inside the structure and starts with FF D8;
// else empty.
ByteSpan ExifThumbnailInTiff(ByteSpan tiff);

// The Exif thumbnail inside a JPEG's bytes (its first APP1 "Exif" block), or
// an empty span. Also declared in decode/decode.h for its callers.
ByteSpan ExifThumbnail(ByteSpan jpeg);

// The TIFF structure of a file's Exif block, by kind: JPEG APP1 "Exif", WebP
// "EXIF" chunk, the whole file for TIFF and TIFF-based RAW (not Panasonic
// "IIU"). Empty for every other kind, HEIF and AVIF included (their blocks
// need the container libraries: ReadExifBlock).
ByteSpan FindExifBlock(ByteSpan file, ImageKind kind);

// The TIFF structure inside a HEIF or AVIF Exif item: after the item's 4-byte
// big-endian offset when that points at a TIFF header, else at the first TIFF
// header in its first 16 bytes. Empty when there is none.
ByteSpan TiffInContainerExif(ByteSpan item);

// A TIFF structure that may live in its own storage (HEIF and AVIF items are
// copied out of the container) or inside the file's bytes. Move-only.
struct ExifBlock {
  std::vector<uint8_t> storage;
  ByteSpan tiff;

  ExifBlock() = default;
  ExifBlock(ExifBlock&&) noexcept = default;
  ExifBlock& operator=(ExifBlock&&) noexcept = default;
  ExifBlock(const ExifBlock&) = delete;
  ExifBlock& operator=(const ExifBlock&) = delete;
};

// The Exif TIFF structure of any file: FindExifBlock, or for HEIF and AVIF
// the primary image's Exif item read through libheif / libavif.
ExifBlock ReadExifBlock(ByteSpan file);

// ParseExif of the file's Exif block. True when anything was found.
bool ReadExifInfo(ByteSpan file, ExifInfo& info);

// Fills `info` from a TIFF structure; true when at least one field was set.
bool ParseExif(ByteSpan tiff, ExifInfo& info);

// (label, value) rows of the information panel, in display order.
using ExifRow = std::pair<std::wstring, std::wstring>;
std::vector<ExifRow> ExifRows(const ExifInfo& info);

// "{:.{}f}" without trailing zeros (and point), with a decimal comma: 2.80 ->
// "2,8", 8.0 -> "8", -0.33 with 1 decimal -> "-0,3".
std::wstring FormatTrimmed(double value, int decimals);

// "50,08333° s. š., 14,41667° v. d."
std::wstring FormatGps(double latitude, double longitude);

// The map web page of a position (Mapy.cz, whose base map takes the position
// as source=coor&id=lon,lat and centres on x=lon, y=lat).
std::wstring MapLink(double latitude, double longitude);

}  // namespace kl
