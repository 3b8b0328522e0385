// Outcome codes, image kinds and the byte view shared by every loader and saver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kl {

// Outcome of every load and save. The values are stored in reports and compared
// across the program, so they never change.
enum class Status : uint32_t {
  ok = 0,
  file_not_found = 1,
  access_denied = 2,
  read_error = 3,
  file_too_large = 4,
  unknown_format = 5,
  unsupported = 6,
  corrupt = 7,
  too_large = 8,
  out_of_memory = 9,
  write_error = 10,
  // A safe replace lost the target after the new content was written: the
  // data now lives only in "<target>.kalinor-tmp" (the file is kept and the
  // user is told its name).
  kept_in_temporary = 11,
};

// The format found from a file's own bytes; never from its name.
enum class ImageKind : uint8_t {
  unknown = 0,
  jpeg = 1,
  png = 2,
  gif = 3,
  bmp = 4,
  tiff = 5,
  webp = 6,
  heif = 7,
  avif = 8,
  ico = 9,
  jpeg_xl = 10,
  psd = 11,
  dds = 12,
  raw = 13,
  tga = 14,
  svg = 15,
};

// A non-owning view of bytes.
struct ByteSpan {
  const uint8_t* data = nullptr;
  uint64_t size = 0;
};

// Whether a failed load may succeed when simply tried again: memory ran short,
// or the file was locked or could not be read at that moment. Such a result is
// never final (a cached one is retried on the next request); every other
// failure says something lasting about the file's bytes.
bool IsMomentaryFailure(Status status);

// ASCII identifier of a status ("ok", "file_not_found", ...; "unknown" beyond the table).
const char* StatusId(Status status);
// Czech message shown to the user.
const wchar_t* StatusMessage(Status status);
// Display name of a kind ("JPEG", ...; "?" for unknown and anything above 15).
const char* ImageKindName(ImageKind kind);

}  // namespace kl
