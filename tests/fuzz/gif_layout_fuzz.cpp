// libFuzzer target of the GIF block walk behind the probe: any bytes end in a
// layout or corrupt, never in a read past them. A layout has a size and at
// least one frame; every frame took a descriptor of 10 bytes; and a file cut
// short never counts more frames than the whole file.
#include <cstdint>
#include <cstdlib>

#include "decode/decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kl::GifLayout layout;
  const kl::Status status = kl::ReadGifLayout(kl::ByteSpan{data, size}, layout);
  if (status != kl::Status::ok && status != kl::Status::corrupt) std::abort();
  if (status == kl::Status::ok) {
    if (layout.width == 0 || layout.height == 0 || layout.width > 65535 || layout.height > 65535) std::abort();
    if (layout.frame_count == 0 || 13 + 10ull * layout.frame_count > size) std::abort();
  }
  const size_t cut = size / 2 + (size ? data[0] % (size / 2 + 1) : 0);
  kl::GifLayout prefix;
  if (kl::ReadGifLayout(kl::ByteSpan{data, cut}, prefix) == kl::Status::ok && prefix.frame_count > layout.frame_count)
    std::abort();
  return 0;
}
