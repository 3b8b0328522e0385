// The size a decode is wanted for. Three kinds share one small value: every
// stored pixel (full size), large enough for the displayed image to fit a box
// of screen pixels, or whatever decode exists (a display attempt that takes a
// smaller version while a better one is on its way).
#pragma once

#include <cstdint>

#include "decode/image.h"

namespace kl {

class DecodeTarget {
 public:
  constexpr DecodeTarget() = default;  // full size

  static constexpr DecodeTarget FullSize() { return DecodeTarget(); }
  static constexpr DecodeTarget AnySize() { return DecodeTarget(Kind::any_size, 0, 0); }
  // A box with a zero side limits nothing: full size.
  static constexpr DecodeTarget Fit(uint32_t width, uint32_t height) {
    return width == 0 || height == 0 ? FullSize() : DecodeTarget(Kind::fit, width, height);
  }
  // Negative sides count as zero.
  static constexpr DecodeTarget FitInts(int width, int height) {
    return Fit(width > 0 ? uint32_t(width) : 0, height > 0 ? uint32_t(height) : 0);
  }

  constexpr bool full_size() const { return kind_ == Kind::full_size; }
  constexpr bool any_size() const { return kind_ == Kind::any_size; }
  // The box; 0 x 0 unless the target fits a box.
  constexpr uint32_t width() const { return width_; }
  constexpr uint32_t height() const { return height_; }

  // The scale of the stored size a decode must reach (ScaleFor of the box; 1
  // for full size, 0 for any size).
  double RequiredScale(const ImageInfo& info) const {
    if (any_size()) return 0.0;
    return info.ScaleFor(width_, height_);
  }
  // True when a new decode for this target cannot give more than `image`.
  bool IsMetBy(const DecodedImage& image) const { return any_size() || image.IsSufficientFor(width_, height_); }

  friend constexpr bool operator==(const DecodeTarget&, const DecodeTarget&) = default;

 private:
  enum class Kind : uint8_t { full_size, fit, any_size };
  constexpr DecodeTarget(Kind kind, uint32_t width, uint32_t height) : kind_(kind), width_(width), height_(height) {}

  Kind kind_ = Kind::full_size;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
};

}  // namespace kl
