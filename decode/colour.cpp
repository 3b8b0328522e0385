// Colour management with Little CMS 2: the sRGB test, the transform cache,
// profiles from CICP codes and the in-place conversion of decoded pixels.
// Runs on any decode, thumbnail or print worker; the two caches of the
// ColourContext have a lock each and no lock is held while a profile is
// parsed for the sRGB test or while pixels are converted.
#include "decode/colour.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>

#include <lcms2.h>

namespace kl {
namespace color {

Transform::~Transform() {
  if (handle_) cmsDeleteTransform(handle_);
}

ColourContext& ColourContext::Instance() {
  static ColourContext context;
  return context;
}

uint64_t ProfileHash(ByteSpan icc) {
  uint64_t h = 0x14650FB0739D0383ull;
  for (uint64_t i = 0; i < icc.size; ++i) {
    h ^= icc.data[i];
    h *= 0x100000001B3ull;
  }
  return h;
}

std::vector<RowBand> PlanColourBands(uint32_t width, uint32_t height, unsigned hardware_threads) {
  const uint32_t n = std::min(std::max(hardware_threads, 1u), 4u);
  if (uint64_t(width) * height < kBandedPixels || n == 1) return {RowBand{0, height}};
  const uint32_t rows = height / n + (height % n != 0);
  std::vector<RowBand> bands;
  for (uint32_t k = 0; k < n; ++k) {
    const uint64_t first = std::min<uint64_t>(uint64_t(k) * rows, height);
    const uint64_t last = std::min<uint64_t>(uint64_t(k + 1) * rows, height);
    bands.push_back(RowBand{uint32_t(first), uint32_t(last)});
  }
  return bands;
}

}  // namespace color

namespace detail {
namespace {

struct ProfileCloser {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct CurveFreer {
  void operator()(cmsToneCurve* c) const { cmsFreeToneCurve(c); }
};
using Curve = std::unique_ptr<cmsToneCurve, CurveFreer>;

// The pixel layout of every Bitmap, for input and output alike.
constexpr cmsUInt32Number kBgra8 = TYPE_BGRA_8;
static_assert(kBgra8 == 0x44499);
constexpr cmsUInt32Number kTransformFlags = cmsFLAGS_COPY_ALPHA | cmsFLAGS_NOCACHE;
static_assert(kTransformFlags == 0x4000040);

// Premultiplied bitmaps are converted as straight colour: Little CMS 2.14's
// premultiplied 8-bit formats (PREMUL_SH) feed the 8-bit matrix-shaper
// shortcut (MatShaperEval16) with unpremultiplied 16-bit values whose low
// byte it takes as the input, which turns half-transparent pixels into noise
// (measured: 40,120,220 at alpha 128 came out as 128,128,127). So every
// transform takes TYPE_BGRA_8 and ConvertRows undoes and redoes the
// premultiplication around it; alpha 255 and alpha 0 pixels are unchanged by that.
cmsUInt32Number PixelFormat(bool /*has_alpha*/) { return kBgra8; }

// Straight colour from premultiplied, rounded; alpha 0 stays black.
void UnpremultiplyRow(uint8_t* p, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x, p += 4) {
    const uint32_t a = p[3];
    if (a == 255 || a == 0) continue;
    for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::min<uint32_t>(255, (p[c] * 255u + a / 2) / a));
  }
}

// Back to premultiplied with the bitmap model's rounding, (c * a + 127) / 255.
void PremultiplyRow(uint8_t* p, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x, p += 4) {
    const uint32_t a = p[3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c) p[c] = uint8_t((p[c] * a + 127) / 255);
  }
}

Profile OpenProfile(ByteSpan icc) {
  if (!icc.data || icc.size == 0 || icc.size > UINT32_MAX) return nullptr;
  return Profile(cmsOpenProfileFromMem(icc.data, cmsUInt32Number(icc.size)));
}

// The colorant and curve checks for an RGB matrix-shaper profile.
bool HasSrgbColorants(cmsHPROFILE p) {
  static constexpr cmsTagSignature kTags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                               cmsSigBlueColorantTag};
  static constexpr double kSrgb[3][3] = {
      {0.4361, 0.2225, 0.0139}, {0.3851, 0.7169, 0.0971}, {0.1431, 0.0606, 0.7141}};
  for (int c = 0; c < 3; ++c) {
    auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(p, kTags[c]));
    if (!xyz) return false;
    const double got[3] = {xyz->X, xyz->Y, xyz->Z};
    for (int i = 0; i < 3; ++i) {
      if (!(std::fabs(got[i] - kSrgb[c][i]) <= 0.004)) return false;
    }
  }
  return true;
}

