// Colour management against Little CMS run directly: the sRGB test on real
// profiles, the transform cache, banded conversion, CICP profiles, the
// monitor target and whole decodes of tagged and untagged files.
#include "decode/colour.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "decode/decode.h"
#include "decode/icc_profile.h"
#include "tests/support/test_support.h"

namespace kl {
namespace {

std::vector<uint8_t> CorpusBytes(const char* path) { return test::ReadFileBytes(test::CorpusDir() / path); }

ByteSpan Span(const std::vector<uint8_t>& v) { return ByteSpan{v.data(), v.size()}; }

std::vector<uint8_t> CorpusProfile(const char* path, ImageKind kind) {
  const auto bytes = CorpusBytes(path);
  return ExtractIccProfile(Span(bytes), kind);
}

std::vector<uint8_t> Save(cmsHPROFILE p) {
  cmsUInt32Number size = 0;
  EXPECT_TRUE(cmsSaveProfileToMem(p, nullptr, &size));
  std::vector<uint8_t> bytes(size);
  EXPECT_TRUE(cmsSaveProfileToMem(p, bytes.data(), &size));
  cmsCloseProfile(p);
  return bytes;
}

std::vector<uint8_t> LcmsSrgb() { return Save(cmsCreate_sRGBProfile()); }

const cmsFloat64Number kSrgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};

// sRGB as an AToB0 lookup pipeline (curves + matrix) instead of colorant and
// curve tags: the same colours, but not a matrix-shaper profile.
std::vector<uint8_t> LutSrgb() {
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(p, 4.3);
  cmsSetDeviceClass(p, cmsSigDisplayClass);
  cmsSetColorSpace(p, cmsSigRgbData);
  cmsSetPCS(p, cmsSigXYZData);
  cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, kSrgbCurve);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  // XYZ in the 16-bit PCS encoding: 1.0 is 0x8000 / 0xFFFF.
  const double s = 32768.0 / 65535.0;
  const cmsFloat64Number matrix[9] = {0.4361 * s, 0.3851 * s, 0.1431 * s, 0.2225 * s, 0.7169 * s,
                                      0.0606 * s, 0.0139 * s, 0.0971 * s, 0.7141 * s};
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, curves));
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocMatrix(nullptr, 3, 3, matrix, nullptr));
  // A lutAtoBType holds M curves, matrix, B curves: the B curves are the identity.
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsWriteTag(p, cmsSigAToB0Tag, lut);
  cmsPipelineFree(lut);
  cmsFreeToneCurve(curve);
  return Save(p);
}

std::vector<uint8_t> GreyProfile() {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
  auto bytes = Save(cmsCreateGrayProfile(cmsD50_xyY(), curve));
  cmsFreeToneCurve(curve);
  return bytes;
}

std::vector<uint8_t> CmykProfile() { return Save(cmsCreateInkLimitingDeviceLink(cmsSigCmykData, 300)); }

// The profile Windows reports for the screen (Wine: a 3024-byte sRGB). When
// the shared wineserver runs without a display, GetICMProfileW has no screen
// to ask: the file it would name is read from the colour folder instead.
std::vector<uint8_t> ScreenProfile() {
  HDC dc = GetDC(nullptr);
  wchar_t path[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  const BOOL ok = dc && GetICMProfileW(dc, &size, path);
  if (dc) ReleaseDC(nullptr, dc);
  if (ok) return test::ReadFileBytes(std::filesystem::path(path));
  wchar_t windows[MAX_PATH] = {};
  if (!GetSystemWindowsDirectoryW(windows, MAX_PATH)) return {};
  return test::ReadFileBytes(std::filesystem::path(windows) / L"system32\\spool\\drivers\\color" /
                             L"sRGB Color Space Profile.icm");
}

// A bitmap of varied colours; opaque, or premultiplied with varied alpha.
Bitmap Gradient(uint32_t width, uint32_t height, bool has_alpha) {
  Bitmap b;
  EXPECT_TRUE(AllocateBitmap(b, width, height));
  b.has_alpha = has_alpha;
  std::mt19937 rng(7);
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = b.Row(y);
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t a = has_alpha ? uint8_t(rng()) : 255;
      for (int c = 0; c < 3; ++c) row[x * 4 + c] = uint8_t((rng() % 256) * a / 255);
      row[x * 4 + 3] = a;
    }
  }
  return b;
}

