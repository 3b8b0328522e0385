// TurboJPEG's lossless transform behind the JpegCodec interface.
#include <turbojpeg.h>

#include <memory>
#include <new>

#include "decode/turbojpeg_handle.h"
#include "operations/lossless_transform.h"

namespace kl {
namespace detail {
namespace {

size_t g_first_buffer_for_testing = 0;

// Maps an EXIF orientation to the operation that makes the picture upright. For 1 and values
// outside 2 to 8 the blocks keep their places.
int TransformOperation(uint32_t f) {
  switch (f) {
    case 2: return TJXOP_HFLIP;
    case 3: return TJXOP_ROT180;
    case 4: return TJXOP_VFLIP;
    case 5: return TJXOP_TRANSPOSE;
    case 6: return TJXOP_ROT90;
    case 7: return TJXOP_TRANSVERSE;
    case 8: return TJXOP_ROT270;
    default: return TJXOP_NONE;
  }
}

class TurboCodec final : public JpegCodec {
 public:
  Status BlockInfo(ByteSpan jpeg, uint32_t f, JpegBlockInfo& info) const override {
    TurboJpegHandle handle = OpenTurboJpeg(TJINIT_TRANSFORM);
    if (!handle) return Status::out_of_memory;
    if (tj3DecompressHeader(handle.get(), jpeg.data, size_t(jpeg.size)) != 0) return Status::corrupt;
    const int width = tj3Get(handle.get(), TJPARAM_JPEGWIDTH);
    const int height = tj3Get(handle.get(), TJPARAM_JPEGHEIGHT);
    if (width <= 0 || height <= 0) return Status::corrupt;
    info = JpegBlockInfo{};
    info.width = uint32_t(width);
    info.height = uint32_t(height);
    BlockSizeForSubsampling(tj3Get(handle.get(), TJPARAM_SUBSAMP), info.block_width, info.block_height);
    ComputeRemainders(info, f);
    return Status::ok;
  }

  Status Transform(ByteSpan jpeg, uint32_t f, std::vector<uint8_t>& out) const override {
    TurboJpegHandle handle = OpenTurboJpeg(TJINIT_TRANSFORM);
    if (!handle) return Status::out_of_memory;
    if (tj3DecompressHeader(handle.get(), jpeg.data, size_t(jpeg.size)) != 0) return Status::corrupt;
    const bool progressive = tj3Get(handle.get(), TJPARAM_PROGRESSIVE) == 1;
    const bool arithmetic = tj3Get(handle.get(), TJPARAM_ARITHMETIC) == 1;
    tj3Set(handle.get(), TJPARAM_SAVEMARKERS, 2);
    tjtransform transform{};
    transform.op = TransformOperation(f);
    transform.options = TJXOPT_TRIM | (progressive ? TJXOPT_PROGRESSIVE : 0) |
                        (arithmetic ? TJXOPT_ARITHMETIC : TJXOPT_OPTIMIZE);
    // TurboJPEG writes straight into `out`, which a batch reuses from file to
    // file. The turned file is about as long as the source (optimised tables
    // make it a little shorter): grown from TurboJPEG's 4 KB by doubling, its
    // buffer cost 12 reallocations and a copy into `out`, ~8 ms of a 24 MP
    // turn. When the estimate is short, TurboJPEG moves on to a buffer of its
    // own, which is copied.
    const size_t estimate = size_t(jpeg.size) + size_t(jpeg.size / 16) + 65536;
    try {
      out.resize(g_first_buffer_for_testing ? g_first_buffer_for_testing : estimate);
    } catch (const std::bad_alloc&) {
      return Status::out_of_memory;
    }
    unsigned char* result = out.data();
    size_t size = out.size();
    const int rc = tj3Transform(handle.get(), jpeg.data, size_t(jpeg.size), 1, &result, &size, &transform);
    std::unique_ptr<unsigned char, void (*)(void*)> grown(result == out.data() ? nullptr : result, &tj3Free);
    if (rc != 0 || result == nullptr || size == 0) {
      out.clear();
      return Status::corrupt;
    }
    if (!grown) {
      out.resize(size);
      return Status::ok;
    }
    try {
      out.assign(result, result + size);
    } catch (const std::bad_alloc&) {
      out.clear();
      return Status::out_of_memory;
    }
    return Status::ok;
  }
};

}  // namespace
}  // namespace detail

void SetTransformFirstBufferForTesting(size_t bytes) { detail::g_first_buffer_for_testing = bytes; }

const JpegCodec& TurboJpegCodec() {
  static const detail::TurboCodec codec;
  return codec;
}

}  // namespace kl