double SrgbCurve(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

bool HasSrgbCurves(cmsHPROFILE p) {
  static constexpr cmsTagSignature kTags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  static constexpr float kInputs[] = {0.02f, 0.1f, 0.25f, 0.5f, 0.75f, 0.95f};
  for (cmsTagSignature tag : kTags) {
    auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(p, tag));
    if (!curve) return false;
    for (float v : kInputs) {
      if (!(std::fabs(double(cmsEvalToneCurveFloat(curve, v)) - SrgbCurve(v)) <= 0.01)) return false;
    }
  }
  return true;
}

bool TestSrgbLike(ByteSpan icc) {
  Profile profile = OpenProfile(icc);
  if (!profile) return true;  // ignored
  cmsHPROFILE p = profile.get();
  if (cmsGetColorSpace(p) != cmsSigRgbData) return true;  // grey and CMYK are never converted
  if (!cmsIsMatrixShaper(p)) return false;
  return HasSrgbColorants(p) && HasSrgbCurves(p);
}

// A transform from `source` to `target`, or null when either does not open or
// the source is not RGB.
cmsHTRANSFORM CreateTransform(ByteSpan source_icc, const Profile& target, bool has_alpha) {
  Profile source = OpenProfile(source_icc);
  if (!source || !target || cmsGetColorSpace(source.get()) != cmsSigRgbData) return nullptr;
  const cmsUInt32Number format = PixelFormat(has_alpha);
  return cmsCreateTransform(source.get(), format, target.get(), format, INTENT_PERCEPTUAL, kTransformFlags);
}

Profile MonitorTarget(const std::vector<uint8_t>& monitor) {
  if (monitor.empty()) return Profile(cmsCreate_sRGBProfile());
  return OpenProfile(SpanOf(monitor));
}

struct BandJob {
  cmsHTRANSFORM handle;
  Bitmap* bitmap;
};

// Converts rows [band.first, band.last) in place: one call for opaque
// pixels, row by row around the (un)premultiplication otherwise.
void ConvertBand(void* context, color::RowBand band) {
  auto* job = static_cast<BandJob*>(context);
  Bitmap& b = *job->bitmap;
  if (band.last <= band.first) return;
  if (!b.has_alpha) {
    uint8_t* rows = b.Row(band.first);
    cmsDoTransformLineStride(job->handle, rows, rows, b.width, band.last - band.first, b.stride, b.stride, 0, 0);
    return;
  }
  for (uint32_t y = band.first; y < band.last; ++y) {
    uint8_t* row = b.Row(y);
    UnpremultiplyRow(row, b.width);
    cmsDoTransformLineStride(job->handle, row, row, b.width, 1, b.stride, b.stride, 0, 0);
    PremultiplyRow(row, b.width);
  }
}

// The primaries of a CICP code; false for codes without a profile here.
bool CicpPrimaries(uint16_t primaries, uint16_t transfer, cmsCIExyYTRIPLE& out) {
  switch (primaries) {
    case 12: out = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}}; return true;
    case 9: out = {{0.708, 0.292, 1.0}, {0.170, 0.797, 1.0}, {0.131, 0.046, 1.0}}; return true;
    case 1:  // BT.709 with the sRGB curve is sRGB itself
      if (transfer != 8) return false;
      out = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
      return true;
    default: return false;
  }
}

bool AcceptedTransfer(uint16_t transfer) {
  static constexpr uint16_t kAccepted[] = {0, 1, 2, 6, 8, 13, 14, 15};
  return std::find(std::begin(kAccepted), std::end(kAccepted), transfer) != std::end(kAccepted);
}

std::vector<uint8_t> SaveProfile(cmsHPROFILE p) {
  cmsUInt32Number size = 0;
  if (!cmsSaveProfileToMem(p, nullptr, &size) || size == 0) return {};
  std::vector<uint8_t> bytes(size);
  if (!cmsSaveProfileToMem(p, bytes.data(), &size)) return {};
  bytes.resize(size);
  return bytes;
}

// The source profile of a decode result: its ICC bytes, else those of its
// CICP codes. Empty when there is neither.
std::vector<uint8_t> SourceProfile(const DecodeResult& result) {
  if (!result.icc_profile.empty()) return result.icc_profile;
  if (result.cicp_primaries != 0) return ProfileFromCicp(result.cicp_primaries, result.cicp_transfer);
  return {};
}

}  // namespace
}  // namespace detail