Bitmap Copy(const Bitmap& b) { return CropBitmap(b, 0, 0, b.width, b.height); }

bool SamePixels(const Bitmap& a, const Bitmap& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (uint32_t y = 0; y < a.height; ++y)
    if (std::memcmp(a.Row(y), b.Row(y), size_t(a.width) * 4) != 0) return false;
  return true;
}

// Largest difference of any byte; 256 for different sizes.
int MaxDifference(const Bitmap& a, const Bitmap& b) {
  if (a.width != b.width || a.height != b.height) return 256;
  int worst = 0;
  for (uint32_t y = 0; y < a.height; ++y)
    for (uint32_t i = 0; i < a.width * 4; ++i) worst = std::max(worst, std::abs(a.Row(y)[i] - b.Row(y)[i]));
  return worst;
}

// The bitmap converted by Little CMS directly, from `source` to `target`
// (sRGB when empty), with the program's format, intent and flags. A
// premultiplied bitmap is unpremultiplied here in doubles, converted as
// straight colour and premultiplied again (Little CMS 2.14's own premultiplied
// formats are wrong on its 8-bit matrix-shaper path).
Bitmap LcmsConverted(const Bitmap& input, const std::vector<uint8_t>& source, const std::vector<uint8_t>& target) {
  Bitmap out = Copy(input);
  auto each_partial = [&](auto&& f) {
    for (uint32_t y = 0; y < out.height; ++y)
      for (uint32_t x = 0; x < out.width; ++x)
        if (uint8_t* p = out.Row(y) + x * 4; input.has_alpha && p[3] != 255) f(p);
  };
  each_partial([](uint8_t* p) {
    for (int c = 0; c < 3 && p[3]; ++c) p[c] = uint8_t(std::min(255.0, std::round(p[c] * 255.0 / p[3])));
  });
  cmsHPROFILE in = cmsOpenProfileFromMem(source.data(), cmsUInt32Number(source.size()));
  cmsHPROFILE to = target.empty() ? cmsCreate_sRGBProfile()
                                  : cmsOpenProfileFromMem(target.data(), cmsUInt32Number(target.size()));
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_BGRA_8, to, TYPE_BGRA_8, INTENT_PERCEPTUAL,
                                       cmsFLAGS_COPY_ALPHA | cmsFLAGS_NOCACHE);
  EXPECT_NE(t, nullptr);
  if (t) cmsDoTransformLineStride(t, out.Row(0), out.Row(0), out.width, out.height, out.stride, out.stride, 0, 0);
  if (t) cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(to);
  each_partial([](uint8_t* p) {
    for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::round(p[c] * p[3] / 255.0));
  });
  return out;
}

// Exact for opaque pixels; premultiplied ones may round one step apart.
void ExpectConverted(const Bitmap& got, const Bitmap& expected, const std::string& what) {
  if (!expected.has_alpha) {
    EXPECT_TRUE(SamePixels(got, expected)) << what;
  } else {
    EXPECT_LE(MaxDifference(got, expected), 1) << what;
  }
}

DecodeResult ResultWith(Bitmap bitmap, std::vector<uint8_t> icc, uint16_t primaries = 0, uint16_t transfer = 0) {
  DecodeResult r;
  r.bitmap = std::move(bitmap);
  r.icc_profile = std::move(icc);
  r.cicp_primaries = primaries;
  r.cicp_transfer = transfer;
  return r;
}

// The sRGB test -----------------------------------------------------------------

TEST(IsSrgbLike, BuiltInAndScreenProfiles) {
  EXPECT_TRUE(IsSrgbLike(ByteSpan{}));
  EXPECT_TRUE(IsSrgbLike(Span(LcmsSrgb())));
  const auto screen = ScreenProfile();
  EXPECT_EQ(screen.size(), 3024u);  // what Wine reports
  EXPECT_TRUE(IsSrgbLike(Span(screen)));
}

