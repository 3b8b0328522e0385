// Fixtures of the JPEG XL tests that encode their files in-process.
#pragma once

#include <jxl/encode.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kl::test {

// Everything an encoder whose input is closed writes; empty when it fails.
inline std::vector<uint8_t> JxlEncoderOutput(JxlEncoder* encoder) {
  std::vector<uint8_t> out(16384);
  uint8_t* next = out.data();
  size_t avail = out.size();
  JxlEncoderStatus status;
  while ((status = JxlEncoderProcessOutput(encoder, &next, &avail)) == JXL_ENC_NEED_MORE_OUTPUT) {
    const size_t used = size_t(next - out.data());
    out.resize(out.size() * 2);
    next = out.data() + used;
    avail = out.size() - used;
  }
  if (status != JXL_ENC_SUCCESS) return {};
  out.resize(size_t(next - out.data()));
  return out;
}

}  // namespace kl::test
