// TIFF samples as libtiff delivers them (decompressed, in the machine's byte
// order for 16-, 24-, 32- and 64-bit samples, MSB-first bit streams for the
// other depths, each row starting on a byte) turned into the common layout.
// Portable: the libtiff glue (decode/tiff_decoder.cpp) reads the blocks and
// hands their rows here; CIE Lab and profiled CMYK leave as sample values for
// Little CMS there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/status.h"

namespace kl {

enum class TiffColour : uint8_t {
  min_is_white,  // grey, 0 = white (also bilevel fax pages)
  min_is_black,
  rgb,
  palette,
  cmyk,          // separated with four inks, 0 = no ink
  cie_lab,       // L unsigned, a and b signed (photometric 8)
  icc_lab,       // L, a and b unsigned, a and b offset by half the range (photometric 9)
  xyz,           // SGILog decoded to CIE XYZ floats, equal-energy white (Y only for LogL)
};

enum class TiffSampleFormat : uint8_t { unsigned_int = 1, signed_int = 2, ieee_float = 3 };

// The fields of a directory that decide how its samples become pixels.
struct TiffFields {
  uint16_t bits = 1;                 // per sample
  TiffSampleFormat format = TiffSampleFormat::unsigned_int;
  uint16_t samples = 1;              // per pixel
  TiffColour colour = TiffColour::min_is_black;
  bool planar = false;               // one plane per sample
  std::vector<uint16_t> extra;       // ExtraSamples values: 0 unspecified, 1 associated, 2 unassociated alpha
  // Colour map of a palette image: 3 × 2^bits 16-bit values (red, green, blue).
  std::vector<uint16_t> colour_map;
  // SMinSampleValue / SMaxSampleValue of float samples, when both are given.
  bool has_float_range = false;
  double float_min = 0, float_max = 1;
};

// The checked description of how to read one pixel.
struct TiffLayout {
  uint16_t bits = 0;
  TiffSampleFormat format = TiffSampleFormat::unsigned_int;
  uint16_t samples = 0;        // per pixel, stored
  uint16_t colour_samples = 0; // 1 (grey, palette, LogL), 3 (RGB, Lab, XYZ) or 4 (CMYK)
  TiffColour colour = TiffColour::min_is_black;
  bool planar = false;
  int alpha = -1;              // sample index of the alpha, or -1
  uint16_t stride = 0;         // unpacked values a pixel: the used samples and those between them
  bool alpha_associated = false;
  // Samples map from [low, high] to [0, 1]; for floats the caller may widen it
  // from the image's own values (FloatRange).
  double low = 0, high = 1;
  std::vector<uint16_t> colour_map;
};

// Contiguous pixels of more samples than this are not read: libtiff would
// decode every sample of every pixel (a crafted G4 page of 65535 samples a
// pixel held the decoder for seconds). Planes are read only when used.
inline constexpr uint16_t kMaxContiguousSamples = 16;

// unsupported for combinations this code does not read (a palette of more
// than 16 bits, float samples of other than 16, 32 or 64 bits, more than
// kMaxContiguousSamples contiguous samples, ...), corrupt for fields that
// contradict each other (a palette image without a colour map of 3 × 2^bits
// entries, RGB with two samples).
Status DescribeTiffSamples(const TiffFields& fields, TiffLayout& layout);

// Whether sample `s` is a colour sample or the alpha; the others are never
// unpacked (their values stay as they are) and their planes never read.
bool IsSampleUsed(const TiffLayout& layout, uint32_t s);

// Sample values of `count` pixels starting at pixel `first` of a row:
// planes[0] for contiguous samples, planes[s] for sample s when planar (null
// for the samples that are not used). Each value is the stored number (an
// integer as it is, a float as it is), `stride` values a pixel in a row of
// `values` (the samples after the last used one are not unpacked).
void UnpackTiffRow(const TiffLayout& layout, const uint8_t* const* planes, uint32_t first, uint32_t count,
                   float* values);

// The smallest and largest finite colour values of unpacked rows, for float
// images without SMinSampleValue/SMaxSampleValue.
struct FloatRange {
  float low = 0, high = 0;
  bool seen = false;
  void Add(const TiffLayout& layout, const float* values, uint32_t count);
};
// Floats whose values stay within [0, 1] are read as [0, 1]; others stretch
// from their smallest to their largest value (a range of one value reads as 0).
void ApplyFloatRange(const FloatRange& range, TiffLayout& layout);

// Unpacked values into premultiplied BGRA. Grey, palette, RGB, XYZ (SGILog)
// and CMYK by the plain formula R = 255 × (1 − C)(1 − K) (likewise G, B). Not for the
// Lab kinds (false).
bool ComposeTiffRow(const TiffLayout& layout, const float* values, uint32_t count, uint8_t* bgra);

// CIE XYZ relative to D65 (white Y = 1) to sRGB blue, green and red bytes.
void XyzToBgr(float x, float y, float z, uint8_t* bgr);

// A sample value mapped to [0, 1] by the layout's range (clamped).
float NormalisedSample(const TiffLayout& layout, float value);

// The alpha byte of a pixel's values (255 without alpha), and the colour
// bytes that a straight or associated alpha turns into premultiplied ones.
uint8_t AlphaOf(const TiffLayout& layout, const float* pixel);
void PremultiplyPixel(const TiffLayout& layout, uint8_t alpha, uint8_t* bgra);

}  // namespace kl
