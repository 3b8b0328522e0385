// libFuzzer target of the DDS reader: any input must end in a Status, never
// in a crash, and a success must deliver a bitmap of the header's size.
#include <cstdint>
#include <cstdlib>

#include "decode/decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kl::ByteSpan span{data, size};
  kl::ImageInfo info;
  // As the dispatcher does with its size limit; keeps each run's bitmap small.
  if (kl::ProbeDds(span, info) == kl::Status::ok && kl::ExceedsMaxDimension(info.width, info.height, 4096)) return 0;
  kl::DecodeResult result;
  kl::Status status = kl::ReadDds(span, kl::DecodeOptions{}, result);
  if (status == kl::Status::ok &&
      (result.bitmap.width != result.info.width || result.bitmap.height != result.info.height))
    std::abort();
  if (status != kl::Status::ok && !result.bitmap.empty()) std::abort();
  return 0;
}