bool IsSrgbLike(ByteSpan icc) {
  if (icc.size == 0) return true;
  auto& context = color::ColourContext::Instance();
  const uint64_t key = color::ProfileHash(icc) ^ icc.size;
  {
    std::lock_guard lock(context.srgb_lock);
    if (auto it = context.srgb_tests.find(key); it != context.srgb_tests.end()) return it->second;
  }
  const bool result = detail::TestSrgbLike(icc);
  std::lock_guard lock(context.srgb_lock);
  context.srgb_tests.emplace(key, result);
  return result;
}

std::shared_ptr<color::Transform> GetTransform(ByteSpan icc, bool has_alpha) {
  auto& context = color::ColourContext::Instance();
  const uint64_t key = (color::ProfileHash(icc) ^ icc.size) * 2 + (has_alpha ? 1 : 0);
  std::lock_guard lock(context.transform_lock);
  if (auto it = context.transforms.find(key); it != context.transforms.end()) return it->second;
  detail::Profile target = detail::MonitorTarget(context.monitor_profile);
  auto transform = std::make_shared<color::Transform>(detail::CreateTransform(icc, target, has_alpha));
  context.transforms.emplace(key, transform);
  return transform;
}

void ApplyTransform(const std::shared_ptr<color::Transform>& transform, Bitmap& bitmap) {
  if (!transform || !transform->handle() || bitmap.empty()) return;
  detail::BandJob job{transform->handle(), &bitmap};
  const auto bands = color::PlanColourBands(bitmap.width, bitmap.height, std::thread::hardware_concurrency());
  if (bands.size() == 1) {
    detail::ConvertBand(&job, bands[0]);
    return;
  }
  color::RunRowBands(bands, &detail::ConvertBand, &job);
}

std::vector<uint8_t> ProfileFromCicp(uint16_t primaries, uint16_t transfer) {
  cmsCIExyYTRIPLE xyy;
  if (!detail::AcceptedTransfer(transfer) || !detail::CicpPrimaries(primaries, transfer, xyy)) return {};
  static constexpr cmsFloat64Number kSrgbParams[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  detail::Curve curve(transfer == 8 ? cmsBuildGamma(nullptr, 1.0)
                                    : cmsBuildParametricToneCurve(nullptr, 4, kSrgbParams));
  if (!curve) return {};
  const cmsCIExyY white{0.3127, 0.3290, 1.0};
  cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
  detail::Profile profile(cmsCreateRGBProfile(&white, &xyy, curves));
  if (!profile) return {};
  return detail::SaveProfile(profile.get());
}

bool SetMonitorProfile(std::vector<uint8_t> icc) {
  if (IsSrgbLike(SpanOf(icc))) icc.clear();
  auto& context = color::ColourContext::Instance();
  std::lock_guard lock(context.transform_lock);
  if (icc == context.monitor_profile) return false;
  context.monitor_profile = std::move(icc);
  context.transforms.clear();
  return true;
}

void SetColourManagementEnabled(bool enabled) { color::ColourContext::Instance().enabled.store(enabled); }

bool ColourManagementEnabled() { return color::ColourContext::Instance().enabled.load(); }

bool ConvertToMonitor(DecodeResult& result) {
  if (!ColourManagementEnabled() || result.bitmap.empty()) return false;
  const std::vector<uint8_t> profile = detail::SourceProfile(result);
  if (IsSrgbLike(SpanOf(profile))) return false;
  auto transform = GetTransform(SpanOf(profile), result.bitmap.has_alpha);
  if (!transform->handle()) return false;
  ApplyTransform(transform, result.bitmap);
  result.colour_converted = true;
  return true;
}

bool ConvertToSrgb(DecodeResult& result) {
  if (result.bitmap.empty()) return false;
  const std::vector<uint8_t> profile = detail::SourceProfile(result);
  if (IsSrgbLike(SpanOf(profile))) return false;
  detail::Profile srgb(cmsCreate_sRGBProfile());
  color::Transform transform(detail::CreateTransform(SpanOf(profile), srgb, result.bitmap.has_alpha));
  if (!transform.handle()) return false;
  detail::BandJob job{transform.handle(), &result.bitmap};
  detail::ConvertBand(&job, color::RowBand{0, result.bitmap.height});
  result.colour_converted = true;
  return true;
}

}  // namespace kl
