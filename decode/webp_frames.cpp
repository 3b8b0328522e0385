// WebP through libwebp: stills decoded straight into the bitmap (scaled by the
// decoder when a smaller size is wanted), animations through WebPAnimDecoder,
// which composes every frame onto the canvas itself.
//
// A WebPFrames object is created, used and destroyed by one thread; libwebp
// may use one worker thread of its own inside a decode.

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "decode/decoders.h"

namespace kl::detail {
namespace {

struct AnimDecoderDeleter {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};
struct DemuxDeleter {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};

WebPData AsWebPData(ByteSpan data) { return WebPData{data.data, size_t(data.size)}; }

// Display time from two end timestamps; 10 ms or less (zero-delay frames)
// plays at 100 ms so such animations do not run at full speed.
uint32_t WebPDelayMs(int64_t end, int64_t previous_end) {
  int64_t d = end - previous_end;
  return d <= 10 ? 100 : uint32_t(std::min<int64_t>(d, 0xFFFFFFFF));
}

class WebPFrames final : public FrameSource {
 public:
  explicit WebPFrames(ByteBuffer bytes) : bytes_(std::move(bytes)), data_(bytes_.span()) {}
  explicit WebPFrames(ByteSpan data) : data_(data) {}

  Status Open();
  uint32_t width() const { return info_.canvas_width; }
  uint32_t height() const { return info_.canvas_height; }

  uint32_t frame_count() const override { return info_.frame_count; }
  bool is_animated() const override { return info_.frame_count > 1; }
  uint32_t loop_count() const override { return info_.loop_count; }
  Status DecodeFrame(uint32_t index, Frame& frame) override;

 private:
  void Restart();

  ByteBuffer bytes_;
  ByteSpan data_;
  std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder_;
  WebPAnimInfo info_{};
  uint32_t next_ = 0;
  int64_t previous_timestamp_ = 0;
};

// WebPAnimDecoderNew allocates two canvases of the size the header states
// (libwebp accepts up to 2^32 pixels, 16 GiB each) and clears them; a canvas
// the frames could never be copied out of is refused before that.
Status WebPFrames::Open() {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data_.data, size_t(data_.size), &features) != VP8_STATUS_OK) return Status::corrupt;
  if (features.width <= 0 || features.height <= 0) return Status::corrupt;
  if (Status s = CheckFullSizeFits(uint32_t(features.width), uint32_t(features.height)); s != Status::ok)
    return s;
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return Status::corrupt;
  options.color_mode = MODE_bgrA;
  options.use_threads = 1;
  WebPData webp = AsWebPData(data_);
  decoder_.reset(WebPAnimDecoderNew(&webp, &options));
  if (!decoder_ || !WebPAnimDecoderGetInfo(decoder_.get(), &info_)) return Status::corrupt;
  const bool usable = info_.frame_count != 0 && info_.canvas_width != 0 && info_.canvas_height != 0;
  return usable ? Status::ok : Status::corrupt;
}

void WebPFrames::Restart() {
  WebPAnimDecoderReset(decoder_.get());
  next_ = 0;
  previous_timestamp_ = 0;
}

Status WebPFrames::DecodeFrame(uint32_t index, Frame& frame) {
  frame.bitmap.Reset();
  frame.delay_ms = 0;
  if (index >= info_.frame_count) return Status::corrupt;
  if (index < next_) Restart();
  for (;;) {
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder_.get(), &canvas, &timestamp) || canvas == nullptr) {
      Restart();  // the decoder's position is unknown after a failure
      return Status::corrupt;
    }
    uint32_t produced = next_++;
    int64_t previous = previous_timestamp_;
    previous_timestamp_ = timestamp;
    if (produced < index) continue;
    if (!AllocateBitmap(frame.bitmap, info_.canvas_width, info_.canvas_height)) return Status::out_of_memory;
    std::memcpy(frame.bitmap.pixels.get(), canvas, size_t(frame.bitmap.ByteSize()));
    frame.bitmap.has_alpha = true;
    frame.delay_ms = WebPDelayMs(timestamp, previous);
    return Status::ok;
  }
}

// Size the decoder should produce: the stored size, or the scaled one.
void OutputSize(const WebPBitstreamFeatures& f, double s, uint32_t& w, uint32_t& h) {
  w = uint32_t(f.width);
  h = uint32_t(f.height);
  if (s >= 1.0) return;
  w = std::max<uint32_t>(1, uint32_t(std::ceil(f.width * s)));
  h = std::max<uint32_t>(1, uint32_t(std::ceil(f.height * s)));
}

