// JPEG decode cost of the program against bare TurboJPEG: a 6000 x 4000
// photo-like JPEG (quality 90, 4:2:0, made here) decoded for a 1920 x 1080
// window, by DecodeJpeg and by tj3Decompress8 at the same scaling factor, the
// two interleaved, N runs each; prints the medians and their ratio.
//
//   jpeg_bench.exe [runs]      (default 15)
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

#include "decode/decoders.h"
#include "tests/decode/still_fixtures.h"  // the same encoder as the tests

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr uint32_t kBoxWidth = 1920;
constexpr uint32_t kBoxHeight = 1080;

// Smooth gradients with a little noise: compresses like a photo (about 4 MB).
std::vector<uint8_t> PhotoLikePixels() {
  std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 3);
  uint32_t noise = 12345;
  size_t i = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const int n = int(noise >> 28) - 8;
      pixels[i++] = uint8_t(std::clamp(x * 255 / kWidth + n, 0, 255));
      pixels[i++] = uint8_t(std::clamp(y * 255 / kHeight + n, 0, 255));
      pixels[i++] = uint8_t(std::clamp((x + y) * 255 / (kWidth + kHeight) + n, 0, 255));
    }
  return pixels;
}

double Milliseconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// The same work DecodeJpeg does, with nothing of the program around it.
double BareDecode(const std::vector<uint8_t>& jpeg, tjscalingfactor factor) {
  const auto start = std::chrono::steady_clock::now();
  tjhandle handle = tj3Init(TJINIT_DECOMPRESS);
  tj3DecompressHeader(handle, jpeg.data(), jpeg.size());
  tj3SetScalingFactor(handle, factor);
  const int w = TJSCALED(tj3Get(handle, TJPARAM_JPEGWIDTH), factor);
  const int h = TJSCALED(tj3Get(handle, TJPARAM_JPEGHEIGHT), factor);
  unsigned char* pixels = static_cast<unsigned char*>(std::malloc(size_t(w) * h * 4));
  if (tj3Decompress8(handle, jpeg.data(), jpeg.size(), pixels, w * 4, TJPF_BGRA) != 0)
    std::fprintf(stderr, "tj3Decompress8: %s\n", tj3GetErrorStr(handle));
  std::free(pixels);
  tj3Destroy(handle);
  return Milliseconds(start);
}

double ProgramDecode(const std::vector<uint8_t>& jpeg, const kl::DecodeOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  kl::DecodeResult result;
  if (kl::DecodeJpeg(kl::ByteSpan{jpeg.data(), jpeg.size()}, options, result) != kl::Status::ok)
    std::fprintf(stderr, "DecodeJpeg failed\n");
  return Milliseconds(start);  // including the bitmap's release
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int runs = argc > 1 ? std::max(1, int(std::wcstol(argv[1], nullptr, 10))) : 15;
  const std::vector<uint8_t> jpeg =
      kl::test::EncodeJpeg(PhotoLikePixels(), kWidth, kHeight, kl::test::JpegSpec{TJPF_RGB, TJSAMP_420, 90});
  if (jpeg.empty()) return 1;

  kl::ImageInfo info;
  info.width = kWidth;
  info.height = kHeight;
  kl::DecodeOptions options;
  options.scale = info.ScaleFor(kBoxWidth, kBoxHeight);
  kl::JpegScaling scaling;
  kl::ChooseJpegScaling(kWidth, kHeight, options, scaling);
  const tjscalingfactor factor{scaling.num, scaling.denom};

  BareDecode(jpeg, factor);  // warm-up: page in the code and the allocator
  ProgramDecode(jpeg, options);
  std::vector<double> bare, program;
  for (int i = 0; i < runs; ++i) {
    bare.push_back(BareDecode(jpeg, factor));
    program.push_back(ProgramDecode(jpeg, options));
  }
  const double b = Median(bare), p = Median(program);
  std::printf("jpeg %dx%d, %zu bytes, box %ux%u: scale %.4f -> factor %d/%d (%ux%u)\n", kWidth, kHeight,
              jpeg.size(), kBoxWidth, kBoxHeight, options.scale, scaling.num, scaling.denom,
              scaling.size.width, scaling.size.height);
  std::printf("runs %d: tj3Decompress8 median %.1f ms, DecodeJpeg median %.1f ms, ratio %.3f\n", runs, b,
              p, p / b);
  return 0;
}
