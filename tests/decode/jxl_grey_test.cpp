// Grey JPEG XL files with a frame that later frames refer to: the patch
// dictionary of text-like content, the layers of a still, animation frames
// saved as references. libjxl keeps such a frame in the colour space of the
// file, so asking it for RGB output made every one of them fail as corrupt
// while simple grey files decoded. The files are encoded here with libjxl;
// the expected pixels come from the same formula as the encoded samples.

#include <jxl/encode.h>
#include <jxl/encode_cxx.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <string>
#include <vector>

#include "tests/decode/frames_test_support.h"
#include "tests/decode/jxl_fixtures.h"

namespace kl {
namespace {

constexpr uint32_t kSide = 64;

// Text-like content, the kind libjxl's encoder finds patches in: a 6 x 7
// glyph every 16 pixels, black on white, and a mid-grey band through rows
// 58-61. Grey levels as 8-bit values.
uint8_t Ink(uint32_t x, uint32_t y) {
  static const char* const glyph[] = {"011110", "100001", "100001", "111111", "100001", "100001", "100001"};
  if (y >= 58 && y < 62) return 128;
  uint32_t gx = x % 16, gy = y % 16;
  return gx >= 2 && gx < 8 && gy >= 2 && gy < 9 && glyph[gy - 2][gx - 2] == '1' ? 0 : 255;
}
uint8_t Alpha(uint32_t x, uint32_t y) { return (x + y) % 3 ? 255 : 128; }

// The square the second layer paints over the first one.
constexpr uint32_t kLayerX = 16, kLayerY = 8, kLayerSide = 16;
constexpr uint8_t kLayerGrey = 64;

enum class Refers { patches, layers, animation };

struct GreyCase {
  const char* name;
  uint32_t bits;   // 8 or 16 bits a sample
  bool alpha;
  bool icc;        // the LUT profile below instead of grey sRGB
  bool container;
  bool lossless;
  Refers refers;
};

// Big-endian writers for the profile below.
void Put32(std::vector<uint8_t>& p, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) p.push_back(uint8_t(v >> s));
}
void PutText(std::vector<uint8_t>& p, const char* four) { p.insert(p.end(), four, four + 4); }

constexpr uint32_t kD50[] = {0xF6D6, 0x10000, 0xD32D};  // s15.16

// The four tags of the profile below: signature and data.
std::vector<std::pair<const char*, std::vector<uint8_t>>> GreyProfileTags() {
  std::vector<uint8_t> desc, wtpt, curv, cprt;
  PutText(desc, "desc");
  Put32(desc, 0);
  Put32(desc, 9);
  desc.insert(desc.end(), {'G', 'r', 'e', 'y', ' ', 'L', 'U', 'T', 0});
  desc.resize(desc.size() + 4 + 4 + 2 + 1 + 67, 0);  // no Unicode or ScriptCode text
  PutText(wtpt, "XYZ ");
  Put32(wtpt, 0);
  for (uint32_t v : kD50) Put32(wtpt, v);
  PutText(curv, "curv");
  Put32(curv, 0);
  Put32(curv, 256);
  for (uint32_t i = 0; i < 256; ++i) {  // gamma 2.2 with a bump in the mid-tones
    double x = i / 255.0, y = std::pow(x, 2.2) * (1 + 0.2 * x * (1 - x));
    uint32_t v = uint32_t(std::min(65535.0, std::round(y * 65535)));
    curv.push_back(uint8_t(v >> 8));
    curv.push_back(uint8_t(v));
  }
  PutText(cprt, "text");
  Put32(cprt, 0);
  cprt.insert(cprt.end(), {'N', 'o', 'n', 'e', 0});
  return {{"desc", desc}, {"wtpt", wtpt}, {"kTRC", curv}, {"cprt", cprt}};
}

// A v2 grey display profile whose curve is a 256-entry table (dot-gain-like):
// no enumerated colour encoding expresses it, so the file keeps the profile.
std::vector<uint8_t> LutGreyProfile() {
  const auto tags = GreyProfileTags();
  const uint32_t data_at = uint32_t(128 + 4 + 12 * tags.size());
  std::vector<uint8_t> table, body;
  Put32(table, uint32_t(tags.size()));
  for (const auto& [sig, data] : tags) {
    body.resize((body.size() + 3) & ~size_t(3), 0);
    PutText(table, sig);
    Put32(table, uint32_t(data_at + body.size()));
    Put32(table, uint32_t(data.size()));
    body.insert(body.end(), data.begin(), data.end());
  }
  body.resize((body.size() + 3) & ~size_t(3), 0);
  std::vector<uint8_t> p;
  Put32(p, uint32_t(data_at + body.size()));
  PutText(p, "none");
  Put32(p, 0x02100000);  // version 2.1
  for (const char* text : {"mntr", "GRAY", "XYZ "}) PutText(p, text);
  p.resize(36, 0);  // date
  PutText(p, "acsp");
  PutText(p, "APPL");
  p.resize(68, 0);  // flags, device, attributes, intent 0
  for (uint32_t v : kD50) Put32(p, v);
  PutText(p, "none");
  p.resize(128, 0);
  p.insert(p.end(), table.begin(), table.end());
  p.insert(p.end(), body.begin(), body.end());
  return p;
}

std::vector<uint8_t> Samples(const GreyCase& c, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, bool layer) {
  std::vector<uint8_t> out;
  auto put = [&](uint8_t v) {
    if (c.bits == 16) out.push_back(v);  // v * 257, big-endian: both bytes v
    out.push_back(v);
  };
  for (uint32_t y = y0; y < y0 + h; ++y)
    for (uint32_t x = x0; x < x0 + w; ++x) {
      put(layer ? kLayerGrey : Ink(x, y));
      if (c.alpha) put(layer ? 255 : Alpha(x, y));
    }
  return out;
}

bool AddFrame(JxlEncoderFrameSettings* settings, const GreyCase& c, const JxlFrameHeader& header,
              uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, bool layer) {
  JxlPixelFormat format{c.alpha ? 2u : 1u, c.bits == 16 ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8, JXL_BIG_ENDIAN, 0};
  if (JxlEncoderSetFrameHeader(settings, &header) != JXL_ENC_SUCCESS) return false;
  auto pixels = Samples(c, x0, y0, w, h, layer);
  return JxlEncoderAddImageFrame(settings, &format, pixels.data(), pixels.size()) == JXL_ENC_SUCCESS;
}

bool AddFrames(JxlEncoderFrameSettings* settings, const GreyCase& c) {
  JxlFrameHeader first;
  JxlEncoderInitFrameHeader(&first);
  if (c.refers == Refers::patches) return AddFrame(settings, c, first, 0, 0, kSide, kSide, false);
  if (c.refers == Refers::animation) {
    first.duration = 1;
    first.layer_info.save_as_reference = 1;  // kept for later frames
  }
  if (!AddFrame(settings, c, first, 0, 0, kSide, kSide, false)) return false;
  JxlFrameHeader second;
  JxlEncoderInitFrameHeader(&second);
  second.duration = c.refers == Refers::animation ? 1 : 0;
  second.layer_info.have_crop = JXL_TRUE;
  second.layer_info.crop_x0 = int32_t(kLayerX);
  second.layer_info.crop_y0 = int32_t(kLayerY);
  second.layer_info.xsize = second.layer_info.ysize = kLayerSide;
  second.layer_info.blend_info.blendmode = JXL_BLEND_REPLACE;
  second.layer_info.blend_info.source = c.refers == Refers::animation ? 1 : 0;
  return AddFrame(settings, c, second, kLayerX, kLayerY, kLayerSide, kLayerSide, true);
}

std::vector<uint8_t> Encode(const GreyCase& c) {
  JxlEncoderPtr enc = JxlEncoderMake(nullptr);
  JxlEncoderUseContainer(enc.get(), c.container ? JXL_TRUE : JXL_FALSE);
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = info.ysize = kSide;
  info.bits_per_sample = c.bits;
  info.num_color_channels = 1;
  info.num_extra_channels = c.alpha ? 1 : 0;
  info.alpha_bits = c.alpha ? c.bits : 0;
  info.uses_original_profile = c.lossless ? JXL_TRUE : JXL_FALSE;
  info.have_animation = c.refers == Refers::animation ? JXL_TRUE : JXL_FALSE;
  info.animation.tps_numerator = 10;
  info.animation.tps_denominator = 1;
  if (JxlEncoderSetBasicInfo(enc.get(), &info) != JXL_ENC_SUCCESS) return {};
  if (c.icc) {
    auto icc = LutGreyProfile();
    if (JxlEncoderSetICCProfile(enc.get(), icc.data(), icc.size()) != JXL_ENC_SUCCESS) return {};
  } else {
    JxlColorEncoding grey;
    JxlColorEncodingSetToSRGB(&grey, JXL_TRUE);
    if (JxlEncoderSetColorEncoding(enc.get(), &grey) != JXL_ENC_SUCCESS) return {};
  }
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc.get(), nullptr);
  if (c.lossless) JxlEncoderSetFrameLossless(settings, JXL_TRUE);
  JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_PATCHES, c.refers == Refers::patches ? 1 : 0);
  if (!AddFrames(settings, c)) return {};
  JxlEncoderCloseInput(enc.get());
  return test::JxlEncoderOutput(enc.get());
}

