// PNG through libpng's simplified interface, which reduces every colour type and
// bit depth (palette, grey, 16-bit, tRNS) to 8-bit BGRA with straight alpha;
// the pixels are premultiplied afterwards. PNG is never scaled (the dispatcher
// refuses one above the size limit).
#include <png.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <memory>
#include <new>

#include "decode/byte_reader.h"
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

// IHDR is the first chunk: bit depth at byte 24, interlace method at 28.
bool IsInterlaced16Bit(ByteSpan data) {
  ByteReader r(data);
  return r.U8(24).value_or(0) == 16 && r.U8(28).value_or(0) == 1;
}

// 8-bit sRGB code of a linear 16-bit value.
uint8_t SrgbFromLinear(uint32_t linear) {
  static const std::array<uint8_t, 65536> table = [] {
    std::array<uint8_t, 65536> t{};
    for (size_t i = 0; i < t.size(); ++i) {
      const double v = double(i) / 65535.0;
      const double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
      t[i] = uint8_t(std::lround(std::clamp(s, 0.0, 1.0) * 255.0));
    }
    return t;
  }();
  return table[std::min<uint32_t>(linear, 65535)];
}

// libpng 1.6.39's simplified reader scrambles rows of interlaced 16-bit files
// when it reduces them to 8 bits (basi2c16 differed from basn2c16 in 782 of
// 4096 bytes), while its 16-bit linear output matches the non-interlaced file
// exactly: those files are read that way (RGBA, alpha premultiplied) and
// encoded to 8-bit sRGB with straight alpha here, as the 8-bit path gives.
Status ReadInterlaced16Bit(png_image& image, Bitmap& bitmap) {
  image.format = PNG_FORMAT_LINEAR_RGB_ALPHA;
  const uint64_t row_values = uint64_t(image.width) * 4;
  const uint64_t values = row_values * image.height;
  if (row_values * 2 > uint64_t(INT_MAX) || values > (uint64_t(1) << 30)) return Status::too_large;
  std::unique_ptr<uint16_t[]> linear(new (std::nothrow) uint16_t[values]);
  if (!linear) return Status::out_of_memory;
  if (png_image_finish_read(&image, nullptr, linear.get(), png_int_32(row_values), nullptr) == 0)
    return Status::corrupt;
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint16_t* in = linear.get() + y * row_values;
    uint8_t* out = bitmap.Row(y);
    for (uint32_t x = 0; x < image.width; ++x, in += 4, out += 4) {
      const uint32_t alpha = in[3];
      for (int c = 0; c < 3; ++c) {
        const uint32_t straight = alpha == 0 ? 0 : (uint32_t(in[c]) * 65535 + alpha / 2) / alpha;
        out[2 - c] = SrgbFromLinear(straight);
      }
      out[3] = uint8_t((alpha * 255 + 32767) / 65535);
    }
  }
  return Status::ok;
}

}  // namespace
}  // namespace detail

Status DecodePng(ByteSpan data, const DecodeOptions&, DecodeResult& result) {
  detail::PngReader reader;
  if (!reader.Begin(data)) return Status::corrupt;
  png_image& image = reader.image();
  result.info.width = image.width;
  result.info.height = image.height;

  const bool has_alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  result.bitmap.has_alpha = has_alpha;
  if (!AllocateBitmap(result.bitmap, image.width, image.height)) return Status::out_of_memory;
  // libpng takes the row stride as a signed 32-bit value.
  if (result.bitmap.stride > uint32_t(INT_MAX)) return Status::too_large;
  if (detail::IsInterlaced16Bit(data)) {
    if (Status s = detail::ReadInterlaced16Bit(image, result.bitmap); s != Status::ok) return s;
  } else {
    image.format = PNG_FORMAT_BGRA;
    if (png_image_finish_read(&image, nullptr, result.bitmap.pixels.get(), png_int_32(result.bitmap.stride),
                              nullptr) == 0)
      return Status::corrupt;
  }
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
