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
  // Frees the content.
  void Clear();
  // Keeps only the first `size` bytes (size <= current size).
  void Shrink(uint64_t size);

  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  uint64_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  ByteSpan span() const { return ByteSpan{bytes_.get(), size_}; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  uint64_t size_ = 0;
};

// Maps a Windows error code to a Status (file_not_found, access_denied or read_error).
Status StatusFromWin32Error(uint32_t error);

// Reads the whole file into `out` (emptied first). Files open for writing by
// other programs can still be read.
Status ReadWholeFile(const std::wstring& path, ByteBuffer& out);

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
