// Colour conversion speed: a 24 MP (6000 x 4000) Adobe RGB image converted to
// sRGB with one call on one thread, as images below 1,000,000 pixels are,
// and through ApplyTransform's bands (up to 4 threads). Prints the best of a
// few runs of each and the speed-up; opaque and premultiplied images.
//   colour_bench.exe [runs]
#include <lcms2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "decode/colour.h"

namespace {

using Clock = std::chrono::steady_clock;

// Adobe RGB (1998): its primaries, D65 and a 563/256 gamma.
std::vector<uint8_t> AdobeRgbProfile() {
  const cmsCIExyY white{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(gamma);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(p, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(p, bytes.data(), &size);
  cmsCloseProfile(p);
  return bytes;
}

void Fill(kl::Bitmap& b, bool has_alpha) {
  std::mt19937 rng(1);
  b.has_alpha = has_alpha;
  for (uint32_t y = 0; y < b.height; ++y) {
    uint8_t* p = b.Row(y);
    for (uint32_t x = 0; x < b.width; ++x, p += 4) {
      const uint32_t r = rng();
      const uint8_t a = has_alpha ? uint8_t(r >> 24) : 255;
      p[0] = uint8_t((x * 255 / b.width) * a / 255);
      p[1] = uint8_t((y * 255 / b.height) * a / 255);
      p[2] = uint8_t((r & 0xFF) * a / 255);
      p[3] = a;
    }
  }
}

// Best wall time in milliseconds of `runs` conversions of a fresh copy.
template <class Convert>
double BestMs(const kl::Bitmap& source, int runs, Convert&& convert) {
  double best = 1e300;
  kl::Bitmap work;
  for (int i = 0; i < runs; ++i) {
    kl::AllocateBitmap(work, source.width, source.height);
    work.has_alpha = source.has_alpha;
    std::memcpy(work.Row(0), source.Row(0), size_t(source.ByteSize()));
    const auto start = Clock::now();
    convert(work);
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int runs = argc > 1 ? std::max(1, _wtoi(argv[1])) : 5;
  constexpr uint32_t kWidth = 6000, kHeight = 4000;
  const std::vector<uint8_t> adobe = AdobeRgbProfile();
  const kl::ByteSpan profile = kl::SpanOf(adobe);
  const double mpx = double(kWidth) * kHeight / 1e6;
  std::printf("colour_bench: %ux%u (%.0f MP) Adobe RGB -> sRGB, %u hardware threads, best of %d\n", kWidth,
              kHeight, mpx, std::thread::hardware_concurrency(), runs);
  for (bool alpha : {false, true}) {
    kl::Bitmap source;
    if (!kl::AllocateBitmap(source, kWidth, kHeight)) {
      std::printf("allocation failed\n");
      return 1;
    }
    Fill(source, alpha);
    const auto transform = kl::GetTransform(profile, alpha);
    if (!transform->handle()) {
      std::printf("no transform\n");
      return 1;
    }
    // One band: the whole image in one call on this thread (the print path).
    const double one = BestMs(source, runs, [&](kl::Bitmap& b) {
      kl::DecodeResult result;
      result.bitmap = std::move(b);
      result.icc_profile = adobe;
      kl::ConvertToSrgb(result);
      b = std::move(result.bitmap);
    });
    const auto bands = kl::color::PlanColourBands(kWidth, kHeight, std::thread::hardware_concurrency());
    const double banded = BestMs(source, runs, [&](kl::Bitmap& b) { kl::ApplyTransform(transform, b); });
    std::printf("%-14s one band %8.1f ms (%6.1f MP/s)   %zu bands %8.1f ms (%6.1f MP/s)   speed-up %.2fx\n",
                alpha ? "premultiplied" : "opaque", one, mpx / one * 1000, bands.size(), banded,
                mpx / banded * 1000, one / banded);
  }
  return 0;
}
