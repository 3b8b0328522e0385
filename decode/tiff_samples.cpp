// Sample unpacking and pixel composition for the libtiff fallback. See
// decode/tiff_samples.h for the layout of the rows handed in.
#include "decode/tiff_samples.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "decode/decoders.h"

namespace kl {

namespace detail {
namespace {

// Turns rows of decompressed TIFF samples into premultiplied BGRA bytes in two stages around a
// shared TiffLayout. DescribeTiffSamples checks the directory's fields and fills the layout; the
// row functions do no checks of their own, so it has to return ok first. UnpackTiffRow writes the
// used samples as floats, `stride` values a pixel, and ComposeTiffRow steps through them by the
// same stride, converts by colour kind and applies the alpha. For floats without a stated range,
// FloatRange::Add gathers the extremes of unpacked rows, and ApplyFloatRange has to store them in
// the layout before composing.
uint16_t ColourSamplesOf(TiffColour colour, uint16_t samples) {
  switch (colour) {
    case TiffColour::min_is_white:
    case TiffColour::min_is_black:
    case TiffColour::palette: return 1;
    case TiffColour::cmyk: return 4;
    case TiffColour::xyz: return samples >= 3 ? 3 : 1;
    case TiffColour::rgb:
    case TiffColour::cie_lab:
    case TiffColour::icc_lab: return 3;
  }
  return 0;
}

// SampleAt relies on these limits: it treats a float that is neither 16 nor 32 bits as a double,
// and holds an integer in 32 bits.
bool BitsSupported(const TiffFields& f) {
  if (f.format == TiffSampleFormat::ieee_float) return f.bits == 16 || f.bits == 32 || f.bits == 64;
  return f.bits >= 1 && f.bits <= 32;
}

// The range a sample format spans: integers their whole range, floats [0, 1]
// or the file's SMinSampleValue..SMaxSampleValue.
void SetRange(const TiffFields& f, TiffLayout& layout) {
  // 2^bits as a double, since 2^32 would not fit a 32-bit integer. 8 bits give 256: 0..255
  // unsigned, -128..127 signed.
  const double full = std::ldexp(1.0, f.bits);
  switch (f.format) {
    case TiffSampleFormat::unsigned_int: layout.low = 0, layout.high = full - 1; break;
    case TiffSampleFormat::signed_int: layout.low = -full / 2, layout.high = full / 2 - 1; break;
    case TiffSampleFormat::ieee_float:
      layout.low = f.has_float_range ? f.float_min : 0.0;
      layout.high = f.has_float_range ? f.float_max : 1.0;
      break;
  }
}

// The first extra sample that is alpha, among the first kMaxContiguousSamples.
void FindAlpha(const TiffFields& f, TiffLayout& layout) {
  // Extra samples follow the colours, so RGB with extras {0, 2} has its alpha at sample 4. The
  // bound on f.samples keeps a longer ExtraSamples list from naming a sample the pixel does not
  // have.
  for (size_t i = 0; i < f.extra.size() && layout.colour_samples + i < std::min(f.samples, kMaxContiguousSamples);
       ++i) {
    if (f.extra[i] == 1 || f.extra[i] == 2) {
      layout.alpha = int(layout.colour_samples + i);
      layout.alpha_associated = f.extra[i] == 1;
      return;
    }
  }
}

// `bits` bits (1-32) of an MSB-first stream starting at bit `at`.
uint32_t BitsAt(const uint8_t* p, uint64_t at, uint32_t bits) {
  uint32_t value = 0;
  while (bits > 0) {
    // Takes what is left of the current byte, at most 8 bits a turn. 3 bits at bit 6 are the low
    // two bits of byte 0, then the top bit of byte 1.
    const uint32_t in_byte = 8 - uint32_t(at & 7);
    const uint32_t take = std::min(in_byte, bits);
    const uint32_t byte = p[at >> 3];
    value = (value << take) | ((byte >> (in_byte - take)) & ((1u << take) - 1));
    at += take;
    bits -= take;
  }
  return value;
}

float SampleAt(const TiffLayout& l, const uint8_t* p, uint64_t index) {
  // Holds only for whole-byte depths; the others go to BitsAt with a bit offset.
  const uint64_t byte = index * (l.bits / 8);
  if (l.format == TiffSampleFormat::ieee_float) {
    if (l.bits == 16) {
      uint16_t h;
      // Copied because a sample may lie at an address not aligned for its type.
      std::memcpy(&h, p + byte, 2);
      return HalfToFloat(h);
    }
    if (l.bits == 32) {
      float f;
      std::memcpy(&f, p + byte, 4);
      return f;
    }
    double d;
    std::memcpy(&d, p + byte, 8);
    return float(d);
  }
  uint32_t raw;
  switch (l.bits) {
    case 8: raw = p[byte]; break;
    case 16: {
      uint16_t v;
      std::memcpy(&v, p + byte, 2);
      raw = v;
      break;
    }
    case 24: raw = p[byte] | (uint32_t(p[byte + 1]) << 8) | (uint32_t(p[byte + 2]) << 16); break;
    case 32: std::memcpy(&raw, p + byte, 4); break;
    default: raw = BitsAt(p, index * l.bits, l.bits); break;
  }
  // Sign extension by subtracting 2^bits: 8-bit 0xFF is 255 - 256 = -1. The 32-bit case is a plain
  // cast below.
  if (l.format == TiffSampleFormat::signed_int && l.bits < 32 && (raw >> (l.bits - 1)) != 0)
    return float(int64_t(raw) - (int64_t(1) << l.bits));
  if (l.format == TiffSampleFormat::signed_int && l.bits == 32) return float(int32_t(raw));
  return float(raw);
}

// Not-a-number is 0.
uint8_t ToByte(float unit) { return unit > 0.0f ? uint8_t(std::min(unit, 1.0f) * 255.0f + 0.5f) : 0; }

// Adding half the divisor rounds to nearest: 128 gives 0, 129 gives 1. The largest sum, 16744192,
// fits 32 bits.
uint8_t Colour16ToByte(uint16_t c) { return uint8_t((uint32_t(c) * 255 + 32767) / 65535); }

float SrgbEncode(float linear) {
  // Infinities are clamped here, but not-a-number passes through to ToByte, which makes it 0.
  linear = std::clamp(linear, 0.0f, 1.0f);
  return linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
}

void ComposePalette(const TiffLayout& l, const float* px, uint8_t* out) {
  const size_t entries = l.colour_map.size() / 3;
  // The stored number is the index, not scaled to [0, 1]; negative signed samples take entry 0.
  // The map holds all reds, then greens, then blues: with 16 entries, index 3 reads 3, 19 and 35.
  const size_t index = std::min(size_t(std::max(px[0], 0.0f)), entries - 1);
  out[2] = Colour16ToByte(l.colour_map[index]);
  out[1] = Colour16ToByte(l.colour_map[entries + index]);
  out[0] = Colour16ToByte(l.colour_map[2 * entries + index]);
}

// SGILog keeps CIE XYZ with an equal-energy white (x = y = 1/3), as
// Radiance does; to Rec. 709 primaries with that white, then the sRGB curve.
// The matrix is libtiff's own for its 8-bit LogLuv output (with the D65
// matrix the walls of an office rendering came out pink).
void ComposeXyz(const TiffLayout& l, const float* px, uint8_t* out) {
  if (l.colour_samples == 1) {
    out[0] = out[1] = out[2] = ToByte(SrgbEncode(px[0]));
    return;
  }
  const float x = px[0], y = px[1], z = px[2];
  // XYZ is used as it stands, without the layout's range. Each row of coefficients sums to 1, so X
  // = Y = Z = 1 gives white.
  out[2] = ToByte(SrgbEncode(2.690f * x - 1.276f * y - 0.414f * z));
  out[1] = ToByte(SrgbEncode(-1.022f * x + 1.978f * y + 0.044f * z));
  out[0] = ToByte(SrgbEncode(0.061f * x - 0.224f * y + 1.163f * z));
}

// Without a profile, CMYK is taken as plain ink on white paper:
// R = 255 × (1 − C)(1 − K), G from M and B from Y the same way.
void ComposeCmyk(const TiffLayout& l, const float* px, uint8_t* out) {
  const float k = 1.0f - NormalisedSample(l, px[3]);
  out[2] = ToByte((1.0f - NormalisedSample(l, px[0])) * k);
  out[1] = ToByte((1.0f - NormalisedSample(l, px[1])) * k);
  out[0] = ToByte((1.0f - NormalisedSample(l, px[2])) * k);
}

}  // namespace
}  // namespace detail

void XyzToBgr(float x, float y, float z, uint8_t* bgr) {
  bgr[2] = detail::ToByte(detail::SrgbEncode(3.2406f * x - 1.5372f * y - 0.4986f * z));
  bgr[1] = detail::ToByte(detail::SrgbEncode(-0.9689f * x + 1.8758f * y + 0.0415f * z));
  bgr[0] = detail::ToByte(detail::SrgbEncode(0.0557f * x - 0.2040f * y + 1.0570f * z));
}

Status DescribeTiffSamples(const TiffFields& f, TiffLayout& layout) {
  layout = TiffLayout{};
  if (!detail::BitsSupported(f) || f.samples == 0) return Status::unsupported;
  layout.bits = f.bits;
  layout.format = f.format;
  layout.samples = f.samples;
  layout.colour = f.colour;
  // One sample a pixel is the same in both arrangements, so it is read as contiguous from
  // planes[0].
  layout.planar = f.planar && f.samples > 1;
  layout.colour_samples = detail::ColourSamplesOf(f.colour, f.samples);
  if (f.samples < layout.colour_samples) return Status::corrupt;
  if (!layout.planar && f.samples > kMaxContiguousSamples) return Status::unsupported;
  const bool is_float = f.format == TiffSampleFormat::ieee_float;
  if (f.colour == TiffColour::xyz && !is_float) return Status::unsupported;
  if (f.colour == TiffColour::palette) {
    if (is_float || f.bits > 16) return Status::unsupported;
    // Also guarantees ComposePalette a map that is not empty, so `entries - 1` cannot wrap. 8 bits
    // need 768 values.
    if (f.colour_map.size() != (size_t(3) << f.bits)) return Status::corrupt;
    layout.colour_map = f.colour_map;
  }
  // Written as a negation so that not-a-number is refused too; equal ends would make
  // NormalisedSample divide by zero.
  if (f.has_float_range && !(f.float_max > f.float_min)) return Status::corrupt;
  detail::SetRange(f, layout);
  detail::FindAlpha(f, layout);
  // Needs FindAlpha's result. RGB with its alpha at sample 4 has stride 5, and slot 3 is a gap
  // that is never written.
  layout.stride = layout.alpha >= 0 ? uint16_t(layout.alpha + 1) : layout.colour_samples;
  return Status::ok;
}

bool IsSampleUsed(const TiffLayout& l, uint32_t s) { return s < l.colour_samples || int(s) == l.alpha; }

void UnpackTiffRow(const TiffLayout& l, const uint8_t* const* planes, uint32_t first, uint32_t count,
                   float* values) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t x = uint64_t(first) + i;
    for (uint32_t s = 0; s < l.stride; ++s) {
      if (!IsSampleUsed(l, s)) continue;
      // A plane holds one sample a pixel, so the pixel number is the index. Contiguous samples
      // interleave: sample 1 of pixel 2, with four a pixel, is index 9.
      values[uint64_t(i) * l.stride + s] =
          l.planar ? detail::SampleAt(l, planes[s], x) : detail::SampleAt(l, planes[0], x * l.samples + s);
    }
  }
}

