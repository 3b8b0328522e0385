// Whole-file reading and safe writing with the Win32 file functions. Free
// functions without shared state: called at once from the window thread, the
// decode and thumbnail workers and the save jobs.
#include "decode/file_access.h"

#include <windows.h>

#include <algorithm>
#include <memory>

namespace kl {
namespace detail {
namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

Status LastErrorStatus() { return StatusFromWin32Error(GetLastError()); }

DWORD ChunkSize(uint64_t remaining) { return DWORD(std::min<uint64_t>(remaining, kMaxIoChunk)); }

// Reads until the buffer is full or the file ends early (it shrank meanwhile);
// `done` is what arrived.
Status ReadAll(HANDLE file, ByteBuffer& buffer, uint64_t& done) {
  done = 0;
  while (done < buffer.size()) {
    DWORD got = 0;
    if (!ReadFile(file, buffer.data() + done, ChunkSize(buffer.size() - done), &got, nullptr))
      return LastErrorStatus();
    if (got == 0) break;
    done += got;
  }
  return Status::ok;
}

Status WriteFailure() {
  return GetLastError() == ERROR_ACCESS_DENIED ? Status::access_denied : Status::write_error;
}

Status WriteAll(HANDLE file, ByteSpan data, bool flush = true) {
  uint64_t done = 0;
  while (done < data.size) {
    DWORD written = 0;
    // A call that succeeds but writes nothing leaves no error of its own.
    SetLastError(ERROR_SUCCESS);
    if (!WriteFile(file, data.data + done, ChunkSize(data.size - done), &written, nullptr) ||
        written == 0)
      return WriteFailure();
    done += written;
  }
  return !flush || FlushFileBuffers(file) ? Status::ok : Status::write_error;
}

std::wstring TemporaryName(const std::wstring& path) { return path + kTempSuffix; }

void RestoreLastWriteTime(const std::wstring& path, const FILETIME& last_write) {
  UniqueHandle file(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return;  // the content is in place; the time is a nicety
  SetFileTime(file.get(), nullptr, nullptr, &last_write);
}

// After a failed swap the temporary normally goes. But a ReplaceFileW that
// fails with ERROR_UNABLE_TO_MOVE_REPLACEMENT has already removed the target
// (and something else may have taken its name, or removed it, meanwhile);
// when no file is left under the target's name the temporary holds the only
// copy of the image: it stays, and the caller is told so. False then.
bool DiscardTemporary(const std::wstring& path, const std::wstring& temporary) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  DeleteFileW(temporary.c_str());
  return true;
}

// Opens the file for reading and gives its size, refusing files above the limit.
Status OpenForReading(const std::wstring& path, DWORD flags, UniqueHandle& file, uint64_t& size) {
  file.reset(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, flags, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return LastErrorStatus();
  LARGE_INTEGER large{};
  if (!GetFileSizeEx(file.get(), &large)) return LastErrorStatus();
  size = uint64_t(large.QuadPart);
  return size > kMaxFileSize ? Status::file_too_large : Status::ok;
}

// Reads `count` bytes from the start of an open file into `out` (fewer when
// the file shrank meanwhile), in its own storage when that is large enough;
// `out` is empty on failure.
Status ReadStart(HANDLE file, uint64_t count, ByteBuffer& out) {
  if (!out.Reuse(count)) return Status::out_of_memory;
  uint64_t done = 0;
  if (Status status = ReadAll(file, out, done); status != Status::ok) {
    out.Clear();
    return status;
  }
  out.Shrink(done);
  return Status::ok;
}

SwapHookForTesting g_before_swap = nullptr;

}  // namespace
}  // namespace detail

void SetBeforeSwapHookForTesting(SwapHookForTesting hook) { detail::g_before_swap = hook; }

Status ReadWholeFile(const std::wstring& path, ByteBuffer& out) {
  out.Clear();
  return ReadWholeFileReusing(path, out);
}

Status ReadWholeFileReusing(const std::wstring& path, ByteBuffer& buffer) {
  detail::UniqueHandle file;
  uint64_t size = 0;
  Status status = detail::OpenForReading(path, FILE_FLAG_SEQUENTIAL_SCAN, file, size);
  if (status == Status::ok) return detail::ReadStart(file.get(), size, buffer);
  buffer.Clear();
  return status;
}

Status ReadFileHead(const std::wstring& path, uint64_t max_bytes, ByteBuffer& buffer, uint64_t& file_size) {
  file_size = 0;
  detail::UniqueHandle file;
  Status status = detail::OpenForReading(path, 0, file, file_size);
  if (status == Status::ok) return detail::ReadStart(file.get(), std::min(max_bytes, file_size), buffer);
  buffer.Clear();
  file_size = 0;
  return status;
}

Status WriteWholeFile(const std::wstring& path, ByteSpan data) {
  detail::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return detail::LastErrorStatus();
  Status status = detail::WriteAll(file.get(), data);
  file.reset();  // closed before it can be deleted
  if (status != Status::ok) DeleteFileW(path.c_str());
  return status;
}

Status ReplaceFileSafely(const std::wstring& path, ByteSpan data, bool keep_time) {
  WIN32_FILE_ATTRIBUTE_DATA old{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &old))
    return detail::LastErrorStatus();
  // A folder cannot be replaced by a file either; refuse it before writing.
  if (old.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))
    return Status::access_denied;

  const std::wstring temporary = detail::TemporaryName(path);
  if (Status status = WriteWholeFile(temporary, data); status != Status::ok) return status;
  if (detail::g_before_swap) detail::g_before_swap(path);
  // ReplaceFileW keeps the target's identity, attributes and security where
  // the file system can; a plain rename is the fallback.
  if (!ReplaceFileW(path.c_str(), temporary.c_str(), nullptr,
                    REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                    nullptr) &&
      !MoveFileExW(temporary.c_str(), path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD error = GetLastError();
    if (!detail::DiscardTemporary(path, temporary)) return Status::kept_in_temporary;
    return StatusFromWin32Error(error);
  }
  if (keep_time) detail::RestoreLastWriteTime(path, old.ftLastWriteTime);
  return Status::ok;
}

Status CreateFileSafely(const std::wstring& path, ByteSpan data) {
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return Status::access_denied;
  const std::wstring temporary = detail::TemporaryName(path);
  if (Status status = WriteWholeFile(temporary, data); status != Status::ok) return status;
  // Without MOVEFILE_REPLACE_EXISTING: a file that appeared meanwhile wins.
  if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) {
    DWORD error = GetLastError();
    DeleteFileW(temporary.c_str());
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return Status::access_denied;
    return StatusFromWin32Error(error);
  }
  return Status::ok;
}

Status AppendToFile(const std::wstring& path, ByteSpan header, ByteSpan data) {
  detail::UniqueHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | FILE_APPEND_DATA, FILE_SHARE_READ,
                                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return detail::LastErrorStatus();
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return detail::LastErrorStatus();
  if (size.QuadPart == 0 && header.size > 0) {
    if (Status status = detail::WriteAll(file.get(), header, false); status != Status::ok) return status;
  }
  // No flush: appended records are a cache, and a torn tail is a damaged
  // record that its readers drop. The flush (an fsync under Wine) runs with
  // the thumbnail store's lock held; without it a cold folder of 120 photos
  // made its thumbnails about 4 % faster.
  return detail::WriteAll(file.get(), data, false);
}

}  // namespace kl
