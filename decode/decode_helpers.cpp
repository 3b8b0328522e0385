// Pixel conversions and size rules shared by the still decoders. Portable: no
// Windows header and no decoding library, so the native sanitizer build tests
// them too.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

#include "decode/decoders.h"

namespace kl {

namespace {

// (c * a + 127) / 255, the rounding every premultiplied pixel of the program uses.
inline uint8_t Premultiply(uint32_t c, uint32_t a) { return uint8_t((c * a + 127) / 255); }

// ceil(side * num / denom) without overflow.
inline uint64_t ScaledSide(uint32_t side, int num, int denom) {
  // Adding denom - 1 before the division rounds up: a side of 1001 at 1/8 gives (1001 + 7) / 8 =
  // 126, where plain division gives 125. The product is taken in 64 bits.
  return (uint64_t(side) * uint64_t(num) + uint64_t(denom) - 1) / uint64_t(denom);
}

// Clamps to 1..4294967295 before the cast, because converting an out-of-range double to an integer
// is undefined. 0.4 becomes 1 and 2.5 becomes 3.
inline uint32_t RoundedSide(double value) {
  double r = std::round(value);
  if (!(r >= 1.0)) return 1;  // also NaN
  return r >= 4294967295.0 ? 4294967295u : uint32_t(r);
}

}  // namespace

double EffectiveScale(uint32_t width, uint32_t height, const DecodeOptions& options) {
  // A NaN scale counts as "full size"; negative ones as 0.
  double s = options.scale;
  // Written as a negated test because every comparison with NaN is false: `s > 1.0` would let NaN
  // through.
  if (!(s <= 1.0)) s = 1.0;
  if (s < 0.0) s = 0.0;
  const uint32_t larger = std::max(width, height);
  // The limit replaces the scale only when the scaled larger side passes it: 4000 x 3000 at 0.5
  // with a limit of 1000 gives 2000 > 1000, so the result is 1000 / 4000 = 0.25.
  if (options.max_dimension != 0 && larger != 0 && double(larger) * s > double(options.max_dimension))
    s = double(options.max_dimension) / double(larger);
  return s;
}

bool ExceedsMaxDimension(uint32_t width, uint32_t height, uint32_t max_dimension) {
  return max_dimension != 0 && std::max(width, height) > max_dimension;
}

void ConvertRgbaToBgra(const uint8_t* source, size_t source_stride, bool has_alpha, Bitmap& target) {
  for (uint32_t y = 0; y < target.height; ++y) {
    const uint8_t* s = source + size_t(y) * source_stride;
    uint8_t* d = target.Row(y);
    for (uint32_t x = 0; x < target.width; ++x, s += 4, d += 4) {
      // Read the whole pixel first: the SVG decoder converts in place.
      const uint32_t r = s[0], g = s[1], b = s[2], a = s[3];
      // Without has_alpha the fourth source byte is ignored, even when it is 0. For alpha 255 the
      // copy equals what Premultiply would return.
      if (!has_alpha || a == 255) {
        d[0] = uint8_t(b);
        d[1] = uint8_t(g);
        d[2] = uint8_t(r);
        d[3] = 255;
      } else {
        d[0] = Premultiply(b, a);
        d[1] = Premultiply(g, a);
        d[2] = Premultiply(r, a);
        d[3] = uint8_t(a);
      }
    }
  }
}

void ConvertRgbToBgra(const uint8_t* source, size_t source_stride, Bitmap& target) {
  for (uint32_t y = 0; y < target.height; ++y) {
    const uint8_t* s = source + size_t(y) * source_stride;
    uint8_t* d = target.Row(y);
    for (uint32_t x = 0; x < target.width; ++x, s += 3, d += 4) {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
      d[3] = 255;
    }
  }
}

// Must run once per bitmap, since a second pass darkens it again: colour 200 at alpha 128 becomes
// 100, then 50.
void PremultiplyBgra(Bitmap& bitmap) {
  for (uint32_t y = 0; y < bitmap.height; ++y) {
    uint8_t* p = bitmap.Row(y);
    for (uint32_t x = 0; x < bitmap.width; ++x, p += 4) {
      const uint32_t a = p[3];
      if (a == 255) continue;
      if (a == 0) {
        p[0] = p[1] = p[2] = 0;
        continue;
      }
      p[0] = Premultiply(p[0], a);
      p[1] = Premultiply(p[1], a);
      p[2] = Premultiply(p[2], a);
    }
  }
}

// Stops at the first hit, so only a fully opaque bitmap is read to the end. One with no pixels
// counts as opaque.
bool HasTransparentPixel(const Bitmap& bitmap) {
  for (uint32_t y = 0; y < bitmap.height; ++y) {
    const uint8_t* p = bitmap.Row(y);
    for (uint32_t x = 0; x < bitmap.width; ++x, p += 4)
      if (p[3] != 255) return true;
  }
  return false;
}

bool ChooseJpegScaling(uint32_t width, uint32_t height, const DecodeOptions& options,
                       JpegScaling& out) {
  // Largest factor first. Eligibility only grows and reaching the wanted scale
  // only shrinks along the list, so the answer is the last eligible factor that
  // reaches it, or the first eligible one when none does.
  static constexpr int kDenominators[] = {1, 2, 4, 8};
  // With 4000 x 3000, scale 0.3, no limit and a tolerance below 0.05, 1/1 and 1/2 reach the scale
  // and 1/4 does not, so 1/2 (2000 x 1500) stays. With a limit of 1000, 1/4 is the first to fit
  // and is taken although it falls short.
  bool found = false;
  for (int denom : kDenominators) {
    const uint64_t w = ScaledSide(width, 1, denom);
    const uint64_t h = ScaledSide(height, 1, denom);
    // Tests the rounded-up sides, the size stored in `out`. It goes on instead of stopping because
    // a smaller factor may still fit.
    if (options.max_dimension != 0 && (w > options.max_dimension || h > options.max_dimension)) continue;
    const bool reaches = 1.0 / denom >= options.scale - kScaleTolerance;
    if (!found || reaches) {
      out.num = 1;
      out.denom = denom;
      out.size = PixelSize{uint32_t(w), uint32_t(h)};
    }
    found = true;
    if (!reaches) break;
  }
  // When this is false, `out` has not been written.
  return found;
}

PixelSize FitWithin(uint32_t width, uint32_t height, uint32_t max_dimension) {
  if (max_dimension == 0 || (width <= max_dimension && height <= max_dimension))
    return PixelSize{width, height};
  // Non-zero here, as the early return leaves only images with a side above a non-zero limit. The
  // larger side comes out as exactly max_dimension; 4000 x 1 into 100 gives 100 x 1, the thin side
  // being raised from 0.
  const uint64_t larger = std::max(width, height);
  auto fit = [&](uint32_t side) {
    const uint64_t v = uint64_t(side) * max_dimension / larger;
    return v < 1 ? 1u : uint32_t(v);
  };
  return PixelSize{fit(width), fit(height)};
}

PixelSize SvgIntrinsicSize(double width, double height) {
  // One unusable side discards both, so a valid width is not paired with a default height. The
  // negated tests also catch NaN.
  if (!(width > 0.0) || !(height > 0.0) || !std::isfinite(width) || !std::isfinite(height))
    width = height = double(kSvgDefaultSide);
  // The cap at 1.0 keeps small documents from being enlarged. 32768 x 100 gives f = 0.5 and 16384
  // x 50.
  const double f = std::min(1.0, double(kSvgMaxSide) / std::max(width, height));
  return PixelSize{RoundedSide(f * width), RoundedSide(f * height)};
}


// SVG root tag -----------------------------------------------------------------

namespace {

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A leading number of `text`, locale-independent; false when there is none.
bool LeadingNumber(std::string_view text, size_t& pos, double& value) {
  while (pos < text.size() && (IsXmlSpace(text[pos]) || text[pos] == ',')) ++pos;
  // std::from_chars does not accept a leading plus sign.
  if (pos < text.size() && text[pos] == '+') ++pos;
  const auto [end, ec] = std::from_chars(text.data() + pos, text.data() + text.size(), value);
  if (ec != std::errc()) return false;
  pos = size_t(end - text.data());
  // from_chars also parses "inf" and "nan", which are no use as sizes. `pos` now stands after the
  // number, ready for the next call on the same list.
  return std::isfinite(value);
}

// A length that sizes the document: a positive number, not a percentage.
bool IsPositiveLength(std::string_view value) {
  size_t pos = 0;
  double v = 0;
  // Text after the number is not examined except for a percent sign: "10mm" passes, "100%" does
  // not.
  return LeadingNumber(value, pos, v) && v > 0 && value.find('%') == std::string_view::npos;
}

bool IsPositiveViewBox(std::string_view value) {
  size_t pos = 0;
  double v[4] = {};
  for (double& x : v)
    if (!LeadingNumber(value, pos, x)) return false;
  // Only the last two numbers, the width and height, must be positive; the origin may be negative,
  // as in "-5 -5 24 24".
  return v[2] > 0 && v[3] > 0;
}

struct RootAttributes {
  bool width = false, height = false, view_box = false;
};

// Reads name="value" pairs of the tag body; unquoted values run to a blank.
RootAttributes ReadRootAttributes(std::string_view body) {
  RootAttributes found;
  size_t i = 0;
  while (i < body.size()) {
    while (i < body.size() && IsXmlSpace(body[i])) ++i;
    const size_t name_start = i;
    while (i < body.size() && !IsXmlSpace(body[i]) && body[i] != '=') ++i;
    const std::string_view name = body.substr(name_start, i - name_start);
    while (i < body.size() && IsXmlSpace(body[i])) ++i;
    // A name without "=" is dropped. Blanks after it are already skipped, so the next pass starts
    // at the following name.
    if (i >= body.size() || body[i] != '=') {
      if (i == name_start) ++i;
      continue;
    }
    ++i;
    while (i < body.size() && IsXmlSpace(body[i])) ++i;
    std::string_view value;
    if (i < body.size() && (body[i] == '"' || body[i] == '\'')) {
      const size_t close = body.find(body[i], i + 1);
      // An unclosed quote takes the rest of the body; `i` then ends past the size, which stops the
      // loop.
      const size_t end = close == std::string_view::npos ? body.size() : close;
      value = body.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      const size_t start = i;
      while (i < body.size() && !IsXmlSpace(body[i])) ++i;
      value = body.substr(start, i - start);
    }
    // Whole names are compared, case-sensitively, so "stroke-width" does not count as a width. For
    // a repeated attribute the last value decides.
    if (name == "width") found.width = IsPositiveLength(value);
    else if (name == "height") found.height = IsPositiveLength(value);
    else if (name == "viewBox") found.view_box = IsPositiveViewBox(value);
  }
  return found;
}

// Offset of the ">" that closes the tag starting at `from`, quotes respected.
size_t TagClose(std::string_view text, size_t from) {
  // Holds the quote character that is open, or 0. Only the same character closes it, so a ">" or
  // the other kind of quote inside a value is passed over.
  char quote = 0;
  for (size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace

SvgRootTag FindSvgRootTag(const char* text, size_t size) {
  const std::string_view all(text, size);
  SvgRootTag tag;
  size_t i = 0;
  while ((i = all.find('<', i)) != std::string_view::npos) {
    if (all.compare(i, 4, "<!--") == 0) {
      const size_t end = all.find("-->", i + 4);
      if (end == std::string_view::npos) return tag;
      i = end + 3;
      continue;
    }
    // The character after "<svg" must end the name, so a longer element name starting with those
    // letters is not taken for the root.
    if (all.compare(i, 4, "<svg") != 0 || i + 4 >= all.size() ||
        !(IsXmlSpace(all[i + 4]) || all[i + 4] == '>' || all[i + 4] == '/')) {
      ++i;
      continue;
    }
    const size_t close = TagClose(all, i + 4);
    if (close == std::string_view::npos) return tag;
    size_t body_end = close;
    // Leaves the slash of "/>" out of the attributes: for `<svg width="10"/>` attribute_end is 15,
    // the slash, so inserted text lands before it.
    if (body_end > i + 4 && all[body_end - 1] == '/') --body_end;
    const RootAttributes a = ReadRootAttributes(all.substr(i + 4, body_end - (i + 4)));
    tag.found = true;
    tag.attribute_end = body_end;
    // A view box is enough alone, but width and height count only together.
    tag.size_declared = a.view_box || (a.width && a.height);
    return tag;
  }
  return tag;
}

float HalfToFloat(uint16_t half) {
  const int exponent = (half >> 10) & 0x1F;
  const int mantissa = half & 0x3FF;
  float value;
  // Exponent 0 covers zero and the subnormals, which have no implicit leading bit. Normal numbers
  // add it as 0x400 and subtract 25, the bias of 15 plus 10 fraction bits: 0x3C00 gives 1024 *
  // 2^-10 = 1.
  if (exponent == 0) value = std::ldexp(float(mantissa), -24);
  else if (exponent == 31) value = mantissa ? NAN : INFINITY;
  else value = std::ldexp(float(mantissa | 0x400), exponent - 25);
  // Negating last also gives negative zero and negative infinity their sign.
  return (half & 0x8000) ? -value : value;
}

}  // namespace kl
