// PNG through libpng's simplified interface, which reduces every colour type and
// bit depth (palette, grey, 16-bit, tRNS) to 8-bit BGRA with straight alpha;
// the pixels are premultiplied afterwards. PNG is never scaled (the dispatcher
// refuses one above the size limit).
#include <png.h>

#include <climits>

#include "decode/decoders.h"

namespace kl {

namespace detail {
namespace {

// Owns the reader state behind a png_image; png_image_free on every path.
class PngReader {
 public:
  PngReader() {
    image_.version = PNG_IMAGE_VERSION;
  }
  ~PngReader() { png_image_free(&image_); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  bool Begin(ByteSpan data) {
    return data.size != 0 &&
           png_image_begin_read_from_memory(&image_, data.data, size_t(data.size)) != 0;
  }
  png_image& image() { return image_; }

 private:
  png_image image_{};
};

}  // namespace
}  // namespace detail

Status DecodePng(ByteSpan data, const DecodeOptions&, DecodeResult& result) {
  detail::PngReader reader;
  if (!reader.Begin(data)) return Status::corrupt;
  png_image& image = reader.image();
  result.info.width = image.width;
  result.info.height = image.height;

  const bool has_alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  image.format = PNG_FORMAT_BGRA;
  result.bitmap.has_alpha = has_alpha;
  if (!AllocateBitmap(result.bitmap, image.width, image.height)) return Status::out_of_memory;
  // libpng takes the row stride as a signed 32-bit value.
  if (result.bitmap.stride > uint32_t(INT_MAX)) return Status::too_large;
  if (png_image_finish_read(&image, nullptr, result.bitmap.pixels.get(),
                            png_int_32(result.bitmap.stride), nullptr) == 0)
    return Status::corrupt;
  if (has_alpha) PremultiplyBgra(result.bitmap);
  return Status::ok;
}

Status ProbePng(ByteSpan data, ImageInfo& info) {
  detail::PngReader reader;
  if (!reader.Begin(data)) return Status::corrupt;
  info.width = reader.image().width;
  info.height = reader.image().height;
  return Status::ok;
}

}  // namespace kl
