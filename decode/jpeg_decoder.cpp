// JPEG through TurboJPEG 3 with DCT scaling: the Viewer asks for the scale that
// fits the window, so a 24-megapixel photo is usually decoded at 1/2 or 1/4
// directly into the bitmap, with no resize afterwards.
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "decode/decoders.h"
#include "decode/turbojpeg_handle.h"

namespace kl {

namespace detail {
namespace {

// A progressive JPEG may have any number of scans, each of which costs a pass
// over the whole coefficient buffer; crafted files use thousands. The passes
// cost in proportion to the image's pixels: 500 scans of an 8000 x 8000 grey
// forgery held a thumbnail worker 3.3 s. So the limit is 500 scans up to
// 16 megapixels and falls with the size beyond, but never below 10 (libjpeg's
// own progression writes 10 scans for colour; encoders stay within a few tens).
constexpr int kMaxScanLimit = 500;
constexpr int kMinScanLimit = 10;
constexpr uint64_t kScanPixelBudget = 500ull * 16'000'000;

// Progressive and multi-scan files keep every DCT coefficient of the image (2
// bytes each, at full size whatever the scaling) before the first row comes
// out: a damaged header claiming 46400 x 46400 pixels made libjpeg ask for
// 11 GB. Beyond this many megabytes it stops with JERR_NO_BACKING_STORE,
// whose text is the only way TurboJPEG tells that error apart. (TurboJPEG
// refuses values above LONG_MAX / 2^20, which is 2047 where long has 32 bits,
// and then keeps no limit at all.)
constexpr int kMaxMemoryMb = 2000;
constexpr char kMemoryLimitError[] = "Memory limit exceeded";

// Header of a JPEG: size, and whether TurboJPEG's 8-bit path can decode it.
struct JpegHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  bool decodable = true;
  // Lossless JPEGs have no IDCT to scale with: TurboJPEG ignores the scaling
  // factor and writes the full size, so only 1/1 may be chosen for them.
  bool lossless = false;
};

// TurboJPEG reports a warning in the header (stray bytes before a marker, say:
// djpeg shows such files) as a failure too; only a fatal error, or a header
// that did not get as far as the frame size, makes the file corrupt.
Status ReadHeader(tjhandle handle, ByteSpan data, JpegHeader& header) {
  if (data.size == 0) return Status::corrupt;
  if (tj3DecompressHeader(handle, data.data, size_t(data.size)) != 0 &&
      tj3GetErrorCode(handle) == TJERR_FATAL)
    return Status::corrupt;
  const int width = tj3Get(handle, TJPARAM_JPEGWIDTH);
  const int height = tj3Get(handle, TJPARAM_JPEGHEIGHT);
  if (width < 1 || height < 1) return Status::corrupt;
  header.width = uint32_t(width);
  header.height = uint32_t(height);
  const int colorspace = tj3Get(handle, TJPARAM_COLORSPACE);
  header.decodable = colorspace != TJCS_CMYK && colorspace != TJCS_YCCK &&
                     tj3Get(handle, TJPARAM_PRECISION) == 8;
  header.lossless = tj3Get(handle, TJPARAM_LOSSLESS) == 1;
  return Status::ok;
}

// The size limit is applied here, not by the dispatcher: whether a JPEG can
// be decoded within it depends on its DCT factors, and a lossless one has none.
bool ChooseScaling(const JpegHeader& header, const DecodeOptions& options, JpegScaling& scaling) {
  if (!header.lossless) return ChooseJpegScaling(header.width, header.height, options, scaling);
  if (ExceedsMaxDimension(header.width, header.height, options.max_dimension)) return false;
  scaling = JpegScaling{1, 1, PixelSize{header.width, header.height}};
  return true;
}

// Pixels into the bitmap. A failure counts only when fatal: after a warning
// (a truncated file, say) libjpeg has filled the rest and what was decoded is
// worth showing.
Status DecompressInto(tjhandle handle, ByteSpan data, Bitmap& bitmap) {
  const int rc = tj3Decompress8(handle, data.data, size_t(data.size), bitmap.pixels.get(),
                                int(bitmap.stride), TJPF_BGRA);
  if (rc != 0 && tj3GetErrorCode(handle) == TJERR_FATAL) {
    const char* error = tj3GetErrorStr(handle);
    return error && std::strstr(error, kMemoryLimitError) ? Status::out_of_memory : Status::corrupt;
  }
  return Status::ok;
}

}  // namespace
}  // namespace detail

int JpegScanLimit(uint32_t width, uint32_t height) {
  const uint64_t pixels = std::max<uint64_t>(1, uint64_t(width) * height);
  return int(std::clamp<uint64_t>(detail::kScanPixelBudget / pixels, detail::kMinScanLimit, detail::kMaxScanLimit));
}

Status DecodeJpeg(ByteSpan data, const DecodeOptions& options, DecodeResult& result) {
  TurboJpegHandle handle = OpenTurboJpeg(TJINIT_DECOMPRESS);
  if (!handle) return Status::out_of_memory;
  detail::JpegHeader header;
  if (Status s = detail::ReadHeader(handle.get(), data, header); s != Status::ok) return s;
  result.info.width = header.width;
  result.info.height = header.height;
  if (!header.decodable) return Status::unsupported;

  JpegScaling scaling;
  if (!detail::ChooseScaling(header, options, scaling)) return Status::too_large;
  if (tj3SetScalingFactor(handle.get(), tjscalingfactor{scaling.num, scaling.denom}) != 0)
    return Status::unsupported;
  tj3Set(handle.get(), TJPARAM_SCANLIMIT, JpegScanLimit(header.width, header.height));
  tj3Set(handle.get(), TJPARAM_MAXMEMORY, detail::kMaxMemoryMb);

  result.bitmap.has_alpha = false;
  if (!AllocateBitmap(result.bitmap, scaling.size.width, scaling.size.height))
    return Status::out_of_memory;
  return detail::DecompressInto(handle.get(), data, result.bitmap);
}

Status ProbeJpeg(ByteSpan data, ImageInfo& info) {
  TurboJpegHandle handle = OpenTurboJpeg(TJINIT_DECOMPRESS);
  if (!handle) return Status::out_of_memory;
  detail::JpegHeader header;
  if (Status s = detail::ReadHeader(handle.get(), data, header); s != Status::ok) return s;
  info.width = header.width;
  info.height = header.height;
  return Status::ok;
}

}  // namespace kl
