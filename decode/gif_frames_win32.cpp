// GIF through the Windows Imaging Component: the logical screen, the NETSCAPE
// loop count and the per-frame placement, delay and disposal come from WIC's
// metadata readers; the frames are composed here onto a canvas of the logical
// screen's size, because WIC hands out every frame at its own size.
//
// A GifFrames object is created, used and destroyed by one thread (the
// animation player's, or a decode worker for a still decode). The probe
// reads the blocks itself (ReadGifLayout) and opens no frame source.

#include <propidl.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "decode/decoders.h"
#include "decode/frame_wic_win32.h"

using Microsoft::WRL::ComPtr;

namespace kl::detail {
namespace {

// Owner of a PROPVARIANT filled by a metadata query.
class PropVariant {
 public:
  PropVariant() { PropVariantInit(&value_); }
  ~PropVariant() { PropVariantClear(&value_); }
  PropVariant(const PropVariant&) = delete;
  PropVariant& operator=(const PropVariant&) = delete;
  PROPVARIANT* get() { return &value_; }
  const PROPVARIANT& value() const { return value_; }

 private:
  PROPVARIANT value_;
};

// An 8-, 16- or 32-bit unsigned metadata value; `fallback` when missing.
uint32_t ReadUnsigned(IWICMetadataQueryReader* reader, const wchar_t* name, uint32_t fallback) {
  PropVariant v;
  if (reader == nullptr || FAILED(reader->GetMetadataByName(name, v.get()))) return fallback;
  switch (v.value().vt) {
    case VT_UI1: return v.value().bVal;
    case VT_UI2: return v.value().uiVal;
    case VT_UI4: return v.value().ulVal;
    default: return fallback;
  }
}

// The NETSCAPE application block's data, e.g. 03 01 lo hi 00. Missing or
// malformed data means the animation loops forever.
uint32_t ReadLoopCount(IWICMetadataQueryReader* reader) {
  PropVariant v;
  if (reader == nullptr || FAILED(reader->GetMetadataByName(L"/appext/Data", v.get()))) return 0;
  if (v.value().vt != (VT_VECTOR | VT_UI1)) return 0;
  const CAUB& bytes = v.value().caub;
  if (bytes.cElems <= 3 || bytes.pElems == nullptr) return 0;
  if (bytes.pElems[0] == 0 || bytes.pElems[1] != 1) return 0;
  uint32_t n = bytes.pElems[2] | (uint32_t(bytes.pElems[3]) << 8);
  return n == 0 ? 0 : n + 1;
}

// Hundredths of a second as the player's milliseconds; 0 and 1 are the
// "as fast as possible" values that browsers also show at 100 ms.
uint32_t GifDelayMs(uint32_t hundredths) { return hundredths <= 1 ? 100 : hundredths * 10; }

struct FramePlacement {
  uint32_t left = 0;
  uint32_t top = 0;
  uint32_t delay = 0;  // hundredths of a second
  uint32_t disposal = 0;
};

FramePlacement ReadPlacement(IWICBitmapFrameDecode* frame) {
  ComPtr<IWICMetadataQueryReader> reader;
  FramePlacement p;
  if (FAILED(frame->GetMetadataQueryReader(&reader))) return p;
  p.left = ReadUnsigned(reader.Get(), L"/imgdesc/Left", 0);
  p.top = ReadUnsigned(reader.Get(), L"/imgdesc/Top", 0);
  p.delay = ReadUnsigned(reader.Get(), L"/grctlext/Delay", 0);
  p.disposal = ReadUnsigned(reader.Get(), L"/grctlext/Disposal", 0);
  return p;
}

void ClearRect(Bitmap& canvas, const PixelRect& r) {
  for (uint32_t y = r.y0; y < r.y1; ++y)
    std::memset(canvas.Row(y) + size_t(r.x0) * 4, 0, size_t(r.x1 - r.x0) * 4);
}

bool CopyBitmap(const Bitmap& source, Bitmap& target) {
  if (target.width != source.width || target.height != source.height) {
    if (!AllocateBitmap(target, source.width, source.height)) return false;
  }
  std::memcpy(target.pixels.get(), source.pixels.get(), size_t(source.ByteSize()));
  target.has_alpha = source.has_alpha;
  return true;
}

// Source alpha 255 replaces, 0 keeps the canvas, anything else blends
// premultiplied: canvas * (255 - a) / 255 + source.
void BlendRow(uint8_t* canvas, const uint8_t* source, uint32_t pixels) {
  for (uint32_t x = 0; x < pixels; ++x, canvas += 4, source += 4) {
    uint32_t a = source[3];
    if (a == 255) {
      std::memcpy(canvas, source, 4);
    } else if (a != 0) {
      for (int c = 0; c < 4; ++c) canvas[c] = uint8_t(canvas[c] * (255 - a) / 255 + source[c]);
    }
  }
}

// Draws `frame` at (left, top), clipped at the canvas edges; returns the
// rectangle it covered (empty when it starts beyond the canvas).
PixelRect DrawFrame(Bitmap& canvas, const Bitmap& frame, uint32_t left, uint32_t top) {
  if (left >= canvas.width || top >= canvas.height) return PixelRect{};
  PixelRect r{left, top, uint32_t(std::min<uint64_t>(canvas.width, uint64_t(left) + frame.width)),
              uint32_t(std::min<uint64_t>(canvas.height, uint64_t(top) + frame.height))};
  for (uint32_t y = r.y0; y < r.y1; ++y)
    BlendRow(canvas.Row(y) + size_t(r.x0) * 4, frame.Row(y - top), r.x1 - r.x0);
  return r;
}

class GifFrames final : public FrameSource {
 public:
  // Plays bytes it owns (the animation player's source).
  explicit GifFrames(ByteBuffer bytes) : bytes_(std::move(bytes)), data_(bytes_.span()) {}
  // Reads bytes the caller keeps alive (still decode).
  explicit GifFrames(ByteSpan data) : data_(data) {}

