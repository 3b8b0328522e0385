// Whole-file reading and safe writing. Every failure is a Status; a write never
// leaves a half-written file under the target name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "decode/status.h"

namespace kl {

// Files above this size are refused with file_too_large (exactly 2 GiB is accepted).
inline constexpr uint64_t kMaxFileSize = 0x80000000ull;
// Largest amount moved by one ReadFile/WriteFile call.
inline constexpr uint32_t kMaxIoChunk = 0x4000000u;
// Suffix of the temporary file a safe write goes through.
inline constexpr wchar_t kTempSuffix[] = L".kalinor-tmp";

// An owned byte array.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  // A moved-from buffer is empty (size 0), not a null pointer with a size.
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  // Replaces the content with `size` uninitialised bytes; false when the
  // allocation fails (the buffer is then empty).
  bool Allocate(uint64_t size);
  // The same, but into the storage the buffer already has when it holds
  // `size` bytes (a buffer used again for file after file allocates once).
  bool Reuse(uint64_t size);
  // Frees the content.
  void Clear();
  // Keeps only the first `size` bytes (size <= current size).
  void Shrink(uint64_t size);

  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  uint64_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Bytes of storage held (at least size()).
  uint64_t capacity() const { return capacity_; }
  ByteSpan span() const { return ByteSpan{bytes_.get(), size_}; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  uint64_t size_ = 0;
  uint64_t capacity_ = 0;
};

// Maps a Windows error code to a Status (file_not_found, access_denied or read_error).
Status StatusFromWin32Error(uint32_t error);

// Reads the whole file into `out` (emptied first). Files open for writing by
// other programs can still be read.
Status ReadWholeFile(const std::wstring& path, ByteBuffer& out);

// ReadWholeFile into the storage `buffer` already has when it is large
// enough (ByteBuffer::Reuse). Under Wine a fresh block of a few megabytes
// costs more than the read itself: a 5 MB photo took 5-6 ms into new memory
// and 0.7 ms into a buffer used before. Empty on failure.
Status ReadWholeFileReusing(const std::wstring& path, ByteBuffer& buffer);

// Reads the first min(max_bytes, file size) bytes of the file into `buffer`
// (reusing its storage) and gives the file's size at the time of the read;
// the buffer holds the whole file when it is no longer than max_bytes (or
// shrank meanwhile). The same sharing and size limit as ReadWholeFile; empty
// on failure.
Status ReadFileHead(const std::wstring& path, uint64_t max_bytes, ByteBuffer& buffer, uint64_t& file_size);

// Writes `data` to `path`, replacing any file there; a failed write deletes the file.
Status WriteWholeFile(const std::wstring& path, ByteSpan data);

// Overwrites an existing file through "<path>.kalinor-tmp"; with keep_time the
// old last-write time is put back. A failure leaves the target untouched and
// removes the temporary, with one exception: when the swap failed after the
// target had gone, kept_in_temporary says that "<path>.kalinor-tmp" now holds
// the only copy (it is never deleted then).
Status ReplaceFileSafely(const std::wstring& path, ByteSpan data, bool keep_time);

// Tests only: called with the target path after the temporary is written and
// before the swap (to make a target vanish at the worst moment). Not thread
// safe; null to remove.
using SwapHookForTesting = void (*)(const std::wstring& target);
void SetBeforeSwapHookForTesting(SwapHookForTesting hook);

// Writes a file that must not exist yet, through "<path>.kalinor-tmp"; never
// overwrites a file that appeared meanwhile.
Status CreateFileSafely(const std::wstring& path, ByteSpan data);

// Appends `data` to the file, creating it when missing; `header` goes first
// when the file is empty. Only a complete write is ok: a short one leaves a
// torn tail that readers of such files must expect. Not flushed: for caches.
Status AppendToFile(const std::wstring& path, ByteSpan header, ByteSpan data);

}  // namespace kl
