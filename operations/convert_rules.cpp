// Target sizes, the resampler, output names and the writers' summary texts.
#include "operations/convert_rules.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <algorithm>
#include <cmath>

#include "base/path.h"
#include "decode/file_access.h"

namespace kl {

// One factor scales both sides, which keeps the aspect ratio: 6000 × 4000 with a longer side of
// 1500 gives 0.25 and so 1500 × 1000. A zero side yields an empty size, and a zero value means no
// change.
SizeU64 TargetSize(uint64_t width, uint64_t height, SizeMode mode, uint64_t value, bool no_enlarge) {
  if (width == 0 || height == 0) return {};
  if (mode == SizeMode::unchanged || value == 0) return {width, height};
  double s = 1;
  switch (mode) {
    case SizeMode::percent: s = double(value) / 100.0; break;
    case SizeMode::longer_side: s = double(value) / double(std::max(width, height)); break;
    case SizeMode::width: s = double(value) / double(width); break;
    case SizeMode::height: s = double(value) / double(height); break;
    default: return {width, height};
  }
  // Compares the factor, not the sides, so an enlargement is dropped for both sides together.
  if (no_enlarge && s > 1) return {width, height};
  auto side = [s](uint64_t v) {
    double scaled = std::round(double(v) * s);  // half away from zero
    // A thin image keeps at least one pixel: a side of 3 at 10 % rounds to 0 and becomes 1. The
    // upper bound still fits 32 bits; the real output limit, kMaxOutputSide, is checked by the
    // callers.
    return uint64_t(std::clamp(scaled, 1.0, 4000000000.0));
  };
  return {side(width), side(height)};
}

// The resampler -------------------------------------------------------------------------

namespace detail {
namespace {

// Expects a distance that is not negative. The weight is 1 at 0 and falls to 0 at 1 and 2, with a
// negative part in between: halfway between two pixels the four weights are -0.0625, 0.5625,
// 0.5625 and -0.0625, which add up to 1.
double CatmullRom(double x) {
  if (x < 1) return 1.5 * x * x * x - 2.5 * x * x + 1;
  if (x < 2) return -0.5 * x * x * x + 2.5 * x * x - 4 * x + 2;
  return 0;
}

// Weights of target pixel i gathered by source index, then packed from the
// lowest index as first..first+count.
void PackTaps(ResampleTaps& taps, uint32_t i, const std::vector<std::pair<uint32_t, double>>& by_source) {
  // The list must not be empty, and its indices must span no more than taps.stride entries, or the
  // weights would run into the next pixel's slots.
  uint32_t lo = by_source.front().first, hi = lo;
  double sum = 0;
  for (const auto& [j, w] : by_source) {
    lo = std::min(lo, j);
    hi = std::max(hi, j);
    sum += w;
  }
  taps.first[i] = lo;
  taps.count[i] = hi - lo + 1;
  float* out = taps.weights.data() + uint64_t(i) * taps.stride;
  // Adds instead of assigning, because an index can occur several times when samples past the edge
  // are clamped onto the border pixel. Dividing by the sum keeps flat areas at their brightness.
  for (const auto& [j, w] : by_source) out[j - lo] += float(sum != 0 ? w / sum : w);
}

}  // namespace
}  // namespace detail

// Computes, for one axis, which of n source pixels feed each of m target pixels. Shrinking
// averages by covered area, anything else uses Catmull-Rom over four neighbours. Both sizes must
// be nonzero, which ResizeBitmap checks. With n equal to m each pixel gets weight 1 from itself,
// so an axis that does not change is copied.
ResampleTaps ComputeTaps(uint32_t n, uint32_t m) {
  ResampleTaps taps;
  const double r = double(n) / double(m);
  const bool shrink = m < n;
  // A stretch of length r can touch one pixel more than its rounded-up length. For 5 to 2 pixels,
  // r is 2.5 and the stride 4.
  taps.stride = shrink ? uint32_t(std::ceil(r)) + 1 : 4;
  taps.first.assign(m, 0);
  taps.count.assign(m, 0);
  taps.weights.assign(uint64_t(m) * taps.stride, 0.0f);
  std::vector<std::pair<uint32_t, double>> by_source;
  for (uint32_t i = 0; i < m; ++i) {
    by_source.clear();
    if (shrink) {
      // The stretch of the source that target pixel i covers. For 5 to 2, pixel 0 covers 0 to 2.5
      // with overlaps 1, 1 and 0.5, which PackTaps turns into 0.4, 0.4 and 0.2. The min keeps
      // rounding from passing the last pixel.
      const double start = i * r, end = std::min((i + 1) * r, double(n));
      for (uint32_t j = std::min(uint32_t(std::floor(start)), n - 1); j < n && by_source.size() < taps.stride; ++j) {
        const double overlap = std::min(double(j) + 1, end) - std::max(double(j), start);
        // Drops slivers that come only from floating-point rounding.
        if (overlap > 1e-9) by_source.emplace_back(j, overlap);
        if (j + 1 >= end) break;
      }
      // PackTaps needs at least one entry, so the nearest pixel stands in if no overlap was large
      // enough.
      if (by_source.empty()) by_source.emplace_back(std::min(uint32_t(std::floor(start)), n - 1), 1.0);
      detail::PackTaps(taps, i, by_source);
    } else {
      // Maps the centre of the target pixel, not its corner, so the image does not shift. Doubling
      // gives c = -0.25 for pixel 0, and its samples -2 to 1 are clamped to 0, 0, 0 and 1.
      const double c = (i + 0.5) * r - 0.5;
      const int64_t k = int64_t(std::floor(c));
      for (int64_t t = k - 1; t <= k + 2; ++t) {
        const uint32_t j = uint32_t(std::clamp<int64_t>(t, 0, int64_t(n) - 1));
        by_source.emplace_back(j, detail::CatmullRom(std::fabs(c - double(t))));
      }
      // Catmull-Rom weights already sum to 1; PackTaps keeps them as they are
      // up to rounding.
      detail::PackTaps(taps, i, by_source);
    }
  }
  return taps;
}

namespace detail {
namespace {

// Rounds by adding a half and cutting off. The limits matter because the negative Catmull-Rom
// weights can push a sum below 0 or above 255 near sharp edges.
inline uint8_t ToByte(float v) {
  v += 0.5f;
  return v <= 0 ? 0 : v >= 255 ? 255 : uint8_t(v);
}

// Changes the width only: dst must have as many rows as src, and taps must have been computed for
// its width.
void HorizontalPass(const Bitmap& src, Bitmap& dst, const ResampleTaps& taps) {
  for (uint32_t y = 0; y < src.height; ++y) {
    const uint8_t* in = src.Row(y);
    uint8_t* out = dst.Row(y);
    for (uint32_t x = 0; x < dst.width; ++x) {
      const float* w = taps.weights.data() + uint64_t(x) * taps.stride;
      const uint8_t* p = in + uint64_t(taps.first[x]) * 4;
      float b = 0, g = 0, r = 0, a = 0;
      for (uint32_t t = 0; t < taps.count[x]; ++t, p += 4) {
        b += w[t] * p[0];
        g += w[t] * p[1];
        r += w[t] * p[2];
        a += w[t] * p[3];
      }
      out[4 * x] = ToByte(b);
      out[4 * x + 1] = ToByte(g);
      out[4 * x + 2] = ToByte(r);
      out[4 * x + 3] = ToByte(a);
    }
  }
}

void VerticalPass(const Bitmap& src, Bitmap& dst, const ResampleTaps& taps) {
  const uint64_t row_values = uint64_t(src.width) * 4;
  // Gathers one whole output row at a time, so the source is read along its rows and not down its
  // columns.
  std::vector<float> sum(row_values);
  for (uint32_t y = 0; y < dst.height; ++y) {
    std::fill(sum.begin(), sum.end(), 0.0f);
    const float* w = taps.weights.data() + uint64_t(y) * taps.stride;
    for (uint32_t t = 0; t < taps.count[y]; ++t) {
      const uint8_t* in = src.Row(taps.first[y] + t);
      const float wt = w[t];
      for (uint64_t i = 0; i < row_values; ++i) sum[i] += wt * in[i];
    }
    uint8_t* out = dst.Row(y);
    for (uint64_t i = 0; i < row_values; ++i) out[i] = ToByte(sum[i]);
  }
}

// Repairs alpha after the passes. Opaque images get exactly 255 whatever the rounding gave. For
// the others each channel was rounded and clamped on its own and may exceed its alpha, which
// premultiplied colour must not, so it is cut back.
void FinishAlpha(Bitmap& bitmap) {
  for (uint32_t y = 0; y < bitmap.height; ++y) {
    uint8_t* p = bitmap.Row(y);
    for (uint32_t x = 0; x < bitmap.width; ++x, p += 4) {
      if (!bitmap.has_alpha) {
        p[3] = 255;
        continue;
      }
      p[0] = std::min(p[0], p[3]);
      p[1] = std::min(p[1], p[3]);
      p[2] = std::min(p[2], p[3]);
    }
  }
}

}  // namespace
}  // namespace detail

// Returns an empty bitmap for empty input, a zero size or failed allocation; ShapeStep reports
// that as out of memory. The width is resized first, into a bitmap that still has the source's
// height, then the height.
Bitmap ResizeBitmap(const Bitmap& source, uint32_t width, uint32_t height) {
  if (source.empty() || width == 0 || height == 0) return Bitmap{};
  if (width == source.width && height == source.height)
    return CropBitmap(source, 0, 0, source.width, source.height);
  Bitmap middle, result;
  middle.has_alpha = result.has_alpha = source.has_alpha;
  if (!AllocateBitmap(middle, width, source.height) || !AllocateBitmap(result, width, height)) return Bitmap{};
  detail::HorizontalPass(source, middle, ComputeTaps(source.width, width));
  detail::VerticalPass(middle, result, ComputeTaps(source.height, height));
  detail::FinishAlpha(result);
  return result;
}

// Names ---------------------------------------------------------------------------------------

std::wstring OutputPathFor(const std::wstring& source, bool same_kind, bool png_output,
                           const std::wstring& suffix) {
  // The extension includes its dot. With the suffix "_m", "foto.heic" written as JPEG becomes
  // "foto_m.jpg", while output of the same kind keeps the extension as it was spelled, such as
  // ".JPEG".
  const std::wstring ext = PathExtension(source);
  std::wstring out = source.substr(0, source.size() - ext.size()) + suffix;
  if (same_kind && !ext.empty()) return out + ext;
  return out + (png_output ? L".png" : L".jpg");
}

// The number goes before the extension: "foto.jpg" with 2 gives "foto (2).jpg".
std::wstring NumberedPath(const std::wstring& path, int n) {
  const std::wstring ext = PathExtension(path);
  return path.substr(0, path.size() - ext.size()) + fmt::format(L" ({})", n) + ext;
}

// Czech has one form for 1, another for 2 to 4, and a third for 0 and for 5 upwards.
std::wstring FilesPhrase(uint64_t n) {
  if (n == 1) return L"1 soubor";
  if (n >= 2 && n <= 4) return fmt::format(L"{} soubory", n);
  return fmt::format(L"{} souborů", n);
}

// Every entry begins with a line break, so the text can follow a heading directly. Ten failures
// give eight lines and a last one counting the other 2.
std::wstring FailureList(const std::vector<std::pair<std::wstring, Status>>& failures) {
  std::wstring text;
  const size_t shown = std::min<size_t>(failures.size(), 8);
  for (size_t i = 0; i < shown; ++i) {
    const auto& [path, status] = failures[i];
    text += fmt::format(L"\n{}: {}", FileNameOf(path), StatusMessage(status));
    // In this case the line also names the temporary file.
    if (status == Status::kept_in_temporary) text += fmt::format(L" „{}{}“", path, kTempSuffix);
  }
  if (failures.size() > shown) text += fmt::format(L"\n… a dalších {}", failures.size() - shown);
  return text;
}

namespace detail {
namespace {
// Puts the comma only between parts, so a summary may start with any of them.
void AppendPart(std::wstring& line, const std::wstring& part) {
  if (!line.empty()) line += L", ";
  line += part;
}
}  // namespace
}  // namespace detail

// Stays empty when nothing was rotated, skipped or cancelled, unlike ConvertSummary, which then
// says that nothing was saved.
std::wstring RotationSummary(uint64_t rotated, uint64_t skipped_non_jpeg, bool cancelled) {
  std::wstring line;
  if (rotated == 1) line = L"Otočení uloženo";
  if (rotated > 1) line = fmt::format(L"Otočení uloženo ({} souborů)", rotated);
  if (skipped_non_jpeg > 0)
    detail::AppendPart(line, fmt::format(L"přeskočeno {} souborů, které nejsou JPEG", skipped_non_jpeg));
  if (cancelled) detail::AppendPart(line, L"zrušeno");
  return line;
}

std::wstring ConvertSummary(const ConvertTally& t) {
  std::wstring line;
  // A single saved file is named with its new size, several are only counted: 3 saved and 1
  // skipped read "Uloženo: 3 soubory, přeskočeno: 1".
  if (t.saved == 1) line = fmt::format(L"Uloženo: {} ({} × {} px)", t.last_name, t.last_width, t.last_height);
  if (t.saved > 1) line = fmt::format(L"Uloženo: {}", FilesPhrase(t.saved));
  if (t.skipped > 0) detail::AppendPart(line, fmt::format(L"přeskočeno: {}", t.skipped));
  if (t.failed > 0) detail::AppendPart(line, fmt::format(L"nepodařilo se: {}", t.failed));
  if (t.cancelled) detail::AppendPart(line, L"zrušeno");
  return line.empty() ? L"Nic se neuložilo" : line;
}

std::wstring ConvertResultLine(bool known, uint32_t width, uint32_t height, SizeMode mode, uint64_t value,
                               bool no_enlarge) {
  if (!known) return mode == SizeMode::unchanged ? L"" : L"Poměr stran se zachovává.";
  const SizeU64 t = TargetSize(width, height, mode, value, no_enlarge);
  // The same limit as in ShapeStep, so the preview announces a size that the conversion would
  // refuse.
  if (t.width > kMaxOutputSide || t.height > kMaxOutputSide)
    return L"Výsledek by byl příliš velký (nejvýš 65 535 px).";
  if (t.width == width && t.height == height)
    return fmt::format(L"Výsledek: {} × {} px (velikost se nezmění)", t.width, t.height);
  return fmt::format(L"Výsledek: {} × {} px", t.width, t.height);
}

}  // namespace kl
