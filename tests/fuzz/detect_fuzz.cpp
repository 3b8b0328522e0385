// libFuzzer target: format detection on arbitrary bytes. Besides the
// sanitizers' checks it asserts that the kind is in range and that a kind
// with a leading signature really starts with it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decode/detect.h"

namespace {

bool StartsWith(const uint8_t* data, size_t size, const char* text, size_t length) {
  return size >= length && std::memcmp(data, text, length) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kl::ByteSpan span{data, size};
  const kl::ImageKind kind = kl::DetectImageKind(span);
  if (static_cast<unsigned>(kind) > static_cast<unsigned>(kl::ImageKind::svg)) __builtin_trap();
  if (kind == kl::ImageKind::jpeg && !StartsWith(data, size, "\xFF\xD8\xFF", 3)) __builtin_trap();
  if (kind == kl::ImageKind::bmp && (size < 26 || !StartsWith(data, size, "BM", 2))) __builtin_trap();
  const bool tiff_header = StartsWith(data, size, "II\x2A\0", 4) || StartsWith(data, size, "MM\0\x2A", 4);
  if (tiff_header && kind != (kl::IsRawTiff(span) ? kl::ImageKind::raw : kl::ImageKind::tiff)) __builtin_trap();
  return 0;
}
