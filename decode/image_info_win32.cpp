// The facts of the information panel from the file system: attributes, the
// local modification time, and the probe and Exif data of the file's bytes.
#include <windows.h>

#include "base/path.h"
#include "decode/decode.h"
#include "decode/image_info.h"

namespace kl {
namespace detail {
namespace {

// The local time of a FILETIME; empty when a conversion fails.
std::wstring FormatDateTime(const FILETIME& time) {
  SYSTEMTIME utc{}, local{};
  if (!FileTimeToSystemTime(&time, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return {};
  return FormatInfoDateTime(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond);
}

void ReadImageFacts(const std::wstring& path, InfoFacts& facts) {
  ByteBuffer bytes;
  if (ReadWholeFile(path, bytes) != Status::ok) return;
  facts.probed = ProbeImage(bytes.span(), facts.info) == Status::ok;
  facts.exif_found = ReadExifInfo(bytes.span(), facts.exif);
}

}  // namespace
}  // namespace detail

InfoRecord BuildImageInfo(const std::wstring& path) noexcept {
  try {
    InfoFacts facts;
    facts.name = FileNameOf(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    facts.attributes_read = GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) != FALSE;
    if (facts.attributes_read) {
      facts.folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      facts.modified = detail::FormatDateTime(data.ftLastWriteTime);
      facts.file_size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
      if (!facts.folder) detail::ReadImageFacts(path, facts);
    }
    InfoRecord record = ComposeInfoRows(facts);
    record.path = path;
    return record;
  } catch (...) {
    InfoRecord record;
    record.path = path;
    return record;
  }
}

}  // namespace kl