TEST(IsSrgbLike, ProfilesThatAreNotConverted) {
  const std::vector<uint8_t> garbage = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_TRUE(IsSrgbLike(Span(garbage)));  // does not open: ignored
  EXPECT_TRUE(IsSrgbLike(Span(GreyProfile())));
  EXPECT_TRUE(IsSrgbLike(Span(CmykProfile())));
  EXPECT_FALSE(IsSrgbLike(Span(LutSrgb())));  // LUT-based RGB is always converted
  EXPECT_FALSE(IsSrgbLike(Span(ProfileFromCicp(12, 13))));
  EXPECT_FALSE(IsSrgbLike(Span(ProfileFromCicp(9, 1))));
  EXPECT_FALSE(IsSrgbLike(Span(ProfileFromCicp(1, 8))));
}

TEST(IsSrgbLike, CorpusProfiles) {
  KL_REQUIRE_CORPUS();
  struct Case {
    const char* path;
    ImageKind kind;
    bool srgb;
  };
  const Case cases[] = {
      {"jpeg/exif-samples_Canon_40D.jpg", ImageKind::jpeg, true},          // sRGB IEC61966-2.1
      {"png/libjpeg-turbo_vgl_5674_0098.png", ImageKind::png, true},       // sRGB2014
      {"tiff/pillow_hopper.iccprofile.tif", ImageKind::tiff, true},        // sRGB IEC61966-2.1
      {"png/libavif_paris_icc_exif_xmp.png", ImageKind::png, true},        // sRGB IEC61966-2.1
      {"jpeg/exiv2_Reagan.jpg", ImageKind::jpeg, false},                   // Adobe RGB (1998)
      {"webp/exiv2_exiv2-bug1199.webp", ImageKind::webp, false},           // Adobe RGB (1998)
      {"jpeg/exif-samples_portrait_2.jpg", ImageKind::jpeg, false},        // Generic RGB (gamma 1.8)
      {"jpeg/libavif_apple_gainmap_new.jpg", ImageKind::jpeg, false},      // Display P3
      {"png/libjxl-testdata_P3-sRGB-blue.png", ImageKind::png, false},     // DCI-P3 D65, gamma 2.2
      {"png/libjxl-testdata_Nikon-D300-12bit_2020_g1_dt.png", ImageKind::png, false},  // linear Rec.2020
  };
  for (const Case& c : cases) {
    const auto profile = CorpusProfile(c.path, c.kind);
    ASSERT_FALSE(profile.empty()) << c.path;
    EXPECT_EQ(IsSrgbLike(Span(profile)), c.srgb) << c.path;
    EXPECT_EQ(IsSrgbLike(Span(profile)), c.srgb) << c.path << " (cached)";
  }
}

// Transforms and their cache -------------------------------------------------------

TEST(GetTransform, CachedPerProfileAndAlphaMode) {
  const auto p3 = ProfileFromCicp(12, 13);
  auto opaque = GetTransform(Span(p3), false);
  ASSERT_TRUE(opaque && opaque->handle());
  EXPECT_EQ(GetTransform(Span(p3), false), opaque);
  auto alpha = GetTransform(Span(p3), true);
  EXPECT_NE(alpha, opaque);
  EXPECT_EQ(GetTransform(Span(p3), true), alpha);

  // Bad and non-RGB sources are cached as null handles.
  const std::vector<uint8_t> garbage(200, 0x55);
  auto bad = GetTransform(Span(garbage), false);
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->handle(), nullptr);
  EXPECT_EQ(GetTransform(Span(garbage), false), bad);
  EXPECT_EQ(GetTransform(Span(CmykProfile()), false)->handle(), nullptr);
  EXPECT_EQ(GetTransform(Span(GreyProfile()), false)->handle(), nullptr);

  Bitmap untouched = Gradient(8, 8, false);
  Bitmap before = Copy(untouched);
  ApplyTransform(bad, untouched);
  ApplyTransform(nullptr, untouched);
  EXPECT_TRUE(SamePixels(untouched, before));
}

