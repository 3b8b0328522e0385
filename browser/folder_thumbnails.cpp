// FolderThumbnails: the cache file's parsing and serialising, the store's
// lookups and its choice between appending and rewriting. Portable; the file
// operations come in the ThumbnailFileOps.
#include "browser/folder_thumbnails.h"

#include <algorithm>
#include <utility>

#include "base/path.h"
#include "decode/byte_reader.h"

namespace kl {
namespace detail {
namespace {

// Turns a folder's thumbnails into bytes and back, and keeps them in a map guarded by one mutex.
// The constructor parses the file into records_; Put and Invalidate change the map and queue the
// key, and Save writes the queued records behind the old ones or the whole map anew. An append
// cannot take anything out, so removal is a record too, the tombstone. AppendThumbnailRecord and
// ParseBody must keep the same field order and widths.
constexpr char kMagic[] = "KLTH";
// Fixed bytes of a record body besides the name and the JPEG.
constexpr uint32_t kFixedBodyBytes = 33;
// A rewrite pays off once this many records (and a third of the file) are superseded.
constexpr uint64_t kStaleRecordsForRewrite = 20;

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void PutU64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Cannot match a real file in Find or Holds because of its size, yet supersedes the earlier record
// of the name when the file is parsed.
ThumbnailRecord Tombstone() {
  ThumbnailRecord record;
  record.file_size = kTombstoneSize;
  return record;
}

// One record body (after its length field); false when a field does not fit.
bool ParseBody(ByteSpan body, std::wstring& key, ThumbnailRecord& record) {
  ByteReader reader(body);
  uint16_t units = reader.ReadU16();
  ByteSpan name = reader.ReadBytes(uint64_t(units) * 2);
  record.file_size = reader.ReadU64();
  record.modified = reader.ReadU64();
  record.stored_size = reader.ReadU16();
  record.source_width = reader.ReadU32();
  record.source_height = reader.ReadU32();
  record.failed = (reader.ReadU8() & 1) != 0;
  uint32_t jpeg_size = reader.ReadU32();
  ByteSpan jpeg = reader.ReadBytes(jpeg_size);
  // One check covers all the reads above, so name.data and jpeg are used only once every field is
  // known to fit. Bytes left over in the body are ignored.
  if (!reader.ok()) return false;
  key.resize(units);
  for (uint16_t i = 0; i < units; ++i) key[i] = wchar_t(LoadLe16(name.data + 2 * i));
  record.jpeg.assign(jpeg.data, jpeg.data + jpeg.size);
  return true;
}

}  // namespace
}  // namespace detail

uint64_t ThumbnailFolderHash(std::wstring_view folder) {
  uint64_t hash = 0x14650FB0739D0383ull;
  for (wchar_t c : LowerInvariant(folder)) hash = (hash ^ uint16_t(c)) * 0x100000001B3ull;
  return hash;
}

std::wstring ThumbnailFileName(std::wstring_view folder) {
  wchar_t digits[17] = {};
  uint64_t hash = ThumbnailFolderHash(folder);
  // Fills from the last digit back, lowest four bits first, and keeps leading zeros: a hash of
  // 0x1F gives fourteen zeros and then 1f.
  for (int i = 15; i >= 0; --i, hash >>= 4) digits[i] = L"0123456789abcdef"[hash & 15];
  return std::wstring(digits, 16) + kThumbnailFileSuffix;
}

void AppendThumbnailHeader(std::vector<uint8_t>& out) {
  out.insert(out.end(), detail::kMagic, detail::kMagic + 4);
  detail::PutU32(out, kThumbnailFileVersion);
}

void AppendThumbnailRecord(std::vector<uint8_t>& out, std::wstring_view key, const ThumbnailRecord& record) {
  // Names longer than 65535 units cannot occur on Windows (MAX_PATH components
  // are 255 units); the length field would wrap, so such a name is cut.
  const uint16_t units = uint16_t(std::min<size_t>(key.size(), 0xFFFF));
  const uint32_t jpeg_size = uint32_t(record.jpeg.size());
  // The 33 fixed bytes are 2 + 8 + 8 + 2 + 4 + 4 + 1 + 4. A five-letter name with a 1000-byte JPEG
  // gives 33 + 10 + 1000 = 1043. A new field must change the constant too.
  detail::PutU32(out, detail::kFixedBodyBytes + 2u * units + jpeg_size);
  detail::PutU16(out, units);
  for (uint16_t i = 0; i < units; ++i) detail::PutU16(out, uint16_t(key[i]));
  detail::PutU64(out, record.file_size);
  detail::PutU64(out, record.modified);
  detail::PutU16(out, record.stored_size);
  detail::PutU32(out, record.source_width);
  detail::PutU32(out, record.source_height);
  out.push_back(record.failed ? 1 : 0);
  detail::PutU32(out, jpeg_size);
  out.insert(out.end(), record.jpeg.begin(), record.jpeg.end());
}

ParsedThumbnails ParseThumbnailFile(ByteSpan bytes) {
  ParsedThumbnails parsed;
  // An empty file is no damage: append writes the header itself when the file is empty.
  if (bytes.size == 0) return parsed;
  // Set before the header check, so that a file of another format or version gives no records and
  // is replaced by the next write, not appended to.
  parsed.rewrite_needed = true;
  ByteReader file(bytes);
  if (!file.Matches(0, "KLTH") || file.LE32(4) != kThumbnailFileVersion) return parsed;
  file.Seek(kThumbnailHeaderSize);
  bool intact = true;
  while (file.remaining() > 0) {
    if (file.remaining() < 4) {
      intact = false;
      break;
    }
    uint32_t length = file.ReadU32();
    // A cut-off last record. Records appended behind such a tail could not be reached by the
    // parser, which is why damage asks for a rewrite.
    if (length > file.remaining()) {
      intact = false;
      break;
    }
    ByteSpan body = file.ReadBytes(length);
    if (length < 2) {
      intact = false;  // nothing to parse; skipped
      continue;
    }
    std::wstring name;
    ThumbnailRecord record;
    if (!detail::ParseBody(body, name, record)) {
      intact = false;
      break;
    }
    // Assignment makes the later record of a name win, while the count below still includes the
    // superseded one.
    parsed.records[LowerInvariant(name)] = std::move(record);
    ++parsed.records_in_file;
  }
  parsed.rewrite_needed = !intact;
  return parsed;
}

FolderThumbnails::FolderThumbnails(std::wstring file_path, ThumbnailFileOps ops)
    : file_path_(std::move(file_path)), ops_(std::move(ops)) {
  ByteBuffer bytes;
  if (!ops_.read || ops_.read(file_path_, bytes) != Status::ok) return;
  ParsedThumbnails parsed = ParseThumbnailFile(bytes.span());
  records_ = std::move(parsed.records);
  records_in_file_ = parsed.records_in_file;
  rewrite_needed_ = parsed.rewrite_needed;
}

std::optional<ThumbnailRecord> FolderThumbnails::Find(const ThumbnailJob& job) const {
  return Find(job.entry.name, job.entry.size, job.entry.modified);
}

std::optional<ThumbnailRecord> FolderThumbnails::Find(std::wstring_view name, uint64_t size,
                                                      uint64_t modified) const {
  const std::wstring key = LowerInvariant(name);
  std::lock_guard lock(mutex_);
  auto it = records_.find(key);
  // A tombstone fails here on its size. A failed record does pass, so the caller has to look at
  // its failed flag before using the JPEG.
  if (it == records_.end() || it->second.file_size != size || it->second.modified != modified)
    return std::nullopt;
  return it->second;
}

bool FolderThumbnails::Holds(const ThumbnailJob& job, uint32_t min_stored_size) const {
  const std::wstring key = LowerInvariant(job.entry.name);
  std::lock_guard lock(mutex_);
  auto it = records_.find(key);
  if (it == records_.end() || it->second.file_size != job.entry.size || it->second.modified != job.entry.modified)
    return false;
  // A failure holds for any box size; otherwise a thumbnail made for 128 does not satisfy a
  // request for 256.
  return it->second.failed || (it->second.stored_size >= min_stored_size && !it->second.jpeg.empty());
}

void FolderThumbnails::MarkPendingLocked(const std::wstring& key) {
  // The caller holds mutex_. A key already queued keeps its place, and its record is looked up
  // only at saving, so several changes to one name write just the latest.
  if (pending_keys_.insert(key).second) pending_.push_back(key);
}

void FolderThumbnails::Put(std::wstring_view name, ThumbnailRecord record) {
  std::wstring key = LowerInvariant(name);
  std::lock_guard lock(mutex_);
  records_[key] = std::move(record);
  MarkPendingLocked(key);
}

void FolderThumbnails::Invalidate(std::wstring_view name) { Put(name, detail::Tombstone()); }

bool FolderThumbnails::Save() {
  std::lock_guard lock(mutex_);
  // A damaged file alone causes no write; it waits until some record changes.
  if (pending_.empty()) return true;
  // Every record is in the file or pending, so this counts the superseded ones.
  const uint64_t written = pending_.size() + records_in_file_;
  // With 60 records in the file, 10 pending and 45 names, 70 - 45 = 25 are superseded: above 20,
  // and 75 > 60, so the file is rewritten. With 100 in the file and 85 names it is 25 again, but
  // 75 < 100, so it is appended to.
  const uint64_t stale = written - std::min<uint64_t>(written, records_.size());
  if (rewrite_needed_ || (stale > detail::kStaleRecordsForRewrite && 3 * stale > records_in_file_))
    return RewriteLocked();
  return AppendLocked();
}

bool FolderThumbnails::RewriteLocked() {
  if (!ops_.rewrite) return false;
  std::vector<uint8_t> bytes;
  AppendThumbnailHeader(bytes);
  for (const auto& [key, record] : records_) AppendThumbnailRecord(bytes, key, record);
  if (ops_.rewrite(file_path_, ByteSpan{bytes.data(), bytes.size()}) != Status::ok) return false;
  // Reached only after a successful write. The map has one record per name, tombstones included,
  // and the pending ones were among them.
  records_in_file_ = records_.size();
  pending_.clear();
  pending_keys_.clear();
  rewrite_needed_ = false;
  return true;
}

bool FolderThumbnails::AppendLocked() {
  if (!ops_.append) return false;
  std::vector<uint8_t> header;
  AppendThumbnailHeader(header);
  std::vector<uint8_t> bytes;
  for (const std::wstring& key : pending_) {
    auto it = records_.find(key);
    if (it != records_.end()) AppendThumbnailRecord(bytes, key, it->second);
  }
  if (ops_.append(file_path_, ByteSpan{header.data(), header.size()}, ByteSpan{bytes.data(), bytes.size()}) !=
      Status::ok)
    return false;
  records_in_file_ += pending_.size();
  pending_.clear();
  pending_keys_.clear();
  return true;
}

size_t FolderThumbnails::record_count() const {
  std::lock_guard lock(mutex_);
  return records_.size();
}

uint64_t FolderThumbnails::records_in_file() const {
  std::lock_guard lock(mutex_);
  return records_in_file_;
}

bool FolderThumbnails::rewrite_needed() const {
  std::lock_guard lock(mutex_);
  return rewrite_needed_;
}

size_t FolderThumbnails::pending_count() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

uint64_t PruneThumbnailFiles(std::vector<ThumbnailCacheFile> files, uint64_t limit_bytes,
                             const std::function<bool(const std::wstring&)>& remove) {
  uint64_t total = 0;
  for (const ThumbnailCacheFile& file : files) total += file.size;
  std::stable_sort(files.begin(), files.end(), [](const ThumbnailCacheFile& a, const ThumbnailCacheFile& b) {
    return a.last_write < b.last_write;
  });
  // With a limit of 100 and sizes 40, 50, 60 from the oldest, the total goes 150, 110, 60 and the
  // newest file stays. A file that cannot be removed is passed over and the next one tried.
  for (const ThumbnailCacheFile& file : files) {
    if (total <= limit_bytes) break;
    if (remove(file.path)) total -= std::min(total, file.size);
  }
  return total;
}

}  // namespace kl