void FloatRange::Add(const TiffLayout& l, const float* values, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    for (uint32_t s = 0; s < l.colour_samples; ++s) {
      const float v = values[uint64_t(i) * l.stride + s];
      if (!std::isfinite(v)) continue;
      // The first finite value sets both ends; starting from the initial 0 would turn a range of
      // 5..9 into 0..9.
      low = seen ? std::min(low, v) : v;
      high = seen ? std::max(high, v) : v;
      seen = true;
    }
  }
}

void ApplyFloatRange(const FloatRange& range, TiffLayout& layout) {
  if (!range.seen || (range.low >= 0.0f && range.high <= 1.0f)) {
    layout.low = 0;
    layout.high = 1;
    return;
  }
  layout.low = range.low;
  // Keeps the divisor from being zero for an image of one value: 3.0 throughout gives [3, 4].
  layout.high = range.high > range.low ? range.high : range.low + 1.0;
}

float NormalisedSample(const TiffLayout& l, float value) {
  // Positive infinity is 1; negative infinity and not-a-number are 0.
  if (!std::isfinite(value)) return value > 0 ? 1.0f : 0.0f;
  return std::clamp(float((double(value) - l.low) / (l.high - l.low)), 0.0f, 1.0f);
}

uint8_t AlphaOf(const TiffLayout& l, const float* pixel) {
  return l.alpha < 0 ? 255 : detail::ToByte(NormalisedSample(l, pixel[l.alpha]));
}