TEST(ApplyTransform, MatchesLittleCmsOpaqueAndPremultiplied) {
  const auto p3 = ProfileFromCicp(12, 13);
  for (bool alpha : {false, true}) {
    Bitmap bitmap = Gradient(64, 16, alpha);
    const Bitmap expected = LcmsConverted(bitmap, p3, {});
    ApplyTransform(GetTransform(Span(p3), alpha), bitmap);
    ExpectConverted(bitmap, expected, alpha ? "alpha" : "opaque");
  }
  // Premultiplied pixels convert like their straight colour, premultiplied after.
  Bitmap straight, premultiplied;
  ASSERT_TRUE(AllocateBitmap(straight, 1, 1) && AllocateBitmap(premultiplied, 1, 1));
  const uint8_t colour[3] = {40, 120, 220}, alpha = 128;
  for (int c = 0; c < 3; ++c) {
    straight.Row(0)[c] = colour[c];
    premultiplied.Row(0)[c] = uint8_t((colour[c] * alpha + 127) / 255);
  }
  straight.Row(0)[3] = 255, premultiplied.Row(0)[3] = alpha;
  premultiplied.has_alpha = true;
  ApplyTransform(GetTransform(Span(p3), false), straight);
  ApplyTransform(GetTransform(Span(p3), true), premultiplied);
  EXPECT_EQ(premultiplied.Row(0)[3], alpha);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(premultiplied.Row(0)[c], straight.Row(0)[c] * alpha / 255.0, 2.0) << c;

  // The LUT form of sRGB is converted, and lands near where it started (v4
  // perceptual rendering scales the black point a little).
  const auto lut = LutSrgb();
  Bitmap bitmap = Gradient(32, 4, false);
  const Bitmap before = Copy(bitmap);
  ASSERT_NE(GetTransform(Span(lut), false)->handle(), nullptr);
  ApplyTransform(GetTransform(Span(lut), false), bitmap);
  EXPECT_TRUE(SamePixels(bitmap, LcmsConverted(before, lut, {})));
  EXPECT_LE(MaxDifference(bitmap, before), 16);
}

TEST(ColourBands, Plan) {
  using color::RowBand;
  using Bands = std::vector<RowBand>;
  // Exactly 1,000,000 pixels on an 8-thread machine: 4 bands of 125 rows.
  EXPECT_EQ(color::PlanColourBands(2000, 500, 8), (Bands{{0, 125}, {125, 250}, {250, 375}, {375, 500}}));
  EXPECT_EQ(color::PlanColourBands(999, 1000, 8), (Bands{{0, 1000}}));
  EXPECT_EQ(color::PlanColourBands(2000, 500, 1), (Bands{{0, 500}}));
  EXPECT_EQ(color::PlanColourBands(2000, 500, 0), (Bands{{0, 500}}));  // unknown count
  EXPECT_EQ(color::PlanColourBands(3000, 1000, 3), (Bands{{0, 334}, {334, 668}, {668, 1000}}));
  // Rows run out before the bands do: the last ones are empty.
  EXPECT_EQ(color::PlanColourBands(1000000, 3, 4), (Bands{{0, 1}, {1, 2}, {2, 3}, {3, 3}}));
  EXPECT_EQ(color::PlanColourBands(1000000, 5, 4), (Bands{{0, 2}, {2, 4}, {4, 5}, {5, 5}}));
}

TEST(ColourBands, EveryBandRunsOnce) {
  const auto bands = color::PlanColourBands(1000000, 7, 4);
  std::vector<std::atomic<int>> rows(7);
  auto work = [](void* context, color::RowBand band) {
    auto* counts = static_cast<std::vector<std::atomic<int>>*>(context);
    for (uint32_t y = band.first; y < band.last; ++y) (*counts)[y]++;
  };
  color::RunRowBands(bands, work, &rows);
  for (auto& r : rows) EXPECT_EQ(r.load(), 1);
}

TEST(ApplyTransform, BandedEqualsOneCall) {
  // 1,000,000 pixels: 4 bands here (Wine reports the machine's cores); the
  // print path converts the same pixels in one call on this thread.
  const auto p3 = ProfileFromCicp(12, 13);
  for (bool alpha : {false, true}) {
    Bitmap banded = Gradient(2000, 500, alpha);
    DecodeResult one_call = ResultWith(Copy(banded), p3);
    ASSERT_TRUE(ConvertToSrgb(one_call));
    ApplyTransform(GetTransform(Span(p3), alpha), banded);
    EXPECT_TRUE(SamePixels(banded, one_call.bitmap)) << "alpha " << alpha;
  }
}

