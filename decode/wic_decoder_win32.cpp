// Still images through the Windows Imaging Component: BMP, TIFF (first page),
// ICO and CUR (largest image), DDS, files of unknown kind, and the fallbacks for CMYK
// JPEGs and RAW files that LibRaw rejects. COM is initialised per call in the
// multithreaded apartment, so any decode worker may run this. The COM scope
// and the decoder opening are shared with the GIF and TIFF frame sources
// (decode/frame_wic_win32.h).
#include <algorithm>
#include "decode/decoders.h"
#include "decode/frame_wic_win32.h"

namespace kl {

namespace detail {
namespace {

using Microsoft::WRL::ComPtr;

struct ChosenFrame {
  ComPtr<IWICBitmapFrameDecode> frame;
  UINT width = 0;
  UINT height = 0;
};

// Icons hold the same picture at several sizes: the largest is shown, the first
// of equal ones winning; entries that do not decode are passed over. Only the
// first entries are looked at: real icons hold a few tens, and a forged
// directory of 65 535 entries held a worker 2.9 s in GetFrame.
constexpr UINT kMaxIconEntries = 256;

Status ChooseIconFrame(const WicFrameStream& image, ChosenFrame& chosen) {
  uint64_t best_area = 0;
  for (UINT i = 0; i < std::min(image.frame_count, kMaxIconEntries); ++i) {
    ComPtr<IWICBitmapFrameDecode> frame;
    UINT w = 0, h = 0;
    if (FAILED(image.decoder->GetFrame(i, &frame)) || FAILED(frame->GetSize(&w, &h))) continue;
    const uint64_t area = uint64_t(w) * h;
    if (!chosen.frame || area > best_area) {
      chosen = ChosenFrame{frame, w, h};
      best_area = area;
    }
  }
  if (!chosen.frame || chosen.width == 0 || chosen.height == 0) return Status::corrupt;
  return Status::ok;
}

Status ChooseFrame(const WicFrameStream& image, ImageKind kind, ChosenFrame& chosen) {
  if (kind == ImageKind::ico) return ChooseIconFrame(image, chosen);
  if (FAILED(image.decoder->GetFrame(0, &chosen.frame)) ||
      FAILED(chosen.frame->GetSize(&chosen.width, &chosen.height)) || chosen.width == 0 ||
      chosen.height == 0)
    return Status::corrupt;
  return Status::ok;
}

// An opened file and the frame to show. Members are destroyed in reverse:
// the frame and decoder before the bytes they read (the patched icon copy) and
// before the apartment ends.
struct OpenedImage {
  ComApartment apartment;
  std::vector<uint8_t> icon;  // a cursor presented as an icon, entry sizes cut to the file
  WicFrameStream image;
  ChosenFrame chosen;
};

// Checks the header, opens the bytes and picks the frame to show; fills the
// size and frame data. Probe and decode alike.
Status OpenAndChoose(ByteSpan data, ImageKind kind, OpenedImage& opened, ImageInfo& info) {
  if (kind == ImageKind::ico && IconForCodec(data, opened.icon))
    data = ByteSpan{opened.icon.data(), opened.icon.size()};
  PixelSize stored;
  if (Status s = CheckWicHeader(data, kind, stored); s != Status::ok) return s;
  if (Status s = OpenWicFrameStream(data, opened.image); s != Status::ok) return s;
  if (Status s = ChooseFrame(opened.image, kind, opened.chosen); s != Status::ok) return s;
  info.width = opened.chosen.width;
  info.height = opened.chosen.height;
  info.frame_count = kind == ImageKind::ico ? 1 : opened.image.frame_count;  // TIFF pages
  info.animated = false;
  return Status::ok;
}

// Whether the frame's own pixel format can carry transparency; true when that
// cannot be found out.
bool FrameHasAlpha(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame) {
  WICPixelFormatGUID format{};
  ComPtr<IWICComponentInfo> info;
  ComPtr<IWICPixelFormatInfo2> format_info;
  BOOL transparent = TRUE;
  if (FAILED(frame->GetPixelFormat(&format)) ||
      FAILED(factory->CreateComponentInfo(format, &info)) || FAILED(info.As(&format_info)) ||
      FAILED(format_info->SupportsTransparency(&transparent)))
    return true;
  return transparent != FALSE;
}

// The frame (its samples in the machine's byte order), or a Fant scaler that
// brings it within max_dimension.
Status FittedSource(IWICImagingFactory* factory, const ChosenFrame& chosen, uint32_t max_dimension, bool swap,
                    ComPtr<IWICBitmapSource>& source) {
  ComPtr<IWICBitmapSource> ordered;
  if (Status s = SampleOrderFixed(factory, chosen.frame.Get(), swap, ordered); s != Status::ok) return s;
  source = ordered;
  const PixelSize fitted = FitWithin(chosen.width, chosen.height, max_dimension);
  if (fitted.width == chosen.width && fitted.height == chosen.height) return Status::ok;
  ComPtr<IWICBitmapScaler> scaler;
  if (FAILED(factory->CreateBitmapScaler(&scaler)) ||
      FAILED(scaler->Initialize(ordered.Get(), fitted.width, fitted.height,
                                WICBitmapInterpolationModeFant)))
    return Status::too_large;
  source = scaler;
  return Status::ok;
}

Status ConvertFrame(IWICImagingFactory* factory, const ChosenFrame& chosen, uint32_t max_dimension, bool swap,
                    Bitmap& bitmap) {
  ComPtr<IWICBitmapSource> source;
  if (Status s = FittedSource(factory, chosen, max_dimension, swap, source); s != Status::ok) return s;
  ComPtr<IWICFormatConverter> converter;
  if (FAILED(factory->CreateFormatConverter(&converter)) ||
      FAILED(converter->Initialize(source.Get(), GUID_WICPixelFormat32bppPBGRA,
                                   WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom)))
    return Status::unsupported;
  UINT w = 0, h = 0;
  if (FAILED(converter->GetSize(&w, &h))) return Status::corrupt;
  if (!AllocateBitmap(bitmap, w, h)) return Status::out_of_memory;
  // AllocateBitmap keeps every buffer within 2 GiB, so the size fits a UINT.
  if (FAILED(converter->CopyPixels(nullptr, bitmap.stride, UINT(bitmap.ByteSize()),
                                   bitmap.pixels.get())))
    return Status::corrupt;
  return Status::ok;
}

}  // namespace
}  // namespace detail

Status DecodeWithWic(ByteSpan data, ImageKind kind, const DecodeOptions& options,
                     DecodeResult& result) {
  detail::OpenedImage opened;
  if (Status s = detail::OpenAndChoose(data, kind, opened, result.info); s != Status::ok) return s;
  const detail::WicFrameStream& image = opened.image;
  const detail::ChosenFrame& chosen = opened.chosen;
  result.bitmap.has_alpha = detail::FrameHasAlpha(image.factory.Get(), chosen.frame.Get());
  // The scale option is not used here: only the size limit shrinks the frame.
  return detail::ConvertFrame(image.factory.Get(), chosen, options.max_dimension, image.swap_16bit_samples,
                              result.bitmap);
}

Status ProbeWithWic(ByteSpan data, ImageKind kind, ImageInfo& info) {
  detail::OpenedImage opened;
  return detail::OpenAndChoose(data, kind, opened, info);
}

}  // namespace kl