// The displayed grey level and alpha at (x, y): the first frame with the
// second one's square over it.
uint8_t ShownGrey(const GreyCase& c, uint32_t x, uint32_t y) {
  bool in_layer = c.refers != Refers::patches && x >= kLayerX && x < kLayerX + kLayerSide && y >= kLayerY &&
                  y < kLayerY + kLayerSide;
  return in_layer ? kLayerGrey : Ink(x, y);
}
uint8_t ShownAlpha(const GreyCase& c, uint32_t x, uint32_t y) {
  bool in_layer = c.refers != Refers::patches && x >= kLayerX && x < kLayerX + kLayerSide && y >= kLayerY &&
                  y < kLayerY + kLayerSide;
  return !c.alpha || in_layer ? 255 : Alpha(x, y);
}

// How far a BGRA bitmap is from the expected grey image (premultiplied:
// grey * alpha / 255 rounded): the largest difference for lossless files, the
// mean one for lossy files (their edges ring); 999 for a wrong size or alpha.
double Difference(const GreyCase& c, const Bitmap& b) {
  if (b.width != kSide || b.height != kSide) return 999;
  int worst = 0;
  double sum = 0;
  for (uint32_t y = 0; y < kSide; ++y)
    for (uint32_t x = 0; x < kSide; ++x) {
      uint32_t v = test::PixelAt(b, x, y);
      uint32_t a = ShownAlpha(c, x, y);
      if (c.lossless ? (v >> 24) != a : std::abs(int(v >> 24) - int(a)) > 8) return 999;
      int grey = int((ShownGrey(c, x, y) * a + 127) / 255);
      for (int shift : {0, 8, 16}) {
        int d = std::abs(int((v >> shift) & 255) - grey);
        worst = std::max(worst, d);
        sum += d;
      }
    }
  return c.lossless ? worst : sum / (kSide * kSide * 3);
}

