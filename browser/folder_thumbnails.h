// The thumbnail disk cache: one "*.klth" file per folder in the thumbnail
// folder ("Nahledy"), named by a hash of the folder path. Each file holds, per
// file name, a small JPEG and the source's displayed size, keyed by the file's
// size and modified time.
//
// Cache file layout (little-endian, no padding): the 8-byte header "KLTH" +
// version 1 (u32), then records to the end of the file, each
//   u32 L (bytes after this field) | u16 n | n UTF-16LE units of the lower-cased
//   name | u64 size | u64 modified | u16 stored size | u32 width | u32 height |
//   u8 flags (bit 0 failed) | u32 m | m JPEG bytes          (L = 33 + 2n + m)
// A later record of a name supersedes an earlier one. New records are appended;
// the whole file is written again only when it was damaged or more than a
// third of it (and more than 20 records) is superseded.
//
// Threads: a FolderThumbnails is shared by the thumbnail workers, the window
// thread and, for a moment, whoever saves it; its own mutex guards every
// member. Parsing and serialising are portable; the file operations come in a
// ThumbnailFileOps (the Windows ones from folder_thumbnails_win32.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "decode/file_access.h"
#include "decode/status.h"
#include "navigation/folder_list.h"

namespace kl {

inline constexpr uint32_t kThumbnailFileVersion = 1;
inline constexpr size_t kThumbnailHeaderSize = 8;
inline constexpr wchar_t kThumbnailFileSuffix[] = L".klth";
// File size of a tombstone: never the size of a real file.
inline constexpr uint64_t kTombstoneSize = 0xFFFFFFFFFFFFFFFFull;

// One file's entry in a store.
struct ThumbnailRecord {
  uint64_t file_size = 0;
  uint64_t modified = 0;      // FILETIME as one number
  uint16_t stored_size = 0;   // the box side the JPEG was made for
  uint32_t source_width = 0;  // after EXIF orientation; 0 when unknown
  uint32_t source_height = 0;
  bool failed = false;        // no thumbnail can be made from this file version
  std::vector<uint8_t> jpeg;
};

// A request of the grid: the item's index and its listing entry.
struct ThumbnailJob {
  uint64_t index = 0;
  FileEntry entry;
};

// The file operations a store uses. Each returns Status::ok or the failure.
struct ThumbnailFileOps {
  // Reads the whole file (a missing file is a failure).
  std::function<Status(const std::wstring& path, ByteBuffer& out)> read;
  // Replaces the file (or creates it) with exactly `data`, never leaving a
  // half-written file under the name.
  std::function<Status(const std::wstring& path, ByteSpan data)> rewrite;
  // Appends `records` to the file, creating it; `header` is written first when
  // the file is empty. Only a complete write is success.
  std::function<Status(const std::wstring& path, ByteSpan header, ByteSpan records)> append;
};

// The Windows file operations (folder_thumbnails_win32.cpp).
ThumbnailFileOps SystemThumbnailFileOps();

// The 64-bit FNV-1a variant over LowerInvariant(folder), per UTF-16 unit.
uint64_t ThumbnailFolderHash(std::wstring_view folder);
// "{:016x}.klth" of the folder's hash.
std::wstring ThumbnailFileName(std::wstring_view folder);

// The 8 header bytes and one serialised record (appended to `out`).
void AppendThumbnailHeader(std::vector<uint8_t>& out);
void AppendThumbnailRecord(std::vector<uint8_t>& out, std::wstring_view key, const ThumbnailRecord& record);

// What a cache file's bytes hold.
struct ParsedThumbnails {
  std::unordered_map<std::wstring, ThumbnailRecord> records;  // key: lower-cased name
  uint64_t records_in_file = 0;  // parsed records, superseded ones included
  bool rewrite_needed = false;   // damaged, truncated or of another format
};
// Never reads beyond the bytes; complete records before any damage are kept.
ParsedThumbnails ParseThumbnailFile(ByteSpan bytes);

// The in-memory form of one cache file.
class FolderThumbnails {
 public:
  // Loads `file_path` through ops.read; a missing or unreadable file gives an
  // empty store that needs no rewrite.
  FolderThumbnails(std::wstring file_path, ThumbnailFileOps ops);
  FolderThumbnails(const FolderThumbnails&) = delete;
  FolderThumbnails& operator=(const FolderThumbnails&) = delete;

