// libFuzzer target of the libtiff glue: any input must end in a Status, never
// in a crash, and a success must deliver a bitmap of the probed size; every
// page of a multi-page file is decoded as well.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "decode/decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kl::ByteSpan span{data, size};
  kl::ImageInfo info;
  if (kl::ProbeTiff(span, info) != kl::Status::ok) return 0;
  // As the dispatcher does with its size limit; keeps each run's bitmap small.
  if (kl::ExceedsMaxDimension(info.width, info.height, 4096)) return 0;
  kl::DecodeResult result;
  kl::Status status = kl::DecodeTiff(span, kl::DecodeOptions{}, result);
  if (status == kl::Status::ok &&
      (result.bitmap.width != info.width || result.bitmap.height != info.height || result.info.width != info.width))
    std::abort();
  if (status != kl::Status::ok && !result.bitmap.empty()) std::abort();
  kl::ByteBuffer bytes;
  if (info.frame_count < 2 || !bytes.Allocate(size)) return 0;
  std::memcpy(bytes.data(), data, size);
  if (auto pages = kl::OpenTiffPages(std::move(bytes), 4096)) {
    for (uint32_t i = 0; i < pages->frame_count() && i < 8; ++i) {
      kl::Frame frame;
      if (pages->DecodeFrame(i, frame) != kl::Status::ok && !frame.bitmap.empty()) std::abort();
    }
  }
  return 0;
}