std::string ColourSpaceOf(const std::vector<uint8_t>& icc) {
  return icc.size() >= 20 ? std::string(icc.begin() + 16, icc.begin() + 20) : std::string();
}

const GreyCase kCases[] = {
    // name                          bits alpha  icc    contnr lossless refers
    {"8-bit, patches",                 8, false, false, false, true,  Refers::patches},
    {"16-bit, LUT profile, container", 16, false, true, true,  true,  Refers::patches},
    {"8-bit + alpha, codestream",      8, true,  false, false, true,  Refers::patches},
    {"16-bit + alpha, LUT profile",    16, true, true,  true,  true,  Refers::layers},
    {"8-bit, two layers",              8, false, false, false, true,  Refers::layers},
    {"8-bit lossy, two layers",        8, false, false, false, false, Refers::layers},
    {"8-bit lossy + alpha, patches",   8, true,  false, false, false, Refers::patches},
    {"8-bit lossy, LUT profile",       8, false, true,  true,  false, Refers::layers},
};

TEST(JxlGrey, FramesKeptForLaterFramesDecode) {
  const std::vector<uint8_t> lut = LutGreyProfile();
  for (const GreyCase& c : kCases) {
    if (c.refers == Refers::animation) continue;
    SCOPED_TRACE(c.name);
    auto bytes = Encode(c);
    ASSERT_FALSE(bytes.empty());
    DecodeResult result;
    EXPECT_EQ(DecodeJxl(test::SpanOf(bytes), DecodeOptions{}, result), Status::ok);
    if (result.bitmap.empty()) continue;
    EXPECT_EQ(result.bitmap.has_alpha, c.alpha);
    EXPECT_LE(Difference(c, result.bitmap), c.lossless ? 0 : 2);
    // The profile of the delivered pixels goes on to colour management: the
    // file's own for lossless grey (libjxl does not convert those), grey sRGB
    // after the decoder's conversion of lossy ones.
    if (c.icc && c.lossless)
      EXPECT_EQ(result.icc_profile, lut);
    else
      EXPECT_EQ(ColourSpaceOf(result.icc_profile), "GRAY");
  }
}