  // The record of the job's file name when its size and modified time match.
  std::optional<ThumbnailRecord> Find(const ThumbnailJob& job) const;
  std::optional<ThumbnailRecord> Find(std::wstring_view name, uint64_t size, uint64_t modified) const;
  // True when the job's file has a matching record that is failed or was made
  // for a box of at least `min_stored_size`: nothing is left to make. Copies
  // no JPEG bytes, so the background pass can ask it of a whole folder.
  bool Holds(const ThumbnailJob& job, uint32_t min_stored_size) const;
  // Stores the record under LowerInvariant(name) and marks it pending.
  void Put(std::wstring_view name, ThumbnailRecord record);
  void Put(const ThumbnailJob& job, ThumbnailRecord record) { Put(job.entry.name, std::move(record)); }
  // Stores a tombstone under the name and marks it pending.
  void Invalidate(std::wstring_view name);
  // Writes the pending records (append) or the whole store (rewrite); true on
  // success or when nothing was pending. A failure keeps everything pending.
  bool Save();

  const std::wstring& file_path() const { return file_path_; }
  // For tests and reports.
  size_t record_count() const;
  uint64_t records_in_file() const;
  bool rewrite_needed() const;
  size_t pending_count() const;

 private:
  bool RewriteLocked();
  bool AppendLocked();
  void MarkPendingLocked(const std::wstring& key);

  const std::wstring file_path_;
  const ThumbnailFileOps ops_;
  mutable std::mutex mutex_;
  std::unordered_map<std::wstring, ThumbnailRecord> records_;
  // Keys changed since the last write, in the order of their first change,
  // and the same keys as a set: a batch rotation of thousands of files marks
  // thousands of keys, and a search of the vector for each was quadratic.
  std::vector<std::wstring> pending_;
  std::unordered_set<std::wstring> pending_keys_;
  uint64_t records_in_file_ = 0;
  bool rewrite_needed_ = false;
};

// Creates the thumbnail folder (and its parent), marks the folder's cache file
// as recently used (last-write time = now) and loads it. Windows only.
std::shared_ptr<FolderThumbnails> OpenFolderThumbnails(const std::wstring& thumbnail_dir,
                                                       const std::wstring& folder);

// One cache file as pruning sees it.
struct ThumbnailCacheFile {
  std::wstring path;
  uint64_t size = 0;
  uint64_t last_write = 0;  // FILETIME as one number
};
// Deletes the oldest files (by last write) while the total exceeds the limit;
// a file's size counts as freed only when `remove` succeeded. The total left.
uint64_t PruneThumbnailFiles(std::vector<ThumbnailCacheFile> files, uint64_t limit_bytes,
                             const std::function<bool(const std::wstring&)>& remove);

// Windows only (folder_thumbnails_win32.cpp): the "*.klth" files of the folder,
// pruning them to the limit (run it on a detached thread), their total size,
// and deleting them all.
std::vector<ThumbnailCacheFile> ListThumbnailCacheFiles(const std::wstring& thumbnail_dir);
void PruneThumbnailCache(const std::wstring& thumbnail_dir, uint64_t limit_bytes);
// Starts PruneThumbnailCache on a detached thread (nothing when no thread can be had).
void StartThumbnailCachePruning(const std::wstring& thumbnail_dir, uint64_t limit_bytes);
uint64_t ThumbnailCacheSize(const std::wstring& thumbnail_dir);
void ClearThumbnailCache(const std::wstring& thumbnail_dir);

}  // namespace kl
