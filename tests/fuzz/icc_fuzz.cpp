// libFuzzer target of the embedded ICC profile extraction: JPEG APP2 chunks,
// PNG iCCP (zlib), TIFF tag 34675 and WebP ICCP from any bytes. The result is
// a profile or nothing, never a crash, an over-read or more than the limit.
#include <cstdint>
#include <cstdlib>

#include "decode/icc_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kl::ByteSpan span{data, size};
  for (kl::ImageKind kind : {kl::ImageKind::jpeg, kl::ImageKind::png, kl::ImageKind::tiff, kl::ImageKind::webp}) {
    const auto profile = kl::ExtractIccProfile(span, kind);
    if (kind != kl::ImageKind::png && profile.size() > size) std::abort();
    if (profile.size() > kl::kMaxInflatedIccBytes && kind == kl::ImageKind::png) std::abort();
  }
  return 0;
}
