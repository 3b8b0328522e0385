// JPEG XL through libjxl: the still decode (first frame, converted to sRGB
// where the decoder can, with the ICC profile of the pixels it delivers) and
// the animation source. libjxl composes ("coalesces") animation frames
// itself, so every frame event is one displayed frame at the canvas size.
//
// A JxlFrames object is created, used and destroyed by one thread; libjxl runs
// its thread-pool runner inside a decode.

#include <jxl/decode.h>
#include <jxl/decode_cxx.h>
#include <jxl/encode.h>  // JxlColorEncodingSetToSRGB
#include <jxl/thread_parallel_runner.h>
#include <jxl/thread_parallel_runner_cxx.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <thread>

#include "decode/decoders.h"

namespace kl::detail {
namespace {

constexpr JxlPixelFormat kRgba8{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};

size_t HardwareThreads() { return std::max<size_t>(1, std::thread::hardware_concurrency()); }

uint32_t JxlOrientationOf(const JxlBasicInfo& info) {
  uint32_t o = uint32_t(info.orientation);
  return o >= 1 && o <= 8 ? o : 1;
}

// Ticks as milliseconds; 10 ms or less (and a zero tick rate) plays at 100 ms.
uint32_t JxlDelayMs(uint32_t ticks, const JxlAnimationHeader& animation) {
  if (animation.tps_numerator == 0) return 100;
  double ms = std::round(double(ticks) * animation.tps_denominator / animation.tps_numerator * 1000.0);
  if (!(ms > 10.0)) return 100;
  return ms >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(ms);
}

// One pull of pixels: what the events delivered on the way.
struct JxlPull {
  std::vector<uint8_t>* icc = nullptr;   // receives the output profile when set
  JxlBasicInfo info{};
  bool have_info = false;
  uint32_t duration = 0;                 // ticks of the frame's header
  std::unique_ptr<uint8_t[]> buffer;     // RGBA, 8 bits per channel
  size_t buffer_size = 0;
};

void ReadOutputProfile(JxlDecoder* dec, std::vector<uint8_t>& icc) {
  icc.clear();
  size_t size = 0;
  if (JxlDecoderGetICCProfileSize(dec, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS || size == 0)
    return;
  try {
    icc.resize(size);
  } catch (const std::bad_alloc&) {
    icc.clear();
    return;
  }
  if (JxlDecoderGetColorAsICCProfile(dec, JXL_COLOR_PROFILE_TARGET_DATA, icc.data(), size) != JXL_DEC_SUCCESS)
    icc.clear();
}

// Asks for sRGB output; the decoder honours it where it can convert. A grey
// image asks for grey sRGB: libjxl 0.11 accepts RGB for it as well, but keeps
// a frame that later frames refer to (the patch dictionary encoders make for
// text, the layers of a still, animation frames saved as references) in the
// file's grey colour space and then fails on the grey/RGB mismatch, so such
// files came out corrupt. The buffer stays RGBA: libjxl repeats the grey.
void PreferSrgb(JxlDecoder* dec, JxlPull& pull) {
  JxlColorEncoding srgb;
  JxlColorEncodingSetToSRGB(&srgb, pull.info.num_color_channels == 1 ? JXL_TRUE : JXL_FALSE);
  JxlDecoderSetPreferredColorProfile(dec, &srgb);
  if (pull.icc) ReadOutputProfile(dec, *pull.icc);
}

Status SetOutputBuffer(JxlDecoder* dec, JxlPull& pull) {
  size_t size = 0;
  if (JxlDecoderImageOutBufferSize(dec, &kRgba8, &size) != JXL_DEC_SUCCESS) return Status::corrupt;
  if (size > kMaxBitmapBytes) return Status::out_of_memory;
  if (pull.buffer_size < size) {
    pull.buffer.reset(new (std::nothrow) uint8_t[size]);
    pull.buffer_size = pull.buffer ? size : 0;
    if (!pull.buffer) return Status::out_of_memory;
  }
  if (JxlDecoderSetImageOutBuffer(dec, &kRgba8, pull.buffer.get(), size) != JXL_DEC_SUCCESS)
    return Status::corrupt;
  return Status::ok;
}

Status OnBasicInfo(JxlDecoder* dec, JxlPull& pull) {
  if (JxlDecoderGetBasicInfo(dec, &pull.info) != JXL_DEC_SUCCESS) return Status::corrupt;
  pull.have_info = true;
  return Status::ok;
}

// Processes events until a full image is in pull.buffer.
Status PullImage(JxlDecoder* dec, JxlPull& pull) {
  for (;;) {
    Status s = Status::ok;
    switch (JxlDecoderProcessInput(dec)) {
      case JXL_DEC_BASIC_INFO: s = OnBasicInfo(dec, pull); break;
      case JXL_DEC_COLOR_ENCODING: PreferSrgb(dec, pull); break;
      case JXL_DEC_FRAME: {
        JxlFrameHeader header;
        if (JxlDecoderGetFrameHeader(dec, &header) != JXL_DEC_SUCCESS) return Status::corrupt;
        pull.duration = header.duration;
        break;
      }
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER: s = SetOutputBuffer(dec, pull); break;
      case JXL_DEC_FULL_IMAGE: return pull.have_info ? Status::ok : Status::corrupt;
      case JXL_DEC_SUCCESS: return Status::unsupported;  // no image in the file
      default: return Status::corrupt;
    }
    if (s != Status::ok) return s;
  }
}

// The pulled RGBA buffer into a premultiplied BGRA bitmap.
Status BufferToBitmap(const JxlPull& pull, Bitmap& bitmap) {
  if (!AllocateBitmap(bitmap, pull.info.xsize, pull.info.ysize)) return Status::out_of_memory;
  if (pull.buffer_size < bitmap.ByteSize()) {
    bitmap.Reset();
    return Status::corrupt;
  }
  bool alpha = pull.info.alpha_bits != 0;
  ConvertRgbaToBgra(pull.buffer.get(), size_t(pull.info.xsize) * 4, alpha, bitmap);
  bitmap.has_alpha = alpha;
  return Status::ok;
}

// Starts reading `data` from the beginning for the given events.
bool Restart(JxlDecoder* dec, ByteSpan data, int events) {
  JxlDecoderRewind(dec);
  JxlDecoderSetKeepOrientation(dec, JXL_TRUE);
  if (JxlDecoderSubscribeEvents(dec, events) != JXL_DEC_SUCCESS) return false;
  if (JxlDecoderSetInput(dec, data.data, size_t(data.size)) != JXL_DEC_SUCCESS) return false;
  JxlDecoderCloseInput(dec);
  return true;
}

// Displayed frames of the file, counted from frame events alone (no pixels
// are decoded for them).
uint32_t CountFrames(JxlDecoder* dec, ByteSpan data) {
  if (!Restart(dec, data, JXL_DEC_FRAME)) return 0;
  uint32_t count = 0;
  while (JxlDecoderProcessInput(dec) == JXL_DEC_FRAME) ++count;
  return count;
}

class JxlFrames final : public FrameSource {
 public:
  explicit JxlFrames(ByteBuffer bytes) : bytes_(std::move(bytes)) {}

  bool Open();
  uint32_t frame_count() const override { return count_; }
  bool is_animated() const override { return true; }
  uint32_t loop_count() const override { return info_.animation.num_loops; }
  Status DecodeFrame(uint32_t index, Frame& frame) override;

 private:
  static constexpr uint32_t kUnprepared = 0xFFFFFFFFu;
  bool Prepare();

  ByteBuffer bytes_;
  JxlThreadParallelRunnerPtr runner_;  // created on the first decode; outlives the decoder
  JxlDecoderPtr decoder_;
  JxlBasicInfo info_{};
  uint32_t count_ = 0;
  uint32_t next_ = kUnprepared;
};

bool JxlFrames::Open() {
  decoder_ = JxlDecoderMake(nullptr);
  if (!decoder_ || !Restart(decoder_.get(), bytes_.span(), JXL_DEC_BASIC_INFO)) return false;
  if (JxlDecoderProcessInput(decoder_.get()) != JXL_DEC_BASIC_INFO) return false;
  if (JxlDecoderGetBasicInfo(decoder_.get(), &info_) != JXL_DEC_SUCCESS || !info_.have_animation) return false;
  count_ = CountFrames(decoder_.get(), bytes_.span());
  return count_ >= 2;
}

bool JxlFrames::Prepare() {
  next_ = kUnprepared;
  JxlDecoderRewind(decoder_.get());
  if (!runner_) {
    runner_ = JxlThreadParallelRunnerMake(nullptr, HardwareThreads());
    if (runner_ &&
        JxlDecoderSetParallelRunner(decoder_.get(), JxlThreadParallelRunner, runner_.get()) != JXL_DEC_SUCCESS)
      return false;
  }
  int events = JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FRAME | JXL_DEC_FULL_IMAGE;
  if (!Restart(decoder_.get(), bytes_.span(), events)) return false;
  next_ = 0;
  return true;
}

Status JxlFrames::DecodeFrame(uint32_t index, Frame& frame) {
  frame.bitmap.Reset();
  frame.delay_ms = 0;
  if (index >= count_) return Status::corrupt;
  if (index != next_) {
    if (!Prepare()) return Status::corrupt;
    JxlDecoderSkipFrames(decoder_.get(), index);
    next_ = index;
  }
  JxlPull pull;
  pull.info = info_;
  pull.have_info = true;  // the basic info event precedes only frame 0
  Status s = PullImage(decoder_.get(), pull);
  if (s != Status::ok) {
    next_ = kUnprepared;  // the next call starts from the beginning
    return s == Status::out_of_memory ? s : Status::corrupt;
  }
  ++next_;
  frame.delay_ms = JxlDelayMs(pull.duration, info_.animation);
  return BufferToBitmap(pull, frame.bitmap);
}

}  // namespace
}  // namespace kl::detail

namespace kl {

Status DecodeJxl(ByteSpan data, const DecodeOptions&, DecodeResult& result) {
  JxlThreadParallelRunnerPtr runner;  // declared first: the decoder using it goes first
  JxlDecoderPtr dec = JxlDecoderMake(nullptr);
  if (!dec) return Status::out_of_memory;
  runner = JxlThreadParallelRunnerMake(nullptr, detail::HardwareThreads());
  if (runner && JxlDecoderSetParallelRunner(dec.get(), JxlThreadParallelRunner, runner.get()) != JXL_DEC_SUCCESS)
    runner.reset();
  int events = JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE;
  if (!detail::Restart(dec.get(), data, events)) return Status::out_of_memory;
  detail::JxlPull pull;
  pull.icc = &result.icc_profile;
  Status s = detail::PullImage(dec.get(), pull);
  if (pull.have_info) {
    result.info.width = pull.info.xsize;
    result.info.height = pull.info.ysize;
    result.info.orientation = detail::JxlOrientationOf(pull.info);
    result.info.animated = pull.info.have_animation != 0;
    result.info.frame_count = 1;
  }
  if (s == Status::ok) s = detail::BufferToBitmap(pull, result.bitmap);
  if (s == Status::ok && pull.info.have_animation) {
    uint32_t count = detail::CountFrames(dec.get(), data);
    result.info.frame_count = std::max<uint32_t>(1, count);
    result.info.animated = count > 1;
  }
  return s;
}

Status ProbeJxl(ByteSpan data, ImageInfo& info) {
  JxlDecoderPtr dec = JxlDecoderMake(nullptr);
  if (!dec || !detail::Restart(dec.get(), data, JXL_DEC_BASIC_INFO)) return Status::out_of_memory;
  if (JxlDecoderProcessInput(dec.get()) != JXL_DEC_BASIC_INFO) return Status::corrupt;
  JxlBasicInfo basic;
  if (JxlDecoderGetBasicInfo(dec.get(), &basic) != JXL_DEC_SUCCESS) return Status::corrupt;
  info.width = basic.xsize;
  info.height = basic.ysize;
  info.orientation = detail::JxlOrientationOf(basic);
  info.animated = basic.have_animation != 0;
  return Status::ok;
}

std::unique_ptr<FrameSource> OpenJxlFrames(ByteBuffer bytes) {
  std::unique_ptr<detail::JxlFrames> frames(new (std::nothrow) detail::JxlFrames(std::move(bytes)));
  if (!frames || !frames->Open()) return nullptr;
  return frames;
}

}  // namespace kl