void PremultiplyPixel(const TiffLayout& l, uint8_t alpha, uint8_t* bgra) {
  bgra[3] = alpha;
  // Full alpha would leave the colours as they are in both branches below.
  if (alpha == 255) return;
  // With alpha 128, a colour byte of 200 becomes 100 when straight (rounded to nearest) and 128
  // when associated.
  for (int c = 0; c < 3; ++c) {
    // Associated alpha is stored premultiplied already; a colour above its
    // alpha (rounding in the writer) is clamped.
    bgra[c] = l.alpha_associated ? std::min(bgra[c], alpha) : uint8_t((bgra[c] * alpha + 127) / 255);
  }
}

bool ComposeTiffRow(const TiffLayout& l, const float* values, uint32_t count, uint8_t* bgra) {
  for (uint32_t i = 0; i < count; ++i, bgra += 4) {
    const float* px = values + uint64_t(i) * l.stride;
    switch (l.colour) {
      case TiffColour::min_is_white:
      case TiffColour::min_is_black: {
        float v = NormalisedSample(l, px[0]);
        // Inverted after normalising, so it works at any depth: a 1-bit 0 becomes 1.0, then 255.
        if (l.colour == TiffColour::min_is_white) v = 1.0f - v;
        bgra[0] = bgra[1] = bgra[2] = detail::ToByte(v);
        break;
      }
      case TiffColour::palette: detail::ComposePalette(l, px, bgra); break;
      case TiffColour::rgb:
        bgra[2] = detail::ToByte(NormalisedSample(l, px[0]));
        bgra[1] = detail::ToByte(NormalisedSample(l, px[1]));
        bgra[0] = detail::ToByte(NormalisedSample(l, px[2]));
        break;
      case TiffColour::xyz: detail::ComposeXyz(l, px, bgra); break;
      case TiffColour::cmyk: detail::ComposeCmyk(l, px, bgra); break;
      case TiffColour::cie_lab:
      // Returns at the first pixel, before a byte is written; a count of 0 still returns true.
      case TiffColour::icc_lab: return false;
    }
    // Comes after the colours, which it multiplies in place.
    PremultiplyPixel(l, AlphaOf(l, px), bgra);
  }
  return true;
}

}  // namespace kl