  Status Open();
  uint32_t width() const { return canvas_.width; }
  uint32_t height() const { return canvas_.height; }

  uint32_t frame_count() const override { return wic_.frame_count; }
  bool is_animated() const override { return wic_.frame_count > 1; }
  uint32_t loop_count() const override { return loop_count_; }
  Status DecodeFrame(uint32_t index, Frame& frame) override;

  // Composes frames up to `index` (restarting for an earlier one); the canvas
  // then shows that frame.
  Status ComposeUpTo(uint32_t index);
  Bitmap TakeCanvas() { return std::move(canvas_); }

 private:
  Status ComposeNext();
  void ApplyPreviousDisposal();
  Status CanvasSize(IWICMetadataQueryReader* reader, uint32_t& width, uint32_t& height);

  ComApartment com_;  // first: COM outlives every interface below
  ByteBuffer bytes_;
  ByteSpan data_;
  WicFrameStream wic_;
  uint32_t loop_count_ = 0;
  Bitmap canvas_;
  Bitmap saved_;  // the canvas before the last disposal-3 frame
  bool has_saved_ = false;
  uint32_t next_ = 0;
  uint32_t previous_disposal_ = 0;
  PixelRect previous_rect_;
  uint32_t last_delay_ms_ = 100;
};

Status GifFrames::CanvasSize(IWICMetadataQueryReader* reader, uint32_t& width, uint32_t& height) {
  width = ReadUnsigned(reader, L"/logscrdesc/Width", 0);
  height = ReadUnsigned(reader, L"/logscrdesc/Height", 0);
  if (width != 0 && height != 0) return Status::ok;
  ComPtr<IWICBitmapFrameDecode> frame;
  UINT w = 0, h = 0;
  if (FAILED(wic_.decoder->GetFrame(0, &frame)) || FAILED(frame->GetSize(&w, &h))) return Status::corrupt;
  width = w;
  height = h;
  return width != 0 && height != 0 ? Status::ok : Status::corrupt;
}

Status GifFrames::Open() {
  if (Status s = OpenWicFrameStream(data_, wic_); s != Status::ok) return s;
  ComPtr<IWICMetadataQueryReader> reader;
  if (FAILED(wic_.decoder->GetMetadataQueryReader(&reader))) reader.Reset();
  uint32_t width = 0, height = 0;
  if (Status s = CanvasSize(reader.Get(), width, height); s != Status::ok) return s;
  loop_count_ = ReadLoopCount(reader.Get());
  if (!AllocateBitmap(canvas_, width, height)) return Status::out_of_memory;
  canvas_.has_alpha = true;
  return Status::ok;
}

void GifFrames::ApplyPreviousDisposal() {
  if (previous_disposal_ == 2) {
    ClearRect(canvas_, previous_rect_);
  } else if (previous_disposal_ == 3 && has_saved_) {
    CopyBitmap(saved_, canvas_);
  }
}

// Frame next_ onto the canvas. The frame is converted before the canvas is
// touched, so a frame that fails to convert leaves the state as it was and
// the same call can simply be repeated.
Status GifFrames::ComposeNext() {
  ComPtr<IWICBitmapFrameDecode> frame;
  if (FAILED(wic_.decoder->GetFrame(next_, &frame))) return Status::corrupt;
  FramePlacement placement = ReadPlacement(frame.Get());
  Bitmap pixels;
  if (Status s = CopyWicFrame(wic_.factory.Get(), frame.Get(), 0, pixels); s != Status::ok) return s;
  if (next_ == 0) {
    std::memset(canvas_.pixels.get(), 0, size_t(canvas_.ByteSize()));
  } else {
    ApplyPreviousDisposal();
  }
  if (placement.disposal == 3) {
    has_saved_ = CopyBitmap(canvas_, saved_);
    if (!has_saved_) return Status::out_of_memory;
  }
  previous_rect_ = DrawFrame(canvas_, pixels, placement.left, placement.top);
  previous_disposal_ = placement.disposal;
  last_delay_ms_ = GifDelayMs(placement.delay);
  ++next_;
  return Status::ok;
}

Status GifFrames::ComposeUpTo(uint32_t index) {
  if (index >= wic_.frame_count || canvas_.empty()) return Status::corrupt;
  if (index < next_) next_ = 0;
  while (next_ <= index) {
    if (Status s = ComposeNext(); s != Status::ok) return s;
  }
  return Status::ok;
}

Status GifFrames::DecodeFrame(uint32_t index, Frame& frame) {
  frame.bitmap.Reset();
  frame.delay_ms = 0;
  if (Status s = ComposeUpTo(index); s != Status::ok) return s;
  if (!CopyBitmap(canvas_, frame.bitmap)) return Status::out_of_memory;
  frame.bitmap.has_alpha = true;
  frame.delay_ms = last_delay_ms_;
  return Status::ok;
}

}  // namespace
}  // namespace kl::detail

namespace kl {

Status DecodeGif(ByteSpan data, DecodeResult& result) {
  detail::GifFrames gif(data);
  if (Status s = gif.Open(); s != Status::ok) return s;
  result.info.width = gif.width();
  result.info.height = gif.height();
  result.info.frame_count = gif.frame_count();
  result.info.animated = gif.is_animated();
  if (Status s = gif.ComposeUpTo(0); s != Status::ok) return s;
  result.bitmap = gif.TakeCanvas();
  return Status::ok;
}

Status ProbeGif(ByteSpan data, ImageInfo& info) {
  GifLayout layout;
  if (Status s = ReadGifLayout(data, layout); s != Status::ok) return s;
  info.width = layout.width;
  info.height = layout.height;
  info.frame_count = layout.frame_count;
  info.animated = layout.frame_count > 1;
  return Status::ok;
}

std::unique_ptr<FrameSource> OpenGifFrames(ByteBuffer bytes) {
  std::unique_ptr<detail::GifFrames> gif(new (std::nothrow) detail::GifFrames(std::move(bytes)));
  if (!gif || gif->Open() != Status::ok || gif->frame_count() < 2) return nullptr;
  return gif;
}

}  // namespace kl