Status DecodeStill(ByteSpan data, const DecodeOptions& options, DecodeResult& result) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return Status::unsupported;
  if (WebPGetFeatures(data.data, size_t(data.size), &config.input) != VP8_STATUS_OK) return Status::corrupt;
  const WebPBitstreamFeatures& f = config.input;
  if (f.width <= 0 || f.height <= 0) return Status::corrupt;
  result.info.width = uint32_t(f.width);
  result.info.height = uint32_t(f.height);
  double s = EffectiveScale(result.info.width, result.info.height, options);
  uint32_t w = 0, h = 0;
  OutputSize(f, s, w, h);
  if (s < 1.0) {
    config.options.use_scaling = 1;
    config.options.scaled_width = int(w);
    config.options.scaled_height = int(h);
  }
  if (!AllocateBitmap(result.bitmap, w, h)) return Status::out_of_memory;
  config.options.use_threads = 1;
  config.output.colorspace = f.has_alpha ? MODE_bgrA : MODE_BGRA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = result.bitmap.pixels.get();
  config.output.u.RGBA.stride = int(result.bitmap.stride);
  config.output.u.RGBA.size = size_t(result.bitmap.ByteSize());
  VP8StatusCode code = WebPDecode(data.data, size_t(data.size), &config);
  WebPFreeDecBuffer(&config.output);
  // libwebp 1.5 reports any damage to the header of a compressed alpha
  // channel as VP8_STATUS_OUT_OF_MEMORY (alpha_dec.c keeps its lossless
  // decoder only once that header has decoded); the alpha plane itself is
  // at most a byte per pixel, and the bitmap is already allocated.
  if (code == VP8_STATUS_OUT_OF_MEMORY) return f.has_alpha ? Status::corrupt : Status::out_of_memory;
  if (code != VP8_STATUS_OK) return Status::corrupt;
  result.bitmap.has_alpha = f.has_alpha != 0;
  return Status::ok;
}

// An animation's still is its first frame at the canvas size, unscaled.
Status DecodeFirstFrame(ByteSpan data, DecodeResult& result) {
  WebPFrames frames(data);
  if (Status s = frames.Open(); s != Status::ok) return s;
  result.info.width = frames.width();
  result.info.height = frames.height();
  result.info.frame_count = frames.frame_count();
  result.info.animated = frames.is_animated();
  Frame first;
  if (Status s = frames.DecodeFrame(0, first); s != Status::ok) return s;
  result.bitmap = std::move(first.bitmap);
  return Status::ok;
}

}  // namespace
}  // namespace kl::detail

namespace kl {

Status DecodeWebP(ByteSpan data, const DecodeOptions& options, DecodeResult& result) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data.data, size_t(data.size), &features) != VP8_STATUS_OK) return Status::corrupt;
  if (features.has_animation) return detail::DecodeFirstFrame(data, result);
  return detail::DecodeStill(data, options, result);
}

Status ProbeWebP(ByteSpan data, ImageInfo& info) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data.data, size_t(data.size), &features) != VP8_STATUS_OK) return Status::corrupt;
  if (features.width <= 0 || features.height <= 0) return Status::corrupt;
  info.width = uint32_t(features.width);
  info.height = uint32_t(features.height);
  if (!features.has_animation) return Status::ok;
  WebPData webp = detail::AsWebPData(data);
  std::unique_ptr<WebPDemuxer, detail::DemuxDeleter> demux(WebPDemux(&webp));
  if (!demux) return Status::corrupt;
  info.width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
  info.height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
  uint32_t count = WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT);
  info.frame_count = std::max<uint32_t>(1, count);
  info.animated = count > 1;
  return info.width != 0 && info.height != 0 ? Status::ok : Status::corrupt;
}

std::unique_ptr<FrameSource> OpenWebPFrames(ByteBuffer bytes) {
  WebPBitstreamFeatures features;
  ByteSpan data = bytes.span();
  if (WebPGetFeatures(data.data, size_t(data.size), &features) != VP8_STATUS_OK || !features.has_animation)
    return nullptr;
  std::unique_ptr<detail::WebPFrames> frames(new (std::nothrow) detail::WebPFrames(std::move(bytes)));
  if (!frames || frames->Open() != Status::ok) return nullptr;
  return frames;
}

}  // namespace kl
