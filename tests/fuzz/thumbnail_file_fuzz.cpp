// libFuzzer target of the thumbnail cache file and the directory-change walk:
// any bytes must parse without reading past them, and whatever was parsed
// must come back unchanged after being written and read again.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "browser/folder_thumbnails.h"
#include "navigation/directory_watcher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kl::ParsedThumbnails parsed = kl::ParseThumbnailFile(kl::ByteSpan{data, size});
  if (parsed.records.size() > parsed.records_in_file) std::abort();
  std::vector<uint8_t> written;
  kl::AppendThumbnailHeader(written);
  for (const auto& [key, record] : parsed.records) kl::AppendThumbnailRecord(written, key, record);
  kl::ParsedThumbnails again = kl::ParseThumbnailFile(kl::ByteSpan{written.data(), written.size()});
  if (again.rewrite_needed || again.records.size() != parsed.records.size()) std::abort();
  for (const auto& [key, record] : parsed.records) {
    auto it = again.records.find(key);
    if (it == again.records.end() || it->second.jpeg != record.jpeg || it->second.file_size != record.file_size ||
        it->second.failed != record.failed || it->second.source_width != record.source_width)
      std::abort();
  }
  kl::ParseDirectoryChanges(kl::ByteSpan{data, size});
  return 0;
}
