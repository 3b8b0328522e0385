// The thumbnail cache's file side: opening a folder's store (marking it as
// recently used), the store's file operations, and pruning, measuring and
// clearing the thumbnail folder. Any thread; no shared state.
#include <windows.h>

#include <thread>
#include <utility>

#include "base/path.h"
#include "browser/folder_thumbnails.h"
#include "decode/file_access.h"

namespace kl {
namespace detail {
namespace {

struct FindCloser {
  void operator()(HANDLE handle) const {
    if (handle != INVALID_HANDLE_VALUE) FindClose(handle);
  }
};

uint64_t FileTimeValue(const FILETIME& time) {
  return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// The last-write time of the cache file is its "last used" mark for pruning.
void TouchFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  SetFileTime(file, nullptr, nullptr, &now);
  CloseHandle(file);
}

// The whole file through the safe-write routines: replaced when it exists,
// created otherwise (pruning may have deleted it while the folder was open).
Status RewriteFile(const std::wstring& path, ByteSpan data) {
  Status status = ReplaceFileSafely(path, data, false);
  if (status == Status::file_not_found) status = CreateFileSafely(path, data);
  return status;
}

}  // namespace
}  // namespace detail

ThumbnailFileOps SystemThumbnailFileOps() {
  ThumbnailFileOps ops;
  ops.read = [](const std::wstring& path, ByteBuffer& out) { return ReadWholeFile(path, out); };
  ops.rewrite = detail::RewriteFile;
  ops.append = AppendToFile;
  return ops;
}

std::shared_ptr<FolderThumbnails> OpenFolderThumbnails(const std::wstring& thumbnail_dir,
                                                       const std::wstring& folder) {
  CreateDirectoryW(ParentFolder(thumbnail_dir).c_str(), nullptr);
  CreateDirectoryW(thumbnail_dir.c_str(), nullptr);
  std::wstring path = JoinPath(thumbnail_dir, ThumbnailFileName(folder));
  detail::TouchFile(path);
  try {
    return std::make_shared<FolderThumbnails>(std::move(path), SystemThumbnailFileOps());
  } catch (...) {
    return nullptr;  // out of memory: the folder goes without a disk store
  }
}

std::vector<ThumbnailCacheFile> ListThumbnailCacheFiles(const std::wstring& thumbnail_dir) {
  std::vector<ThumbnailCacheFile> files;
  WIN32_FIND_DATAW data{};
  std::unique_ptr<void, detail::FindCloser> find(FindFirstFileExW(JoinPath(thumbnail_dir, L"*.klth").c_str(),
                                                                  FindExInfoBasic, &data, FindExSearchNameMatch,
                                                                  nullptr, 0));
  if (find.get() == INVALID_HANDLE_VALUE) return files;
  do {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    files.push_back(ThumbnailCacheFile{JoinPath(thumbnail_dir, data.cFileName),
                                       (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
                                       detail::FileTimeValue(data.ftLastWriteTime)});
  } while (FindNextFileW(find.get(), &data));
  return files;
}

void PruneThumbnailCache(const std::wstring& thumbnail_dir, uint64_t limit_bytes) {
  PruneThumbnailFiles(ListThumbnailCacheFiles(thumbnail_dir), limit_bytes,
                      [](const std::wstring& path) { return DeleteFileW(path.c_str()) != FALSE; });
}

void StartThumbnailCachePruning(const std::wstring& thumbnail_dir, uint64_t limit_bytes) {
  try {
    std::thread([thumbnail_dir, limit_bytes]() noexcept {
      try {
        PruneThumbnailCache(thumbnail_dir, limit_bytes);
      } catch (...) {
        // Out of memory while listing: pruning waits for the next start.
      }
    }).detach();
  } catch (...) {
    // No thread to be had: the cache is pruned next time.
  }
}

uint64_t ThumbnailCacheSize(const std::wstring& thumbnail_dir) {
  uint64_t total = 0;
  for (const ThumbnailCacheFile& file : ListThumbnailCacheFiles(thumbnail_dir)) total += file.size;
  return total;
}

void ClearThumbnailCache(const std::wstring& thumbnail_dir) {
  for (const ThumbnailCacheFile& file : ListThumbnailCacheFiles(thumbnail_dir)) DeleteFileW(file.path.c_str());
}

}  // namespace kl
