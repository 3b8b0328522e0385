// Reuse of libjpeg's large blocks between the files of one batch. A lossless
// turn of a 24 MP photo asks libjpeg for about 144 MB of coefficient arrays
// (the source's and the turned image's); fresh from the system they cost
// ~35 000 page faults, about 120 ms of system time per file, a third of the
// turn (measured in jpegtran too, which pays it for every file). While a
// JpegMemoryReuse lives on a thread, the blocks libjpeg frees there are kept
// and handed back when the next file asks for the same sizes. The convert
// job keeps them too: its scaled decodes of 24 MP photos ran 8-12 % more
// files per second (4.32 -> 4.66-4.86).
//
// Thread: everything is per thread; a scope serves only the thread it was
// made on, and other threads' libjpeg allocations pass straight to malloc.
#pragma once

#include <cstdint>

namespace kl {

class JpegMemoryReuse {
 public:
  JpegMemoryReuse();
  ~JpegMemoryReuse();  // frees every kept block (the outermost scope)
  JpegMemoryReuse(const JpegMemoryReuse&) = delete;
  JpegMemoryReuse& operator=(const JpegMemoryReuse&) = delete;

  // Large blocks served from the kept ones, and bytes kept now.
  uint64_t reused_blocks() const;
  uint64_t kept_bytes() const;

 private:
  bool owner_ = false;  // false inside another scope on the same thread, which keeps the blocks
};

}  // namespace kl