TEST(JxlGrey, AnimationFramesSavedAsReferencesPlay) {
  for (bool lossless : {true, false}) {
    GreyCase c{"animation", 8, false, false, false, lossless, Refers::animation};
    SCOPED_TRACE(lossless ? "lossless" : "lossy");
    auto bytes = Encode(c);
    ASSERT_FALSE(bytes.empty());
    auto source = OpenJxlFrames(test::ToBuffer(bytes));
    ASSERT_TRUE(source);
    ASSERT_EQ(source->frame_count(), 2u);
    for (uint32_t i : {1u, 0u, 1u}) {
      Frame f;
      ASSERT_EQ(source->DecodeFrame(i, f), Status::ok) << "frame " << i;
      GreyCase shown = c;
      if (i == 0) shown.refers = Refers::patches;  // the first frame alone
      EXPECT_LE(Difference(shown, f.bitmap), lossless ? 0 : 2) << "frame " << i;
    }
  }
}

// The "H" glyph of tools/fixtures/make-frame-fixtures.sh, repeated every 16
// pixels: 0 for black, 255 for white.
uint8_t ScriptGlyph(uint32_t x, uint32_t y) {
  uint32_t gx = x % 16, gy = y % 16;
  bool stem = (gx == 2 || gx == 3 || gx == 6 || gx == 7) && gy >= 2 && gy <= 8;
  bool bar = (gx == 4 || gx == 5) && gy == 5;
  return stem || bar ? 0 : 255;
}

TEST(JxlGrey, CjxlTextWithPatches) {
  KL_REQUIRE_FRAME_FIXTURES();
  struct Case {
    const char* file;
    bool lossless;
  };
  for (const Case& c : {Case{"jxl-grey-text.jxl", true}, Case{"jxl-grey-text-lossy.jxl", false}}) {
    SCOPED_TRACE(c.file);
    auto bytes = test::ReadFileBytes(test::FrameFixtures() / c.file);
    DecodeResult result;
    EXPECT_EQ(DecodeJxl(test::SpanOf(bytes), DecodeOptions{}, result), Status::ok);
    if (result.bitmap.width != 96 || result.bitmap.height != 96) {
      ADD_FAILURE() << "decoded " << result.bitmap.width << " x " << result.bitmap.height;
      continue;
    }
    int worst = 0, not_opaque_grey = 0;
    double sum = 0;
    for (uint32_t y = 0; y < 96; ++y)
      for (uint32_t x = 0; x < 96; ++x) {
        uint32_t v = test::PixelAt(result.bitmap, x, y);
        int d = std::abs(int(v & 255) - ScriptGlyph(x, y));
        worst = std::max(worst, d);
        sum += d;
        not_opaque_grey += (v >> 24) != 255 || (v & 255) != ((v >> 8) & 255) || (v & 255) != ((v >> 16) & 255);
      }
    EXPECT_EQ(not_opaque_grey, 0);
    if (c.lossless)
      EXPECT_EQ(worst, 0);
    else
      EXPECT_LE(sum / (96 * 96), 2.0);
  }
}

}  // namespace
}  // namespace kl
