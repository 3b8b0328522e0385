// thumbnail_stages FOLDER [PASSES=1]: where a cold thumbnail's time goes. On
// one thread, for every image of the folder, the steps MakeThumbnail takes
// for a 160-pixel thumbnail are timed one by one (the whole-file read, the
// head read, the probe with its Exif walk, the embedded thumbnail or the
// decode at DCT scale, the colour conversion, the fit, the orientation, the
// JPEG for the store, the texture), then the whole MakeThumbnail without a
// store beside their sum. Prints key=value lines: milliseconds per file for
// each step and its share of the sum.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "browser/thumbnail_maker.h"
#include "decode/colour.h"
#include "decode/decode.h"
#include "decode/file_access.h"
#include "navigation/folder_list.h"
#include "render/renderer.h"

namespace {

using Clock = std::chrono::steady_clock;

enum Step { kRead, kHead, kProbe, kEmbedded, kDecode, kColour, kFit, kOrient, kEncode, kUpload, kSteps };
const char* const kStepNames[kSteps] = {"read", "head_read", "probe", "embedded", "decode",
                                        "colour", "fit", "orient", "encode", "upload"};

struct Timer {
  Clock::time_point start = Clock::now();
  double Lap() {
    const Clock::time_point now = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - start).count();
    start = now;
    return ms;
  }
};

struct Totals {
  double ms[kSteps] = {};
  double whole_ms = 0;
  size_t files = 0;
  size_t embedded = 0;
  size_t failed = 0;
};

// The decode branch of DecodeThumbnail, with the colour conversion timed on its own.
kl::Bitmap DecodeAtScale(kl::ByteSpan data, const kl::ImageInfo& info, Totals& totals, Timer& timer) {
  kl::DecodeOptions options;
  options.scale = std::min(1.0, 160.0 / std::max<uint32_t>(std::max(info.width, info.height), 1));
  options.max_dimension = 16384;
  options.probed = &info;
  kl::DecodeResult decoded = kl::DecodeImage(data, options);
  totals.ms[kDecode] += timer.Lap();
  if (decoded.status == kl::Status::ok) kl::ConvertToMonitor(decoded);
  totals.ms[kColour] += timer.Lap();
  return std::move(decoded.bitmap);
}

kl::Bitmap EmbeddedThumbnail(kl::ByteSpan data) {
  kl::ByteSpan exif = kl::ExifThumbnail(data);
  if (exif.size == 0) return {};
  kl::DecodeOptions options;
  options.colour_manage = true;
  return std::move(kl::DecodeImage(exif, options).bitmap);
}

// Both reads into a buffer kept from file to file, as a thumbnail worker reads.
void TimeSteps(const kl::FileEntry& entry, ID3D11Device* device, Totals& totals) {
  static kl::ByteBuffer bytes;
  Timer timer;
  uint64_t file_size = 0;
  kl::ReadFileHead(entry.path, kl::kThumbnailHeadBytes, bytes, file_size);
  totals.ms[kHead] += timer.Lap();
  if (kl::ReadWholeFileReusing(entry.path, bytes) != kl::Status::ok) {
    ++totals.failed;
    return;
  }
  totals.ms[kRead] += timer.Lap();
  kl::ImageInfo info;
  const bool probed = kl::ProbeImage(bytes.span(), info) == kl::Status::ok;
  totals.ms[kProbe] += timer.Lap();
  kl::Bitmap pixels = probed ? EmbeddedThumbnail(bytes.span()) : kl::Bitmap{};
  totals.ms[kEmbedded] += timer.Lap();
  if (!pixels.empty()) ++totals.embedded;
  if (pixels.empty() && probed) pixels = DecodeAtScale(bytes.span(), info, totals, timer);
  if (pixels.empty()) {
    ++totals.failed;
    return;
  }
  kl::Bitmap fitted = kl::FitBitmap(pixels, 160, 160);
  totals.ms[kFit] += timer.Lap();
  kl::Bitmap upright = kl::ApplyOrientation(fitted, info.orientation);
  totals.ms[kOrient] += timer.Lap();
  std::vector<uint8_t> jpeg = kl::EncodeThumbnailJpeg(upright);
  totals.ms[kEncode] += timer.Lap();
  if (device) kl::MakeGpuTexture(device, upright.width, upright.height, upright.stride, upright.pixels.get());
  totals.ms[kUpload] += timer.Lap();
}

void TimeWhole(const kl::FileEntry& entry, ID3D11Device* device, Totals& totals) {
  Timer timer;
  kl::MadeThumbnail made = kl::MakeThumbnail(kl::ThumbnailJob{0, entry}, nullptr, 160, 0x1E1E1E);
  if (device && !made.bitmap.empty())
    kl::MakeGpuTexture(device, made.bitmap.width, made.bitmap.height, made.bitmap.stride, made.bitmap.pixels.get());
  totals.whole_ms += timer.Lap();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: thumbnail_stages FOLDER [PASSES]\n");
    return 2;
  }
  const int passes = argc > 2 ? std::max(1, _wtoi(argv[2])) : 1;
  std::vector<kl::FileEntry> entries = kl::ListFolder(argv[1], kl::SortOrder{}, false);
  kl::Renderer renderer;
  HRESULT hr = renderer.CreateFactory();
  if (SUCCEEDED(hr)) hr = renderer.CreateDevice();
  Microsoft::WRL::ComPtr<ID3D11Device> device = SUCCEEDED(hr) ? renderer.device() : nullptr;
  Totals totals;
  for (int pass = 0; pass < passes; ++pass) {
    for (const kl::FileEntry& entry : entries) {
      TimeSteps(entry, device.Get(), totals);
      TimeWhole(entry, device.Get(), totals);
      ++totals.files;
    }
  }
  if (totals.files == 0) return 1;
  double sum = 0;
  for (int s = kHead + 1; s < kSteps; ++s) sum += totals.ms[s];
  sum += totals.ms[kRead];
  std::printf("files=%zu\nembedded=%zu\nfailed=%zu\n", totals.files, totals.embedded, totals.failed);
  for (int s = 0; s < kSteps; ++s) {
    std::printf("%s_ms_per_file=%.3f\n%s_share=%.3f\n", kStepNames[s], totals.ms[s] / totals.files, kStepNames[s],
                s == kHead ? 0.0 : totals.ms[s] / sum);
  }
  std::printf("steps_ms_per_file=%.3f\nmake_thumbnail_ms_per_file=%.3f\n", sum / totals.files,
              totals.whole_ms / totals.files);
  return 0;
}
