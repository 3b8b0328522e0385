// Lossless JPEG turning: the compressed blocks are rearranged by TurboJPEG's
// transform (tj3Transform, operations/turbojpeg_codec.cpp) while the
// metadata that describes the turn is rewritten here: the EXIF orientation,
// pixel dimensions and thumbnail, the XMP orientation and item lengths, and
// the secondary images of a multi-picture file with their MP index.
//
// The codec is passed in, so this part builds and is tested without
// TurboJPEG. Portable and stateless.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/status.h"

namespace kl {

// The JPEG block (MCU) layout for a turn by orientation f; the remainders are
// the partial blocks at the edges that the turn would move (0 otherwise).
struct JpegBlockInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t block_width = 8;
  uint32_t block_height = 8;
  uint32_t right_remainder = 0;
  uint32_t bottom_remainder = 0;
};

// Block size for a TurboJPEG subsampling code (16 x 16 for unknown codes).
void BlockSizeForSubsampling(int subsampling, uint32_t& width, uint32_t& height);
// Fills the remainders of `info` (width, height and block size set) for f.
void ComputeRemainders(JpegBlockInfo& info, uint32_t f);

// What the lossless transform needs from the codec.
class JpegCodec {
 public:
  virtual ~JpegCodec() = default;
  // out_of_memory when no handle can be made; corrupt for an unreadable
  // header or a zero side.
  virtual Status BlockInfo(ByteSpan jpeg, uint32_t f, JpegBlockInfo& info) const = 0;
  // The image turned by f with partial edge blocks trimmed and all markers
  // copied, written over `out` (whose capacity it may reuse); corrupt on failure.
  virtual Status Transform(ByteSpan jpeg, uint32_t f, std::vector<uint8_t>& out) const = 0;
};

// The codec of the program (TurboJPEG); defined in the Windows build.
const JpegCodec& TurboJpegCodec();
// Tests only: the size of the first buffer TurboJPEG writes the turned file
// into (0: the codec's estimate), to make it outgrow that buffer. Not thread safe.
void SetTransformFirstBufferForTesting(size_t bytes);

// The whole file turned by orientation f (1..8). With keep_metadata the EXIF
// and XMP segments are rewritten for the turn; with handle_multi_picture the
// MPF secondary images are turned too and the MP index rewritten. `out` (empty
// after a failure) keeps its capacity, so a caller can reuse it from file to
// file; it must not hold `jpeg` itself.
Status TransformJpegLossless(ByteSpan jpeg, uint32_t f, bool keep_metadata, bool handle_multi_picture,
                             std::vector<uint8_t>& out, const JpegCodec& codec);

// The current EXIF orientation of a JPEG's bytes (1 without a usable one).
uint32_t JpegOrientation(ByteSpan jpeg);

}  // namespace kl