// CICP ------------------------------------------------------------------------------

TEST(ProfileFromCicp, CodesAndCurves) {
  struct Case {
    uint16_t primaries, transfer;
    bool profile;
  };
  const Case cases[] = {{12, 13, true}, {12, 0, true}, {12, 8, true}, {9, 14, true}, {9, 16, false},
                        {12, 18, false}, {1, 13, false}, {1, 8, true}, {2, 2, false}, {0, 13, false}};
  for (const Case& c : cases)
    EXPECT_EQ(ProfileFromCicp(c.primaries, c.transfer).empty(), !c.profile) << c.primaries << "/" << c.transfer;

  // Display P3 with the sRGB curve; the linear variant evaluates to the identity.
  for (uint16_t transfer : {13, 8}) {
    const auto bytes = ProfileFromCicp(12, transfer);
    cmsHPROFILE p = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(cmsGetColorSpace(p), cmsSigRgbData);
    EXPECT_TRUE(cmsIsMatrixShaper(p));
    auto* curve = static_cast<cmsToneCurve*>(cmsReadTag(p, cmsSigGreenTRCTag));
    ASSERT_NE(curve, nullptr);
    const double expected = transfer == 8 ? 0.5 : 0.2140;
    EXPECT_NEAR(cmsEvalToneCurveFloat(curve, 0.5f), expected, 0.001);
    auto* red = static_cast<cmsCIEXYZ*>(cmsReadTag(p, cmsSigRedColorantTag));
    ASSERT_NE(red, nullptr);
    EXPECT_NEAR(red->X, 0.5151, 0.002);  // P3 red, adapted to D50
    cmsCloseProfile(p);
  }
}

// The decode-time decision ------------------------------------------------------------

TEST(ConvertToMonitor, TaggedCicpAndUntagged) {
  const auto p3 = ProfileFromCicp(12, 13);
  {
    DecodeResult r = ResultWith(Gradient(16, 16, false), p3);
    const Bitmap expected = LcmsConverted(r.bitmap, p3, {});
    EXPECT_TRUE(ConvertToMonitor(r));
    EXPECT_TRUE(r.colour_converted);
    ExpectConverted(r.bitmap, expected, "tagged");
  }
  {
    // nclx primaries 12 with transfer 13: through a profile made from the codes.
    DecodeResult r = ResultWith(Gradient(16, 16, true), {}, 12, 13);
    const Bitmap expected = LcmsConverted(r.bitmap, p3, {});
    EXPECT_TRUE(ConvertToMonitor(r));
    ExpectConverted(r.bitmap, expected, "cicp");
  }
  // sRGB-tagged, BT.709 with the sRGB curve, untagged, grey: untouched.
  const std::vector<std::vector<uint8_t>> untouched_profiles = {LcmsSrgb(), {}, GreyProfile()};
  for (const auto& profile : untouched_profiles) {
    for (uint16_t primaries : {0, 1}) {
      DecodeResult r = ResultWith(Gradient(16, 16, true), profile, primaries, primaries ? 13 : 0);
      const Bitmap before = Copy(r.bitmap);
      EXPECT_FALSE(ConvertToMonitor(r));
      EXPECT_FALSE(r.colour_converted);
      EXPECT_TRUE(SamePixels(r.bitmap, before));
    }
  }
}

TEST(ConvertToMonitor, SwitchedOffButPrintingStillConverts) {
  const auto p3 = ProfileFromCicp(12, 13);
  SetColourManagementEnabled(false);
  DecodeResult r = ResultWith(Gradient(16, 16, false), p3);
  const Bitmap before = Copy(r.bitmap);
  EXPECT_FALSE(ConvertToMonitor(r));
  EXPECT_TRUE(SamePixels(r.bitmap, before));
  EXPECT_TRUE(ConvertToSrgb(r));
  SetColourManagementEnabled(true);
  EXPECT_TRUE(SamePixels(r.bitmap, LcmsConverted(before, p3, {})));

  DecodeResult srgb = ResultWith(Gradient(4, 4, false), LcmsSrgb());
  EXPECT_FALSE(ConvertToSrgb(srgb));
  DecodeResult empty;
  empty.icc_profile = p3;
  EXPECT_FALSE(ConvertToSrgb(empty));  // no pixels
}

