// Colour management: images whose profile is not sRGB are converted in place,
// right after decoding, from their ICC profile (or one built from CICP codes)
// to the monitor's profile, or to sRGB when the monitor has none. Untagged and
// sRGB images are left alone, so the common case costs one cached test.
//
// Little CMS 2 does the work (decode/colour.cpp); large images are converted in
// horizontal bands on up to 4 short-lived threads (decode/colour_bands_win32.cpp).
//
// Threads: IsSrgbLike, GetTransform, ApplyTransform, ConvertToMonitor and
// ConvertToSrgb run on decode, thumbnail and print workers at the same time.
// SetMonitorProfile and SetColourManagementEnabled are the Viewer's (window
// thread). No lock is held while a profile is tested or a transform runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "decode/icc_profile.h"
#include "decode/image.h"
#include "decode/status.h"

namespace kl::color {

// Owns one Little CMS transform handle (possibly null: a profile that could
// not be used). Made with cmsFLAGS_NOCACHE, so several threads may run it at
// once; shared between the cache and the threads that convert with it.
class Transform {
 public:
  explicit Transform(void* handle) : handle_(handle) {}
  ~Transform();
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;
  void* handle() const { return handle_; }

 private:
  void* handle_;  // cmsHTRANSFORM
};

// The one process-wide colour state (ColourContext::Instance()).
struct ColourContext {
  // Colour management on; the Viewer stores [Zobrazeni] SpravaBarev here.
  std::atomic<bool> enabled{true};

  std::mutex transform_lock;  // guards the next two
  std::vector<uint8_t> monitor_profile;  // empty = the built-in sRGB profile
  // (h ^ length) * 2 + alpha -> transform; entries with a null handle keep a
  // bad profile from being parsed again. Emptied when the monitor changes.
  std::unordered_map<uint64_t, std::shared_ptr<Transform>> transforms;

  std::mutex srgb_lock;  // guards the next one
  std::unordered_map<uint64_t, bool> srgb_tests;  // (h ^ length) -> IsSrgbLike

  static ColourContext& Instance();
};

// 64-bit FNV-1a over the profile bytes (the cache keys' h).
uint64_t ProfileHash(ByteSpan icc);

// Rows [first, last) that one thread converts.
struct RowBand {
  uint32_t first = 0;
  uint32_t last = 0;
  bool operator==(const RowBand&) const = default;
};

// Images of at least this many pixels are converted in bands.
inline constexpr uint64_t kBandedPixels = 1000000;

// The bands ApplyTransform uses: one band below kBandedPixels or with one
// hardware thread, else min(threads, 4) bands of ceil(height / n) rows (the
// last ones may be empty).
std::vector<RowBand> PlanColourBands(uint32_t width, uint32_t height, unsigned hardware_threads);

// Runs work(band) for every band and returns when all are done: band 0 on the
// calling thread, the others on their own threads. A band whose thread cannot
// be started runs on the calling thread instead. `work` must not throw.
void RunRowBands(const std::vector<RowBand>& bands, void (*work)(void* context, RowBand band),
                 void* context);

}  // namespace kl::color

namespace kl {

inline ByteSpan SpanOf(const std::vector<uint8_t>& bytes) { return ByteSpan{bytes.data(), bytes.size()}; }

// True when no conversion is wanted: empty bytes, a profile that does not
// open, a non-RGB profile, or a matrix-shaper profile with sRGB's colorants and
// curves. LUT-based RGB profiles are never sRGB-like. Cached per profile.
bool IsSrgbLike(ByteSpan icc);

// The cached transform from the profile to the monitor profile (or sRGB),
// never null; its handle is null when the profile cannot be used.
std::shared_ptr<color::Transform> GetTransform(ByteSpan icc, bool has_alpha);

// Converts the bitmap in place; does nothing for a null transform or handle.
// Images of kBandedPixels or more are converted in bands on up to 4 threads.
void ApplyTransform(const std::shared_ptr<color::Transform>& transform, Bitmap& bitmap);

// An ICC profile for CICP colour primaries and transfer codes: Display P3 (12)
// and BT.2020 (9) with the sRGB curve or linear (transfer 8), BT.709 (1) only
// when linear. Empty for anything else (BT.709 with the sRGB curve is sRGB).
std::vector<uint8_t> ProfileFromCicp(uint16_t primaries, uint16_t transfer);

// Stores the monitor's profile as the conversion target (sRGB-like bytes are
// stored as empty, i.e. the built-in sRGB). True when the target changed; the
// transform cache is then emptied and decoded images are stale.
bool SetMonitorProfile(std::vector<uint8_t> icc);

// The enabled flag of the context.
void SetColourManagementEnabled(bool enabled);
bool ColourManagementEnabled();

// The decode-time conversion: when colour management is enabled and the
// result has pixels, converts them from result.icc_profile (or the profile
// of its CICP codes) to the monitor profile unless that source is sRGB-like.
// True when the pixels were converted. Does not look into the file bytes:
// call ExtractIccProfile first when the decoder delivered no profile.
bool ConvertToMonitor(DecodeResult& result);

// Converts the pixels to sRGB with a one-off transform (printing); ignores the
// enabled flag. True when converted.
bool ConvertToSrgb(DecodeResult& result);

}  // namespace kl
