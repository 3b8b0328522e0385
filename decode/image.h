// The decoded-image model: one pixel layout for everything decoded, and the
// small pixel operations several subsystems share.
//
// Pixels are 8-bit premultiplied BGRA, rows top to bottom in the orientation the
// file stores them, stride = width * 4, buffers 64-byte aligned and at most 2 GiB.
// The EXIF orientation travels with the image and is applied at display time, or
// by ApplyOrientation where pixels must be upright.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "decode/status.h"

namespace kl {

// Largest pixel buffer ever allocated (width * height * 4).
inline constexpr uint64_t kMaxBitmapBytes = 0x80000000ull;

// One pixel buffer. Movable, not copyable.
struct Bitmap {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t stride = 0;
  bool has_alpha = false;
  std::unique_ptr<uint8_t, void (*)(uint8_t*)> pixels{nullptr, &FreePixels};

  Bitmap() = default;
  Bitmap(Bitmap&& other) noexcept;
  Bitmap& operator=(Bitmap&& other) noexcept;
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  bool empty() const { return pixels == nullptr; }
  uint8_t* Row(uint32_t y) { return pixels.get() + uint64_t(y) * stride; }
  const uint8_t* Row(uint32_t y) const { return pixels.get() + uint64_t(y) * stride; }
  uint64_t ByteSize() const { return uint64_t(stride) * height; }
  // Frees the pixels and clears width, height and stride (has_alpha is kept).
  void Reset();

  static void FreePixels(uint8_t* p);
};

// A bitmap with its display time; animation and page frames are shared as
// std::shared_ptr<const Frame>.
struct Frame {
  Bitmap bitmap;
  uint32_t delay_ms = 0;
};

// What a header probe learns without decoding pixels.
struct ImageInfo {
  ImageKind kind = ImageKind::unknown;
  uint32_t width = 0;        // stored size, before orientation
  uint32_t height = 0;
  uint32_t orientation = 1;  // EXIF 1..8
  uint32_t frame_count = 1;
  bool animated = false;

  // Scale (<= 1) at which the displayed image fits the box; 1 for zero sides.
  double ScaleFor(uint32_t box_width, uint32_t box_height) const;
};

// Scales closer than this count as reached: a decode at 0.4999995 of the
// stored size serves a wanted 0.5 (rounded side lengths land there).
inline constexpr double kScaleTolerance = 0.000001;

struct DecodeOptions {
  double scale = 1.0;          // wanted size relative to the stored size, <= 1
  uint32_t max_dimension = 0;  // 0 = no limit
  bool colour_manage = false;
  // What ProbeImage found in the same bytes, or null. With it the decode skips
  // detection and the Exif walk, and a decoder that reads another stored size
  // than the probe reports the file corrupt (the caller laid the image out by
  // the probe's size).
  const ImageInfo* probed = nullptr;
};

struct DecodeResult {
  Status status = Status::ok;
  ImageInfo info;
  Bitmap bitmap;
  std::vector<uint8_t> icc_profile;
  uint16_t cicp_primaries = 0;
  uint16_t cicp_transfer = 0;
  bool colour_converted = false;  // pixels were converted from the profile (diagnostics)
};

// Something attached to a DecodedImage, e.g. its texture on the graphics card.
class ImageAttachment {
 public:
  virtual ~ImageAttachment() = default;
  // Memory held by the attachment, counted in the cache budget.
  virtual uint64_t byte_size() const = 0;
};

// The shared, immutable result of loading one file.
struct DecodedImage {
  std::wstring path;
  uint64_t file_size = 0;
  Status status = Status::ok;
  ImageInfo info;
  uint32_t decoded_width = 0;
  uint32_t decoded_height = 0;
  bool has_alpha = false;
  bool resolution_capped = false;
  Bitmap bitmap;
  std::shared_ptr<ImageAttachment> attachment;

  // True when a new decode for this box cannot give more: a lasting failure,
  // a capped decode or one large enough; never a momentary failure.
  bool IsSufficientFor(uint32_t box_width, uint32_t box_height) const;
};

// Called on the decode worker right after a successful decode.
using AttachmentFactory = std::function<std::shared_ptr<ImageAttachment>(const DecodedImage&)>;

// Animated and multi-page frame providers. Used by one thread at a time; owns
// the file's bytes and its decoder objects.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  virtual uint32_t frame_count() const = 0;
  virtual bool is_animated() const = 0;
  // Runs of the animation; 0 = forever. Pages report 0.
  virtual uint32_t loop_count() const = 0;
  // Fills `frame`; index >= frame_count gives corrupt.
  virtual Status DecodeFrame(uint32_t index, Frame& frame) = 0;
};

// Pixel helpers -------------------------------------------------------------

// Frees the old pixels and allocates width x height (not cleared). False for a
// zero side, for more than 2 GiB, or when the allocation fails.
bool AllocateBitmap(Bitmap& bitmap, uint32_t width, uint32_t height);

// Copies the rectangle [x0, x1) x [y0, y1); x1 and y1 are clamped to the source.
Bitmap CropBitmap(const Bitmap& source, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);

// Area-averaging downscale into the box; never enlarges.
Bitmap FitBitmap(const Bitmap& source, uint32_t box_width, uint32_t box_height);

// Area-averaging downscale to exactly width x height (each at most the
// source's side); empty for a larger or zero size.
Bitmap ShrinkBitmap(const Bitmap& source, uint32_t width, uint32_t height);

// Composites a transparent bitmap onto a colour (lowest byte blue); clears has_alpha.
void FlattenOnColour(Bitmap& bitmap, uint32_t colour);

// Returns the pixels turned by an EXIF orientation 1..8.
Bitmap ApplyOrientation(const Bitmap& source, uint32_t orientation);

struct PixelRect {
  uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // ends exclusive
  bool operator==(const PixelRect&) const = default;
};

// Maps a rectangle in displayed coordinates to the stored pixels that show it.
PixelRect OrientRect(PixelRect displayed, uint32_t orientation, uint32_t stored_width,
                     uint32_t stored_height);

// The orientation equal to applying a first and then b.
uint32_t ComposeOrientation(uint32_t a, uint32_t b);

// Orientation of n clockwise quarter turns (1, 6, 3, 8).
uint32_t OrientationForQuarterTurns(int quarter_turns);

}  // namespace kl
