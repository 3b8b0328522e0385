// JPEG and PNG encoding through TurboJPEG and libpng's simplified writer.
#include "operations/encode.h"

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <memory>
#include <new>

#include "decode/turbojpeg_handle.h"
#include "operations/jpeg_layout.h"

namespace kl {
namespace detail {
namespace {

// Turns a bitmap into a complete JPEG or PNG in two stages: the library encodes the pixels in
// memory, then the metadata blocks are inserted into that stream. An empty vector reports failure
// in both encoders. The small holder types release library memory on each way out, an exception
// included.
struct TjBuffer {
  unsigned char* data = nullptr;
  ~TjBuffer() { tj3Free(data); }
};

// Keeps a pointer, so the png_image has to be declared before the holder and outlive it.
struct PngImageFree {
  png_image* image;
  ~PngImageFree() { png_image_free(image); }
};

}  // namespace
}  // namespace detail

std::vector<uint8_t> EncodeJpeg(const Bitmap& bitmap, int quality, ByteSpan exif, ByteSpan icc, ByteSpan xmp,
                                ByteSpan iptc) {
  if (bitmap.empty() || bitmap.width > 65535 || bitmap.height > 65535) return {};
  quality = std::clamp(quality, 1, 100);
  TurboJpegHandle handle = OpenTurboJpeg(TJINIT_COMPRESS);
  if (!handle) return {};
  if (tj3Set(handle.get(), TJPARAM_QUALITY, quality) != 0 ||
      tj3Set(handle.get(), TJPARAM_SUBSAMP, quality >= 95 ? TJSAMP_444 : TJSAMP_420) != 0 ||
      tj3Set(handle.get(), TJPARAM_OPTIMIZE, 1) != 0)
    return {};
  // Null data and size 0 let TurboJPEG allocate the output itself; such memory must go back
  // through tj3Free, not delete.
  detail::TjBuffer stream;
  size_t size = 0;
  if (tj3Compress8(handle.get(), bitmap.pixels.get(), int(bitmap.width), int(bitmap.stride),
                   int(bitmap.height), TJPF_BGRX, &stream.data, &size) != 0)
    return {};
  try {
    return InsertJpegMetadata(ByteSpan{stream.data, size}, exif, icc, xmp, iptc);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

std::vector<uint8_t> EncodePng(const Bitmap& bitmap, ByteSpan exif, ByteSpan icc, ByteSpan xmp) {
  if (bitmap.empty() || bitmap.width > 65535 || bitmap.height > 65535) return {};
  std::vector<uint8_t> samples;
  if (!StraightSamples(bitmap, samples)) return {};
  const uint32_t channels = bitmap.has_alpha ? 4 : 3;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = bitmap.width;
  image.height = bitmap.height;
  image.format = bitmap.has_alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
  // Without this flag the simplified writer would mark the file as sRGB, contradicting the profile
  // inserted afterwards.
  if (icc.size > 0) image.flags = PNG_IMAGE_FLAG_COLORSPACE_NOT_sRGB;
  detail::PngImageFree release{&image};
  try {
    std::vector<uint8_t> out(PngBufferSize(channels, bitmap.width, bitmap.height));
    png_alloc_size_t size = out.size();
    // On entry size is the capacity of out, on return the bytes written. Rows are packed without
    // padding, so the stride is channels times width: 300 bytes for 100 BGR pixels.
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, samples.data(),
                                   png_int_32(channels * bitmap.width), nullptr) ||
        size <= 32)
      return {};
    return InsertPngMetadata(ByteSpan{out.data(), size}, exif, icc, xmp);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace kl
