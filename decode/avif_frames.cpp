// AVIF through libavif (dav1d decodes the AV1 payload): stills, the probe and
// image sequences share one decoder set-up. libavif reports the container's
// rotation (irot) and mirror (imir) instead of applying them; they become an
// EXIF-style orientation that the viewer applies at display time.
//
// An AvifFrames object is created, used and destroyed by one thread; libavif
// runs up to the hardware thread count of its own inside a decode.

#include <avif/avif.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <thread>

#include "decode/decoders.h"

namespace kl::detail {
namespace {

struct AvifDecoderDeleter {
  void operator()(avifDecoder* d) const { avifDecoderDestroy(d); }
};
using AvifDecoderPtr = std::unique_ptr<avifDecoder, AvifDecoderDeleter>;

// Creates and parses a decoder over `data` (which must outlive it).
Status ParseAvif(ByteSpan data, AvifDecoderPtr& decoder) {
  decoder.reset(avifDecoderCreate());
  if (!decoder) return Status::out_of_memory;
  decoder->maxThreads = std::max(1, int(std::thread::hardware_concurrency()));
  decoder->strictFlags = AVIF_STRICT_DISABLED;
  decoder->ignoreExif = AVIF_TRUE;
  decoder->ignoreXMP = AVIF_TRUE;
  if (avifDecoderSetIOMemory(decoder.get(), data.data, size_t(data.size)) != AVIF_RESULT_OK)
    return Status::corrupt;
  avifResult r = avifDecoderParse(decoder.get());
  if (r == AVIF_RESULT_NO_CODEC_AVAILABLE) return Status::unsupported;
  return r == AVIF_RESULT_OK ? Status::ok : Status::corrupt;
}

// irot turns counter-clockwise in quarter turns, then imir mirrors.
uint32_t AvifOrientation(const avifImage& image) {
  static constexpr uint32_t kByQuarterTurnsCcw[4] = {1, 8, 3, 6};
  uint32_t orientation = 1;
  if (image.transformFlags & AVIF_TRANSFORM_IROT) orientation = kByQuarterTurnsCcw[image.irot.angle & 3];
  if (image.transformFlags & AVIF_TRANSFORM_IMIR)
    orientation = ComposeOrientation(orientation, image.imir.axis == 1 ? 2 : 4);
  return orientation;
}

void FillInfo(const avifDecoder& decoder, ImageInfo& info) {
  info.width = decoder.image->width;
  info.height = decoder.image->height;
  info.orientation = AvifOrientation(*decoder.image);
  info.frame_count = uint32_t(std::max(1, decoder.imageCount));
  info.animated = decoder.imageCount > 1;
}

// The decoder's current image as premultiplied BGRA.
Status ConvertImage(avifImage* image, Bitmap& bitmap) {
  if (!AllocateBitmap(bitmap, image->width, image->height)) return Status::out_of_memory;
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, image);
  rgb.format = AVIF_RGB_FORMAT_BGRA;
  rgb.depth = 8;
  rgb.alphaPremultiplied = AVIF_TRUE;
  rgb.pixels = bitmap.pixels.get();
  rgb.rowBytes = bitmap.stride;
  if (avifImageYUVToRGB(image, &rgb) != AVIF_RESULT_OK) {
    bitmap.Reset();
    return Status::corrupt;
  }
  bitmap.has_alpha = image->alphaPlane != nullptr;
  return Status::ok;
}

// Runs of the sequence: a repetition count r plays r + 1 times; infinite and
// unknown (no edit list) loop forever.
uint32_t AvifLoopCount(int repetition_count) {
  return repetition_count < 0 ? 0 : uint32_t(repetition_count) + 1;
}

uint32_t AvifDelayMs(double seconds) {
  double ms = std::round(seconds * 1000.0);
  if (!(ms > 10.0)) return 100;  // also NaN and negative durations
  return ms >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(ms);
}

class AvifFrames final : public FrameSource {
 public:
  explicit AvifFrames(ByteBuffer bytes) : bytes_(std::move(bytes)) {}

  Status Open() { return ParseAvif(bytes_.span(), decoder_); }

  uint32_t frame_count() const override { return uint32_t(std::max(0, decoder_->imageCount)); }
  bool is_animated() const override { return decoder_->imageCount > 1; }
  uint32_t loop_count() const override { return AvifLoopCount(decoder_->repetitionCount); }

  Status DecodeFrame(uint32_t index, Frame& frame) override {
    frame.bitmap.Reset();
    frame.delay_ms = 0;
    if (index >= frame_count()) return Status::corrupt;
    avifResult r = index == next_ ? avifDecoderNextImage(decoder_.get())
                                  : avifDecoderNthImage(decoder_.get(), index);
    if (r != AVIF_RESULT_OK) return Status::corrupt;
    next_ = index + 1;
    frame.delay_ms = AvifDelayMs(decoder_->imageTiming.duration);
    return ConvertImage(decoder_->image, frame.bitmap);
  }

 private:
  ByteBuffer bytes_;
  AvifDecoderPtr decoder_;  // reads bytes_, so it is destroyed first
  uint32_t next_ = 0;
};

}  // namespace
}  // namespace kl::detail

namespace kl {

Status DecodeAvif(ByteSpan data, const DecodeOptions&, DecodeResult& result) {
  detail::AvifDecoderPtr decoder;
  if (Status s = detail::ParseAvif(data, decoder); s != Status::ok) return s;
  detail::FillInfo(*decoder, result.info);
  if (avifDecoderNextImage(decoder.get()) != AVIF_RESULT_OK) return Status::corrupt;
  const avifImage* image = decoder->image;
  if (image->icc.size != 0) {
    result.icc_profile.assign(image->icc.data, image->icc.data + image->icc.size);
  } else {
    result.cicp_primaries = uint16_t(image->colorPrimaries);
    result.cicp_transfer = uint16_t(image->transferCharacteristics);
  }
  return detail::ConvertImage(decoder->image, result.bitmap);
}

Status ProbeAvif(ByteSpan data, ImageInfo& info) {
  detail::AvifDecoderPtr decoder;
  if (Status s = detail::ParseAvif(data, decoder); s != Status::ok) return s;
  detail::FillInfo(*decoder, info);
  return Status::ok;
}

std::unique_ptr<FrameSource> OpenAvifFrames(ByteBuffer bytes) {
  std::unique_ptr<detail::AvifFrames> frames(new (std::nothrow) detail::AvifFrames(std::move(bytes)));
  if (!frames || frames->Open() != Status::ok || frames->frame_count() < 2) return nullptr;
  return frames;
}

}  // namespace kl