TEST(SetMonitorProfile, TargetChangesFlushTheCache) {
  KL_REQUIRE_CORPUS();
  const auto adobe = CorpusProfile("jpeg/exiv2_Reagan.jpg", ImageKind::jpeg);
  const auto p3 = ProfileFromCicp(12, 13);
  ASSERT_FALSE(SetMonitorProfile(LcmsSrgb()));  // sRGB monitor: target stays the built-in sRGB
  auto to_srgb = GetTransform(Span(p3), false);

  EXPECT_TRUE(SetMonitorProfile(adobe));
  EXPECT_FALSE(SetMonitorProfile(adobe));
  auto to_adobe = GetTransform(Span(p3), false);
  EXPECT_NE(to_adobe, to_srgb);
  DecodeResult r = ResultWith(Gradient(16, 16, false), p3);
  const Bitmap expected = LcmsConverted(r.bitmap, p3, adobe);
  EXPECT_TRUE(ConvertToMonitor(r));
  EXPECT_TRUE(SamePixels(r.bitmap, expected));

  // Moving to an sRGB monitor, then between two sRGB monitors.
  const auto screen = ScreenProfile();
  EXPECT_TRUE(SetMonitorProfile(screen.empty() ? LcmsSrgb() : screen));
  EXPECT_FALSE(SetMonitorProfile(LcmsSrgb()));
  EXPECT_FALSE(SetMonitorProfile({}));
  EXPECT_FALSE(SetMonitorProfile(GreyProfile()));  // non-RGB: the built-in sRGB again
}

// Whole decodes ---------------------------------------------------------------------

DecodeResult Decode(const std::vector<uint8_t>& bytes, bool manage) {
  DecodeOptions options;
  options.colour_manage = manage;
  return DecodeImage(Span(bytes), options);
}

TEST(DecodeImageColour, AdobeRgbAndDisplayP3FilesAreConverted) {
  KL_REQUIRE_CORPUS();
  struct Case {
    const char* path;
    ImageKind kind;
  };
  for (const Case& c : {Case{"jpeg/exiv2_Reagan.jpg", ImageKind::jpeg},
                        Case{"png/libjxl-testdata_P3-sRGB-blue.png", ImageKind::png},
                        Case{"jpeg/libavif_apple_gainmap_new.jpg", ImageKind::jpeg}}) {
    const auto bytes = CorpusBytes(c.path);
    DecodeResult plain = Decode(bytes, false);
    DecodeResult managed = Decode(bytes, true);
    ASSERT_EQ(plain.status, Status::ok) << c.path;
    ASSERT_EQ(managed.status, Status::ok) << c.path;
    EXPECT_TRUE(managed.colour_converted) << c.path;
    const Bitmap expected = LcmsConverted(plain.bitmap, ExtractIccProfile(Span(bytes), c.kind), {});
    ExpectConverted(managed.bitmap, expected, c.path);
    EXPECT_FALSE(SamePixels(managed.bitmap, plain.bitmap)) << c.path;
  }
}

TEST(DecodeImageColour, SrgbAndUntaggedFilesAreNotTouched) {
  KL_REQUIRE_CORPUS();
  for (const char* path : {"jpeg/exif-samples_Canon_40D.jpg", "png/libjpeg-turbo_vgl_5674_0098.png",
                           "jpeg/libjpeg-turbo_testorig.jpg", "png/image-png_basn6a08.png"}) {
    const auto bytes = CorpusBytes(path);
    DecodeResult plain = Decode(bytes, false);
    DecodeResult managed = Decode(bytes, true);
    ASSERT_EQ(managed.status, Status::ok) << path;
    EXPECT_FALSE(managed.colour_converted) << path;
    EXPECT_TRUE(SamePixels(managed.bitmap, plain.bitmap)) << path;
  }
}

}  // namespace
}  // namespace kl
